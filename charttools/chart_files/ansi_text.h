// Text of the chart files: the short strings and file strings are bytes in the
// Windows ANSI code page of the program that wrote them. The files we exchange
// come from Central European systems, so the file side is Windows-1250; in
// memory text is UTF-8. Qt-free (the chart file model links no Qt).
#pragma once

#include <string>
#include <string_view>

namespace xylor::chart {

// UTF-8 to Windows-1250. A character the code page lacks, and a byte that is
// not valid UTF-8, becomes '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// The characters of utf8 that Windows-1250 lacks, each once in order of
// appearance, quoted and separated by ", " (a byte that is not valid UTF-8
// shows as U+FFFD); empty when every character converts.
std::string CharactersOutsideAnsi(std::string_view utf8);
// Windows-1250 to UTF-8. Every byte converts; the five bytes the code page
// leaves undefined become the C1 controls of the same value (as on Windows),
// so Utf8ToAnsi gives back the same bytes.
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace xylor::chart
