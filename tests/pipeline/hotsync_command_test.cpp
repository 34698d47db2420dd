#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pipeline/file_writer.h"
#include "pipeline/hotsync_command.h"
#include "tests/pipeline/hotsync_home.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::CHotSyncHome;
using Kind = HotSyncOutcome::Kind;

// The document `text` would be, for the builders below.
Status BuildText(std::string_view text, CMemoryBlock& file) {
  if (!file.Allocate(text.size())) return Status::OutOfMemory();
  std::copy(text.begin(), text.end(), file.Data());
  return Status::Ok();
}

// Stands in for the conversion state: builds the field text as the file
// and notes each call in the shared log; or fails with `failure`.
struct FakeBuilder {
  std::vector<std::string>* log;
  std::string failure;

  Status operator()(std::string_view field, CMemoryBlock& file) const {
    log->push_back("build " + std::string(field));
    if (!failure.empty()) return Status::Failure(failure);
    return BuildText(field, file);
  }
};

// The real layer with its prepare and queue calls noted in the log.
class CLoggingAide : public CInstallAide {
 public:
  CLoggingAide(InstallEnvironment environment, std::vector<std::string>* log)
      : CInstallAide(std::move(environment)), m_log(log) {}
  Status PrepareInstall(const HotSyncUser& user, const std::string& fileName) override {
    m_log->push_back("prepare " + user.name + " " + fileName);
    return CInstallAide::PrepareInstall(user, fileName);
  }
  Status QueueInstall(const HotSyncUser& user, const std::string& path,
                      const std::function<Status()>& place) override {
    m_log->push_back("queue " + user.name + " " + path);
    return CInstallAide::QueueInstall(user, path, place);
  }

 private:
  std::vector<std::string>* m_log;
};

class HotSyncCommand : public ::testing::Test {
 protected:
  HotSyncOutcome Send(const std::string& user, std::string_view field, std::string failure = {}) {
    CLoggingAide aide(home.Environment(), &log);
    return SendToHotSync(aide, home.User(user), field, FakeBuilder{&log, std::move(failure)});
  }

  CHotSyncHome home;
  std::vector<std::string> log;
};

TEST_F(HotSyncCommand, WritesStraightIntoInstallAndLeavesTheUsersFolderAlone) {
  home.AddFolderUser("Ann");
  // A file of the same name beside Install/ is the user's own.
  CHotSyncHome::WriteText(home.UserFolder("Ann") / "trip.pdb", "mine");
  const fs::path queued = home.InstallFolder("Ann") / "trip.pdb";
  const HotSyncOutcome outcome = Send("Ann", "  trip  ");
  EXPECT_EQ(outcome.kind, Kind::kQueued);
  EXPECT_EQ(outcome.path, queued.string());
  // The writer gets the field as typed: the document name is its business.
  EXPECT_EQ(CHotSyncHome::ReadText(queued), "  trip  ");
  EXPECT_EQ(CHotSyncHome::ReadText(home.UserFolder("Ann") / "trip.pdb"), "mine");
  EXPECT_EQ(log, (std::vector<std::string>{"prepare Ann trip.pdb", "build   trip  ",
                                           "queue Ann " + queued.string()}));
  EXPECT_TRUE(test::Leftovers(home.InstallFolder("Ann")).empty());
}

TEST_F(HotSyncCommand, QueuesForJPilotInItsOwnFolder) {
  home.AddFolderUser("Ann");
  home.SetUpJPilot();
  const HotSyncOutcome outcome = Send("J-Pilot", "trip");
  ASSERT_EQ(outcome.kind, Kind::kQueued) << outcome.reason;
  const fs::path written = home.JPilotFolder() / "trip.pdb";
  EXPECT_EQ(outcome.path, written.string());
  EXPECT_EQ(CHotSyncHome::ReadText(written), "trip");
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), written.string() + "\n");
  EXPECT_TRUE(fs::is_empty(home.InstallFolder("Ann")));
}

TEST(HotSyncFileName, StripsAndKeepsTheNameInsideTheFolder) {
  struct Case { std::string field; std::string fileName; std::optional<Kind> problem; };
  for (const Case& c : {Case{"  trip \t\r\n", "trip.pdb", {}}, Case{"a/b", "a_b.pdb", {}},
                        Case{"../../etc/passwd", ".._.._etc_passwd.pdb", {}}, Case{"..", "...pdb", {}},
                        Case{std::string("nul\0cut", 7), "nul_cut.pdb", {}}, Case{"Résumé", "Résumé.pdb", {}},
                        Case{std::string(30, ' ') + "word", "word.pdb", {}},
                        Case{std::string(251, 'n'), std::string(251, 'n') + ".pdb", {}},
                        Case{" " + std::string(251, 'n') + " ", std::string(251, 'n') + ".pdb", {}},
                        Case{std::string(252, 'n'), "", Kind::kFileNameTooLong},
                        Case{" \t ", "", Kind::kNoFileName}, Case{"", "", Kind::kNoFileName}}) {
    EXPECT_EQ(HotSyncFileName(c.field), c.fileName) << c.field;
    EXPECT_EQ(HotSyncFileNameProblem(c.field), c.problem) << c.field;
  }
}

TEST_F(HotSyncCommand, NameWithSlashesStaysInTheQueueFolder) {
  home.AddFolderUser("Ann");
  const HotSyncOutcome outcome = Send("Ann", "../../escape");
  ASSERT_EQ(outcome.kind, Kind::kQueued) << outcome.reason;
  EXPECT_TRUE(fs::exists(home.InstallFolder("Ann") / ".._.._escape.pdb"));
  EXPECT_FALSE(fs::exists(home.Home() / "escape.pdb"));
}

// Each way the command stops: what it says, and that it stops before
// anything it should not do.
TEST_F(HotSyncCommand, EachFailureIsItsOwnKindAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    void (*breakIt)(const CHotSyncHome& home);
    std::string field;
    std::string writeFailure;
    Kind kind;
    std::vector<std::string> calls;  // prepare, build, queue as far as they went
  };
  const auto nothing = [](const CHotSyncHome&) {};
  const Case cases[] = {
      {"empty field", nothing, "", "", Kind::kNoFileName, {}},
      {"blank field", nothing, " \t\n", "", Kind::kNoFileName, {}},
      {"too long", nothing, std::string(252, 'n'), "", Kind::kFileNameTooLong, {}},
      // The user comes first: its absence is reported whatever the field.
      {"user gone", [](const CHotSyncHome& home) { fs::remove_all(home.InstallFolder("Ann")); }, "", "",
       Kind::kUserGone, {}},
      {"build fails", nothing, "trip", "out of memory", Kind::kNotWritten, {"prepare", "build"}},
      {"list refuses",
       [](const CHotSyncHome& home) { ASSERT_EQ(mkfifo(home.JPilotList().c_str(), 0600), 0); }, "trip", "",
       Kind::kNotQueued, {"prepare", "build", "queue"}},
  };
  for (const Case& c : cases) {
    CHotSyncHome caseHome;
    caseHome.AddFolderUser("Ann");
    caseHome.SetUpJPilot();
    const bool jpilot = c.kind == Kind::kNotQueued;
    const HotSyncUser user = caseHome.User(jpilot ? "J-Pilot" : "Ann");
    c.breakIt(caseHome);
    std::vector<std::string> calls;
    CLoggingAide aide(caseHome.Environment(), &calls);
    const HotSyncOutcome outcome = SendToHotSync(aide, user, c.field, FakeBuilder{&calls, c.writeFailure});
    EXPECT_EQ(outcome.kind, c.kind) << c.what;
    for (std::string& call : calls) call = call.substr(0, call.find(' '));
    EXPECT_EQ(calls, c.calls) << c.what;
    if (c.kind == Kind::kNotWritten) {
      EXPECT_EQ(outcome.reason, c.writeFailure) << c.what;
    }
    if (c.kind == Kind::kNotQueued) {
      EXPECT_EQ(outcome.reason, caseHome.JPilotList().string() + ": not a regular file") << c.what;
      // A document the queue refused is not left looking sent.
      EXPECT_FALSE(fs::exists(outcome.path)) << c.what;
    }
    if (fs::exists(caseHome.InstallFolder("Ann"))) {
      EXPECT_TRUE(fs::is_empty(caseHome.InstallFolder("Ann"))) << c.what;
    }
    EXPECT_FALSE(fs::exists(caseHome.UserFolder("Ann") / "trip.pdb")) << c.what;
  }
}

// A queue that refuses a document leaves an earlier one of that name
// exactly as it was, and removes only one that was not there before;
// whether it refuses before the new one is placed or only when appending
// the line, after. (A listed document needs no new line: it is a
// document J-Pilot has installed and taken off the list that is sent
// again that the append can fail for.)
TEST_F(HotSyncCommand, ARefusedQueueLeavesAnEarlierDocumentAsItWas) {
  using Break = bool (*)(const CHotSyncHome& home, std::optional<test::CSmallFileSystem>& disk);
  // The list is a link: refused before anything is placed.
  const Break linkedList = [](const CHotSyncHome& home, std::optional<test::CSmallFileSystem>&) {
    fs::rename(home.JPilotList(), home.JPilotList().string() + ".real");
    fs::create_symlink("jpilot_to_install.real", home.JPilotList());
    return true;
  };
  // J-Pilot's folder on a full disk, the list ending at a page boundary:
  // the line cannot be added. False where no tmpfs can be mounted.
  const Break fullDisk = [](const CHotSyncHome& home, std::optional<test::CSmallFileSystem>& disk) {
    disk.emplace(64 * 1024);
    if (disk->path().empty()) return false;
    const fs::path settings = home.JPilotList().parent_path();
    const std::string listed = CHotSyncHome::ReadText(home.JPilotList());
    CHotSyncHome::WriteText(disk->path() / "jpilot_to_install", listed + std::string(4095 - listed.size(), 'x') + "\n");
    fs::remove_all(settings);
    fs::create_directory_symlink(disk->path(), settings);
    const int filler = open((disk->path() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::vector<char> block(4096, 'f');
    while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {}
    close(filler);
    return true;
  };
  struct Case {
    const char* what;
    bool earlier;  // a document of that name is in J-Pilot's folder
    bool listed;   // and named in the list
    Break breakIt;
    std::string reason;  // after the list's path
  };
  const Case cases[] = {
      {"listed earlier, list a link", true, true, linkedList, ": not a regular file"},
      {"new, list a link", false, false, linkedList, ": not a regular file"},
      {"installed earlier, disk full", true, false, fullDisk, ": No space left on device"},
      {"new, disk full", false, false, fullDisk, ": No space left on device"},
  };
  for (const Case& c : cases) {
    CHotSyncHome caseHome;
    caseHome.SetUpJPilot();
    const fs::path document = caseHome.JPilotFolder() / "p.pdb";
    CInstallAide aide(caseHome.Environment());
    const HotSyncUser jpilot = caseHome.User("J-Pilot");
    if (c.earlier) {
      ASSERT_EQ(SendToHotSync(aide, jpilot, "p", FakeBuilder{&log, {}}).kind, Kind::kQueued) << c.what;
    }
    if (!c.listed) CHotSyncHome::WriteText(caseHome.JPilotList(), "");
    struct stat before {};
    stat(document.c_str(), &before);
    std::optional<test::CSmallFileSystem> disk;
    if (!c.breakIt(caseHome, disk)) continue;
    const HotSyncOutcome outcome = SendToHotSync(aide, jpilot, "p", [](std::string_view, CMemoryBlock& file) {
      return BuildText("new", file);
    });
    EXPECT_EQ(outcome.kind, Kind::kNotQueued) << c.what;
    EXPECT_EQ(outcome.reason, caseHome.JPilotList().string() + c.reason) << c.what;
    if (c.earlier) {
      struct stat after {};
      ASSERT_EQ(stat(document.c_str(), &after), 0) << c.what;
      EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
      EXPECT_EQ(CHotSyncHome::ReadText(document), "p") << c.what;
    } else {
      EXPECT_FALSE(fs::exists(document)) << c.what;
    }
    EXPECT_TRUE(test::Leftovers(caseHome.JPilotFolder()).empty()) << c.what;
  }
}

// The queue folder's entry gives way; what a link there points to is not
// written through, wherever it is.
TEST_F(HotSyncCommand, ALinkInTheQueueFolderIsReplacedNotWrittenThrough) {
  home.AddFolderUser("Ann");
  const fs::path outside = home.Home() / "precious.pdb";
  CHotSyncHome::WriteText(outside, "precious");
  fs::create_symlink(outside, home.InstallFolder("Ann") / "trip.pdb");
  const HotSyncOutcome outcome = Send("Ann", "trip");
  ASSERT_EQ(outcome.kind, Kind::kQueued) << outcome.reason;
  EXPECT_FALSE(fs::is_symlink(home.InstallFolder("Ann") / "trip.pdb"));
  EXPECT_EQ(CHotSyncHome::ReadText(home.InstallFolder("Ann") / "trip.pdb"), "trip");
  EXPECT_EQ(CHotSyncHome::ReadText(outside), "precious");
}

// Install/ as a link to a folder on another disk: the temporary file is made
// in the real folder, so the rename never crosses file systems.
TEST_F(HotSyncCommand, InstallLinkedToAnotherFileSystemIsWrittenThere) {
  const test::CSmallFileSystem other(256 * 1024);
  if (other.path().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  fs::create_directories(home.UserFolder("Ann"));
  fs::create_directory_symlink(other.path(), home.InstallFolder("Ann"));
  const HotSyncOutcome outcome = Send("Ann", "trip");
  ASSERT_EQ(outcome.kind, Kind::kQueued) << outcome.reason;
  EXPECT_EQ(CHotSyncHome::ReadText(other.path() / "trip.pdb"), "trip");
  EXPECT_TRUE(test::Leftovers(other.path()).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(home.UserFolder("Ann")), fs::directory_iterator()), 1);
}

TEST_F(HotSyncCommand, AFullDiskGivesItsReasonAndKeepsTheQueuedFile) {
  const test::CSmallFileSystem small(40 * 1024);
  if (small.path().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  fs::create_directories(home.UserFolder("Ann"));
  fs::create_directory_symlink(small.path(), home.InstallFolder("Ann"));
  const std::string old(20000, 'o');
  CHotSyncHome::WriteText(small.path() / "big.pdb", old);
  // 25000 bytes more do not fit beside the old file.
  const auto bigBuilder = [](std::string_view, CMemoryBlock& file) {
    return BuildText(std::string(25000, 'n'), file);
  };
  CInstallAide aide(home.Environment());
  const HotSyncOutcome full = SendToHotSync(aide, home.User("Ann"), "big", bigBuilder);
  EXPECT_EQ(full.kind, Kind::kNotWritten);
  EXPECT_EQ(full.reason, "No space left on device");
  EXPECT_EQ(CHotSyncHome::ReadText(small.path() / "big.pdb"), old);
  EXPECT_TRUE(test::Leftovers(small.path()).empty());
}

// Two sends of the same name at once: both succeed, the last rename wins,
// and the queue holds one whole document and one line.
TEST_F(HotSyncCommand, ConcurrentSendsOfOneNameBothSucceed) {
  home.AddFolderUser("Ann");
  home.SetUpJPilot();
  for (const std::string user : {"Ann", "J-Pilot"}) {
    const HotSyncUser target = home.User(user);
    std::vector<std::jthread> threads;
    for (const std::string& field : {std::string(5000, 'a'), std::string(5000, 'b')})
      threads.emplace_back([this, &target, field] {
        CInstallAide aide(home.Environment());
        for (int round = 0; round < 40; ++round) {
          const auto build = [&](std::string_view, CMemoryBlock& file) { return BuildText(field, file); };
          const HotSyncOutcome outcome = SendToHotSync(aide, target, "trip", build);
          EXPECT_EQ(outcome.kind, Kind::kQueued) << outcome.reason;
        }
      });
    threads.clear();
    const std::string sent = CHotSyncHome::ReadText(fs::path(target.queueFolder) / "trip.pdb");
    EXPECT_TRUE(sent == std::string(5000, 'a') || sent == std::string(5000, 'b')) << user;
    EXPECT_TRUE(test::Leftovers(target.queueFolder).empty()) << user;
  }
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), (home.JPilotFolder() / "trip.pdb").string() + "\n");
}

TEST_F(HotSyncCommand, ReadOnlyDataFolderIsNotWrittenWithTheSystemsReason) {
  const test::CReadOnlyFileSystem data;
  if (!data.ReadOnly()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  home.SetUpJPilot();
  CInstallAide aide(InstallEnvironment{home.Home().string(), home.JPilotHome().string(), data.path().string()});
  const HotSyncOutcome outcome = SendToHotSync(aide, aide.Users().at(0), "trip", FakeBuilder{&log, {}});
  EXPECT_EQ(outcome.kind, Kind::kNotWritten);
  EXPECT_EQ(outcome.reason, "Read-only file system");
  EXPECT_EQ(outcome.path, (data.path() / "tavrel/J-Pilot/trip.pdb").string());
  EXPECT_FALSE(fs::exists(home.JPilotList()));
}

}  // namespace
}  // namespace tavrel
