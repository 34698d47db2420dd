#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/install_aide.h"
#include "tests/pipeline/hotsync_home.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::CHotSyncHome;

std::vector<std::string> Names(const CInstallAide& aide) {
  std::vector<std::string> names;
  for (std::int16_t i = 0; i < aide.UserCount(); ++i) names.push_back(aide.UserName(i));
  return names;
}

TEST(InstallAide, FindsNoUsersWithoutInstallFoldersOrJPilot) {
  CHotSyncHome home;
  // Neither a Palm folder without Install/ nor a stray file is a user.
  fs::create_directories(home.UserFolder("NoInstall"));
  CHotSyncHome::WriteText(home.Home() / "Palm" / "notes.txt", "x");
  fs::create_directories(home.JPilotHome());  // no .jpilot inside
  CInstallAide aide(home.Environment());
  EXPECT_EQ(aide.UserCount(), 0);
  EXPECT_EQ(aide.UserName(0), "");
  EXPECT_EQ(aide.UserKind(0), "");
  EXPECT_EQ(aide.UserFolder("NoInstall"), "");
  EXPECT_FALSE(aide.PrepareInstall("NoInstall", "a.pdb"));
  EXPECT_FALSE(aide.QueueInstall("NoInstall", (home.UserFolder("NoInstall") / "a.pdb").string()));
  EXPECT_EQ(aide.QueuedPath("NoInstall", "a.pdb"), "");
}

TEST(InstallAide, ListsHotSyncFolderUsersInNameOrder) {
  CHotSyncHome home;
  home.AddFolderUser("Carol");
  CInstallAide aide(home.Environment());
  ASSERT_EQ(aide.UserCount(), 1);
  EXPECT_EQ(aide.UserName(0), "Carol");
  EXPECT_EQ(aide.UserKind(0), kFolderUserKind);
  EXPECT_EQ(aide.UserFolder("Carol"), home.UserFolder("Carol").string());

  // Asked afresh: users added later show up, sorted whatever the disk order.
  home.AddFolderUser("Alice");
  home.AddFolderUser("Bob Smith");
  fs::create_directories(home.UserFolder("Aaron"));  // no Install/: not a user
  EXPECT_EQ(Names(aide), (std::vector<std::string>{"Alice", "Bob Smith", "Carol"}));
  EXPECT_EQ(aide.UserName(3), "");
  EXPECT_EQ(aide.UserName(-1), "");
  EXPECT_EQ(aide.UserFolder("Bob Smith"), home.UserFolder("Bob Smith").string());
}

TEST(InstallAide, JPilotIsOneUserWithItsOwnFolder) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  ASSERT_EQ(aide.UserCount(), 1);
  EXPECT_EQ(aide.UserName(0), "J-Pilot");
  EXPECT_EQ(aide.UserKind(0), kJPilotUserKind);
  ASSERT_FALSE(fs::exists(home.JPilotFolder()));
  // The folder is made the first time it is asked for.
  EXPECT_EQ(aide.UserFolder("J-Pilot"), home.JPilotFolder().string());
  EXPECT_TRUE(fs::is_directory(home.JPilotFolder()));
}

TEST(InstallAide, JPilotComesAfterTheHotSyncFolderUsers) {
  CHotSyncHome home;
  home.SetUpJPilot();
  home.AddFolderUser("Zoe");
  home.AddFolderUser("Adam");
  CInstallAide aide(home.Environment());
  EXPECT_EQ(Names(aide), (std::vector<std::string>{"Adam", "Zoe", "J-Pilot"}));
  EXPECT_EQ(aide.UserKind(1), kFolderUserKind);
  EXPECT_EQ(aide.UserKind(2), kJPilotUserKind);

  // A HotSync folder called J-Pilot keeps names unique by hiding J-Pilot.
  home.AddFolderUser("J-Pilot");
  EXPECT_EQ(Names(aide), (std::vector<std::string>{"Adam", "J-Pilot", "Zoe"}));
  EXPECT_EQ(aide.UserFolder("J-Pilot"), home.UserFolder("J-Pilot").string());
}

TEST(InstallAide, DefaultsJPilotHomeAndDataHomeToHome) {
  CHotSyncHome home;
  fs::create_directories(home.Home() / ".jpilot");
  CInstallAide aide(InstallEnvironment{home.Home().string(), "", ""});
  ASSERT_EQ(aide.UserCount(), 1);
  EXPECT_EQ(aide.UserFolder("J-Pilot"), (home.Home() / ".local/share/tavrel/J-Pilot").string());
}

// Sets an environment variable for its lifetime, then puts back what was.
class CScopedVariable {
 public:
  CScopedVariable(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~CScopedVariable() {
    if (m_old) setenv(m_name, m_old->c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(InstallAide, TakesTheEnvironmentOfTheProcess) {
  CHotSyncHome home;
  home.SetUpJPilot();
  const CScopedVariable homeVariable("HOME", home.Home().string());
  const CScopedVariable jpilotVariable("JPILOT_HOME", home.JPilotHome().string());
  const CScopedVariable dataVariable("XDG_DATA_HOME", "relative");
  CInstallAide aide;
  ASSERT_EQ(aide.UserCount(), 1);
  // A relative XDG_DATA_HOME counts as unset.
  EXPECT_EQ(aide.UserFolder("J-Pilot"), (home.Home() / ".local/share/tavrel/J-Pilot").string());
}

TEST(InstallAide, QueueingMovesTheFileIntoInstallReplacingAnOldOne) {
  CHotSyncHome home;
  home.AddFolderUser("Ann");
  const fs::path written = home.UserFolder("Ann") / "trip.pdb";
  const fs::path queued = home.UserFolder("Ann") / "Install" / "trip.pdb";
  CHotSyncHome::WriteText(written, "new");
  CHotSyncHome::WriteText(queued, "old");
  CInstallAide aide(home.Environment());
  EXPECT_EQ(aide.QueuedPath("Ann", written.string()), queued.string());
  ASSERT_TRUE(aide.PrepareInstall("Ann", "trip.pdb"));
  const Status status = aide.QueueInstall("Ann", written.string());
  ASSERT_TRUE(status) << status.reason();
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(CHotSyncHome::ReadText(queued), "new");

  // A file that is not there is refused with the system's reason.
  const Status missing = aide.QueueInstall("Ann", written.string());
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.reason(), "No such file or directory");
}

TEST(InstallAide, PrepareMakesJPilotsFolder) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  ASSERT_TRUE(aide.PrepareInstall("J-Pilot", "trip.pdb"));
  EXPECT_TRUE(fs::is_directory(home.JPilotFolder()));
  EXPECT_FALSE(aide.PrepareInstall("Nobody", "trip.pdb"));
}

TEST(InstallAide, JPilotListGetsEachPathOnce) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  const std::string first = (home.JPilotFolder() / "trip.pdb").string();
  const std::string second = (home.JPilotFolder() / "home.pdb").string();
  // An earlier list whose last line has no line end.
  CHotSyncHome::WriteText(home.JPilotList(), "/old/file.pdb");
  ASSERT_TRUE(aide.QueueInstall("J-Pilot", first));
  ASSERT_TRUE(aide.QueueInstall("J-Pilot", first));
  ASSERT_TRUE(aide.QueueInstall("J-Pilot", second));
  ASSERT_TRUE(aide.QueueInstall("J-Pilot", "/old/file.pdb"));
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), "/old/file.pdb\n" + first + "\n" + second + "\n");
  // The file itself stays where it was written.
  EXPECT_EQ(aide.QueuedPath("J-Pilot", first), first);
}

TEST(InstallAide, JPilotListStartsWithTheAbsolutePath) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  ASSERT_TRUE(aide.QueueInstall("J-Pilot", "some/./dir/../trip.pdb"));
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), (fs::current_path() / "some/trip.pdb").string() + "\n");
}

TEST(InstallAide, JPilotRefusesPathsItCannotRead) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  const std::string longest = "/" + std::string(kJPilotLineBytes - 5, 'a') + ".pdb";
  ASSERT_EQ(longest.size(), kJPilotLineBytes);
  struct Case { std::string path; std::string reason; };
  for (const Case& c : {Case{"/a\nb.pdb", "its path contains a line break"},
                        Case{"/a" + longest, "its path is longer than 1000 bytes"}}) {
    const Status status = aide.QueueInstall("J-Pilot", c.path);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.reason(), c.reason);
  }
  EXPECT_FALSE(fs::exists(home.JPilotList()));
  EXPECT_TRUE(aide.QueueInstall("J-Pilot", longest));
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), longest + "\n");
}

}  // namespace
}  // namespace tavrel
