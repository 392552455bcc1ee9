// Writes a program's manual page from its help text: man_page NAME OUT.1.
#include <iostream>
#include <string>

#include "common/program_help/program_help.h"
#include "common/replace_file.h"

// Exits with 2 on a wrong argument count or an unknown program name, and with 1 only when the page
// could not be written to OUT.1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: man_page PROGRAM OUT.1\n";
    return 2;
  }
  const xylor::help::ProgramHelp* program = xylor::help::FindProgram(argv[1]);
  if (program == nullptr) {
    std::cerr << "man_page: no help text for \"" << argv[1] << "\"\n";
    return 2;
  }
  std::string error;
  if (!xylor::ReplaceFileBytes(argv[2], xylor::help::ManPage(*program), &error)) {
    std::cerr << "man_page: " << argv[2] << ": " << error << "\n";
    return 1;
  }
  return 0;
}
