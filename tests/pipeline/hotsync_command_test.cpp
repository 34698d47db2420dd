#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/hotsync_command.h"
#include "tests/pipeline/hotsync_home.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::CHotSyncHome;
using Kind = HotSyncOutcome::Kind;

// Stands in for the conversion state: writes the field text as the file and
// notes each call in the shared log, or fails with `failure`.
struct FakeWriter {
  std::vector<std::string>* log;
  std::string failure;

  Status operator()(const std::string& path, std::string_view field) const {
    log->push_back("write " + path);
    if (!failure.empty()) return Status::Failure(failure);
    CHotSyncHome::WriteText(path, std::string(field));
    return Status::Ok();
  }
};

// The real layer with its prepare and queue calls noted in the log.
class CLoggingAide : public CInstallAide {
 public:
  CLoggingAide(InstallEnvironment environment, std::vector<std::string>* log)
      : CInstallAide(std::move(environment)), m_log(log) {}
  Status PrepareInstall(const std::string& user, const std::string& fileName) override {
    m_log->push_back("prepare " + user + " " + fileName);
    return CInstallAide::PrepareInstall(user, fileName);
  }
  Status QueueInstall(const std::string& user, const std::string& path) override {
    m_log->push_back("queue " + user + " " + path);
    return CInstallAide::QueueInstall(user, path);
  }

 private:
  std::vector<std::string>* m_log;
};

class HotSyncCommand : public ::testing::Test {
 protected:
  HotSyncOutcome Send(std::int32_t user, std::string_view field, std::string failure = {}) {
    CLoggingAide aide(home.Environment(), &log);
    return SendToHotSync(aide, user, field, FakeWriter{&log, std::move(failure)});
  }

  CHotSyncHome home;
  std::vector<std::string> log;
};

TEST_F(HotSyncCommand, WritesIntoTheUsersFolderAndMovesTheFileIntoInstall) {
  home.AddFolderUser("Ann");
  const fs::path written = home.UserFolder("Ann") / "trip.pdb";
  const fs::path queued = home.UserFolder("Ann") / "Install" / "trip.pdb";
  const HotSyncOutcome outcome = Send(0, "  trip  ");
  EXPECT_EQ(outcome.kind, Kind::Success);
  EXPECT_EQ(outcome.text, "Please perform a HotSync to upload the installed file to the Palm.");
  EXPECT_EQ(outcome.caption, "Success");
  EXPECT_EQ(outcome.writtenPath, written.string());
  EXPECT_EQ(outcome.queuedPath, queued.string());
  // The writer gets the field as typed: the document name is its business.
  EXPECT_EQ(CHotSyncHome::ReadText(queued), "  trip  ");
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(log, (std::vector<std::string>{"prepare Ann trip.pdb", "write " + written.string(),
                                           "queue Ann " + written.string()}));
}

TEST_F(HotSyncCommand, QueuesTheChosenUserAmongSeveral) {
  home.AddFolderUser("Cy");
  home.AddFolderUser("Ann");
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  EXPECT_EQ(HotSyncUserNames(aide, aide.UserCount()), (std::vector<std::string>{"Ann", "Cy", "J-Pilot"}));
  EXPECT_EQ(HotSyncUserNames(aide, 4), (std::vector<std::string>{"Ann", "Cy", "J-Pilot", ""}));

  const HotSyncOutcome outcome = Send(2, "trip");
  ASSERT_EQ(outcome.kind, Kind::Success) << outcome.text;
  const fs::path written = home.JPilotFolder() / "trip.pdb";
  EXPECT_EQ(outcome.writtenPath, written.string());
  EXPECT_EQ(outcome.queuedPath, written.string());
  EXPECT_TRUE(fs::exists(written));
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), written.string() + "\n");
  EXPECT_TRUE(fs::is_empty(home.UserFolder("Ann") / "Install"));
}

TEST(HotSyncFileName, StripsAndKeepsTheNameInsideTheFolder) {
  struct Case { std::string field; std::string fileName; };
  for (const Case& c : {Case{"  trip \t\r\n", "trip.pdb"}, Case{"a/b", "a_b.pdb"},
                        Case{"../../etc/passwd", ".._.._etc_passwd.pdb"}, Case{"..", "...pdb"},
                        Case{std::string("nul\0cut", 7), "nul_cut.pdb"}, Case{"Résumé", "Résumé.pdb"},
                        Case{std::string(30, ' ') + "word", "word.pdb"},
                        Case{std::string(251, 'n'), std::string(251, 'n') + ".pdb"},
                        Case{" " + std::string(251, 'n') + " ", std::string(251, 'n') + ".pdb"},
                        Case{std::string(252, 'n'), ""}, Case{" \t ", ""}, Case{"", ""}}) {
    EXPECT_EQ(HotSyncFileName(c.field), c.fileName) << c.field;
  }
}

TEST_F(HotSyncCommand, WritesNameOfTheLongestAcceptedLengthAndRefusesOneMore) {
  home.AddFolderUser("Ann");
  const std::string longest(251, 'n');
  const HotSyncOutcome accepted = Send(0, longest);
  ASSERT_EQ(accepted.kind, Kind::Success) << accepted.text;
  EXPECT_TRUE(fs::exists(home.UserFolder("Ann") / "Install" / (longest + ".pdb")));

  log.clear();
  const HotSyncOutcome refused = Send(0, longest + "n");
  EXPECT_EQ(refused.kind, Kind::Error);
  EXPECT_EQ(refused.text, "The file name is too long");
  EXPECT_EQ(refused.caption, "Error");
  EXPECT_EQ(refused.writtenPath, "");
  EXPECT_TRUE(log.empty());
}

TEST_F(HotSyncCommand, NameWithSlashesStaysInTheUsersFolder) {
  home.AddFolderUser("Ann");
  const HotSyncOutcome outcome = Send(0, "../../escape");
  ASSERT_EQ(outcome.kind, Kind::Success) << outcome.text;
  EXPECT_TRUE(fs::exists(home.UserFolder("Ann") / "Install" / ".._.._escape.pdb"));
  EXPECT_FALSE(fs::exists(home.Home() / "escape.pdb"));
}

TEST_F(HotSyncCommand, EmptyNameIsReportedBeforeAnythingIsPrepared) {
  home.AddFolderUser("Ann");
  for (const std::string_view field : {"", "   ", "\t\n"}) {
    const HotSyncOutcome outcome = Send(0, field);
    EXPECT_EQ(outcome.kind, Kind::Error);
    EXPECT_EQ(outcome.text, "There is no file name");
    EXPECT_EQ(outcome.caption, "Error");
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(HotSyncCommand, UserWhoseFolderWentAwayIsReported) {
  home.AddFolderUser("Ann");
  ASSERT_EQ(CInstallAide(home.Environment()).UserCount(), 1);
  fs::remove_all(home.UserFolder("Ann"));
  // The folder is checked before the name field, as the user comes first.
  for (const std::string_view field : {"trip", ""}) {
    const HotSyncOutcome outcome = Send(0, field);
    EXPECT_EQ(outcome.kind, Kind::Error);
    EXPECT_EQ(outcome.text, "The HotSync user's folder could not be found.");
    EXPECT_EQ(outcome.caption, "Error");
  }
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(fs::exists("/trip.pdb"));
}

// A layer whose answers are set by the test, for users that break midway.
class CFakeAide : public CInstallAide {
 public:
  CFakeAide(std::string name, std::string folder, std::vector<std::string>* log)
      : CInstallAide(InstallEnvironment{}), m_name(std::move(name)), m_folder(std::move(folder)), m_log(log) {}
  std::int16_t UserCount() const override { return 1; }
  std::string UserName(std::int32_t) const override { return m_name; }
  std::string UserFolder(const std::string&) const override { return m_folder; }
  Status PrepareInstall(const std::string&, const std::string&) override {
    m_log->push_back("prepare");
    return Status::Ok();
  }
  Status QueueInstall(const std::string&, const std::string&) override {
    m_log->push_back("queue");
    return Status::Failure("the queue is full");
  }

 private:
  std::string m_name;
  std::string m_folder;
  std::vector<std::string>* m_log;
};

TEST_F(HotSyncCommand, NamelessOrFolderlessUserIsReported) {
  const std::string folder = home.Home().string();
  struct Case { std::string name; std::string folder; };
  for (const Case& c : {Case{"", folder}, Case{"Ann", ""}, Case{"Ann", folder + "/gone"}}) {
    CFakeAide aide(c.name, c.folder, &log);
    const HotSyncOutcome outcome = SendToHotSync(aide, 0, "trip", FakeWriter{&log, {}});
    EXPECT_EQ(outcome.text, kNoUserFolderMessage) << "user '" << c.name << "' folder '" << c.folder << "'";
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(HotSyncCommand, FailedWriteIsReportedAndNothingIsQueued) {
  home.AddFolderUser("Ann");
  const HotSyncOutcome outcome = Send(0, "trip", "No space left on device");
  EXPECT_EQ(outcome.kind, Kind::Error);
  EXPECT_EQ(outcome.text, "The file could not be written: No space left on device.");
  EXPECT_EQ(outcome.caption, "Error");
  EXPECT_EQ(outcome.writtenPath, "");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.back(), "write " + (home.UserFolder("Ann") / "trip.pdb").string());
}

TEST_F(HotSyncCommand, RefusedQueueIsReportedAndTheFileStays) {
  CFakeAide aide("Ann", home.Home().string(), &log);
  const HotSyncOutcome faked = SendToHotSync(aide, 0, "trip", FakeWriter{&log, {}});
  EXPECT_EQ(faked.text, "The file could not be queued for HotSync: the queue is full.");
  EXPECT_EQ(faked.caption, "Error");
  EXPECT_EQ(faked.writtenPath, (home.Home() / "trip.pdb").string());
  EXPECT_TRUE(fs::exists(faked.writtenPath));

  // The real J-Pilot queue, when its list cannot be written.
  home.SetUpJPilot();
  fs::create_directories(home.JPilotList());
  const HotSyncOutcome refused = Send(0, "trip");
  EXPECT_EQ(refused.kind, Kind::Error);
  EXPECT_EQ(refused.text, "The file could not be queued for HotSync: Is a directory.");
  EXPECT_EQ(refused.writtenPath, (home.JPilotFolder() / "trip.pdb").string());
  EXPECT_TRUE(fs::exists(refused.writtenPath));
  EXPECT_EQ(refused.queuedPath, "");
}

}  // namespace
}  // namespace tavrel
