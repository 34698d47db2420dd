#pragma once
// A temporary home for the HotSync tests: HotSync folder users under
// home/Palm, J-Pilot's settings folder, and the environment pointing there.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <vector>

#include "pipeline/install_aide.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

class CHotSyncHome {
 public:
  CHotSyncHome() {
    std::filesystem::create_directories(Home());
  }

  std::filesystem::path Home() const { return m_root / "home"; }
  std::filesystem::path JPilotHome() const { return m_root / "jpilot"; }
  std::filesystem::path DataHome() const { return m_root / "data"; }
  std::filesystem::path UserFolder(const std::string& user) const { return Home() / "Palm" / user; }
  std::filesystem::path InstallFolder(const std::string& user) const { return UserFolder(user) / "Install"; }
  std::filesystem::path JPilotFolder() const { return DataHome() / "tavrel" / "J-Pilot"; }
  std::filesystem::path JPilotList() const { return JPilotHome() / ".jpilot" / "jpilot_to_install"; }

  InstallEnvironment Environment() const {
    return {Home().string(), JPilotHome().string(), DataHome().string()};
  }

  // A HotSync folder user: ~/Palm/<user>/Install/.
  void AddFolderUser(const std::string& user) const {
    std::filesystem::create_directories(InstallFolder(user));
  }
  void SetUpJPilot() const { std::filesystem::create_directories(JPilotHome() / ".jpilot"); }

  // The user of that name as the layer finds it now; throws when there is none.
  HotSyncUser User(const std::string& name) const {
    for (const HotSyncUser& user : CInstallAide(Environment()).Users())
      if (user.name == name) return user;
    throw std::runtime_error("no HotSync user " + name);
  }

  static std::string ReadText(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  static void WriteText(const std::filesystem::path& path, const std::string& text) {
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

 private:
  CTempFolder m_folder;
  std::filesystem::path m_root = m_folder.path();
};

// A small tmpfs made read-only once `ReadOnly()` is called; path() is empty
// where this process may not mount (callers skip then).
class CReadOnlyFileSystem : public CSmallFileSystem {
 public:
  CReadOnlyFileSystem() : CSmallFileSystem(64 * 1024) {}
  bool ReadOnly() const {
    return !path().empty() && mount("tmpfs", path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
};

}  // namespace tavrel::test
