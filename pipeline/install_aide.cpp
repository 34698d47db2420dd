#include "pipeline/install_aide.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

#include "pipeline/file_writer.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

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
    if (IsFolder((entry.path() / "Install").string()))
      found.push_back({entry.path().filename().string(), kFolderUserKind, entry.path().string()});
  }
  std::sort(found.begin(), found.end(),
            [](const HotSyncUser& a, const HotSyncUser& b) { return a.name < b.name; });
  users.insert(users.end(), found.begin(), found.end());
}

const HotSyncUser* FindUser(const std::vector<HotSyncUser>& users, const std::string& name) {
  for (const HotSyncUser& user : users)
    if (user.name == name) return &user;
  return nullptr;
}

const HotSyncUser* UserAt(const std::vector<HotSyncUser>& users, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= users.size()) return nullptr;
  return &users[static_cast<std::size_t>(index)];
}

Status UnknownUser(const std::string& name) {
  return Status::Failure("there is no HotSync user \"" + name + "\"");
}

Status ErrnoFailure() { return Status::Failure(std::strerror(errno)); }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The whole file, or "" when it does not exist yet.
Status ReadTextFile(const fs::path& path, std::string& text) {
  text.clear();
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return errno == ENOENT ? Status::Ok() : ErrnoFailure();
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  return std::ferror(file.get()) ? ErrnoFailure() : Status::Ok();
}

bool HasLine(const std::string& text, const std::string& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, line) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Adds `line` to J-Pilot's install list unless it is there already.
Status AppendLineOnce(const fs::path& list, const std::string& line) {
  std::string text;
  if (Status read = ReadTextFile(list, text); !read) return read;
  if (HasLine(text, line)) return Status::Ok();
  // A list whose last line has no line end would otherwise glue the two.
  std::string addition = (text.empty() || text.back() == '\n') ? "" : "\n";
  addition += line + '\n';
  FileHandle file(std::fopen(list.c_str(), "ab"));
  if (!file) return ErrnoFailure();
  if (std::fwrite(addition.data(), 1, addition.size(), file.get()) != addition.size()) return ErrnoFailure();
  if (std::fclose(file.release()) != 0) return ErrnoFailure();
  return Status::Ok();
}

// Moves `from` to `to`, replacing `to`; copies when they lie on different
// file systems (an Install/ folder may be a link to another disk).
Status MoveReplacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error == std::errc::cross_device_link) {
    error.clear();
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) fs::remove(from, error);
  }
  return error ? Status::Failure(error.message()) : Status::Ok();
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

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
  const std::string& jpilotHome = m_environment.jpilotHome;
  if (!jpilotHome.empty() && IsFolder((fs::path(jpilotHome) / ".jpilot").string()) && !FindUser(users, kJPilotUserName)) {
    const std::string& xdg = m_environment.xdgDataHome;
    users.push_back({kJPilotUserName, kJPilotUserKind, xdg.empty() ? "" : xdg + "/tavrel/J-Pilot"});
  }
  return users;
}

std::int16_t CInstallAide::UserCount() const {
  const std::size_t count = Users().size();
  return static_cast<std::int16_t>(std::min<std::size_t>(count, std::numeric_limits<std::int16_t>::max()));
}

std::string CInstallAide::UserName(std::int32_t index) const {
  const std::vector<HotSyncUser> users = Users();
  const HotSyncUser* user = UserAt(users, index);
  return user ? user->name : std::string();
}

std::string CInstallAide::UserKind(std::int32_t index) const {
  const std::vector<HotSyncUser> users = Users();
  const HotSyncUser* user = UserAt(users, index);
  return user ? user->kind : std::string();
}

std::string CInstallAide::UserFolder(const std::string& name) const {
  const std::vector<HotSyncUser> users = Users();
  const HotSyncUser* user = FindUser(users, name);
  if (!user || user->folder.empty()) return {};
  if (user->kind == kJPilotUserKind) {
    std::error_code error;
    fs::create_directories(user->folder, error);
    if (!IsFolder(user->folder)) return {};
  }
  return user->folder;
}

Status CInstallAide::PrepareInstall(const std::string& name, const std::string&) {
  const std::vector<HotSyncUser> users = Users();
  const HotSyncUser* user = FindUser(users, name);
  if (!user || user->folder.empty()) return UnknownUser(name);
  const fs::path queue = user->kind == kJPilotUserKind ? fs::path(user->folder) : fs::path(user->folder) / "Install";
  std::error_code error;
  fs::create_directories(queue, error);
  return error ? Status::Failure(error.message()) : Status::Ok();
}

Status CInstallAide::QueueInstall(const std::string& name, const std::string& path) {
  const std::vector<HotSyncUser> users = Users();
  const HotSyncUser* user = FindUser(users, name);
  if (!user) return UnknownUser(name);
  if (user->kind == kFolderUserKind) return MoveReplacing(path, QueuedPath(name, path));

  const std::string line = AbsolutePath(path);
  if (line.find('\n') != std::string::npos) return Status::Failure("its path contains a line break");
  if (line.size() > kJPilotLineBytes)
    return Status::Failure("its path is longer than " + std::to_string(kJPilotLineBytes) + " bytes");
  return AppendLineOnce(fs::path(m_environment.jpilotHome) / ".jpilot" / "jpilot_to_install", line);
}

std::string CInstallAide::QueuedPath(const std::string& name, const std::string& path) const {
  const std::vector<HotSyncUser> users = Users();
  const HotSyncUser* user = FindUser(users, name);
  if (!user) return {};
  if (user->kind == kJPilotUserKind) return AbsolutePath(path);
  return (fs::path(user->folder) / "Install" / fs::path(path).filename()).string();
}

}  // namespace tavrel
