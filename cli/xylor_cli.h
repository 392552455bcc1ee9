// The xylor command line: one season from a weather CSV, the sun table of a
// year. Runs in-process so tests drive it without starting a program.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace xylor {

// args without the program name. Returns the exit status: 0 success, 1 a run
// that failed (a library missing), 2 bad arguments or bad input data.
int RunXylor(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The names of the commands RunXylor dispatches, sorted.
std::vector<std::string> XylorCommandNames();

}  // namespace xylor
