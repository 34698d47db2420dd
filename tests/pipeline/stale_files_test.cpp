// The temporary files a killed run left behind are removed by the next run
// that writes into their folder: only regular files of this user, named as
// the writer names them, older than the run and locked by no live run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pipeline/file_writer.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

namespace fs = std::filesystem;

// A file at `path` last written an hour before this process started.
void MakeOld(const fs::path& path) {
  WriteFileBytes(path, {1, 2, 3});
  const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(StaleFiles, ADeadRunsFilesGoAndEverythingElseStays) {
  CTempFolder folder;
  const std::string prefix = kTemporaryFilePrefix;
  MakeOld(folder / (prefix + "Dead01"));
  MakeOld(folder / (prefix + "Dead02"));
  // Not a dead run's: newer than this run, another name, not a file, held.
  WriteFileBytes(folder / (prefix + "Young1"), {1});
  MakeOld(folder / (prefix + "Long1234"));
  MakeOld(folder / "tavrel-Dead03");
  fs::create_directory(folder / (prefix + "Folder"));
  fs::create_symlink(folder / (prefix + "Dead01"), folder / (prefix + "Linked"));
  MakeOld(folder / (prefix + "Locked"));
  const int held = open((folder / (prefix + "Locked")).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Another user's, when this process can make one.
  const bool root = geteuid() == 0;
  if (root) {
    MakeOld(folder / (prefix + "Others"));
    ASSERT_EQ(lchown((folder / (prefix + "Others")).c_str(), 65534, 65534), 0);
  }

  ASSERT_TRUE(WriteFileAtomically((folder / "doc.pdb").string(), std::vector<std::uint8_t>{7}));
  close(held);

  EXPECT_FALSE(fs::exists(folder / (prefix + "Dead01")));
  EXPECT_FALSE(fs::exists(folder / (prefix + "Dead02")));
  for (const std::string& name : {prefix + "Young1", prefix + "Long1234", std::string("tavrel-Dead03"),
                                 prefix + "Folder", prefix + "Locked", std::string("doc.pdb")})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::is_symlink(folder / (prefix + "Linked")));
  if (root) {
    EXPECT_TRUE(fs::exists(folder / (prefix + "Others")));
  }
}

// A file waiting to be committed is locked: a second writer in another
// process, started later, leaves it alone however old it looks.
TEST(StaleFiles, APreparedFileIsLockedUntilItIsCommitted) {
  CTempFolder folder;
  CPendingFile pending;
  ASSERT_TRUE(pending.Prepare((folder / "doc.pdb").string(), std::vector<std::uint8_t>{1}));
  const std::vector<std::string> waiting = Leftovers(folder.path());
  ASSERT_EQ(waiting.size(), 1u);
  const fs::path path = folder / waiting.front();
  const int probe = open(path.c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(pending.Commit());
  close(probe);
  EXPECT_TRUE(Leftovers(folder.path()).empty());
}

}  // namespace
}  // namespace tavrel::test
