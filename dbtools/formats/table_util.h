// Small helpers of the table-file readers and writers: code page conversion,
// ISO date and time text, number text without the locale, atomic replacement of
// files and advisory locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/replace_file.h"
#include "dbtools/formats/table_file.h"

namespace xylor::dbtools::util {

// Converts 8-bit text in codePage (an iconv name) to UTF-8; false when the
// bytes are not valid in that code page.
bool ToUtf8(std::string_view bytes, const std::string& codePage, std::string* out);
// Converts UTF-8 to codePage; false when a character has no place in it.
bool FromUtf8(std::string_view text, const std::string& codePage, std::string* out);
bool IsValidUtf8(std::string_view text);

// "YYYY-MM-DD" of an existing date in years 1 to 9999 (the calendar is the
// one of common/date_time.h); with time "YYYY-MM-DD HH:MM:SS" (a "T" is
// accepted too), the time with up to three decimals of a second.
bool ParseIsoDate(std::string_view text, int* year, int* month, int* day);
bool ParseIsoTimestamp(std::string_view text, int* year, int* month, int* day, int* secondsOfDay,
                       int* millis);
bool ParseIsoTime(std::string_view text, int* secondsOfDay, int* millis);
std::string FormatIsoDate(int year, int month, int day);
std::string FormatIsoTimestamp(int year, int month, int day, int secondsOfDay, int millis);
std::string FormatIsoTime(int secondsOfDay, int millis);

// Whole text must be a number; leading/trailing blanks are allowed.
std::optional<double> ParseDouble(std::string_view text);
std::optional<std::int64_t> ParseInt(std::string_view text);

// text inside quote characters, each quote within doubled (SQL names and
// literals, delimited-text fields).
std::string Quote(std::string_view text, char quote);

// A number written in decimals, kept exactly: its sign, its significant
// digits (no leading or trailing zeros; empty for zero) and where the point
// stands: the value is 0.digits times ten to the power point.
struct DecimalText {
  bool negative = false;
  std::string digits;
  int point = 0;
  bool operator==(const DecimalText&) const = default;
};
// Reads "-12.50", "+007", "1.5e3" (blanks around allowed); nullopt for
// anything else, and for exponents beyond what a double spans.
std::optional<DecimalText> ParseDecimal(std::string_view text);
// The number with exactly decimals digits after the point ("12.50"); nullopt
// when it has more digits after the point than that.
std::optional<std::string> FixedText(const DecimalText& number, int decimals);
// True when text is a number that value holds exactly: "1.50", "+420" and
// "0.1" do (their shortest double reads back as the same number),
// "12345678901234567890" does not.
bool NumberTextIsExact(std::string_view text, double value);
// The double of text when it holds the number exactly (as NumberTextIsExact).
std::optional<double> ParseExactDouble(std::string_view text);

std::string Trim(std::string_view text);
std::string Lower(std::string_view text);
std::string FileName(const std::string& path);

// What identifies one version of a file: a rename, a rewrite or an append by
// another program changes it. An absent file has size -1.
struct FileFingerprint {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970
  bool operator==(const FileFingerprint&) const = default;
};
FileFingerprint FingerprintOf(const std::string& path);

// WriteTarget and MayReplace are those of every replacing write (see
// common/replace_file.h): a table is replaced by the same rules as any file.
using xylor::DirectoryOf;
using xylor::MayReplace;
using xylor::WriteTarget;

// A temporary file beside target (beside a link's target: see WriteTarget),
// with target's extension unless extension is given; Commit renames it over target after an fsync
// (refusing when MayReplace refuses), the destructor removes it when not committed.
// A SIGINT or SIGTERM while the file exists removes it. The replacement keeps target's owner, group
// and mode, or is refused; so is a target with more than one hard link, whose other names a rename
// would leave with the old file.
class TempFile {
 public:
  explicit TempFile(const std::string& target, const std::string& extension = {});
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  bool Commit(std::string* error);

 private:
  std::string target_;
  std::string path_;
  int slot_ = -1;  // where a signal handler finds path_
  bool committed_ = false;
};

// Removes the temporary files beside a table file (beside a link's target)
// that processes of this machine left when they were killed: their names
// carry the writer's process id, and that process is gone. Others' files
// are left alone.
void RemoveStaleTempFiles(const std::string& tablePath);

// An advisory lock on an existing file, shared for readers and exclusive for
// writers, of both kinds other programs use: flock and POSIX record locks
// (fcntl, lockf). Another program's write of a table file takes a moment, so
// a conflicting holder is waited for up to the lock wait before Acquire fails.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Acquire(const std::string& path, bool exclusive, std::string* error);

 private:
  int fd_ = -1;
};

// The longest wait for a conflicting lock (2 s unless set); returns the
// previous value. Hosts that prefer to fail at once set 0.
std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait);

}  // namespace xylor::dbtools::util
