// Planning the files of a run: files are told apart by what they are, not
// by how their paths are spelt, so every spelling of one file is refused
// alike, in the order the pictures were given.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "pipeline/output_plan.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using Kind = PlannedOutputs::Kind;

// A request for `picture`, its document named after it in `folder`.
OutputRequest IntoFolder(const fs::path& picture, const fs::path& folder, const std::string& stem) {
  OutputRequest request;
  request.picture = picture.string();
  request.stem = stem;
  request.document = OutputFile::InFolder(folder.string(), "", ".pdb");
  return request;
}

class OutputPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_folder / "pics");
    fs::create_directories(m_folder / "out");
    for (const char* picture : {"pics/a.png", "pics/b.png"}) test::WriteFileBytes(m_folder / picture, {1});
    fs::create_directory_symlink(m_folder / "out", m_folder / "link");
  }
  test::CTempFolder m_folder;
};

// Each spelling of the folder an earlier picture writes into is that
// folder, and a document never replaces a picture, through whatever name.
TEST_F(OutputPlan, EverySpellingOfOneFileIsThatFile) {
  const fs::path out = m_folder / "out";
  ASSERT_EQ(link((m_folder / "pics/b.png").c_str(), (out / "hard.pdb").c_str()), 0);
  struct Case {
    const char* what;
    fs::path folder;  // of the second picture's document
    std::string stem;
    std::string reason;  // empty: it is written
  };
  const Case cases[] = {
      {"the same spelling", out, "a", "another picture of this run is written to " + (out / "a.pdb").string()},
      {"with ./ and //", m_folder / "./out//", "a", "another picture of this run is written to " + (m_folder / "./out//a.pdb").string()},
      {"through a link to the folder", m_folder / "link", "a",
       "another picture of this run is written to " + (m_folder / "link/a.pdb").string()},
      {"a hard link of a picture", out, "hard",
       "its output " + (out / "hard.pdb").string() + " is one of the pictures of this run"},
      {"another name", out, "c", ""},
  };
  for (const Case& c : cases) {
    const COutputPlan plan({IntoFolder(m_folder / "pics/a.png", out, "a"), IntoFolder(m_folder / "pics/b.png", c.folder, c.stem)},
                           PlanRules());
    EXPECT_EQ(plan.Planned(0).kind, Kind::kWrite) << c.what;
    EXPECT_EQ(plan.Planned(0).document, (out / "a.pdb").string()) << c.what;
    EXPECT_EQ(plan.Planned(1).kind, c.reason.empty() ? Kind::kWrite : Kind::kRefuse) << c.what;
    EXPECT_EQ(plan.Planned(1).reason, c.reason) << c.what;
  }
}

// The PNGs in a folder are named after the document; a file named outright
// is taken as it stands, and one written straight (a device) shares with
// nothing.
TEST_F(OutputPlan, PicturesAreNamedAfterTheDocument) {
  OutputRequest request = IntoFolder(m_folder / "pics/a.png", m_folder / "out", "walk");
  request.preview = OutputFile::InFolder((m_folder / "out").string(), "-preview", ".png");
  request.thumbnail = OutputFile::Outright("/dev/null", true);
  OutputRequest second = request;
  second.picture = (m_folder / "pics/b.png").string();
  second.document = OutputFile::Outright((m_folder / "out/b.pdb").string(), false);
  second.preview = OutputFile::Outright((m_folder / "out/walk-preview.png").string(), false);
  const COutputPlan plan({request, second}, PlanRules());
  EXPECT_EQ(plan.Planned(0).document, (m_folder / "out/walk.pdb").string());
  EXPECT_EQ(plan.Planned(0).preview, (m_folder / "out/walk-preview.png").string());
  EXPECT_EQ(plan.Planned(0).thumbnail, "/dev/null");
  EXPECT_EQ(plan.Planned(1).kind, Kind::kRefuse);
  EXPECT_EQ(plan.Planned(1).reason, "another picture of this run is written to " + (m_folder / "out/walk-preview.png").string());
}

// Keeping what is there leaves a picture alone once any file of it exists.
TEST_F(OutputPlan, KeepingWhatIsThereNamesTheFileFound) {
  test::WriteFileBytes(m_folder / "out/b.pdb", {1});
  PlanRules rules;
  rules.keepExisting = true;
  const COutputPlan plan({IntoFolder(m_folder / "pics/a.png", m_folder / "out", "a"),
                          IntoFolder(m_folder / "pics/b.png", m_folder / "link", "b")},
                         rules);
  EXPECT_EQ(plan.Planned(0).kind, Kind::kWrite);
  EXPECT_EQ(plan.Planned(1).kind, Kind::kKeep);
  EXPECT_EQ(plan.Planned(1).reason, "left alone: " + (m_folder / "link/b.pdb").string() + " exists");
}

}  // namespace
}  // namespace tavrel
