// A run syncs each document before it takes its name, and each folder it
// wrote into once, at its end, however many documents went there: seen in
// the system calls the run makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "pipeline/file_writer.h"
#include "tests/cli/tavrel_runner.h"

namespace tavrel {
namespace {

TEST(FolderSync, EachDocumentIsSyncedAndEachFolderOnce) {
  if (!test::HaveProgram("strace")) GTEST_SKIP() << "strace is needed";
  test::CTempFolder folder;
  std::string pictures;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bmp";
    test::WriteBmp(folder / name, 30, 20, [i](std::int32_t x, std::int32_t top) {
      return std::uint32_t(x * 8) << 16 | std::uint32_t(top * 9) << 8 | std::uint32_t(i * 50);
    });
    pictures += " " + name;
  }
  std::filesystem::create_directory(folder / "out");
  std::filesystem::create_directory(folder / "other");
  // -y names each descriptor's file: the documents' temporary files, then
  // the folders. A sanitizer build's leak check cannot run under ptrace.
  const std::string environment = std::string(test::kEpoch) + " ASAN_OPTIONS=detect_leaks=0";
  const test::TavrelRun run = test::Tavrel(folder.path(), "convert -q -j 3 -o out" + pictures, environment,
                                           "strace -f -y -qq -e trace=fsync -o trace");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(test::Tavrel(folder.path(), "convert -q -o other/p0.pdb p0.bmp", environment,
                         "strace -f -y -qq -e trace=fsync -o single").exitCode, 0);
  const auto count = [&](const char* trace, const std::string& ending) {
    std::istringstream lines(test::ReadText(folder / trace));
    int found = 0;
    for (std::string line; std::getline(lines, line);)
      found += line.find("fsync(") != std::string::npos && line.find(ending) != std::string::npos;
    return found;
  };
  const std::string out = (folder / "out").string();
  EXPECT_EQ(count("trace", out + "/" + kTemporaryFilePrefix), 5);
  EXPECT_EQ(count("trace", out + ">"), 1);
  EXPECT_EQ(count("single", (folder / "other").string() + ">"), 1);
}

}  // namespace
}  // namespace tavrel
