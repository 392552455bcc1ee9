// Whole-file reads and writes for Qt-free code. A write goes to a temporary
// file beside the target, is flushed to disk and renamed over the target, so a
// crash or a full disk never leaves a half-written file; the old file stays
// until the rename.
//
// A replacement is the same file to everyone who knew the old one: a
// symbolic link stays a link (its target is replaced), owner, group and mode
// stay, and what cannot be replaced that way is refused with the reason: a
// read-only file, a file whose owner this process cannot give the
// replacement, a file with several names (hard links), which a rename would
// leave with the old content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xylor {

// What a write does with a symbolic link at the path. Follow: the file it
// names is replaced (a user's link to a shared file stays a link). Replace:
// the link itself gives way to the new file and what it names stays as it
// was (a batch writing into its output folder never writes through a link
// placed there).
enum class Links { Follow, Replace };

// Replaces path (with Links::Follow a link's target) with bytes. On failure
// the target is untouched, no temporary file is left and *error says why.
// mode, when not negative, is the permission bits of the written file (a
// file holding passwords narrows them); otherwise a replaced file keeps its
// own and a new one gets those a plain create gives.
bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string* error,
                      int mode = -1, Links links = Links::Follow);

// The file a write of path changes: the target of a symbolic link (resolved
// through every link, also to a file not made yet), path itself when it does
// not exist yet.
std::string WriteTarget(const std::string& path);

// The folder of path ("." for a bare name).
std::string DirectoryOf(const std::string& path);

// Whether this process may change target in place and replace it beside
// itself (a temporary file in its folder, then a rename). False with reason
// when the file's permissions or its folder's forbid it. For the superuser,
// who passes every access check, a file (or folder) without any write
// permission bit counts as protected: a rename would replace a file nobody
// could have written in place.
bool MayReplace(const std::string& target, std::string* reason);

// Gives the written temporary file at tempPath what the replaced target has:
// its owner, group and mode (mode >= 0: that mode instead); a new target's
// file gets the mode a plain create gives. False with reason, changing
// nothing of target, when target has more than one name (hard link) or its
// owner, group or mode cannot be given to the replacement.
bool MatchReplacedFile(const std::string& tempPath, const std::string& target, std::string* reason,
                       int mode = -1);

// Reads the whole of a regular file of at most maxBytes; false with *error
// when it cannot be opened or read, is not a regular file (a FIFO or device
// is refused without waiting for a writer) or is larger.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error,
                   std::uint64_t maxBytes = UINT64_MAX);

// As ReadFileBytes for the entry name of the directory open as dirFd, and a
// symbolic link in its place is refused, not followed: a reader kept inside
// one folder. name must be a plain entry name (no '/'); messages name it.
bool ReadFileBytesAt(int dirFd, const std::string& name, std::vector<std::uint8_t>* bytes,
                     std::string* error, std::uint64_t maxBytes = UINT64_MAX);

}  // namespace xylor
