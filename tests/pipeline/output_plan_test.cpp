// Planning the files of a run: files are told apart by what they are, not
// by how their paths are spelt; two pictures of one name are numbered
// apart in the order they were given, however their conversions end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
  request.nameField = stem;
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
// A second file of one name is numbered apart.
TEST_F(OutputPlan, EverySpellingOfOneFileIsThatFile) {
  const fs::path out = m_folder / "out";
  ASSERT_EQ(link((m_folder / "pics/b.png").c_str(), (out / "hard.pdb").c_str()), 0);
  struct Case {
    const char* what;
    fs::path folder;  // of the second picture's document
    std::string stem;
    fs::path document;   // where it goes
    std::string reason;  // why it is refused; empty: it is not
  };
  const Case cases[] = {
      {"the same spelling", out, "a", out / "a (2).pdb", ""},
      {"with ./ and //", m_folder / "./out//", "a", m_folder / "./out//a (2).pdb", ""},
      {"through a link to the folder", m_folder / "link", "a", m_folder / "link/a (2).pdb", ""},
      {"a hard link of a picture", out, "hard", "",
       "its output " + (out / "hard.pdb").string() + " is one of the pictures of this run"},
      {"another name", out, "c", out / "c.pdb", ""},
  };
  for (const Case& c : cases) {
    const COutputPlan plan({IntoFolder(m_folder / "pics/a.png", out, "a"), IntoFolder(m_folder / "pics/b.png", c.folder, c.stem)},
                           PlanRules());
    EXPECT_EQ(plan.Expected(0).kind, Kind::kWrite) << c.what;
    EXPECT_EQ(plan.Expected(0).document, (out / "a.pdb").string()) << c.what;
    EXPECT_EQ(plan.Expected(1).kind, c.reason.empty() ? Kind::kWrite : Kind::kRefuse) << c.what;
    EXPECT_EQ(plan.Expected(1).reason, c.reason) << c.what;
    if (c.reason.empty()) {
      EXPECT_EQ(plan.Expected(1).document, c.document.string()) << c.what;
    }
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
  EXPECT_EQ(plan.Expected(0).document, (m_folder / "out/walk.pdb").string());
  EXPECT_EQ(plan.Expected(0).preview, (m_folder / "out/walk-preview.png").string());
  EXPECT_EQ(plan.Expected(0).thumbnail, "/dev/null");
  EXPECT_EQ(plan.Expected(1).kind, Kind::kRefuse);
  EXPECT_EQ(plan.Expected(1).reason, "another picture of this run is written to " + (m_folder / "out/walk-preview.png").string());
}

// Keeping what is there leaves a picture alone once any file of it exists.
TEST_F(OutputPlan, KeepingWhatIsThereNamesTheFileFound) {
  test::WriteFileBytes(m_folder / "out/b.pdb", {1});
  PlanRules rules;
  rules.keepExisting = true;
  const COutputPlan plan({IntoFolder(m_folder / "pics/a.png", m_folder / "out", "a"),
                          IntoFolder(m_folder / "pics/b.png", m_folder / "link", "b")},
                         rules);
  EXPECT_EQ(plan.Expected(0).kind, Kind::kWrite);
  EXPECT_EQ(plan.Expected(1).kind, Kind::kKeep);
  EXPECT_EQ(plan.Expected(1).reason, "left alone: " + (m_folder / "link/b.pdb").string() + " exists");
}

// Pictures of one name take their names in the order they were given, once
// each is known to be converted: a later one waits for the earlier ones,
// and takes the name of one that failed.
TEST_F(OutputPlan, NamesAreSettledInTheOrderGivenAndAFailureTakesNone) {
  const fs::path out = m_folder / "out";
  test::WriteFileBytes(m_folder / "pics/c.png", {1});
  struct Case {
    bool firstConverted;
    std::string secondDocument, secondName, renamed;
  };
  const std::string renamed = "named \"a 2\" on the handheld, as another picture of this run is named \"a\"";
  for (const Case& c : {Case{true, "a (2).pdb", "a 2", renamed}, Case{false, "a.pdb", "a", ""}}) {
    COutputPlan plan({IntoFolder(m_folder / "pics/a.png", out, "a"), IntoFolder(m_folder / "pics/b.png", out, "a"),
                      IntoFolder(m_folder / "pics/c.png", out, "c")},
                     PlanRules());
    EXPECT_EQ(plan.Expected(1).document, (out / "a (2).pdb").string());
    EXPECT_FALSE(plan.StandsAlone(1));
    EXPECT_TRUE(plan.StandsAlone(2));
    std::atomic<bool> settled{false};
    PlannedOutputs second;
    std::thread later([&] {
      second = plan.Settle(1, true);
      settled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(settled) << "settled before the picture before it";
    EXPECT_EQ(plan.Settle(2, true).document, (out / "c.pdb").string());
    plan.Settle(0, c.firstConverted);
    later.join();
    EXPECT_EQ(second.document, (out / c.secondDocument).string());
    EXPECT_EQ(second.nameField, c.secondName);
    EXPECT_EQ(second.renamed, c.renamed);
    EXPECT_EQ(plan.Settle(1, true).document, second.document) << "settled once";
  }
}

// A picture found by a folder search that another picture's file would
// replace is that file, from an earlier run: it is left out, and so are
// the names its own files would take. One named by the user is refused.
TEST_F(OutputPlan, AFoundPictureThatIsAnotherPicturesFileIsLeftOut) {
  const fs::path pics = m_folder / "pics";
  test::WriteFileBytes(pics / "a-preview.png", {1});
  for (const bool found : {true, false}) {
    OutputRequest photo = IntoFolder(pics / "a.png", pics, "a");
    photo.preview = OutputFile::InFolder(pics.string(), "-preview", ".png");
    OutputRequest preview = IntoFolder(pics / "a-preview.png", pics, "a-preview");
    preview.preview = photo.preview;
    preview.found = found;
    const COutputPlan plan({preview, photo}, PlanRules());
    EXPECT_EQ(plan.LeftOut(0), found);
    EXPECT_EQ(plan.Expected(1).kind, found ? Kind::kWrite : Kind::kRefuse);
    if (found) {
      EXPECT_EQ(plan.Expected(1).preview, (pics / "a-preview.png").string());
    }
  }
}

// A document named as a drawing waiting in the HotSync queue is refused,
// or with replaceWaiting written over that drawing's file.
TEST_F(OutputPlan, ANameWaitingInTheQueueIsRefusedOrWrittenOver) {
  const fs::path queue = m_folder / "out";
  test::WriteFileBytes(queue / "walk.pdb", {1});
  for (const bool replace : {false, true}) {
    PlanRules rules;
    rules.waiting = {{"Walk", (queue / "walk.pdb").string()}};
    rules.queueOwner = "Ann";
    rules.replaceWaiting = replace;
    OutputRequest request = IntoFolder(m_folder / "pics/a.png", queue, "a");
    request.nameField = "  Walk";
    const COutputPlan plan({request, IntoFolder(m_folder / "pics/b.png", queue, "walk")}, rules);
    EXPECT_EQ(plan.Expected(0).kind, replace ? Kind::kWrite : Kind::kRefuse);
    EXPECT_EQ(plan.Expected(0).reason, replace ? "" : "a drawing named \"Walk\" is already waiting for HotSync for Ann");
    if (replace) {
      EXPECT_EQ(plan.Expected(0).document, (queue / "walk.pdb").string());
      EXPECT_EQ(plan.Expected(0).fileStem, "walk");
    }
    // Its own file of that name is replaced as any file is, but not twice.
    EXPECT_EQ(plan.Expected(1).document, (queue / (replace ? "walk (2).pdb" : "walk.pdb")).string());
  }
}

}  // namespace
}  // namespace tavrel
