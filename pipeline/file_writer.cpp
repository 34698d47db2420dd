#include "pipeline/file_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavrel {

namespace {

// The kernel gives up after 40 links in a row; so do we.
constexpr int kMaxSymbolicLinks = 40;
// Random names that are taken are tried again; 100 misses in a row mean
// something else is wrong with the folder.
constexpr int kNameAttempts = 100;
constexpr int kRandomCharacters = 6;
// Plainly created files get these bits less the umask (the kernel applies it).
constexpr mode_t kNewFileMode = 0666;

Status SystemFailure(int error) { return Status::Failure(std::system_category().message(error)); }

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

Status ResolveTarget(const std::string& target, ResolvedTarget& resolved) {
  if (target.empty()) return SystemFailure(ENOENT);
  std::string path = target;
  for (int hop = 0; hop <= kMaxSymbolicLinks; ++hop) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return SystemFailure(errno);
      resolved.path = path;
      resolved.exists = false;
      return Status::Ok();
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) return SystemFailure(EISDIR);
      // Renaming over a device or a pipe would replace it, not write to it.
      if (!S_ISREG(info.st_mode)) return Status::Failure("not a regular file");
      resolved.path = path;
      resolved.exists = true;
      resolved.info = info;
      return Status::Ok();
    }
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return SystemFailure(errno);
    if (static_cast<std::size_t>(length) >= link.size()) return SystemFailure(ENAMETOOLONG);
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return SystemFailure(ELOOP);
}

std::string RandomName() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string name = kTemporaryFilePrefix;
  for (int i = 0; i < kRandomCharacters; ++i) name += kAlphabet[pick(generator)];
  return name;
}

Status WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemFailure(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return Status::Ok();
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
}

Status CPendingFile::Prepare(const std::string& target, std::span<const std::uint8_t> bytes) {
  ResolvedTarget resolved;
  if (Status status = ResolveTarget(target, resolved); !status) return status;
  const std::string folder = FolderOf(resolved.path);

  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    const std::string candidate = folder + "/" + RandomName();
    fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) m_temporaryPath = candidate;
    else if (errno != EEXIST) return SystemFailure(errno);
  }
  if (fd < 0) return SystemFailure(EEXIST);

  Status status = WriteAll(fd, bytes);
  if (status && resolved.exists) {
    // Saving over a file keeps who may read it. The owner can only be kept
    // by a privileged writer; anyone else's copy becomes theirs, as with
    // any editor that saves by renaming.
    if (fchown(fd, resolved.info.st_uid, resolved.info.st_gid) != 0) { /* not ours to keep */ }
    if (fchmod(fd, resolved.info.st_mode & 07777) != 0) status = SystemFailure(errno);
  }
  if (status && fsync(fd) != 0) status = SystemFailure(errno);
  if (close(fd) != 0 && status) status = SystemFailure(errno);
  if (!status) {
    Discard();
    return status;
  }
  m_finalPath = resolved.path;
  return Status::Ok();
}

Status CPendingFile::Commit() {
  if (m_temporaryPath.empty()) return Status::Failure("nothing prepared");
  if (rename(m_temporaryPath.c_str(), m_finalPath.c_str()) != 0) {
    const int error = errno;
    Discard();
    return SystemFailure(error);
  }
  m_temporaryPath.clear();
  SyncFolder(FolderOf(m_finalPath));
  return Status::Ok();
}

Status WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes) {
  CPendingFile file;
  if (Status status = file.Prepare(target, bytes); !status) return status;
  return file.Commit();
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace tavrel
