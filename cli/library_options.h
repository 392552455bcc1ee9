// Options shared by the commands that ask the model library.
#pragma once

#include <string>

#include "cli/arguments.h"
#include "common/date_time.h"

namespace xylor {

// A required YYYY-MM-DD option; UsageError names the option otherwise.
TDateTime DateOption(const Arguments& a, const std::string& name);
// --appdata, or the application data directory every program uses (the
// user's, or where its target.dir points); ends with "/". Throws
// std::runtime_error when that directory does not exist and cannot be made.
std::string AppDataOption(const Arguments& a);
class ModelLibrary;

// The model's id: its place in the library's list, or -1.
int ModelId(ModelLibrary& library, const std::string& name);

}  // namespace xylor
