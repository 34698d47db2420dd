/*
 * Exercises CInstallAide on throwaway home folders: which HotSync users it finds, how it makes
 * room for a file, and how it queues that file. Each test shapes the disk under its own
 * CHotSyncHome and hands the aide an environment pointing there; one test sets the process's
 * variables instead, to cover the default constructor. Queueing for J-Pilot is checked by reading
 * its list back byte for byte, because the exact line ends matter. Tests that need a full or
 * read-only disk mount a tmpfs and skip where that is not possible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pipeline/install_aide.h"
#include "tests/pipeline/hotsync_home.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::CHotSyncHome;

// Keeps the order in which Users() returns them, so comparing with a literal list checks the
// sorting as well as who is there.
std::vector<std::string> Names(const CInstallAide& aide) {
  std::vector<std::string> names;
  for (const HotSyncUser& user : aide.Users()) names.push_back(user.name);
  return names;
}

TEST(InstallAide, FindsNoUsersWithoutInstallFoldersOrJPilot) {
  CHotSyncHome home;
  // Neither a Palm folder without Install/ nor a stray file is a user.
  fs::create_directories(home.UserFolder("NoInstall"));
  CHotSyncHome::WriteText(home.Home() / "Palm" / "notes.txt", "x");
  fs::create_directories(home.JPilotHome());  // no .jpilot inside
  CInstallAide aide(home.Environment());
  EXPECT_TRUE(aide.Users().empty());
  EXPECT_EQ(aide.UserCount(), 0);
  // No home at all: "/Palm" does not stand in for ~/Palm.
  EXPECT_TRUE(CInstallAide(InstallEnvironment{}).Users().empty());
}

TEST(InstallAide, ListsHotSyncFolderUsersInNameOrderAfresh) {
  CHotSyncHome home;
  home.AddFolderUser("Carol");
  // Built while Carol is the sole user and kept to the end, so the later checks show that one aide
  // looks at the disk again on each call.
  CInstallAide aide(home.Environment());
  const std::vector<HotSyncUser> users = aide.Users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "Carol");
  EXPECT_EQ(users[0].kind, HotSyncUserKind::kFolder);
  EXPECT_STREQ(UserKindName(users[0].kind), "HotSync folder");
  EXPECT_EQ(users[0].folder, home.UserFolder("Carol").string());
  // For a folder user the queue folder lies inside the user's folder; for J-Pilot both fields hold
  // the same path.
  EXPECT_EQ(users[0].queueFolder, home.InstallFolder("Carol").string());

  // Asked afresh: users added later show up, sorted whatever the disk order.
  home.AddFolderUser("Alice");
  home.AddFolderUser("Bob Smith");
  fs::create_directories(home.UserFolder("Aaron"));  // no Install/: not a user
  EXPECT_EQ(Names(aide), (std::vector<std::string>{"Alice", "Bob Smith", "Carol"}));
  EXPECT_EQ(aide.UserCount(), 3);
}

TEST(InstallAide, JPilotComesAfterTheFolderUsersAndIsHiddenByOneOfItsName) {
  CHotSyncHome home;
  home.SetUpJPilot();
  home.AddFolderUser("Zoe");
  home.AddFolderUser("Adam");
  CInstallAide aide(home.Environment());
  const std::vector<HotSyncUser> users = aide.Users();
  // By name J-Pilot would fall between Adam and Zoe, so its last place shows that it is not sorted
  // in with the folder users. The ASSERT also keeps users[2] below from reading past a short list.
  ASSERT_EQ(Names(aide), (std::vector<std::string>{"Adam", "Zoe", "J-Pilot"}));
  EXPECT_EQ(users[2].kind, HotSyncUserKind::kJPilot);
  EXPECT_STREQ(UserKindName(users[2].kind), "J-Pilot");
  EXPECT_EQ(users[2].folder, home.JPilotFolder().string());
  EXPECT_EQ(users[2].queueFolder, home.JPilotFolder().string());
  // Listing makes nothing on disk.
  EXPECT_FALSE(fs::exists(home.JPilotFolder()));

  // A folder user of the same name replaces the J-Pilot entry: the count stays at three, and the
  // name now takes its sorted place in the middle.
  home.AddFolderUser("J-Pilot");
  EXPECT_EQ(Names(aide), (std::vector<std::string>{"Adam", "J-Pilot", "Zoe"}));
  EXPECT_EQ(aide.Users()[1].kind, HotSyncUserKind::kFolder);
}

// Sets an environment variable for its lifetime, then puts back what was.
class CScopedVariable {
 public:
  CScopedVariable(const char* name, const std::string& value) : m_name(name) {
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~CScopedVariable() {
    if (m_old) setenv(m_name, m_old->c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  // The pointer is kept, not the text, so the name must outlive this object; the string literals
  // used below do.
  const char* m_name;
  // Empty when the variable was not set, which differs from set to "": the first is unset again,
  // the second gets its empty value back.
  std::optional<std::string> m_old;
};

TEST(InstallAide, DefaultsJPilotHomeAndDataHomeToHome) {
  CHotSyncHome home;
  // With JPILOT_HOME empty the settings folder is looked for in the home itself. No Palm folder
  // exists, so J-Pilot is the first user and at(0) finds it.
  fs::create_directories(home.Home() / ".jpilot");
  const fs::path defaultFolder = home.Home() / ".local/share/tavrel/J-Pilot";
  ASSERT_EQ(CInstallAide(InstallEnvironment{home.Home().string(), "", ""}).Users().at(0).folder, defaultFolder);

  // From the process: a relative XDG_DATA_HOME counts as unset.
  home.SetUpJPilot();
  const CScopedVariable homeVariable("HOME", home.Home().string());
  const CScopedVariable jpilotVariable("JPILOT_HOME", home.JPilotHome().string());
  // Taken literally, this would put the folder below the working directory; the expected path is
  // still the one under HOME.
  const CScopedVariable dataVariable("XDG_DATA_HOME", "relative");
  EXPECT_EQ(CInstallAide().Users().at(0).folder, defaultFolder);
}

TEST(InstallAide, PreparingMakesJPilotsFolderButNeverAGoneUsersInstallFolder) {
  CHotSyncHome home;
  home.SetUpJPilot();
  home.AddFolderUser("Ann");
  CInstallAide aide(home.Environment());
  // Both users are copies taken while their folders exist. They outlive the removal below, so
  // IsPresent has to ask the disk and cannot rely on what the copy says.
  const HotSyncUser ann = home.User("Ann");
  const HotSyncUser jpilot = home.User("J-Pilot");
  EXPECT_TRUE(aide.IsPresent(ann));
  EXPECT_TRUE(aide.IsPresent(jpilot));
  ASSERT_TRUE(aide.PrepareInstall(jpilot, "trip.pdb"));
  EXPECT_TRUE(fs::is_directory(home.JPilotFolder()));

  fs::remove_all(home.UserFolder("Ann"));
  // J-Pilot's own folder under the data home, made by PrepareInstall above, stays. Presence
  // therefore hangs on .jpilot and not on that folder.
  fs::remove_all(home.JPilotHome() / ".jpilot");
  EXPECT_FALSE(aide.IsPresent(ann));
  EXPECT_FALSE(aide.IsPresent(jpilot));
  EXPECT_FALSE(aide.PrepareInstall(ann, "trip.pdb"));
  // Creating the missing parents of Install/ would bring a removed user back, so the failed call
  // must leave nothing behind.
  EXPECT_FALSE(fs::exists(home.UserFolder("Ann")));
}

TEST(InstallAide, ReadOnlyDataFolderGivesTheSystemsReason) {
  const test::CReadOnlyFileSystem data;
  if (!data.ReadOnly()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  CHotSyncHome home;
  home.SetUpJPilot();
  // Just the data home is on the read-only mount. J-Pilot is still found through the writable
  // home, and the failure comes from making its folder.
  CInstallAide aide(InstallEnvironment{home.Home().string(), home.JPilotHome().string(), data.path().string()});
  const Status status = aide.PrepareInstall(aide.Users().at(0), "trip.pdb");
  EXPECT_FALSE(status);
  EXPECT_EQ(status.reason(), "Read-only file system");
}

TEST(InstallAide, FolderUsersAreQueuedByTheFileInInstall) {
  CHotSyncHome home;
  home.AddFolderUser("Ann");
  CInstallAide aide(home.Environment());
  // No trip.pdb is written in this test: queueing succeeds without the file and adds nothing to
  // the folder, since a file's presence in Install/ is the whole queue.
  EXPECT_TRUE(aide.QueueInstall(home.User("Ann"), (home.InstallFolder("Ann") / "trip.pdb").string()));
  EXPECT_TRUE(fs::is_empty(home.InstallFolder("Ann")));
}

// The list before, the path queued, the list after.
struct ListCase {
  const char* what;
  std::optional<std::string> before;  // none: no list yet
  std::string path;
  // The exact bytes expected, including whether the last line ends in a line break.
  std::string after;
};

TEST(InstallAide, JPilotListGetsEachPathOnceWhateverItHoldsAlready) {
  const std::string trip = "/data/J-Pilot/trip.pdb";
  // Long lines that push the next one across the list's read blocks.
  const std::string filler = std::string(999, 'f') + "\n";
  std::string longList;
  while (longList.size() < 64 * 1024 - 10) longList += filler;
  // A path counts as listed when it is a whole line, so trip + "x" and "x" + trip do not stop it
  // from being added. An unended last line is ended first, or "/a.pdb" and the new path would run
  // together. When the path is there already the file is left untouched, even without its final
  // line break.
  const ListCase cases[] = {
      {"no list", std::nullopt, trip, trip + "\n"},
      {"empty list", "", trip, trip + "\n"},
      {"other lines", "/a.pdb\n/b.pdb\n", trip, "/a.pdb\n/b.pdb\n" + trip + "\n"},
      {"last line unended", "/a.pdb", trip, "/a.pdb\n" + trip + "\n"},
      {"there already", "/a.pdb\n" + trip + "\n/b.pdb\n", trip, "/a.pdb\n" + trip + "\n/b.pdb\n"},
      {"there, unended", "/a.pdb\n" + trip, trip, "/a.pdb\n" + trip},
      {"only longer lines", trip + "x\nx" + trip + "\n", trip, trip + "x\nx" + trip + "\n" + trip + "\n"},
      {"shorter line", "/data/J-Pilot/trip\n", trip, "/data/J-Pilot/trip\n" + trip + "\n"},
      {"across read blocks", longList + trip + "\n", trip, longList + trip + "\n"},
      {"longer across read blocks", longList + trip + "x\n", trip, longList + trip + "x\n" + trip + "\n"},
  };
  for (const ListCase& c : cases) {
    CHotSyncHome home;
    home.SetUpJPilot();
    // No value leaves the list absent, while "" creates an empty file; queueing must cope with
    // both.
    if (c.before) CHotSyncHome::WriteText(home.JPilotList(), *c.before);
    CInstallAide aide(home.Environment());
    const Status status = aide.QueueInstall(home.User("J-Pilot"), c.path);
    ASSERT_TRUE(status) << c.what << ": " << status.reason();
    EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), c.after) << c.what;
  }
}

TEST(InstallAide, JPilotListStartsWithTheAbsolutePath) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  // The path is made absolute against the working directory and tidied by its text:
  // "some/./dir/../trip.pdb" becomes "some/trip.pdb" without the test creating any of these
  // folders.
  ASSERT_TRUE(aide.QueueInstall(home.User("J-Pilot"), "some/./dir/../trip.pdb"));
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), (fs::current_path() / "some/trip.pdb").string() + "\n");
}

TEST(InstallAide, JPilotRefusesPathsItCannotRead) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CInstallAide aide(home.Environment());
  const HotSyncUser jpilot = home.User("J-Pilot");
  // One slash, 995 letters and the four bytes of ".pdb" make exactly 1000 bytes, the longest path
  // accepted.
  const std::string longest = "/" + std::string(kJPilotLineBytes - 5, 'a') + ".pdb";
  ASSERT_EQ(longest.size(), kJPilotLineBytes);
  struct Case { std::string path; std::string reason; };
  // The list holds one path a line, so a line break inside a path would turn it into two entries.
  // The second path is 1002 bytes long.
  for (const Case& c : {Case{"/a\nb.pdb", "its path contains a line break"},
                        Case{"/a" + longest, "its path is longer than 1000 bytes"}}) {
    const Status status = aide.QueueInstall(jpilot, c.path);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.reason(), c.reason);
  }
  // Refusal comes before the list is created. The path of exactly 1000 bytes then passes, so the
  // limit leaves out the line break that follows it.
  EXPECT_FALSE(fs::exists(home.JPilotList()));
  EXPECT_TRUE(aide.QueueInstall(jpilot, longest));
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), longest + "\n");
}

// A pipe would block the open or the read for ever, a link would be written
// through, a folder cannot be appended to: each is refused at once.
TEST(InstallAide, JPilotListThatIsNotARegularFileIsRefused) {
  struct Case {
    const char* what;
    // The lambdas capture nothing and so convert to a plain function pointer. An ASSERT inside one
    // leaves that lambda, not the test.
    void (*make)(const fs::path& list, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& list, const fs::path&) { ASSERT_EQ(mkfifo(list.c_str(), 0600), 0); }},
      {"link to a file",
       [](const fs::path& list, const fs::path& elsewhere) {
         CHotSyncHome::WriteText(elsewhere, "/kept.pdb\n");
         fs::create_symlink(elsewhere, list);
       }},
      {"link to nothing", [](const fs::path& list, const fs::path& elsewhere) { fs::create_symlink(elsewhere, list); }},
      {"folder", [](const fs::path& list, const fs::path&) { fs::create_directory(list); }},
      {"device", [](const fs::path& list, const fs::path&) { fs::create_symlink("/dev/null", list); }},
  };
  for (const Case& c : cases) {
    CHotSyncHome home;
    home.SetUpJPilot();
    const fs::path elsewhere = home.Home() / "elsewhere";
    c.make(home.JPilotList(), elsewhere);
    CInstallAide aide(home.Environment());
    const Status status = aide.QueueInstall(home.User("J-Pilot"), "/data/trip.pdb");
    EXPECT_FALSE(status) << c.what;
    // All five kinds give the same reason. /dev/null matters because it accepts writes: without
    // the check, queueing would report success and lose the path.
    EXPECT_EQ(status.reason(), home.JPilotList().string() + ": not a regular file") << c.what;
    // Just the "link to a file" case creates this file, and its text must survive. In the others
    // nothing may appear here; symlink_status also notices a dangling link, which exists() on the
    // path would miss.
    if (fs::exists(elsewhere)) EXPECT_EQ(CHotSyncHome::ReadText(elsewhere), "/kept.pdb\n") << c.what;
    else EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere))) << c.what;
  }
}

// Each writer checks for its line and appends it under the lock: from many
// threads at once every path still ends up there exactly once.
TEST(InstallAide, ConcurrentQueueingKeepsEachPathOnce) {
  CHotSyncHome home;
  home.SetUpJPilot();
  const HotSyncUser jpilot = home.User("J-Pilot");
  constexpr int kThreads = 8;
  constexpr int kPaths = 12;
  {
    // The jthreads join when this block ends, so the list is read after the last writer is done.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&home, &jpilot, t] {
        CInstallAide aide(home.Environment());
        for (int i = 0; i < kPaths; ++i) {
          // Each thread starts at a different path and wraps round: thread 3 goes from 3 to 11,
          // then 0 to 2. The 96 calls thus mix first additions with repeats and must leave 12
          // lines.
          const std::string path = "/data/" + std::to_string((i + t) % kPaths) + ".pdb";
          EXPECT_TRUE(aide.QueueInstall(jpilot, path)) << path;
        }
      });
  }
  std::vector<std::string> lines;
  std::istringstream list(CHotSyncHome::ReadText(home.JPilotList()));
  for (std::string line; std::getline(list, line);) lines.push_back(line);
  // The order in the file depends on scheduling. Both sides are sorted as text, where
  // "/data/10.pdb" comes before "/data/2.pdb"; a duplicate would show as an extra line.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int i = 0; i < kPaths; ++i) expected.push_back("/data/" + std::to_string(i) + ".pdb");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(InstallAide, QueueingWaitsForAnotherWritersLock) {
  CHotSyncHome home;
  home.SetUpJPilot();
  CHotSyncHome::WriteText(home.JPilotList(), "");
  const int other = open(home.JPilotList().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // flock belongs to the open file, not to the process, so this separate open blocks the aide's
  // own even within one process.
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::jthread queue([&home] {
    EXPECT_TRUE(CInstallAide(home.Environment()).QueueInstall(home.User("J-Pilot"), "/data/trip.pdb"));
  });
  // Time for the thread to reach the lock. A slow start cannot fail the check below, as the list
  // is then still empty too.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), "") << "written while another writer held the list";
  // Closing the sole descriptor of this open file drops the lock and lets the thread go on.
  close(other);
  queue.join();
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), "/data/trip.pdb\n");
}

// A line that does not fit whole is taken back: J-Pilot never reads half a path.
TEST(InstallAide, JPilotListThatCannotGrowStaysAsItWas) {
  const test::CSmallFileSystem small(64 * 1024);
  if (small.path().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  CHotSyncHome home;
  fs::create_directories(home.JPilotHome());
  fs::create_directory_symlink(small.path(), home.JPilotHome() / ".jpilot");
  // The list ends 50 bytes before its page does; the rest of the disk is full.
  const std::string before = std::string(4095 - 50, 'x') + "\n";
  // Written before the disk is filled, so that the list already owns its page; 4045 letters and a
  // line break make 4046 of 4096 bytes.
  CHotSyncHome::WriteText(home.JPilotList(), before);
  {
    const int fill = open((small.path() / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fill, 0);
    const std::vector<char> block(4096, 'f');
    // Ends when write returns an error because no space is left.
    while (write(fill, block.data(), block.size()) > 0) {}
    close(fill);
  }
  // 110 bytes, 111 with the line break: about half fits in the 50 bytes left in the page, so the
  // append can begin but not finish.
  const std::string path = "/data/" + std::string(100, 'p') + ".pdb";
  const Status status = CInstallAide(home.Environment()).QueueInstall(home.User("J-Pilot"), path);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.reason(), home.JPilotList().string() + ": No space left on device");
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), before);
}

}  // namespace
}  // namespace tavrel
