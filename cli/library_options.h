// Options shared by the commands that ask the model library.
#pragma once

#include <string>

#include "cli/arguments.h"
#include "common/date_time.h"

namespace xylor {

// A required YYYY-MM-DD option; UsageError names the option otherwise.
TDateTime DateOption(const Arguments& a, const std::string& name);
// --appdata, or the user's application data directory; ends with "/".
std::string AppDataOption(const Arguments& a);
// The model's id: its place in the list the library holds, or -1.
int ModelId(const std::string& name);

}  // namespace xylor
