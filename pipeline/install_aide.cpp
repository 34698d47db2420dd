#include "pipeline/install_aide.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "image/file_bytes.h"
#include "pipeline/file_writer.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// The list is read in blocks of this size; only the line being compared is
// kept, so memory stays flat however long the list grows.
constexpr std::size_t kListReadBlock = 64 * 1024;
constexpr int kLockRetryMilliseconds = 50;
// A new list gets what a plainly created file would.
constexpr mode_t kNewListMode = 0666;

// HotSync folder users: ~/Palm/<User>/ with an Install/ inside, by name.
void AddFolderUsers(const std::string& home, std::vector<HotSyncUser>& users) {
  // Without a home there is no ~/Palm; "/Palm" must not stand in for it.
  if (home.empty()) return;
  const fs::path palm = fs::path(home) / "Palm";
  std::error_code error;
  fs::directory_iterator entries(palm, error);
  if (error) return;
  std::vector<HotSyncUser> found;
  for (const fs::directory_entry& entry : entries) {
    const std::string install = (entry.path() / "Install").string();
    if (IsFolder(install))
      found.push_back({entry.path().filename().string(), HotSyncUserKind::kFolder, entry.path().string(), install});
  }
  std::sort(found.begin(), found.end(),
            [](const HotSyncUser& a, const HotSyncUser& b) { return a.name < b.name; });
  users.insert(users.end(), found.begin(), found.end());
}

// A failure of the list, said with its path: "<list>: Permission denied".
Status ListFailure(const std::string& list, const Status& status) { return status.WithPrefix(list + ": "); }
Status NotARegularFile(const std::string& list) { return Status::Failure(list + ": not a regular file"); }

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// Closes the list however the queueing ends.
class CListFile {
 public:
  CListFile() = default;
  ~CListFile() {
    if (m_fd >= 0) close(m_fd);
  }
  CListFile(const CListFile&) = delete;
  CListFile& operator=(const CListFile&) = delete;

  // Opens (or creates) the list for reading and appending. A link is not
  // followed and a pipe or device is not waited on: anything but a regular
  // file is refused.
  Status Open(const std::string& list) {
    struct stat info {};
    if (lstat(list.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return NotARegularFile(list);
    m_fd = open(list.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kNewListMode);
    if (m_fd < 0) return errno == ELOOP ? NotARegularFile(list) : ListFailure(list, Status::SystemError(errno));
    // It may have been swapped for something else since the lstat.
    if (fstat(m_fd, &info) != 0) return ListFailure(list, Status::SystemError(errno));
    if (!S_ISREG(info.st_mode)) return NotARegularFile(list);
    return Status::Ok();
  }

  // Holds the list against other writers until it is closed, waiting a
  // while for one that holds it now.
  Status Lock(const std::string& list) {
    for (int waited = 0;; waited += kLockRetryMilliseconds) {
      if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return Status::Ok();
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return ListFailure(list, Status::SystemError(errno));
      if (waited >= kJPilotListLockMilliseconds) return Status::Failure(list + ": held locked by another program");
      std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMilliseconds));
    }
  }

  // Whether `line` is a whole line of the list, and whether the list's last
  // line lacks its line end.
  Status FindLine(const std::string& line, bool& found, bool& unterminated) const {
    found = unterminated = false;
    std::string current;  // the line read so far, unless it grew longer than `line`
    bool tooLong = false;
    char buffer[kListReadBlock];
    off_t offset = 0;
    for (;;) {
      const Result<std::size_t> read = ReadFully(m_fd, buffer, sizeof buffer, offset);
      if (!read) return read.status();
      const auto n = static_cast<std::ptrdiff_t>(*read);
      if (n == 0) break;
      offset += n;
      unterminated = buffer[n - 1] != '\n';
      for (const char* at = buffer; at < buffer + n;) {
        const char* end = static_cast<const char*>(std::memchr(at, '\n', std::size_t(buffer + n - at)));
        const char* stop = end ? end : buffer + n;
        if (!tooLong) {
          tooLong = current.size() + std::size_t(stop - at) > line.size();
          if (!tooLong) current.append(at, stop);
        }
        if (!end) break;
        if (!tooLong && current == line) return (found = true, Status::Ok());
        current.clear();
        tooLong = false;
        at = end + 1;
      }
    }
    found = unterminated && !tooLong && current == line;
    return Status::Ok();
  }

  // Appends `text` in one write; on failure the list is cut back to what it
  // was, so that no half line is left for J-Pilot to read.
  Status Append(const std::string& text) {
    struct stat before {};
    if (fstat(m_fd, &before) != 0) return Status::SystemError(errno);
    ssize_t n;
    while ((n = write(m_fd, text.data(), text.size())) < 0 && errno == EINTR) {}
    if (n == static_cast<ssize_t>(text.size())) return Status::Ok();
    int error = n < 0 ? errno : EIO;
    if (n >= 0) {  // a short write: the rest says why
      const ssize_t rest = write(m_fd, text.data() + n, text.size() - std::size_t(n));
      if (rest < 0) error = errno;
    }
    if (ftruncate(m_fd, before.st_size) != 0) { /* the reason below matters more */ }
    return Status::SystemError(error);
  }

  Status Close() {
    const int fd = std::exchange(m_fd, -1);
    return close(fd) == 0 ? Status::Ok() : Status::SystemError(errno);
  }

 private:
  int m_fd = -1;
};

// Adds `line` to J-Pilot's install list unless it is there already,
// running `place` while the list is held, just before.
Status AppendLineOnce(const std::string& list, const std::string& line, const std::function<Status()>& place) {
  CListFile file;
  if (Status status = file.Open(list); !status) return status;
  if (Status status = file.Lock(list); !status) return status;
  bool found = false;
  bool unterminated = false;
  if (Status status = file.FindLine(line, found, unterminated); !status) return ListFailure(list, status);
  if (Status status = place(); !status) return status;
  if (found) return Status::Ok();
  // A list whose last line has no line end would otherwise glue the two.
  if (Status status = file.Append((unterminated ? "\n" : "") + line + '\n'); !status)
    return ListFailure(list, status);
  if (Status status = file.Close(); !status) return ListFailure(list, status);
  return Status::Ok();
}

}  // namespace

const char* UserKindName(HotSyncUserKind kind) {
  return kind == HotSyncUserKind::kJPilot ? "J-Pilot" : "HotSync folder";
}

InstallEnvironment InstallEnvironment::FromProcess() {
  InstallEnvironment environment;
  if (const char* home = std::getenv("HOME")) environment.home = home;
  if (const char* jpilot = std::getenv("JPILOT_HOME")) environment.jpilotHome = jpilot;
  // A relative XDG_DATA_HOME is to be ignored, as if it were unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') environment.xdgDataHome = xdg;
  return environment;
}

CInstallAide::CInstallAide(InstallEnvironment environment) : m_environment(std::move(environment)) {
  if (m_environment.jpilotHome.empty()) m_environment.jpilotHome = m_environment.home;
  if (m_environment.xdgDataHome.empty() && !m_environment.home.empty())
    m_environment.xdgDataHome = m_environment.home + "/.local/share";
}

CInstallAide::~CInstallAide() = default;

std::vector<HotSyncUser> CInstallAide::Users() const {
  std::vector<HotSyncUser> users;
  AddFolderUsers(m_environment.home, users);
  const bool nameTaken = std::any_of(users.begin(), users.end(),
                                     [](const HotSyncUser& user) { return user.name == kJPilotUserName; });
  // Without a data folder there is nowhere to keep J-Pilot's documents.
  const std::string& xdg = m_environment.xdgDataHome;
  if (!nameTaken && !xdg.empty() && !m_environment.jpilotHome.empty() &&
      IsFolder((fs::path(m_environment.jpilotHome) / ".jpilot").string())) {
    const std::string folder = xdg + "/tavrel/J-Pilot";
    users.push_back({kJPilotUserName, HotSyncUserKind::kJPilot, folder, folder});
  }
  return users;
}

std::int16_t CInstallAide::UserCount() const {
  const std::size_t count = Users().size();
  return static_cast<std::int16_t>(std::min<std::size_t>(count, std::numeric_limits<std::int16_t>::max()));
}

bool CInstallAide::IsPresent(const HotSyncUser& user) const {
  if (user.queueFolder.empty()) return false;
  if (user.kind == HotSyncUserKind::kFolder) return IsFolder(user.queueFolder);
  return IsFolder((fs::path(m_environment.jpilotHome) / ".jpilot").string());
}

Status CInstallAide::PrepareInstall(const HotSyncUser& user, const std::string&) {
  // A HotSync folder user's Install/ is never made: without it there is no user.
  if (user.kind == HotSyncUserKind::kJPilot) {
    std::error_code error;
    fs::create_directories(user.queueFolder, error);
    if (error) return Status::SystemError(error.value());
  }
  return IsFolder(user.queueFolder) ? Status::Ok() : Status::SystemError(ENOTDIR);
}

Status CInstallAide::QueueInstall(const HotSyncUser& user, const std::string& path,
                                  const std::function<Status()>& place) {
  const auto placeIt = [&place] { return place ? place() : Status::Ok(); };
  if (user.kind == HotSyncUserKind::kFolder) return placeIt();
  const std::string line = AbsolutePath(path);
  if (line.find('\n') != std::string::npos) return Status::Failure("its path contains a line break");
  if (line.size() > kJPilotLineBytes)
    return Status::Failure("its path is longer than " + std::to_string(kJPilotLineBytes) + " bytes");
  return AppendLineOnce(JPilotList(), line, placeIt);
}

std::string CInstallAide::JPilotList() const {
  return (fs::path(m_environment.jpilotHome) / ".jpilot" / "jpilot_to_install").string();
}

}  // namespace tavrel
