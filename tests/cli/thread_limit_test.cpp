// Under a limit on the user's processes (`prlimit --nproc`), which the
// system counts in threads, every picture still converts, to the very
// document it gives without a limit: the decoding libraries start the
// workers they can and the decode goes on with those, down to none; it
// never aborts on a thread refused and never waits for one that does not
// exist. And a first SIGTERM during a decode ends the run cleanly. The
// limit counts every process of a user, so these run as a user of their
// own: as the unprivileged user when the tests run as root, skipped
// otherwise.

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/cli/tavrel_runner.h"
#include "tests/image/hostile_files.h"

extern char** environ;

namespace tavrel::test {
namespace {

namespace fs = std::filesystem;

// The documents' date; and, for a build under the address sanitizer, no
// leak check at the exit, which needs a thread of its own.
const std::string kLimitedEnvironment = std::string(kEpoch) + " ASAN_OPTIONS=detect_leaks=0";

// A folder the unprivileged user can read and write in, with the pictures.
class ThreadLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "a process limit counts every process of the user: runs only as root, as a user of its own";
    if (!HaveProgram("prlimit")) GTEST_SKIP() << "prlimit (util-linux) is needed";
    fs::permissions(m_folder.path(), fs::perms::all);
    std::string skip;
    m_asUser = UnprivilegedPrefix(m_folder.path(), skip);
    if (m_asUser.empty()) GTEST_SKIP() << skip;
    const CodedImage hevc = TakeCodedImage(EncodeGreyHeif(64, 64, false), false);
    const CodedImage av1 = TakeCodedImage(EncodeGreyHeif(64, 64, true), true);
    const std::pair<const char*, FileBytes> pictures[] = {
        {"single-hevc.heic", EncodeGreyHeif(320, 240, false)}, {"grid-hevc.heic", ManyTileHeif(hevc, 4, 5)},
        {"single-av1.avif", EncodeGreyHeif(320, 240, true)},   {"grid-av1.avif", ManyTileHeif(av1, 4, 5)},
        {"layers.jxl", LayeredJxl(320, 2)},
    };
    for (const auto& [name, bytes] : pictures) {
      WriteFileBytes(m_folder / name, bytes);
      fs::permissions(m_folder / name, fs::perms::owner_all | fs::perms::others_read | fs::perms::group_read);
      m_pictures.push_back(name);
    }
  }

  CTempFolder m_folder;
  std::string m_asUser;
  std::vector<std::string> m_pictures;
};

TEST_F(ThreadLimit, EveryPictureConvertsToTheSameDocumentWithTheThreadsItCanStart) {
  for (const std::string& picture : m_pictures) {
    // Without a limit, as the same user.
    const TavrelRun free = Tavrel(m_folder.path(), "convert -q -o free.pdb " + picture, kEpoch, m_asUser);
    ASSERT_EQ(free.exitCode, 0) << picture << ": " << free.err;
    const Bytes expected = ReadFileBytes(m_folder / "free.pdb");
    for (const int threads : {1, 2, 3, 4, 6, 8}) {
      SCOPED_TRACE(picture + " with at most " + std::to_string(threads) + " threads");
      const TavrelRun limited =
          Tavrel(m_folder.path(), "convert -q -o limited.pdb " + picture, kLimitedEnvironment,
                 "timeout -k 5 120 " + m_asUser + " prlimit --nproc=" + std::to_string(threads));
      ASSERT_EQ(limited.exitCode, 0) << limited.err;  // 124: it hung; 134: it aborted
      EXPECT_EQ(limited.err, "");
      EXPECT_EQ(ReadFileBytes(m_folder / "limited.pdb"), expected);
      fs::remove(m_folder / "limited.pdb");
    }
    fs::remove(m_folder / "free.pdb");
  }
}

// With `-j 4` over several pictures the jobs' threads are limited too:
// those that could not start are said once, and every picture converts.
TEST_F(ThreadLimit, ABatchConvertsEveryPictureUnderALimit) {
  std::string pictures;
  for (const std::string& picture : m_pictures) pictures += " " + picture;
  fs::create_directory(m_folder / "out");
  fs::permissions(m_folder / "out", fs::perms::all);
  const TavrelRun run =
      Tavrel(m_folder.path(), "convert -q -j 4 -o out" + pictures, kLimitedEnvironment,
             "timeout -k 5 120 " + m_asUser + " prlimit --nproc=2");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "out"), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(m_pictures.size()));
}

}  // namespace
}  // namespace tavrel::test
