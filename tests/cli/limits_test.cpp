// `tavrel` when the system refuses it something: no more threads (a process
// limit, as in a container or under systemd's TasksMax), a standard output
// that is full or closed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/tavrel_runner.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Tavrel;
using test::kEpoch;

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i)
      test::WriteBmp(m_folder / ("p" + std::to_string(i) + ".bmp"), 50, 40, [i](std::int32_t x, std::int32_t top) {
        return std::uint32_t(x * 5) << 16 | std::uint32_t(top * 6) << 8 | std::uint32_t(i * 70);
      });
  }
  test::CTempFolder m_folder;
};

// With a process limit of one, no thread can start: the run goes on in
// the calling thread, says so once, and writes the same documents.
TEST_F(Limits, WithoutMoreThreadsTheRunGoesOnInOne) {
  if (!test::HaveProgram("prlimit")) GTEST_SKIP() << "prlimit (util-linux) is needed";
  std::string skip;
  const std::string unprivileged = test::UnprivilegedPrefix(m_folder.path(), skip);  // root ignores the limit
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(chmod(m_folder.path().c_str(), 0777), 0);
  fs::create_directory(m_folder / "free");
  fs::create_directory(m_folder / "limited");
  ASSERT_EQ(chmod((m_folder / "limited").c_str(), 0777), 0);
  const std::string pictures = " p0.bmp p1.bmp p2.bmp";
  ASSERT_EQ(Tavrel(m_folder.path(), "convert -j 4 -o free" + pictures, kEpoch).exitCode, 0);

  // A sanitizer build's leak check needs a thread of its own at exit, which the limit forbids.
  const test::TavrelRun run = Tavrel(m_folder.path(), "convert -j 4 -o limited" + pictures,
                                     std::string(kEpoch) + " ASAN_OPTIONS=detect_leaks=0",
                                     unprivileged + " prlimit --nproc=1:1");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "tavrel: only 1 of 3 threads could be started (Resource temporarily unavailable); going on with 1\n"
            "tavrel: 3 converted\n");
  for (int i = 0; i < 3; ++i) {
    const std::string name = "p" + std::to_string(i) + ".pdb";
    EXPECT_EQ(test::ReadFileBytes(m_folder / "limited" / name), test::ReadFileBytes(m_folder / "free" / name)) << name;
  }
  EXPECT_TRUE(test::Leftovers(m_folder / "limited").empty());
}

TEST_F(Limits, HelpAndVersionThatCannotBeWrittenFail) {
  struct Stdout {
    std::string redirection, reason;
  };
  const Stdout outputs[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const std::string arguments : {"--help", "--version", "convert --help", "export --help"}) {
    for (const Stdout& output : outputs) {
      const test::CommandResult run =
          test::RunCommand(test::ShellQuoted(test::TavrelBinary()) + " " + arguments + " " + output.redirection);
      EXPECT_EQ(run.exitCode, 1) << arguments << " " << output.redirection;
      EXPECT_EQ(run.output, "tavrel: standard output: " + output.reason + "\n") << arguments << " " << output.redirection;
    }
  }
}

}  // namespace
}  // namespace tavrel
