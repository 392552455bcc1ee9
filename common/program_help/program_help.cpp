/*
 * Turns ProgramHelp records into three renderings: --help text wrapped to 79 columns, a one-line
 * version text, and a roff man page. Plain text goes through Words or SynopsisWords, then Fill,
 * which wraps with a hanging indent; ItemLines and ExampleLines lay out name and explanation
 * pairs. The man page escapes every text through Roff and uses groff's .SY/.YS macros for
 * synopses. AllPrograms lists six program records, which FindProgram searches and ManPage cites
 * under SEE ALSO. AnswerInfoOption answers --help, -h or --version from a program's arguments.
 */
#include "common/program_help/program_help.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace xylor::help {
namespace {

constexpr std::size_t kWidth = 79;       // columns of the --help text
constexpr std::size_t kItemColumn = 24;  // where an option's explanation starts

// Splits at spaces outside brackets, so "[--sun rudolfov|valmor]" stays whole
// when a synopsis wraps.
std::vector<std::string_view> SynopsisWords(std::string_view text) {
  // The loop runs one step past the end with a pretend space so the last word is flushed. An
  // unmatched "]" stays a plain character, and an unclosed "[" keeps the rest as one word: "A
  // [--sun rudolfov|valmor] B" gives three words.
  std::vector<std::string_view> words;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c == '[') {
      ++depth;
    } else if (c == ']' && depth > 0) {
      --depth;
    } else if (c == ' ' && depth == 0) {
      if (i > start) {
        words.push_back(text.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return words;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Newlines split like spaces, and runs of blanks give no empty words because only i > start is
  // pushed.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == '\n') {
      if (i > start) {
        words.push_back(text.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return words;
}

// Fills words into lines of at most kWidth columns (a longer word stands
// alone). The first line continues `first`; the others start with `indent`
// spaces.
std::string Fill(const std::vector<std::string_view>& words, std::string first,
                 std::size_t indent) {
  std::string text = std::move(first);
  std::size_t column = text.size();
  bool lineEmpty = true;
  for (const std::string_view word : words) {
    // A break comes only after a word is on the line, so a word wider than kWidth still lands,
    // alone, past the width. column starts at the length of first, so the head counts toward the
    // width.
    if (!lineEmpty && column + 1 + word.size() > kWidth) {
      text += '\n';
      text.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    lineEmpty = false;
  }
  // The result always ends in a newline, even with no words.
  return text + '\n';
}

std::vector<std::string_view> Paragraphs(std::string_view text) {
  std::vector<std::string_view> paragraphs;
  while (!text.empty()) {
    // Paragraphs split at a blank line: "a\n\nb" gives "a" and "b". A third newline starts the
    // next paragraph, and Words treats it as a blank.
    const std::size_t end = text.find("\n\n");
    paragraphs.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
  }
  return paragraphs;
}

std::string FilledParagraphs(std::string_view text, std::size_t indent) {
  std::string filled;
  for (const std::string_view paragraph : Paragraphs(text)) {
    filled +=
        (filled.empty() ? "" : "\n") + Fill(Words(paragraph), std::string(indent, ' '), indent);
  }
  return filled;
}

// Names in a column, explanations beside them: at kItemColumn, or nearer
// when every name is short (exit statuses).
std::string ItemLines(const std::vector<Item>& items) {
  std::size_t column = 0;
  for (const Item& item : items) {
    // Two leading spaces plus a gap of at least two: for the window-program options the longest
    // name, "-platform NAME", gives 18, which stays below the cap.
    column = std::max(column, item.name.size() + 4);
  }
  column = std::min(column, kItemColumn);
  std::string text;
  for (const Item& item : items) {
    std::string head = "  " + std::string(item.name);
    // A name that leaves fewer than two spaces before the column gets a line to itself, and its
    // explanation starts on the next line. "  -platform NAME" is 16 long, so it just fits a column
    // of 18.
    if (head.size() + 2 > column) {
      text += head + '\n';
      head.clear();
    }
    // Padding, or an all-space head after a break, makes Fill start the explanation at the column.
    head.resize(column, ' ');
    text += Fill(Words(item.text), head, column);
  }
  return text;
}

// `head` and a synopsis form, continuation lines aligned after the head.
std::string FillForm(const std::string& head, std::string_view form) {
  // An empty form prints the head alone; otherwise continuation lines line up one place past the
  // head, after its separating space.
  return form.empty() ? head + '\n' : Fill(SynopsisWords(form), head + ' ', head.size() + 1);
}

// "  name form" lines of a command, wrapped with its arguments aligned.
std::string CommandSynopsis(std::string_view prefix, const Command& command) {
  std::string text;
  for (const std::string_view form : command.synopsis) {
    text += FillForm(std::string(prefix) + std::string(command.name), form);
  }
  return text;
}

std::string ExampleLines(const std::vector<Item>& examples) {
  std::string text;
  for (const Item& example : examples) {
    // The explanation comes first, wrapped at indent 2, then the command, indented 6 and never
    // wrapped.
    text += Fill(Words(example.text), "  ", 2) + "      " + std::string(example.name) + "\n";
  }
  return text;
}

// Roff text: backslashes and hyphens escaped, a leading control character
// neutralised, anything beyond ASCII as a Unicode escape (groff reads its
// input as Latin-1 unless a preprocessor says otherwise).
std::string Roff(std::string_view text) {
  std::string roff;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A "." or apostrophe at the start of a line would be read as a request, so the zero-width
    // "\&" goes before it.
    if ((byte == '.' || byte == '\'') && (roff.empty() || roff.back() == '\n')) {
      roff += "\\&";
    }
    if (byte == '\\') {
      // "\e" prints a literal backslash, and "\-" prints a minus sign rather than a hyphen.
      roff += "\\e";
    } else if (byte == '-') {
      roff += "\\-";
    } else if (byte < 0x80) {
      roff += static_cast<char>(byte);
    } else {
      // The lead byte gives the UTF-8 length, the mask keeps its payload bits and each
      // continuation byte adds 6 bits: C3 A9 gives 0x3, then 0xE9, written "\[u00E9]".
      const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      unsigned code = byte & (0x7Fu >> length);
      // A sequence cut short at the end of the text stops here, without reading past the end.
      for (int k = 1; k < length && i + 1 < text.size(); ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
      }
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\[u%04X]", code);
      roff += escape;
    }
  }
  return roff;
}

std::string RoffParagraphs(std::string_view text) {
  std::string roff;
  for (const std::string_view paragraph : Paragraphs(text)) {
    // Paragraphs after the first are separated by .PP.
    roff += (roff.empty() ? "" : ".PP\n") + Roff(paragraph) + "\n";
  }
  return roff;
}

// An item's name with option words bold and placeholders italic.
std::string RoffItemName(std::string_view name, bool optionWords) {
  std::string roff;
  for (const std::string_view word : Words(name)) {
    // With optionWords, words starting with "-" or "/" are bold and others, such as NAME, italic;
    // without it every word is bold.
    const bool bold = !optionWords || word.front() == '-' || word.front() == '/';
    roff += (roff.empty() ? "" : " ") + std::string(bold ? "\\fB" : "\\fI") + Roff(word) + "\\fR";
  }
  return roff;
}

std::string RoffItems(const std::vector<Item>& items, bool optionWords) {
  std::string roff;
  for (const Item& item : items) {
    roff += ".TP\n" + RoffItemName(item.name, optionWords) + "\n" + Roff(item.text) + "\n";
  }
  return roff;
}

// A bracket group's spaces unbreakable, so a line breaks only between groups.
std::string RoffSynopsis(std::string_view name, std::string_view form) {
  std::string words;
  for (const std::string_view word : SynopsisWords(form)) {
    std::string roff = Roff(word);
    // Each space left inside a word, from a bracket group, gets a backslash that makes it
    // unbreakable. The search resumes two places on, past the inserted pair.
    for (std::size_t at = roff.find(' '); at != std::string::npos; at = roff.find(' ', at + 2)) {
      roff.insert(at, 1, '\\');
    }
    words += (words.empty() ? "" : " ") + roff;
  }
  // An empty form gives a synopsis of the name alone.
  return ".SY " + Roff(name) + "\n" + (words.empty() ? "" : words + "\n") + ".YS\n";
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

}  // namespace

std::string_view ProjectVersion() {
  return XYLOR_VERSION;
}

std::span<const ProgramHelp* const> AllPrograms() {
  static const std::array<const ProgramHelp*, 6> programs{
      &XylorHelp(),    &XylorJsonHelp(),    &XylorSqlHelp(),
      &XylorSvrHelp(), &XylorDesktopHelp(), &CriticalValuesHelp()};
  return programs;
}

const ProgramHelp* FindProgram(std::string_view name) {
  for (const ProgramHelp* program : AllPrograms()) {
    // Names compare exactly, case included; nullptr comes back when none matches.
    if (program->name == name) {
      return program;
    }
  }
  return nullptr;
}

std::string UsageText(const ProgramHelp& program) {
  std::string text;
  for (const std::string_view form : program.synopsis) {
    // "usage: " is 7 characters, so later forms line up under the first.
    text += FillForm(
        (text.empty() ? std::string("usage: ") : std::string(7, ' ')) + std::string(program.name),
        form);
  }
  if (!program.commands.empty()) {
    text += "commands:\n";
    for (const Command& command : program.commands) {
      text += CommandSynopsis("  ", command);
    }
  }
  return text;
}

std::string HelpText(const ProgramHelp& program) {
  std::string text = UsageText(program);
  text += "\n" + FilledParagraphs(program.description, 0);
  if (!program.options.empty()) {
    text += "\noptions:\n" + ItemLines(program.options);
  }
  if (!program.exitStatus.empty()) {
    text += "\nexit status:\n" + ItemLines(program.exitStatus);
  }
  if (!program.files.empty()) {
    text += "\nfiles:\n" + ItemLines(program.files);
  }
  if (!program.examples.empty()) {
    text += "\nexamples:\n" + ExampleLines(program.examples);
  }
  return text;
}

std::optional<std::string> CommandHelpText(const ProgramHelp& program, std::string_view name) {
  for (const Command& command : program.commands) {
    if (command.name == name) {
      // Gives "usage: PROGRAM COMMAND" and each synopsis form wrapped after it; an unknown command
      // name gives nullopt.
      std::string text = CommandSynopsis("usage: " + std::string(program.name) + " ", command);
      text += "\n" + FilledParagraphs(command.description, 0);
      if (!command.options.empty()) {
        text += "\noptions:\n" + ItemLines(command.options);
      }
      return text;
    }
  }
  return std::nullopt;
}

std::string VersionText(const ProgramHelp& program) {
  return std::string(program.name) + " " + std::string(ProjectVersion()) + "\n";
}

std::string ManPage(const ProgramHelp& program) {
  const std::string version = "XYLOR " + std::string(ProjectVersion());
  // ".\\\"" starts a roff comment line, which the rendered page does not show.
  std::string roff = ".\\\" Made from common/program_help at build time; edit it there.\n";
  // .TH gets the upper-cased title, section 1, an empty date, the version and the manual's name.
  roff += ".TH " + Roff(Upper(program.name)) + " 1 \"\" \"" + version + "\" \"XYLOR Manual\"\n";
  roff += ".SH NAME\n" + Roff(program.name) + " \\- " + Roff(program.summary) + "\n";
  // A program's commands show their synopses under COMMANDS.
  roff += ".SH SYNOPSIS\n";
  for (const std::string_view form : program.synopsis) {
    roff += RoffSynopsis(program.name, form);
  }
  roff += ".SH DESCRIPTION\n" + RoffParagraphs(program.description);
  // OPTIONS and EXIT STATUS are written even when empty; COMMANDS, FILES and EXAMPLES only when
  // present.
  roff += ".SH OPTIONS\n" + RoffItems(program.options, true);
  if (!program.commands.empty()) {
    roff += ".SH COMMANDS\n";
    for (const Command& command : program.commands) {
      roff += ".SS " + Roff(command.name) + "\n";
      for (const std::string_view form : command.synopsis) {
        // A command's synopsis is headed by the program name, with the command name put before
        // each form.
        roff += RoffSynopsis(program.name, std::string(command.name) + " " + std::string(form));
      }
      roff += ".PP\n" + RoffParagraphs(command.description) + RoffItems(command.options, true);
    }
  }
  roff += ".SH EXIT STATUS\n" + RoffItems(program.exitStatus, false);
  if (!program.files.empty()) {
    roff += ".SH FILES\n" + RoffItems(program.files, false);
  }
  if (!program.examples.empty()) {
    roff += ".SH EXAMPLES\n";
    for (const Item& example : program.examples) {
      // The explanation is a paragraph and the command follows it in bold, indented 4 and
      // unfilled.
      roff += ".PP\n" + Roff(example.text) + "\n.RS 4\n.nf\n\\fB" + Roff(example.name) +
              "\\fR\n.fi\n.RE\n";
    }
  }
  roff += ".SH SEE ALSO\n";
  std::string seeAlso;
  for (const ProgramHelp* other : AllPrograms()) {
    if (other != &program) {
      // Every other program as ".BR name (1)", with a comma after each but the last.
      seeAlso += (seeAlso.empty() ? "" : ",\n") + (".BR " + Roff(other->name) + " (1)");
    }
  }
  return roff + seeAlso + "\n";
}

std::optional<int> AnswerInfoOption(const ProgramHelp& program, int argc, const char* const* argv,
                                    std::ostream& out) {
  // Scans every argument after the program name. The first --help, -h or --version prints its text
  // and gives 0; with none, the result is nullopt.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out << HelpText(program) << std::flush;
      return 0;
    }
    if (arg == "--version") {
      out << VersionText(program) << std::flush;
      return 0;
    }
  }
  return std::nullopt;
}

// Options shared by the windowed programs' help; -platform names the window-system plugin Qt
// loads.
std::vector<Item> WindowProgramOptions() {
  return {{"-h, --help", "Print the help text and exit."},
          {"--version", "Print the program name and version and exit."},
          {"-platform NAME", "Qt's window system plugin, e.g. offscreen."}};
}

std::vector<Item> WindowProgramExitStatus() {
  return {{"0", "The window was closed, or --help or --version answered."},
          {"other", "The program could not start, e.g. without a display."}};
}

}  // namespace xylor::help
