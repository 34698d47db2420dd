// The atomic writer: the target is there whole or not changed, and nothing
// of a failed write is left behind.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "pipeline/file_writer.h"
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

}  // namespace
}  // namespace tavrel
