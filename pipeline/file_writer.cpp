#include "pipeline/file_writer.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "image/byte_order.h"
#include "image/file_bytes.h"

namespace tavrel {

namespace {

// The kernel gives up after 40 links in a row; so do we.
constexpr int kMaxSymbolicLinks = 40;
// Random names that are taken are tried again; 100 misses in a row mean
// something else is wrong with the folder.
constexpr int kNameAttempts = 100;
constexpr int kRandomCharacters = 6;
// The temporary file is private until it gets its final mode.
constexpr mode_t kTemporaryFileMode = 0600;
// Plainly created files get these bits less the umask.
constexpr mode_t kNewFileMode = 0666;
// Copying into a target with several links goes through a buffer this big.
constexpr std::size_t kCopyBufferSize = 64 * 1024;

// A POSIX ACL as the kernel stores it in an extended attribute:
//   u32 version (2), then entries of { u16 tag, u16 permissions, u32 id },
//   all little-endian. Tags of the entries that make the mode:
constexpr std::size_t kAclHeaderSize = 4;
constexpr std::size_t kAclEntrySize = 8;
constexpr std::uint16_t kAclOwner = 0x01;  // ACL_USER_OBJ
constexpr std::uint16_t kAclGroup = 0x04;  // ACL_GROUP_OBJ
constexpr std::uint16_t kAclMask = 0x10;   // ACL_MASK
constexpr std::uint16_t kAclOther = 0x20;  // ACL_OTHER

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What the target is once its symbolic links are followed.
struct ResolvedTarget {
  std::string path;
  bool exists = false;
  struct stat info {};
};

Status ResolveTarget(const std::string& target, LinkAtTarget link, ResolvedTarget& resolved) {
  if (target.empty()) return Status::SystemError(ENOENT);
  std::string path = target;
  for (int hop = 0; hop <= kMaxSymbolicLinks; ++hop) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return Status::SystemError(errno);
      resolved.path = path;
      resolved.exists = false;
      return Status::Ok();
    }
    if (S_ISLNK(info.st_mode) && link == LinkAtTarget::kReplace) {
      resolved.path = path;  // renamed over, the link goes and nothing it points to changes
      resolved.exists = false;
      return Status::Ok();
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) return Status::SystemError(EISDIR);
      // Renaming over a device or a pipe would replace it, not write to it.
      if (!S_ISREG(info.st_mode)) return Status::Failure("not a regular file");
      resolved.path = path;
      resolved.exists = true;
      resolved.info = info;
      return Status::Ok();
    }
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return Status::SystemError(errno);
    if (static_cast<std::size_t>(length) >= link.size()) return Status::SystemError(ENAMETOOLONG);
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return Status::SystemError(ELOOP);
}

// Renaming into the folder would be allowed, but a file the user may not
// write is not the user's to replace.
Status CheckReplaceable(const ResolvedTarget& target) {
  if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return Status::SystemError(errno);
  return Status::Ok();
}

std::string RandomName() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string name = kTemporaryFilePrefix;
  for (int i = 0; i < kRandomCharacters; ++i) name += kAlphabet[pick(generator)];
  return name;
}

// When this run started: a temporary file older than that was left by a
// run that is over, unless that run is still alive and holds its lock. By
// the clock the kernel stamps files with, which lags the precise one by up
// to a tick: a file written just after the start is not older.
const timespec kRunStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}();

bool OlderThanTheRun(const struct stat& info) {
  return info.st_mtim.tv_sec < kRunStart.tv_sec ||
         (info.st_mtim.tv_sec == kRunStart.tv_sec && info.st_mtim.tv_nsec < kRunStart.tv_nsec);
}

bool IsTemporaryName(const char* name) {
  const std::size_t prefix = sizeof kTemporaryFilePrefix - 1;
  return std::strncmp(name, kTemporaryFilePrefix, prefix) == 0 && std::strlen(name) == prefix + kRandomCharacters;
}

// Removes the temporary files of dead runs from `folder`: regular files of
// ours by their name, older than this run, which no live run holds locked.
void RemoveStaleFiles(const std::string& folder) {
  DIR* entries = opendir(folder.c_str());
  if (!entries) return;
  const int dir = dirfd(entries);
  while (const dirent* entry = readdir(entries)) {
    struct stat info {};
    if (!IsTemporaryName(entry->d_name) || fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != geteuid() || !OlderThanTheRun(info))
      continue;
    const int fd = openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // Still the same file, and no run holds it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino &&
        opened.st_dev == info.st_dev)
      unlinkat(dir, entry->d_name, 0);
    close(fd);
  }
  closedir(entries);
}

// RemoveStaleFiles, once a run for each folder it writes into: by its
// name and its inode, as a folder removed and made again may get the same
// number.
void RemoveStaleFilesOnce(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return;
  static std::mutex mutex;
  static std::set<std::tuple<dev_t, ino_t, std::string>> swept;
  {
    const std::lock_guard lock(mutex);
    if (!swept.emplace(info.st_dev, info.st_ino, folder).second) return;
  }
  RemoveStaleFiles(folder);
}

// A fresh file of a random name in `folder`, open for writing in `fd`,
// and locked through `lock` (the same open file) until it is given up, so
// that another run does not take it for a dead one's.
Status CreateTemporaryFile(const std::string& folder, int& fd, int& lock, std::string& path) {
  RemoveStaleFilesOnce(folder);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = folder + "/" + RandomName();
    fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryFileMode);
    if (fd >= 0) {
      flock(fd, LOCK_EX);
      lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      path = candidate;
      return Status::Ok();
    }
    if (errno != EEXIST) return Status::SystemError(errno);
  }
  return Status::SystemError(EEXIST);
}

Status WriteAll(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::SystemError(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

// The umask, read without setting it: another thread may be creating a
// file at this moment. Older kernels do not show it; then it is set and
// put back, which only our own threads could notice.
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mode_t(mask);
  }
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  const mode_t mask = umask(0077);
  umask(mask);
  return mask;
}

// Gives the new file the target's owner and group, or refuses to take
// over another user's file. A group that cannot be kept loses its
// permission bits rather than passing them to the writer's own group.
Status TakeOwnerAndMode(int fd, const struct stat& target) {
  mode_t mode = target.st_mode & 07777;
  if (fchown(fd, target.st_uid, target.st_gid) != 0) {
    if (target.st_uid != geteuid()) return Status::SystemError(EPERM, "owned by another user");
    mode &= ~mode_t(S_IRWXG | S_ISGID);
  }
  if (fchmod(fd, mode) != 0) return Status::SystemError(errno);
  return Status::Ok();
}

// Calls `get(buffer, size)` (a listxattr or getxattr) until `buffer`
// holds the whole answer: the attribute can grow between the calls. The
// errno on failure, 0 on success.
template <typename Get>
int ReadWhole(std::vector<char>& buffer, Get get) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return errno;
    buffer.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Copies every extended attribute of the file at `from` (user
// attributes, POSIX ACLs) to `to`. Attributes of the security namespace
// are the system's to set for a new file and may be refused.
Status CopyExtendedAttributes(const std::string& from, int to) {
  std::vector<char> names;
  if (const int error = ReadWhole(names, [&](char* b, std::size_t n) { return listxattr(from.c_str(), b, n); }))
    return error == ENOTSUP ? Status::Ok() : Status::SystemError(error);
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    const int error = ReadWhole(value, [&](char* b, std::size_t n) { return getxattr(from.c_str(), name, b, n); });
    if (error == ENODATA) continue;  // removed since it was listed
    if (error) return Status::SystemError(error);
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0 && std::strncmp(name, "security.", 9) != 0) {
      const int failure = errno;
      return Status::SystemError(failure, "cannot keep the extended attribute " + std::string(name) + ": " +
                                              std::system_category().message(failure));
    }
  }
  return Status::Ok();
}

// The permission bits a plainly created file gets in `folder`: 0666 less
// the umask, or in a folder with a default ACL (where the umask does not
// apply) 0666 limited by the ACL's owner, mask (or group) and other
// entries; its named entries the file took over when it was created.
mode_t NewFileMode(const std::string& folder) {
  std::vector<char> acl;
  const int error = ReadWhole(acl, [&](char* b, std::size_t n) {
    return getxattr(folder.c_str(), "system.posix_acl_default", b, n);
  });
  if (error || acl.size() < kAclHeaderSize) return kNewFileMode & ~CurrentUmask();
  mode_t owner = 0, group = 0, mask = 0, other = 0;
  bool masked = false;
  for (std::size_t at = kAclHeaderSize; at + kAclEntrySize <= acl.size(); at += kAclEntrySize) {
    const auto* entry = reinterpret_cast<const std::uint8_t*>(acl.data() + at);
    const mode_t permissions = ReadLittle16(entry + 2) & 07;
    switch (ReadLittle16(entry)) {
      case kAclOwner: owner = permissions; break;
      case kAclGroup: group = permissions; break;
      case kAclMask:
        mask = permissions;
        masked = true;
        break;
      case kAclOther: other = permissions; break;
      default: break;  // named users and groups are not in the mode
    }
  }
  return kNewFileMode & (owner << 6 | (masked ? mask : group) << 3 | other);
}

// What the new file takes over from the file it replaces, or the mode of
// a plainly created file.
Status TakeTargetsAttributes(int fd, const ResolvedTarget& target) {
  if (!target.exists)
    return fchmod(fd, NewFileMode(FolderOf(target.path))) == 0 ? Status::Ok() : Status::SystemError(errno);
  if (Status status = TakeOwnerAndMode(fd, target.info); !status) return status;
  return CopyExtendedAttributes(target.path, fd);
}

// Copies the complete file `from` over the bytes of `to`, which keeps its
// inode and with it its other names, owner, mode and attributes. The space
// is reserved first, so that a full disk fails before anything changes.
Status OverwriteInPlace(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::SystemError(errno);
  const int out = open(to.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    close(in);
    return Status::SystemError(error);
  }
  Status status = Status::Ok();
  struct stat info {};
  if (fstat(in, &info) != 0) status = Status::SystemError(errno);
  if (status && info.st_size > 0 && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, info.st_size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    status = Status::SystemError(errno);
  std::vector<std::uint8_t> buffer(kCopyBufferSize);
  for (off_t offset = 0; status;) {
    const Result<std::size_t> read = ReadFully(in, buffer.data(), buffer.size());
    if (!read) status = read.status();
    if (!read || *read == 0) break;
    status = WriteAll(out, {buffer.data(), *read}, offset);
    offset += off_t(*read);
  }
  if (status && ftruncate(out, info.st_size) != 0) status = Status::SystemError(errno);
  if (status && fsync(out) != 0) status = Status::SystemError(errno);
  if (close(out) != 0 && status) status = Status::SystemError(errno);
  close(in);
  return status;
}

// Makes the rename itself durable; not every file system can sync a
// folder, and the file is in place either way, so failures are ignored.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

CPendingFile::~CPendingFile() { Discard(); }

void CPendingFile::Discard() {
  if (!m_temporaryPath.empty()) unlink(m_temporaryPath.c_str());
  m_temporaryPath.clear();
  Unlock();
}

void CPendingFile::Unlock() {
  if (m_lock >= 0) close(m_lock);
  m_lock = -1;
}

Status CPendingFile::Prepare(const std::string& target, std::span<const std::uint8_t> bytes, LinkAtTarget link) {
  ResolvedTarget resolved;
  if (Status status = ResolveTarget(target, link, resolved); !status) return status;
  if (resolved.exists) {
    if (Status status = CheckReplaceable(resolved); !status) return status;
  }
  int fd = -1;
  if (Status status = CreateTemporaryFile(FolderOf(resolved.path), fd, m_lock, m_temporaryPath); !status)
    return status;

  // A target with several names keeps its inode: nothing of it is taken over.
  const bool inPlace = resolved.exists && resolved.info.st_nlink > 1;
  Status status = WriteAll(fd, bytes, 0);
  if (status && !inPlace) status = TakeTargetsAttributes(fd, resolved);
  if (status && fsync(fd) != 0) status = Status::SystemError(errno);
  if (close(fd) != 0 && status) status = Status::SystemError(errno);
  if (!status) {
    Discard();
    return status;
  }
  m_finalPath = resolved.path;
  m_replacing = resolved.exists;
  m_inPlace = inPlace;
  return Status::Ok();
}

Status CPendingFile::Place() {
  if (m_temporaryPath.empty()) return Status::Failure("nothing prepared");
  if (m_inPlace) {
    Status status = OverwriteInPlace(m_temporaryPath, m_finalPath);
    Discard();
    return status;
  }
  // Swapping the two names keeps the replaced file, under the temporary
  // name, until the group is settled. A target gone since, or a file
  // system that cannot swap, gets a plain rename.
  // The replaced file is locked while it waits, as the new one was.
  if (m_replacing) {
    const int kept = open(m_finalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (kept >= 0) flock(kept, LOCK_EX | LOCK_NB);
    if (renameat2(AT_FDCWD, m_temporaryPath.c_str(), AT_FDCWD, m_finalPath.c_str(), RENAME_EXCHANGE) == 0) {
      Unlock();
      m_lock = kept;
      return Status::Ok();
    }
    const int error = errno;
    if (kept >= 0) close(kept);
    errno = error;
  }
  m_created = !m_replacing || errno == ENOENT;
  if (rename(m_temporaryPath.c_str(), m_finalPath.c_str()) != 0) {
    const int error = errno;
    Discard();
    return Status::SystemError(error);
  }
  m_temporaryPath.clear();
  Unlock();
  return Status::Ok();
}

void CPendingFile::Settle() {
  Discard();  // the replaced file, when it was kept
  SyncFolder(FolderOf(m_finalPath));
}

void CPendingFile::TakeBack() {
  if (!m_temporaryPath.empty()) {
    // The replaced file goes back over the new one.
    if (rename(m_temporaryPath.c_str(), m_finalPath.c_str()) == 0) m_temporaryPath.clear();
  } else if (m_created) {
    unlink(m_finalPath.c_str());
  }
  Settle();
}

Status CPendingFile::Commit() {
  std::size_t failed = 0;
  CPendingFile* self = this;
  return CommitTogether({&self, 1}, failed);
}

Status CommitTogether(std::span<CPendingFile* const> files, std::size_t& failed) {
  std::vector<std::size_t> order;
  for (const bool undoable : {true, false})
    for (std::size_t i = 0; i < files.size(); ++i)
      if (files[i]->Undoable() == undoable) order.push_back(i);
  for (std::size_t placed = 0; placed < order.size(); ++placed) {
    if (Status status = files[order[placed]]->Place(); !status) {
      failed = order[placed];
      while (placed-- > 0) files[order[placed]]->TakeBack();
      return status;
    }
  }
  for (CPendingFile* file : files) file->Settle();
  return Status::Ok();
}

Status WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes, LinkAtTarget link) {
  CPendingFile file;
  if (Status status = file.Prepare(target, bytes, link); !status) return status;
  return file.Commit();
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace tavrel
