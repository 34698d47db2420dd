#pragma once
// Writing a file so that it is either there whole or not changed at all.
//
//   1. the bytes go to a fresh file ".tavrel-XXXXXX" in the target's folder
//      (a short name of its own, so a target name of 255 bytes still works),
//      created 0600 so that no one else can read it while it fills
//   2. it gets the target's owner, group, permission bits and extended
//      attributes (POSIX ACLs among them); a new file gets what a plainly
//      created one would: 0666 less the umask, or what the folder's default ACL allows
//   3. it is flushed to the disk, then renamed over the target
//
// A target that is a symbolic link is followed by default: the file it
// points to is replaced and the link stays. On any failure the temporary
// file is removed and an existing target is left as it was.
//
// A temporary file is locked (flock) while it waits. A run killed before it
// could remove its own leaves them; the next run to write into that folder
// removes those that are its user's, older than its own start and locked
// by no one.
//
// Replacing a file follows the rules of a careful editor:
//   - a target the process may not write (a 0444 file) is refused,
//     "Permission denied", although the folder would allow the rename;
//   - a target owned by another user is refused ("owned by another user")
//     unless the process can give the new file that owner (root can);
//   - a target with more than one hard link is written in place once the
//     new bytes are complete in the temporary file, so that every name sees
//     the new document (this step is not atomic: a crash in it can leave
//     the file part old, part new).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "image/status.h"

namespace tavrel {

// Prefix of the temporary files; tests look for leftovers by it.
inline constexpr char kTemporaryFilePrefix[] = ".tavrel-";

// What a symbolic link standing at the target's name is taken for.
enum class LinkAtTarget {
  kFollow,   // a name for the real target: the file it points to is replaced
  kReplace,  // an entry like any other: the link itself gives way to the file
};

// A file written aside and not yet put in place. Several of them can be
// prepared first and committed together (CommitTogether), so that a run
// either writes all of its files or none of them.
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
  Status Prepare(const std::string& target, std::span<const std::uint8_t> bytes,
                 LinkAtTarget link = LinkAtTarget::kFollow);
  // Renames the prepared file over the target (or writes it into a target
  // with several links); the reason on failure, when the temporary file is
  // removed again.
  Status Commit();

  // Commit in two steps, for a file that must go again when what comes
  // after it fails (a group, a queue that refuses it): Place puts the new
  // file in place and keeps a replaced one aside (the reason on failure,
  // nothing changed); then either Settle drops what was kept or TakeBack
  // restores it (an old file returns as it was, a new one is removed).
  // One of the two must follow a successful Place.
  Status Place();
  void Settle();
  void TakeBack();
  // True when Place can be taken back: false for a target with several
  // hard links, which is written in place.
  bool Undoable() const { return !m_inPlace; }

 private:
  void Discard();
  void Unlock();

  int m_lock = -1;              // holds the lock on the file under m_temporaryPath
  std::string m_temporaryPath;  // after Place: empty, or the replaced file kept aside
  std::string m_finalPath;      // the target with its symbolic links followed
  bool m_replacing = false;     // the target existed when prepared
  bool m_inPlace = false;       // written into the target: it has several hard links
  bool m_created = false;       // after Place: the target did not exist before
};

// Commits `files` together: the ones that can be taken back first, in
// order, then those written in place. When one fails, the ones already
// in place are taken back (an old file they replaced returns) and its
// index is in `failed`; its reason is returned. A file written in place
// cannot be taken back: when a second one fails, the first stays new.
Status CommitTogether(std::span<CPendingFile* const> files, std::size_t& failed);

// Prepare and Commit in one; the reason on failure.
Status WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes,
                           LinkAtTarget link = LinkAtTarget::kFollow);

// True when `path` is an existing folder (or a link to one); false also
// when it cannot be looked at.
bool IsFolder(const std::string& path);

}  // namespace tavrel
