// Helpers of the table-file layer; see table_util.h.
#include "dbtools/formats/table_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "common/number_text.h"

namespace xylor::dbtools::util {

namespace {

// Default wait of two seconds; each Acquire reads it once, when it starts, so a SetLockWait call
// affects only the Acquire calls that begin after it.
std::atomic<std::chrono::milliseconds> g_lockWait{std::chrono::milliseconds(2000)};

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) {
      return false;
    }
  }
  return true;
}

// Only the spellings "utf-8" and "utf8", in any letter case, skip iconv; other spellings of UTF-8
// go through Convert.
bool IsUtf8Name(const std::string& codePage) {
  const std::string lower = Lower(codePage);
  return lower == "utf-8" || lower == "utf8";
}

// One descriptor per direction and code page, reused: opening iconv costs
// more than converting a short field.
struct ConverterCache {
  // Keyed by (from, to); a failed iconv_open is stored as (iconv_t)-1 too, so a name iconv does
  // not know is not reopened on every field.
  std::map<std::pair<std::string, std::string>, iconv_t> map;
  // Closes every cached descriptor when the owning thread ends, skipping the stored failures.
  ~ConverterCache() {
    for (auto& [key, cd] : map) {
      if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
      }
    }
  }
};

// Each thread has its own cache, so no descriptor is ever used by two threads at once and the map
// needs no lock.
iconv_t Converter(const std::string& from, const std::string& to) {
  thread_local ConverterCache converters;
  auto& cache = converters.map;
  auto key = std::make_pair(from, to);
  auto it = cache.find(key);
  if (it != cache.end()) {
    // Resets the reused descriptor to its initial shift state, so a stateful encoding's state from
    // the previous field does not carry over.
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  cache.emplace(key, cd);
  return cd;
}

// Converts the whole of in at once; false when the converter cannot be opened or iconv stops on
// any byte, and *out is then left untouched.
bool Convert(std::string_view in, const std::string& from, const std::string& to,
             std::string* out) {
  iconv_t cd = Converter(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return false;
  }
  // Room for four output bytes per input byte plus some slack for shift sequences; the unused tail
  // is cut off below.
  std::string result(in.size() * 4 + 16, '\0');
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = result.data();
  size_t outLeft = result.size();
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  // Flushes any final shift sequence of a stateful target encoding into the output.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  // outLeft counts the bytes iconv did not fill, so this keeps exactly the bytes written.
  result.resize(result.size() - outLeft);
  *out = std::move(result);
  return true;
}

// Reads count ASCII digits at pos as a number, for example Digits("0930", 0, 2) gives 9; -1 when
// the range runs past the end or holds a non-digit.
int Digits(std::string_view text, size_t pos, size_t count) {
  int value = 0;
  if (pos + count > text.size()) {
    return -1;
  }
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return -1;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The last continuation byte is at i + extra, so a sequence cut off by the end of text is
    // rejected.
    if (i + extra >= text.size()) {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += extra + 1;
  }
  return true;
}

// ASCII bytes are copied without iconv; a UTF-8 code page only needs validation, and every other
// code page goes through iconv.
bool ToUtf8(std::string_view bytes, const std::string& codePage, std::string* out) {
  if (IsAscii(bytes)) {
    out->assign(bytes);
    return true;
  }
  if (IsUtf8Name(codePage)) {
    if (!IsValidUtf8(bytes)) {
      return false;
    }
    out->assign(bytes);
    return true;
  }
  return Convert(bytes, codePage, "UTF-8", out);
}

bool FromUtf8(std::string_view text, const std::string& codePage, std::string* out) {
  if (IsAscii(text)) {
    out->assign(text);
    return true;
  }
  if (IsUtf8Name(codePage)) {
    // *out is written even when the check fails, so a false result can still leave the invalid
    // text in *out.
    out->assign(text);
    return IsValidUtf8(text);
  }
  return Convert(text, "UTF-8", codePage, out);
}

bool ParseIsoDate(std::string_view text, int* year, int* month, int* day) {
  const std::optional<TDateTime> value = xylor::ParseIsoDate(text);
  if (!value) {
    return false;
  }
  // Years 0000 and "-999" pass the common parser; table files hold 1 to 9999.
  const std::optional<CalendarDate> date = DecodeDayNumber(static_cast<std::int64_t>(*value));
  if (!date) {
    return false;
  }
  *year = date->year;
  *month = date->month;
  *day = date->day;
  return true;
}

// Accepts "HH:MM", "HH:MM:SS" or "HH:MM:SS.f" with one to three fraction digits, for example
// "23:59:07.5" gives secondsOfDay 86347 (82800 + 3540 + 7) and millis 500.
bool ParseIsoTime(std::string_view text, int* secondsOfDay, int* millis) {
  if (text.size() < 5 || text[2] != ':') {
    return false;
  }
  const int h = Digits(text, 0, 2);
  const int m = Digits(text, 3, 2);
  int s = 0;
  int ms = 0;
  size_t pos = 5;
  if (pos < text.size()) {
    if (text[pos] != ':') {
      return false;
    }
    s = Digits(text, pos + 1, 2);
    pos += 3;
    if (pos < text.size()) {
      if (text[pos] != '.' || text.size() - pos - 1 < 1 || text.size() - pos - 1 > 3) {
        return false;
      }
      const size_t n = text.size() - pos - 1;
      ms = Digits(text, pos + 1, n);
      // Scales a short fraction to milliseconds: ".5" becomes 500 and ".25" becomes 250.
      for (size_t k = n; k < 3; ++k) {
        ms *= 10;
      }
    }
  }
  // A -1 from Digits (a missing or non-digit field) fails here together with the out-of-range
  // values.
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0) {
    return false;
  }
  *secondsOfDay = h * 3600 + m * 60 + s;
  *millis = ms;
  return true;
}

// Exactly ten characters means a date alone at midnight; otherwise at least "YYYY-MM-DD HH:MM" is
// needed, with the time read from index 11.
bool ParseIsoTimestamp(std::string_view text, int* year, int* month, int* day, int* secondsOfDay,
                       int* millis) {
  if (text.size() == 10) {
    *secondsOfDay = 0;
    *millis = 0;
    return ParseIsoDate(text, year, month, day);
  }
  if (text.size() < 16 || (text[10] != ' ' && text[10] != 'T')) {
    return false;
  }
  return ParseIsoDate(text.substr(0, 10), year, month, day) &&
         ParseIsoTime(text.substr(11), secondsOfDay, millis);
}

std::string FormatIsoDate(int year, int month, int day) {
  return xylor::FormatIsoDate(CalendarDate{year, month, day});
}

// Splits seconds of the day into hours, minutes and seconds, for example 86347 and 500 give
// "23:59:07.500"; a zero millis leaves out the fraction.
std::string FormatIsoTime(int secondsOfDay, int millis) {
  char buffer[24];
  if (millis != 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", secondsOfDay / 3600,
                  secondsOfDay / 60 % 60, secondsOfDay % 60, millis);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", secondsOfDay / 3600,
                  secondsOfDay / 60 % 60, secondsOfDay % 60);
  }
  return buffer;
}

// Always joins with a space, which ParseIsoTimestamp reads back, as it does "T".
std::string FormatIsoTimestamp(int year, int month, int day, int secondsOfDay, int millis) {
  return FormatIsoDate(year, month, day) + " " + FormatIsoTime(secondsOfDay, millis);
}

// std::from_chars rejects a leading '+', so one is dropped first; requiring ptr to reach the end
// rejects trailing text such as "12abc", and a value out of double range gives nullopt.
std::optional<double> ParseDouble(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string_view view = trimmed;
  if (!view.empty() && view.front() == '+') {
    view.remove_prefix(1);
  }
  if (view.empty()) {
    return std::nullopt;
  }
  double value = 0;
  auto result = std::from_chars(view.data(), view.data() + view.size(), value);
  if (result.ec != std::errc() || result.ptr != view.data() + view.size()) {
    return std::nullopt;
  }
  return value;
}

// Same rules as ParseDouble; a value beyond int64, such as "9223372036854775808", gives nullopt.
std::optional<std::int64_t> ParseInt(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string_view view = trimmed;
  if (!view.empty() && view.front() == '+') {
    view.remove_prefix(1);
  }
  if (view.empty()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto result = std::from_chars(view.data(), view.data() + view.size(), value);
  if (result.ec != std::errc() || result.ptr != view.data() + view.size()) {
    return std::nullopt;
  }
  return value;
}

// For example Quote("it's", '\'') gives 'it''s'.
std::string Quote(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) {
      out += quote;
    }
  }
  out += quote;
  return out;
}

// stat follows links, so a link's fingerprint is its target's; when stat fails every field keeps
// its default, so two absent files compare equal.
FileFingerprint FingerprintOf(const std::string& path) {
  struct stat st {};
  FileFingerprint id;
  if (stat(path.c_str(), &st) == 0) {
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return id;
}

// Examples: "-12.50" gives negative, digits "125", point 2; "+007" gives "7", point 1; "1.5e3"
// gives "15", point 4; "0.05" gives "5", point -1. "5." and ".5" are accepted too.
std::optional<DecimalText> ParseDecimal(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string_view view = trimmed;
  DecimalText number;
  if (!view.empty() && (view.front() == '+' || view.front() == '-')) {
    number.negative = view.front() == '-';
    view.remove_prefix(1);
  }
  std::string digits;
  int before = 0;  // digits before the point
  bool point = false;
  std::size_t i = 0;
  for (; i < view.size(); ++i) {
    const char c = view[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      before += point ? 0 : 1;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  long exponent = 0;
  if (i < view.size()) {
    if (view[i] != 'e' && view[i] != 'E') {
      return std::nullopt;
    }
    std::string_view rest = view.substr(i + 1);
    if (!rest.empty() && rest.front() == '+') {
      rest.remove_prefix(1);
    }
    auto result = std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
    if (rest.empty() || result.ec != std::errc() || result.ptr != rest.data() + rest.size() ||
        exponent > 400 || exponent < -400) {
      return std::nullopt;
    }
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    // A zero such as "-0.00" comes back without its minus, so all zeros compare equal.
    return DecimalText{};  // zero, whatever its sign
  }
  const std::size_t last = digits.find_last_not_of('0');
  number.digits = digits.substr(first, last - first + 1);
  // Each leading zero dropped moves the point one place left; "0.05" has one digit before the
  // point and two leading zeros, so point is 1 - 2 + 0 = -1.
  number.point = before - static_cast<int>(first) + static_cast<int>(exponent);
  return number;
}

// 12.5 (digits "125", point 2) with two decimals gives "12.50"; 0.05 with three gives "0.050";
// 1500 with none gives "1500"; zero with two gives "0.00".
std::optional<std::string> FixedText(const DecimalText& number, int decimals) {
  const int size = static_cast<int>(number.digits.size());
  // size - point counts the digits after the point: 12.5 has 3 - 2 = 1, so a request for zero
  // decimals is refused rather than rounded.
  if (size - number.point > decimals) {
    return std::nullopt;
  }
  std::string out = number.negative ? "-" : "";
  if (number.point <= 0) {
    out += '0';
  } else {
    out += number.digits.substr(0, static_cast<std::size_t>(std::min(number.point, size)));
    out.append(static_cast<std::size_t>(std::max(number.point - size, 0)), '0');
  }
  if (decimals > 0) {
    out += '.';
    // A negative point puts that many zeros right after the point, before the significant digits.
    std::string fraction(static_cast<std::size_t>(std::max(-number.point, 0)), '0');
    if (size > number.point) {
      fraction += number.digits.substr(static_cast<std::size_t>(std::max(number.point, 0)));
    }
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    out += fraction;
  }
  return out;
}

// Compares digit strings, not doubles: "1.50" and the shortest text of 1.5 both parse to digits
// "15", point 1.
bool NumberTextIsExact(std::string_view text, double value) {
  if (!std::isfinite(value)) {
    return false;
  }
  const auto written = ParseDecimal(text);
  return written && written == ParseDecimal(ShortestText(value));
}

std::optional<double> ParseExactDouble(std::string_view text) {
  const auto value = ParseDouble(text);
  if (!value) {
    return std::nullopt;
  }
  // Up to 15 significant digits always come back from a normal double
  // (DBL_DIG); only longer numbers and subnormals need the full comparison.
  int digits = 0;
  bool significant = false;
  for (char c : text) {
    if (c == 'e' || c == 'E') {
      break;
    }
    if (c >= '1' && c <= '9') {
      significant = true;
    }
    // Counts digits from the first nonzero one up to any exponent, trailing zeros included:
    // "0.00123" counts 3 and "120.50" counts 5.
    digits += significant && c >= '0' && c <= '9' ? 1 : 0;
  }
  // Subnormals hold fewer significant digits than a normal double, so they always take the full
  // comparison.
  const bool normal = *value == 0 || std::fabs(*value) >= std::numeric_limits<double>::min();
  if ((digits <= 15 && normal) || NumberTextIsExact(text, *value)) {
    return value;
  }
  return std::nullopt;
}

// Removes spaces, tabs and carriage returns at both ends, and NUL bytes at the end only.
std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) {
    ++begin;
  }
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                         text[end - 1] == '\0')) {
    --end;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

// Everything after the last '/', or the whole path when there is none; "dir/" gives "".
std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Temporary names take the form <prefix><pid>@<host tag>-<six random characters><extension>;
// RemoveStaleTempFiles parses that form.
constexpr char kTempPrefix[] = ".xylor-tmp-";

// This machine's name as it appears in temporary files' names: a folder on a
// network share may hold those of live processes of other machines.
const std::string& HostTag() {
  // Computed once per process; the zeroed buffer and size - 1 keep the name NUL-terminated.
  static const std::string tag = [] {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string out;
    for (const char* c = name; *c != '\0' && out.size() < 32; ++c) {
      const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                         (*c >= '0' && *c <= '9') || *c == '.';
      // Every character other than a letter, digit or dot becomes '_', so the tag never holds '@'
      // or '-' and the "@tag-" part of a temporary name stays unambiguous; the tag is cut at 32
      // characters.
      out += plain ? *c : '_';
    }
    return out.empty() ? std::string("host") : out;
  }();
  return tag;
}

// The temporary files being written, for the signal handler: it may touch
// nothing but these fixed buffers. A slot is free (0), being filled (1) or
// names a file (2).
constexpr int kTempSlots = 32;
// Written only while its slot is in state 1, so the handler never reads a half-copied path.
char g_tempPaths[kTempSlots][4096];
std::atomic<int> g_tempState[kTempSlots];
struct sigaction g_previous[2];
constexpr int kCleanedSignals[2] = {SIGINT, SIGTERM};

// Uses only unlink on the fixed buffers, which is allowed inside a signal handler.
void RemoveTempFilesOnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;  // a previous handler may return to the code interrupted
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_tempState[i].load() == 2) {
      unlink(g_tempPaths[i]);
    }
  }
  errno = savedErrno;
  // Then what would have happened without this handler.
  const struct sigaction& previous = g_previous[signal == SIGINT ? 0 : 1];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
             previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
  } else {
    // With no handler to chain to, restores the default action and raises again, so the process
    // still ends with the signal's status.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(signal, &dfl, nullptr);
    raise(signal);
  }
}

// A Ctrl+C or a kill during a write removes the temporary file (of up to
// the table's size) instead of leaving it beside the table.
void InstallSignalCleanup() {
  static std::once_flag once;
  // Installs at most once per process, whatever the number of TempFile objects or threads.
  std::call_once(once, [] {
    for (int i = 0; i < 2; ++i) {
      struct sigaction previous {};
      if (sigaction(kCleanedSignals[i], nullptr, &previous) != 0 ||
          ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)) {
        continue;  // an ignored signal stays ignored
      }
      g_previous[i] = previous;
      struct sigaction action {};
      action.sa_sigaction = RemoveTempFilesOnSignal;
      // SA_RESTART resumes system calls the signal interrupted when a chained handler returns.
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(kCleanedSignals[i], &action, nullptr);
    }
  });
}

// The slot's index, or -1 when the path does not fit a buffer or all 32 slots are taken; such a
// file is then not removed on a signal.
int RegisterTemp(const std::string& path) {
  if (path.size() >= sizeof g_tempPaths[0]) {
    return -1;
  }
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = 0;
    // Claiming the slot with 0 to 1 keeps two threads from filling the same one.
    if (g_tempState[i].compare_exchange_strong(expected, 1)) {
      std::memcpy(g_tempPaths[i], path.c_str(), path.size() + 1);
      // Published only after the whole path, NUL included, is copied.
      g_tempState[i].store(2);
      return i;
    }
  }
  return -1;  // left to the stale-file cleanup of a later run
}

// -1, from a failed registration or a committed file, is ignored.
void UnregisterTemp(int slot) {
  if (slot >= 0) {
    g_tempState[slot].store(0);
  }
}

}  // namespace

// Only files whose pid is followed by exactly this machine's "@tag-" are judged, and a file is
// removed only when kill reports that no such process exists; a live process, ours included, or
// one that kill may not signal (EPERM) keeps its file.
void RemoveStaleTempFiles(const std::string& tablePath) {
  DIR* dir = opendir(DirectoryOf(WriteTarget(tablePath)).c_str());
  if (dir == nullptr) {
    return;
  }
  const std::string prefix = kTempPrefix;
  const std::string host = "@" + HostTag() + "-";
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    // A name without '@' or with a pid that does not parse is skipped.
    const std::size_t at = name.find('@', prefix.size());
    const auto pid =
        at == std::string::npos
            ? std::nullopt
            : ParseInt(std::string_view(name).substr(prefix.size(), at - prefix.size()));
    if (!pid || *pid <= 0 || name.compare(at, host.size(), host) != 0) {
      continue;  // another machine's, or not ours to judge
    }
    if (kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH) {
      unlinkat(dirfd(dir), name.c_str(), 0);
    }
  }
  closedir(dir);
}

// On success path() names an existing empty file beside the write target; on failure path_ stays
// empty, so ok() is false and slot_ stays -1.
TempFile::TempFile(const std::string& target, const std::string& extension)
    : target_(WriteTarget(target)) {
  const std::string dir = DirectoryOf(target_);
  const std::string name = FileName(target_);
  const size_t dot = name.find_last_of('.');
  // The text from the last dot of the target's name, for example ".dbf"; a name without a dot gets
  // no extension.
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (!extension.empty()) {
    ext = extension;
  }
  InstallSignalCleanup();
  // The writer's process and machine in the name: a later run removes the
  // file when that process is gone (killed beyond any handler).
  std::string pattern =
      dir + "/" + kTempPrefix + std::to_string(getpid()) + "@" + HostTag() + "-XXXXXX" + ext;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkstemps fills the six X before the extension and creates the file exclusively, so no existing
  // file is taken over.
  const int fd = mkstemps(buffer.data(), static_cast<int>(ext.size()));
  if (fd >= 0) {
    // Only the name is kept; the writer opens path() itself.
    close(fd);
    path_ = buffer.data();
    slot_ = RegisterTemp(path_);
  }
}

// A temporary file that was never committed is removed; after a Commit, path_ already names the
// table.
TempFile::~TempFile() {
  if (!path_.empty() && !committed_) {
    std::remove(path_.c_str());
  }
  UnregisterTemp(slot_);
}

bool TempFile::Commit(std::string* error) {
  // Reopens the file to fsync it, so data written through the caller's own descriptor reaches the
  // disk before the rename; on any failure the temporary file stays until the destructor removes
  // it.
  const int fd = open(path_.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) {
    if (fd >= 0) {
      close(fd);
    }
    *error = "Cannot write table file " + target_ + ": " + std::strerror(errno);
    return false;
  }
  if (close(fd) != 0) {
    *error = "Cannot write table file " + target_ + ": " + std::strerror(errno);
    return false;
  }
  // Checked again at the last moment: a rename would replace a file that
  // was made read-only since it was read.
  std::string reason;
  if (!MayReplace(target_, &reason)) {
    *error = "Table file " + target_ + " cannot be written: " + reason;
    return false;
  }
  if (!MatchReplacedFile(path_, target_, &reason)) {
    *error = "Table file " + target_ + " cannot be replaced: " + reason;
    return false;
  }
  if (std::rename(path_.c_str(), target_.c_str()) != 0) {
    *error = "Cannot replace table file " + target_ + ": " + std::strerror(errno);
    return false;
  }
  // Set first, since the file is now the table and the destructor must not remove it; the slot is
  // freed so a later signal cannot unlink that name.
  committed_ = true;
  UnregisterTemp(slot_);
  slot_ = -1;
  // The rename itself reaches the disk with the folder's entries.
  const int dirFd = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

// Atomic, so it may be called while other threads are inside Acquire.
std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait) {
  return g_lockWait.exchange(wait);
}

// Closing the descriptor also drops an open-file-description record lock taken on it.
FileLock::~FileLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

namespace {

// Whether another program holds a POSIX record lock (fcntl, lockf) that
// conflicts with ours; takes an open-file-description lock where it can, so
// programs using those locks see ours too (and closing another descriptor of
// the file, as shapelib and pxlib do, does not drop it). *holder: the
// holder's process id when known.
bool PosixLockBusy(int fd, bool exclusive, pid_t* holder) {
  // l_start and l_len 0 cover the whole file, from the start to any future end.
  struct flock lock {};
  lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  // On success the record lock stays on fd and is released only when the descriptor is closed.
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    return false;
  }
  // EAGAIN and EACCES are a conflict, EBADF is a write lock on a read-only descriptor, and EINVAL
  // covers a kernel without open-file-description locks.
  if (errno != EAGAIN && errno != EACCES && errno != EBADF && errno != EINVAL) {
    return false;  // no record locks here (some network file systems)
  }
  // Busy, or not ours to take (a read-only descriptor): ask who holds it.
  lock = {};
  lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  // Asks with a process lock first, which reports the holder's pid; when that finds no conflict,
  // asks with an open-file-description lock. When neither finds one, the result is not busy,
  // though no record lock was taken.
  if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) {
    lock = {};
    lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) {
      return false;
    }
  }
  *holder = lock.l_pid;
  return true;
}

}  // namespace

// Both lock kinds must be free together; on failure *error is set and fd_ is closed, so the
// destructor does nothing.
bool FileLock::Acquire(const std::string& path, bool exclusive, std::string* error) {
  // A writer's descriptor is opened for writing, which a write lock of the
  // fcntl kind needs.
  fd_ = exclusive ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
  // A writer on a file it cannot open for writing falls back to read-only; its write record lock
  // then fails with EBADF and only a holder check is made.
  if (fd_ < 0) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) {
    *error = "Cannot open table file " + path + ": " + std::strerror(errno);
    return false;
  }
  // With a wait of 0, the deadline has already passed after the first try, so a conflict fails at
  // once.
  const auto deadline = std::chrono::steady_clock::now() + g_lockWait.load();
  for (;;) {
    pid_t holder = 0;
    bool busy = flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0;
    if (busy && errno != EWOULDBLOCK) {
      *error = "Cannot lock table file " + path + ": " + std::strerror(errno);
      break;
    }
    // The flock just taken is released, so this process does not hold half of the lock while it
    // waits.
    if (!busy && PosixLockBusy(fd_, exclusive, &holder)) {
      busy = true;
      flock(fd_, LOCK_UN);
    }
    if (!busy) {
      return true;
    }
    // Polls every 20 ms until the deadline.
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    *error = "Table file " + path + " is locked by another program" +
             (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
    break;
  }
  close(fd_);
  fd_ = -1;
  return false;
}

}  // namespace xylor::dbtools::util
