// A SIGTERM while a picture is being decoded ends the decode: the run
// exits 128 + 15, says how many pictures were left, and the one it was
// decoding is left out, not reported as failed. How soon it ends is
// measured in bench/compare.sh.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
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

TEST(DecodeStop, ASignalDuringADecodeLeavesThePictureOutWithoutAFailure) {
  CTempFolder folder;
  // 1024 tiles, each decoded on its own: half a second of work or more.
  WriteFileBytes(folder / "grid.heic", ManyTileHeif(TakeCodedImage(EncodeGreyHeif(64, 64, false), false), 32, 32));
  const std::string err = (folder / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string binary = TavrelBinary(), output = (folder / "grid.pdb").string(),
                    picture = (folder / "grid.heic").string();
  const char* arguments[] = {binary.c_str(), "convert", "-j", "1", "-o", output.c_str(), picture.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, const_cast<char**>(arguments), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string said = ReadText(err);
  if (WEXITSTATUS(status) == 0) {  // done before the signal came
    EXPECT_TRUE(fs::exists(output));
    return;
  }
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << said;
  EXPECT_EQ(said, "tavrel: stopped by SIGTERM; 1 of 1 pictures were not converted\n");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(Leftovers(folder.path()).empty());
}

}  // namespace
}  // namespace tavrel::test
