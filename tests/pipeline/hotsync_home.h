#pragma once
// A temporary home for the HotSync tests: HotSync folder users under
// home/Palm, J-Pilot's settings folder, and the environment pointing there.

#include <filesystem>
#include <string>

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
  std::filesystem::path JPilotFolder() const { return DataHome() / "tavrel" / "J-Pilot"; }
  std::filesystem::path JPilotList() const { return JPilotHome() / ".jpilot" / "jpilot_to_install"; }

  InstallEnvironment Environment() const {
    return {Home().string(), JPilotHome().string(), DataHome().string()};
  }

  // A HotSync folder user: ~/Palm/<user>/Install/.
  void AddFolderUser(const std::string& user) const {
    std::filesystem::create_directories(UserFolder(user) / "Install");
  }
  void SetUpJPilot() const { std::filesystem::create_directories(JPilotHome() / ".jpilot"); }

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

}  // namespace tavrel::test
