// The atomic writer: the target is there whole or not changed, and nothing
// of a failed write is left behind.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pipeline/file_writer.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class CUmask {
 public:
  explicit CUmask(mode_t mask) : m_previous(umask(mask)) {}
  ~CUmask() { umask(m_previous); }

 private:
  mode_t m_previous;
};

class FileWriter : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return m_folder / name; }
  test::CTempFolder m_folder;
};

TEST_F(FileWriter, NewFileGetsThePlainPermissionsLessTheUmask) {
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(0)}) {
    const CUmask umask(mask);
    const fs::path target = Path("new-" + std::to_string(mask) + ".pdb");
    ASSERT_TRUE(WriteFileAtomically(target, Pattern(29353))) << mask;
    EXPECT_EQ(test::ReadFileBytes(target), Pattern(29353));
    EXPECT_EQ(ModeOf(target), 0666 & ~mask) << "umask " << std::oct << mask;
  }
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

TEST_F(FileWriter, SavingOverAFileReplacesItWholeAndKeepsItsMode) {
  const fs::path target = Path("existing.pdb");
  test::WriteFileBytes(target, Pattern(100000));
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  ASSERT_TRUE(WriteFileAtomically(target, Pattern(10)));
  EXPECT_EQ(test::ReadFileBytes(target), Pattern(10));
  EXPECT_EQ(ModeOf(target), 0604u);
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

TEST_F(FileWriter, FollowsSymbolicLinksAndKeepsThem) {
  fs::create_directory(Path("real"));
  const fs::path file = Path("real/drawing.pdb");
  test::WriteFileBytes(file, Pattern(5));
  // A relative link to a relative link: each is resolved from its own folder.
  fs::create_symlink("real/drawing.pdb", Path("hop.pdb"));
  fs::create_symlink("hop.pdb", Path("link.pdb"));
  ASSERT_TRUE(WriteFileAtomically(Path("link.pdb"), Pattern(29353)));
  EXPECT_TRUE(fs::is_symlink(Path("link.pdb")));
  EXPECT_TRUE(fs::is_symlink(Path("hop.pdb")));
  EXPECT_EQ(test::ReadFileBytes(file), Pattern(29353));
  EXPECT_TRUE(test::Leftovers(Path("real")).empty());

  // A link to a file that does not exist yet creates it.
  fs::create_symlink(Path("real/later.pdb"), Path("dangling.pdb"));
  ASSERT_TRUE(WriteFileAtomically(Path("dangling.pdb"), Pattern(3)));
  EXPECT_TRUE(fs::is_symlink(Path("dangling.pdb")));
  EXPECT_EQ(test::ReadFileBytes(Path("real/later.pdb")), Pattern(3));
}

TEST_F(FileWriter, RefusalsSayWhyAndLeaveNothingBehind) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  struct Case {
    std::string target;
    std::string reason;
  };
  const Case cases[] = {
      {Path("missing/x.pdb"), "No such file or directory"},
      {Path("folder"), "Is a directory"},
      // Renaming over a pipe or a device would replace it rather than write to it.
      {Path("pipe"), "not a regular file"},
      {Path("loop-a"), "Too many levels of symbolic links"},
      {"", "No such file or directory"},
  };
  for (const Case& c : cases) {
    const Status status = WriteFileAtomically(c.target, Pattern(8));
    EXPECT_FALSE(status) << c.target;
    EXPECT_EQ(status.reason(), c.reason) << c.target;
  }
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
  EXPECT_TRUE(test::Leftovers(Path("folder")).empty());
}

TEST_F(FileWriter, TargetNamesOfTheFullLengthWork) {
  const fs::path target = Path(std::string(251, 'n') + ".pdb");
  ASSERT_TRUE(WriteFileAtomically(target, Pattern(16)));
  EXPECT_EQ(test::ReadFileBytes(target), Pattern(16));
}

// A write that fails halfway, made with the file size limit (which binds
// root too): the old file stays as it was and the temporary file goes.
TEST_F(FileWriter, AFailedWriteLeavesTheOldFileUntouched) {
  const fs::path target = Path("keep.pdb");
  test::WriteFileBytes(target, Pattern(1000));
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status status = WriteFileAtomically(target, Pattern(29353));
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(status);
  EXPECT_EQ(status.reason(), "File too large");
  EXPECT_EQ(test::ReadFileBytes(target), Pattern(1000));
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

TEST_F(FileWriter, AFullFileSystemSaysSo) {
  const test::CSmallFileSystem small(16 * 1024);
  if (small.path().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const fs::path target = small.path() / "keep.pdb";
  test::WriteFileBytes(target, Pattern(4000));
  const Status status = WriteFileAtomically(target, Pattern(29353));
  EXPECT_FALSE(status);
  EXPECT_EQ(status.reason(), "No space left on device");
  EXPECT_EQ(test::ReadFileBytes(target), Pattern(4000));
  EXPECT_TRUE(test::Leftovers(small.path()).empty());
}

TEST_F(FileWriter, PreparedFilesAppearOnlyWhenCommitted) {
  const fs::path first = Path("first.pdb"), second = Path("second.png");
  test::WriteFileBytes(second, Pattern(1));
  {
    CPendingFile a, b;
    ASSERT_TRUE(a.Prepare(first, Pattern(20)));
    ASSERT_TRUE(b.Prepare(second, Pattern(30)));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(test::Leftovers(m_folder.path()).size(), 2u);
    ASSERT_TRUE(a.Commit());
    // b is dropped without a commit.
  }
  EXPECT_EQ(test::ReadFileBytes(first), Pattern(20));
  EXPECT_EQ(test::ReadFileBytes(second), Pattern(1));
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

TEST_F(FileWriter, AHardLinkedTargetIsWrittenInPlaceSoEveryNameSeesIt) {
  const fs::path target = Path("drawing.pdb"), other = Path("backup-name.pdb");
  test::WriteFileBytes(target, Pattern(40000));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_hard_link(target, other);
  const auto inode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_ino;
  };
  const ino_t before = inode(target);
  // Shorter and longer than what was there.
  for (const std::size_t size : {std::size_t(29353), std::size_t(70000)}) {
    ASSERT_TRUE(WriteFileAtomically(target, Pattern(size))) << size;
    EXPECT_EQ(test::ReadFileBytes(target), Pattern(size));
    EXPECT_EQ(test::ReadFileBytes(other), Pattern(size));
    EXPECT_EQ(inode(target), before);
  }
  EXPECT_EQ(fs::hard_link_count(target), 2u);
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

// What `getfacl` and `getfattr` say about a file: its owner, group, mode,
// ACL entries and extended attributes (not its name).
std::string AttributesOf(const fs::path& path) {
  const std::string name = test::ShellQuoted(path.filename());
  const std::string listing = test::RunCommand("cd " + test::ShellQuoted(path.parent_path()) + " && getfacl -n " +
                                               name + " && getfattr -d -m - -e hex " + name)
                                  .output;
  std::istringstream lines(listing);
  std::string attributes;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("# file:")) attributes += line + "\n";
  return attributes;
}

// As root, the owner can be given back too; the ACL and the other
// attributes come along whoever writes.
TEST_F(FileWriter, ReplacingKeepsOwnerGroupAclAndExtendedAttributes) {
  if (!test::HaveProgram("setfacl") || !test::HaveProgram("setfattr")) GTEST_SKIP() << "acl and attr are needed";
  const fs::path target = Path("shared.pdb");
  test::WriteFileBytes(target, Pattern(100));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  }
  const test::CommandResult set = test::RunCommand("setfacl -m u:12345:rw,g:54321:r " + test::ShellQuoted(target) +
                                                   " && setfattr -n user.origin -v camera " + test::ShellQuoted(target));
  if (set.exitCode != 0) GTEST_SKIP() << "this file system keeps no ACLs: " << set.output;
  const std::string before = AttributesOf(target);
  ASSERT_NE(before.find("user:12345:rw-"), std::string::npos) << before;
  ASSERT_NE(before.find("user.origin"), std::string::npos) << before;

  ASSERT_TRUE(WriteFileAtomically(target, Pattern(29353)));
  EXPECT_EQ(test::ReadFileBytes(target), Pattern(29353));
  EXPECT_EQ(AttributesOf(target), before);
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

// In a folder with a default ACL a new file gets the ACL's permissions, as
// one created plainly there does (the umask does not apply).
TEST_F(FileWriter, ANewFileInAFolderWithADefaultAclGetsWhatAPlainOneGets) {
  if (!test::HaveProgram("setfacl")) GTEST_SKIP() << "acl is needed";
  const CUmask umask(077);
  const std::string defaults[] = {"u:12345:rw,g::rw,o::r", "g::r,o::-"};
  for (std::size_t i = 0; i < std::size(defaults); ++i) {
    const fs::path folder = Path("shared-" + std::to_string(i));
    fs::create_directory(folder);
    const test::CommandResult set = test::RunCommand("setfacl -d -m " + defaults[i] + " " + test::ShellQuoted(folder));
    if (set.exitCode != 0) GTEST_SKIP() << "this file system keeps no ACLs: " << set.output;
    test::WriteFileBytes(folder / "plain.pdb", Pattern(3));  // created 0666, as by any program
    ASSERT_TRUE(WriteFileAtomically(folder / "ours.pdb", Pattern(3)));
    EXPECT_EQ(AttributesOf(folder / "ours.pdb"), AttributesOf(folder / "plain.pdb")) << defaults[i];
  }
}

// Watched as it appears, the temporary file is 0600 while its bytes go in
// (so another user never reads a private file's new bytes), and it has the
// final mode once prepared, before the rename.
// The mode seen while the bytes are still going in. A busy machine may let
// the writer finish before the watcher looks; such a look proves nothing and
// is taken again.
TEST_F(FileWriter, TheTemporaryFileIsPrivateUntilItIsComplete) {
  const CUmask umask(0);
  const fs::path target = Path("open.pdb");
  test::WriteFileBytes(target, Pattern(1));
  ASSERT_EQ(chmod(target.c_str(), 0666), 0);
  const std::vector<std::uint8_t> bytes = Pattern(16 << 20);
  bool seenWhileFilling = false;
  for (int attempt = 0; attempt < 5 && !seenWhileFilling; ++attempt) {
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, m_folder.path().c_str(), IN_CREATE), 0);
    std::atomic<mode_t> created{0};
    std::atomic<off_t> sizeThen{-1};
    std::thread watcher([&]() {
      alignas(inotify_event) char buffer[4096];
      pollfd ready{watch, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) return;
      const ssize_t n = read(watch, buffer, sizeof buffer);
      if (n <= 0) return;
      const auto* event = reinterpret_cast<const inotify_event*>(buffer);
      struct stat info {};
      if (stat((m_folder.path() / event->name).c_str(), &info) != 0) return;
      created = info.st_mode & 07777;
      sizeThen = info.st_size;
    });
    CPendingFile file;
    const Status prepared = file.Prepare(target, bytes);
    watcher.join();
    close(watch);
    ASSERT_TRUE(prepared) << prepared.reason();
    if (sizeThen.load() >= 0 && sizeThen.load() < static_cast<off_t>(bytes.size())) {
      seenWhileFilling = true;
      EXPECT_EQ(created.load(), 0600u) << std::oct << created.load();
    }
    const std::vector<std::string> pending = test::Leftovers(m_folder.path());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(ModeOf(Path(pending[0])), 0666u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ModeOf(target), 0666u);
  }
  EXPECT_TRUE(seenWhileFilling) << "the writer finished before the watcher could look, five times";
}

// A group committed together: when the last one cannot be put in place,
// the ones before it are taken back, the replaced file returns.
TEST_F(FileWriter, CommittingTogetherTakesBackWhatWasPlaced) {
  const fs::path replaced = Path("replaced.png"), created = Path("created.png"), blocked = Path("document.pdb");
  test::WriteFileBytes(replaced, Pattern(10));
  CPendingFile a, b, c;
  ASSERT_TRUE(a.Prepare(replaced, Pattern(20)));
  ASSERT_TRUE(b.Prepare(created, Pattern(30)));
  ASSERT_TRUE(c.Prepare(blocked, Pattern(40)));
  fs::create_directories(blocked / "in-the-way");  // a folder appears where the document goes
  CPendingFile* const group[] = {&a, &b, &c};
  std::size_t failed = 99;
  const Status status = CommitTogether(group, failed);
  EXPECT_FALSE(status);
  EXPECT_EQ(failed, 2u);
  EXPECT_EQ(test::ReadFileBytes(replaced), Pattern(10));
  EXPECT_FALSE(fs::exists(created));
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());

  // Without the folder, the same kind of group goes in whole.
  fs::remove_all(blocked);
  CPendingFile d, e;
  ASSERT_TRUE(d.Prepare(replaced, Pattern(21)));
  ASSERT_TRUE(e.Prepare(blocked, Pattern(41)));
  CPendingFile* const second[] = {&d, &e};
  ASSERT_TRUE(CommitTogether(second, failed));
  EXPECT_EQ(test::ReadFileBytes(replaced), Pattern(21));
  EXPECT_EQ(test::ReadFileBytes(blocked), Pattern(41));
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

}  // namespace
}  // namespace tavrel
