#include "pipeline/waiting_drawings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

#include "pipeline/hotsync_command.h"

namespace tavrel {

namespace {

namespace fs = std::filesystem;

// A database's name is the header's first field, zero-terminated.
constexpr std::size_t kDatabaseNameBytes = 32;

// The database name at the start of the file at `path`; empty when it has none.
std::string DatabaseName(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  char name[kDatabaseNameBytes] = {};
  file.read(name, sizeof name);
  return std::string(name, std::find(name, name + file.gcount(), '\0'));
}

// The lines of J-Pilot's list: the paths it will install. A list that is
// not a regular file is not read (a pipe would keep the run waiting); the
// queueing refuses it.
std::set<std::string> ListedPaths(const std::string& list) {
  std::set<std::string> paths;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(list, error))) return paths;
  std::ifstream file(list);
  for (std::string line; std::getline(file, line);) paths.insert(line);
  return paths;
}

}  // namespace

std::map<std::string, std::string> WaitingDrawings(const CInstallAide& aide, const HotSyncUser& user) {
  const bool listed = user.kind == HotSyncUserKind::kJPilot;
  const std::set<std::string> list = listed ? ListedPaths(aide.JPilotList()) : std::set<std::string>();
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator entry(user.queueFolder, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    const std::string fileName = entry->path().filename().string();
    std::error_code ignored;
    // Only what the command could have written there: another file cannot be replaced by name.
    if (!entry->is_regular_file(ignored) || !fileName.ends_with(".pdb") ||
        HotSyncFileName(fileName.substr(0, fileName.size() - 4)) != fileName)
      continue;
    if (listed && !list.count(fs::absolute(entry->path()).lexically_normal().string())) continue;
    files.push_back(entry->path());
  }
  std::sort(files.begin(), files.end());
  std::map<std::string, std::string> waiting;
  for (const fs::path& file : files)
    if (const std::string name = DatabaseName(file); !name.empty()) waiting.emplace(name, file.string());
  return waiting;
}

}  // namespace tavrel
