// Where `tavrel convert` writes: over existing files, through links, and
// when writing fails (no folder, no permission, no space), when nothing is
// left behind and an existing file stays as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "palm/drawing_document.h"
#include "tests/cli/tavrel_runner.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Tavrel;
using test::kEpoch;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class ConvertWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteBmp(m_folder / "photo.bmp", 90, 60, [](std::int32_t x, std::int32_t top) {
      return std::uint32_t(x * 2) << 16 | std::uint32_t(top * 4) << 8 | 0x40;
    });
    ASSERT_EQ(Tavrel(m_folder.path(), "convert -o expected.pdb photo.bmp", kEpoch).exitCode, 0);
    m_expected = test::ReadFileBytes(m_folder / "expected.pdb");
  }
  test::CTempFolder m_folder;
  Bytes m_expected;
};

TEST_F(ConvertWrites, SavingOverAFileReplacesItWholeAndKeepsItsPermissions) {
  const fs::path target = m_folder / "old.pdb";
  test::WriteFileBytes(target, Bytes(100000, 0x5A));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(Tavrel(m_folder.path(), "convert -o old.pdb photo.bmp", kEpoch).exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(target), m_expected);
  EXPECT_EQ(ModeOf(target), 0640u);
  // A new file gets what a plainly created one would.
  ASSERT_EQ(Tavrel(m_folder.path(), "convert -o fresh.pdb photo.bmp", kEpoch, "umask 027 &&").exitCode, 0);
  EXPECT_EQ(ModeOf(m_folder / "fresh.pdb"), 0640u);
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

TEST_F(ConvertWrites, SavingThroughASymbolicLinkReplacesWhatItPointsTo) {
  fs::create_directory(m_folder / "sync");
  test::WriteFileBytes(m_folder / "sync/drawing.pdb", Bytes(10, 1));
  fs::create_symlink("sync/drawing.pdb", m_folder / "link.pdb");
  ASSERT_EQ(Tavrel(m_folder.path(), "convert -o link.pdb photo.bmp", kEpoch).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(m_folder / "link.pdb"));
  EXPECT_EQ(test::ReadFileBytes(m_folder / "sync/drawing.pdb"), m_expected);
  EXPECT_TRUE(test::Leftovers(m_folder / "sync").empty());
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

TEST_F(ConvertWrites, AFolderThatDoesNotExistFailsCleanly) {
  const test::TavrelRun run = Tavrel(m_folder.path(), "convert -o missing/photo.pdb --preview preview.png photo.bmp", kEpoch);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavrel: photo.bmp: cannot write missing/photo.pdb: No such file or directory\n");
  EXPECT_FALSE(fs::exists(m_folder / "preview.png")) << "nothing of a failed picture is written";
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

// Root writes into read-only folders, so this runs the command as an
// unprivileged user when the tests run as root.
TEST_F(ConvertWrites, AReadOnlyFolderFailsCleanlyAndKeepsTheOldFile) {
  std::string skip;
  const std::string prefix = test::UnprivilegedPrefix(m_folder.path(), skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  fs::create_directory(m_folder / "locked");
  test::WriteFileBytes(m_folder / "locked/old.pdb", Bytes(5000, 7));
  ASSERT_EQ(chmod((m_folder / "locked/old.pdb").c_str(), 0666), 0);
  ASSERT_EQ(chmod((m_folder / "locked").c_str(), 0555), 0);
  ASSERT_EQ(chmod(m_folder.path().c_str(), 0777), 0);  // where the user writes its preview

  const test::TavrelRun run =
      Tavrel(m_folder.path(), "convert -o locked/old.pdb --thumbnail thumb.png photo.bmp", kEpoch, prefix);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavrel: photo.bmp: cannot write locked/old.pdb: Permission denied\n");
  EXPECT_EQ(test::ReadFileBytes(m_folder / "locked/old.pdb"), Bytes(5000, 7));
  EXPECT_FALSE(fs::exists(m_folder / "thumb.png"));
  EXPECT_TRUE(test::Leftovers(m_folder / "locked").empty());
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

// Replacing a file the user could rename over (the folder is open to all)
// but should not: one they may not write, one of another user. Both
// `convert -o` and `export -o` refuse, and the file stays as it was.
TEST_F(ConvertWrites, FilesTheUserMayNotWriteOrDoesNotOwnAreNotReplaced) {
  std::string skip;
  const std::string prefix = test::UnprivilegedPrefix(m_folder.path(), skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(chmod(m_folder.path().c_str(), 0777), 0);
  const uid_t user = prefix.empty() ? geteuid() : test::kUnprivilegedUser;
  const gid_t group = prefix.empty() ? getegid() : test::kUnprivilegedUser;
  struct Case {
    std::string target;
    mode_t mode;
    bool theirs;         // owned by the user who runs the command
    std::string reason;  // empty: replaced
  };
  const Case cases[] = {
      {"mine", 0644, true, ""},
      {"write-protected", 0444, true, "Permission denied"},
      {"someone-elses", 0666, false, "owned by another user"},
  };
  for (const Case& c : cases) {
    if (!c.theirs && prefix.empty()) continue;  // only root can make a file of another user
    for (const auto& [command, extension] : {std::pair{"convert photo.bmp -o ", ".pdb"}, {"export expected.pdb -o ", ".png"}}) {
      const std::string target = c.target + extension;
      SCOPED_TRACE(command + target);
      test::WriteFileBytes(m_folder / target, Bytes(300, 3));
      if (c.theirs) {
        ASSERT_EQ(chown((m_folder / target).c_str(), user, group), 0);
      }
      ASSERT_EQ(chmod((m_folder / target).c_str(), c.mode), 0);
      struct stat before {};
      ASSERT_EQ(stat((m_folder / target).c_str(), &before), 0);

      const test::TavrelRun run = Tavrel(m_folder.path(), command + target, kEpoch, prefix);
      struct stat after {};
      ASSERT_EQ(stat((m_folder / target).c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (c.reason.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(test::ReadFileBytes(m_folder / target), Bytes(300, 3));
      } else {
        EXPECT_EQ(run.exitCode, 1);
        const std::string subject = extension == std::string(".pdb") ? "photo.bmp: cannot write " + target : target;
        EXPECT_EQ(run.err, "tavrel: " + subject + ": " + c.reason + "\n");
        EXPECT_EQ(test::ReadFileBytes(m_folder / target), Bytes(300, 3));
      }
      EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
    }
  }
}

TEST_F(ConvertWrites, AFullFileSystemFailsCleanlyAndKeepsTheOldFile) {
  // Room for one document (eight 4 KiB pages), not for it and the old file.
  const test::CSmallFileSystem small(40 * 1024);
  if (small.path().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  test::WriteFileBytes(small.path() / "old.pdb", Bytes(20000, 9));
  const test::TavrelRun run = Tavrel(small.path(), "convert -o old.pdb " + test::ShellQuoted(m_folder / "photo.bmp"), kEpoch);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavrel: " + (m_folder / "photo.bmp").string() + ": cannot write old.pdb: No space left on device\n");
  EXPECT_EQ(test::ReadFileBytes(small.path() / "old.pdb"), Bytes(20000, 9));
  EXPECT_TRUE(test::Leftovers(small.path()).empty());

  // With the space back, the same command replaces the file.
  fs::remove(small.path() / "old.pdb");
  ASSERT_EQ(Tavrel(small.path(), "convert -o old.pdb " + test::ShellQuoted(m_folder / "photo.bmp"), kEpoch).exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(small.path() / "old.pdb"), m_expected);
}

}  // namespace
}  // namespace tavrel
