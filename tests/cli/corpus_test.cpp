// The public suites' bad pictures through `tavrel convert`: each is either
// refused with one line that names it and nothing written, or decoded to a
// sane picture and written as a valid document. None crashes or hangs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "palm/drawing_document.h"
#include "pipeline/document_name.h"
#include "tests/cli/tavrel_runner.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// A picture that takes longer than this is hanging.
constexpr int kSecondsPerPicture = 120;

void ExpectRefusedOrWritten(const fs::path& picture) {
  const test::CTempFolder folder;
  const std::string quoted = test::ShellQuoted(picture);
  const test::TavrelRun run = test::Tavrel(folder.path(), "convert -q -o out.pdb " + quoted, "",
                                           "timeout " + std::to_string(kSecondsPerPicture));
  const std::string name = picture.filename().string();
  if (run.exitCode == 1) {
    const std::vector<std::string> lines = test::Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << name << ": " << run.err;
    EXPECT_EQ(lines[0].rfind("tavrel: " + picture.string() + ": ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), ("tavrel: " + picture.string() + ": ").size()) << name << ": a reason is given";
    EXPECT_FALSE(fs::exists(folder / "out.pdb")) << name;
  } else {
    ASSERT_EQ(run.exitCode, 0) << name << " (124 is a hang, above 128 a crash): " << run.err;
    EXPECT_EQ(fs::file_size(folder / "out.pdb"), kDocumentFileSize) << name;
    const test::TavrelRun inspect = test::Tavrel(folder.path(), "inspect out.pdb");
    EXPECT_EQ(inspect.exitCode, 0) << name << ": " << inspect.err;
  }
  EXPECT_TRUE(test::Leftovers(folder.path()).empty()) << name;
}

TEST(CorpusThroughConvert, EveryBadBitmap) {
  TAVREL_REQUIRE_CORPUS("bmpsuite/b");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(test::CorpusPath("bmpsuite/b"))) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) ExpectRefusedOrWritten(file);
}

// The keys of a case's [config] section (its first section), e.g. input, frames.
std::map<std::string, std::string> ReadCaseConfig(const fs::path& conf) {
  std::map<std::string, std::string> config;
  std::ifstream in(conf);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("[", 0) == 0 && line != "[config]") break;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos)
      config[std::string(StripWhiteSpace(line.substr(0, equals)))] = std::string(StripWhiteSpace(line.substr(equals + 1)));
  }
  return config;
}

// The invalid cases of the GIF suite: those that expect no frame at all, and
// those named invalid-*.
TEST(CorpusThroughConvert, EveryInvalidGif) {
  TAVREL_REQUIRE_CORPUS("gifsuite/TESTS");
  const fs::path suite = test::CorpusPath("gifsuite");
  std::ifstream tests(suite / "TESTS");
  std::string name;
  int checked = 0;
  while (tests >> name) {
    const auto config = ReadCaseConfig(suite / (name + ".conf"));
    if (!config.at("frames").empty() && name.rfind("invalid", 0) != 0) continue;
    ExpectRefusedOrWritten(suite / config.at("input"));
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace tavrel
