#pragma once
// Writing a file so that it is either there whole or not changed at all.
//
//   1. the bytes go to a fresh file ".tavrel-XXXXXX" in the target's folder
//      (a short name of its own, so a target name of 255 bytes still works)
//   2. it gets the target's permission bits, or 0666 less the umask for a new file
//   3. it is flushed to the disk, then renamed over the target
//
// A target that is a symbolic link is followed: the file it points to is
// replaced and the link stays. On any failure the temporary file is removed
// and an existing target is left as it was.

#include <cstdint>
#include <span>
#include <string>

#include "image/status.h"

namespace tavrel {

// Prefix of the temporary files; tests look for leftovers by it.
inline constexpr char kTemporaryFilePrefix[] = ".tavrel-";

// A file written aside and not yet put in place. Several of them can be
// prepared first and committed together, so that a run either writes all
// of its files or (failures while renaming aside) none of them.
class CPendingFile {
 public:
  CPendingFile() = default;
  // Removes the temporary file unless it was committed.
  ~CPendingFile();
  CPendingFile(const CPendingFile&) = delete;
  CPendingFile& operator=(const CPendingFile&) = delete;

  // Writes and syncs the bytes into a temporary file beside `target`. On
  // failure returns the reason ("No space left on device", "Is a directory")
  // and leaves nothing behind. Called once per object.
  Status Prepare(const std::string& target, std::span<const std::uint8_t> bytes);
  // Renames the prepared file over the target; the reason on failure, when
  // the temporary file is removed again.
  Status Commit();

 private:
  void Discard();

  std::string m_temporaryPath;
  std::string m_finalPath;  // the target with its symbolic links followed
};

// Prepare and Commit in one; the reason on failure.
Status WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes);

// True when `path` is an existing folder (or a link to one); false also
// when it cannot be looked at.
bool IsFolder(const std::string& path);

}  // namespace tavrel
