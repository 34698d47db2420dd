// `tavrel hotsync users` and `tavrel convert --hotsync` through the real
// binary, with HOME, JPILOT_HOME and XDG_DATA_HOME in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "palm/document_reader.h"
#include "tests/cli/tavrel_runner.h"
#include "tests/pipeline/hotsync_home.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::CHotSyncHome;

constexpr char kSuccessLine[] = "Please perform a HotSync to upload the installed file to the Palm.\n";

class HotSyncCli : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteBmp(m_folder / "photo.bmp", 64, 48, [](std::int32_t x, std::int32_t top) {
      return std::uint32_t(x * 4) << 16 | std::uint32_t(top * 5) << 8 | std::uint32_t((x + top) % 3) * 100;
    });
  }
  // `tavrel ARGUMENTS` with the temporary home; `dataHome` in place of its
  // XDG_DATA_HOME when given.
  test::TavrelRun Run(const std::string& arguments, const fs::path& dataHome = {}) {
    const std::string environment = std::string(test::kEpoch) + " HOME=" + test::ShellQuoted(home.Home().string()) +
                                    " JPILOT_HOME=" + test::ShellQuoted(home.JPilotHome().string()) +
                                    " XDG_DATA_HOME=" +
                                    test::ShellQuoted((dataHome.empty() ? home.DataHome() : dataHome).string());
    return test::Tavrel(m_folder.path(), arguments, environment);
  }
  static std::string DocumentName(const fs::path& document) {
    DocumentContents contents;
    const Status read = ReadDrawingDocumentFile(document.string(), contents);
    EXPECT_TRUE(read) << document << ": " << read.reason();
    return contents.documentName;
  }

  // Everything under `folder`, as relative paths in name order.
  static std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      files.push_back(entry.path().lexically_relative(folder).string());
    std::sort(files.begin(), files.end());
    return files;
  }

  CHotSyncHome home;
  test::CTempFolder m_folder;
};

TEST_F(HotSyncCli, UsersAreListedWithIndexNameKindAndFolder) {
  const test::TavrelRun none = Run("hotsync users");
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "tavrel: no HotSync users were found\n");

  home.AddFolderUser("Cy");
  home.AddFolderUser("Ann Lee");
  fs::create_directories(home.Home() / "Palm" / "NotAUser");  // no Install/ inside
  home.SetUpJPilot();
  const test::TavrelRun run = Run("hotsync users");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "0\tAnn Lee\tHotSync folder\t" + home.UserFolder("Ann Lee").string() + "\n" +
                         "1\tCy\tHotSync folder\t" + home.UserFolder("Cy").string() + "\n" +
                         "2\tJ-Pilot\tJ-Pilot\t" + home.JPilotFolder().string() + "\n");
  EXPECT_EQ(run.err, "");
  // Listing changes nothing on disk, not even J-Pilot's folder.
  EXPECT_FALSE(fs::exists(home.JPilotFolder()));
}

TEST_F(HotSyncCli, ConvertQueuesIntoTheFolderUsersInstallFolder) {
  home.AddFolderUser("Ann");
  const test::TavrelRun run = Run("convert --hotsync Ann -n '  Evening walk  ' --preview preview.png photo.bmp");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const fs::path queued = home.UserFolder("Ann") / "Install" / "photo.pdb";
  EXPECT_EQ(run.out, "photo.bmp -> " + queued.string() + "\n" + kSuccessLine);
  EXPECT_EQ(run.err, "");
  // Named like its picture, as without --hotsync; the document like -n says.
  EXPECT_EQ(DocumentName(queued), "Evening walk");
  EXPECT_FALSE(fs::exists(home.UserFolder("Ann") / "photo.pdb"));
  EXPECT_TRUE(fs::exists(m_folder / "preview.png"));
  EXPECT_TRUE(test::Leftovers(home.UserFolder("Ann")).empty());

  // Sending again replaces the waiting file, byte for byte the same here.
  const test::Bytes first = test::ReadFileBytes(queued);
  ASSERT_EQ(Run("convert --hotsync Ann -n '  Evening walk  ' photo.bmp").exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(queued), first);
}

TEST_F(HotSyncCli, ConvertQueuesForJPilotOnceAndByIndex) {
  home.AddFolderUser("Ann");
  home.SetUpJPilot();
  const fs::path written = home.JPilotFolder() / "photo.pdb";
  for (const std::string user : {"J-Pilot", "1"}) {
    const test::TavrelRun run = Run("convert --hotsync " + user + " photo.bmp");
    ASSERT_EQ(run.exitCode, 0) << user << ": " << run.err;
    EXPECT_EQ(run.out, "photo.bmp -> " + written.string() + "\n" + kSuccessLine);
    EXPECT_EQ(DocumentName(written), "photo");
  }
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), written.string() + "\n");
  EXPECT_TRUE(fs::is_empty(home.UserFolder("Ann") / "Install"));
}

TEST_F(HotSyncCli, AUserIsFoundByNameBeforeIndex) {
  for (const std::string user : {"1", "Ann", "Bo"}) home.AddFolderUser(user);
  struct Case { std::string argument, user; };
  for (const Case& c : {Case{"1", "1"}, Case{"2", "Bo"}, Case{"0", "1"}, Case{"Ann", "Ann"}}) {
    const test::TavrelRun run = Run("convert --hotsync " + c.argument + " photo.bmp");
    ASSERT_EQ(run.exitCode, 0) << c.argument << ": " << run.err;
    const fs::path queued = home.UserFolder(c.user) / "Install" / "photo.pdb";
    EXPECT_EQ(run.out, "photo.bmp -> " + queued.string() + "\n" + kSuccessLine) << c.argument;
    fs::remove(queued);
  }
}

TEST_F(HotSyncCli, UsageErrorsExitWithTwoAndSendNothing) {
  home.AddFolderUser("Ann");
  home.AddFolderUser("Cy");
  struct Case { std::string arguments, error; };
  const Case cases[] = {
      {"convert --hotsync Bob photo.bmp", "tavrel: there is no HotSync user 'Bob'; the users are: 0 Ann, 1 Cy\n"},
      {"convert --hotsync 2 photo.bmp", "tavrel: there is no HotSync user '2'; the users are: 0 Ann, 1 Cy\n"},
      {"convert --hotsync -1 photo.bmp", ""},
      {"convert --hotsync Ann -o x.pdb photo.bmp", ""},
      {"convert --hotsync Ann", ""},
      {"hotsync", ""},
      {"hotsync frobnicate", ""},
  };
  for (const Case& c : cases) {
    const test::TavrelRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_EQ(run.err.rfind(c.error.empty() ? "tavrel: " : c.error + "Run 'tavrel --help'", 0), 0u)
        << c.arguments << ": " << run.err;
  }
  EXPECT_TRUE(fs::is_empty(home.UserFolder("Ann") / "Install"));
  EXPECT_TRUE(fs::is_empty(home.UserFolder("Cy") / "Install"));
  EXPECT_FALSE(fs::exists(m_folder / "x.pdb"));

  fs::remove_all(home.Home() / "Palm");
  const test::TavrelRun none = Run("convert --hotsync Ann photo.bmp");
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(test::Lines(none.err).at(0),
            "tavrel: there is no HotSync user 'Ann' (none were found; see 'tavrel hotsync users --help')");
}

TEST_F(HotSyncCli, PicturesThatCannotBeSentSayWhy) {
  home.AddFolderUser("Ann");
  const std::string tooLong(252, 'n');
  fs::create_directories(m_folder / "a");
  fs::create_directories(m_folder / "b");
  fs::copy_file(m_folder / "photo.bmp", m_folder / "a" / "x.bmp");
  fs::copy_file(m_folder / "photo.bmp", m_folder / "b" / "x.bmp");
  fs::copy_file(m_folder / "photo.bmp", m_folder / (tooLong + ".b"));
  const test::TavrelRun run = Run("convert --hotsync Ann a/x.bmp b/x.bmp " + tooLong + ".b");
  EXPECT_EQ(run.exitCode, 1);
  const fs::path queued = home.UserFolder("Ann") / "Install" / "x.pdb";
  EXPECT_EQ(run.out, "a/x.bmp -> " + queued.string() + "\n" + kSuccessLine);
  EXPECT_EQ(run.err, "tavrel: b/x.bmp: another picture of this run is written to " +
                         (home.UserFolder("Ann") / "x.pdb").string() + "\n" + "tavrel: " + tooLong +
                         ".b: the file name is too long\n");
  EXPECT_EQ(FilesIn(home.UserFolder("Ann")), (std::vector<std::string>{"Install", "Install/x.pdb"}));
}

TEST_F(HotSyncCli, AQueueThatRefusesTheFileLeavesItWritten) {
  // J-Pilot's list takes lines of at most 1000 bytes: a data folder deep
  // enough makes the document's path longer.
  fs::path deep = home.DataHome();
  for (int i = 0; i < 5; ++i) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  home.SetUpJPilot();
  const test::TavrelRun run = Run("convert --hotsync J-Pilot photo.bmp", deep);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tavrel: photo.bmp: the file could not be queued for HotSync: its path is longer than 1000 bytes\n");
  EXPECT_EQ(DocumentName(deep / "tavrel" / "J-Pilot" / "photo.pdb"), "photo");
  EXPECT_FALSE(fs::exists(home.JPilotList()));
}

}  // namespace
}  // namespace tavrel
