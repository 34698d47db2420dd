// `tavrel inspect` and `tavrel export` through the real binary: what they
// print and write for a good document, and how they refuse a damaged one.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "palm/drawing_document.h"
#include "tests/cli/tavrel_runner.h"
#include "tests/image/picture_encoders.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Tavrel;

// Every test starts from one document, converted in SetUp from a generated picture, with its bytes
// kept in m_document. Tests for damage or ink copy those bytes, change them at known offsets and
// write them under another name, so harbour.pdb stays as it was. The offsets and sizes written out
// below belong to this very picture and name: change either in SetUp and they have to be worked
// out again. SetUp also leaves preview.png, which serves as the expected result of an export.
class InspectExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Twice the size of the 160 x 140 drawing that comes out. Both ramps run the full range, from
    // 0 to 255 at x = 319 and at top = 279, and the low byte alternates between 0 and 200 in
    // stripes 16 pixels wide.
    test::WriteBmp(m_folder / "harbour.bmp", 320, 280, [](std::int32_t x, std::int32_t top) {
      return std::uint32_t(x * 255 / 319) << 16 | std::uint32_t(top * 255 / 279) << 8 | std::uint32_t((x / 16) % 2 * 200);
    });
    const test::TavrelRun run = Tavrel(m_folder.path(), "convert -n 'Harbour at dawn' --preview preview.png harbour.bmp",
                                       test::kEpoch);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a missing
    // document.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    m_document = test::ReadFileBytes(m_folder / "harbour.pdb");
  }
  test::TavrelRun Run(const std::string& arguments) { return Tavrel(m_folder.path(), arguments); }
  test::CTempFolder m_folder;
  Bytes m_document;
};

TEST_F(InspectExport, InspectListsHeaderRecordsAndParts) {
  const test::TavrelRun run = Run("inspect harbour.pdb");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = test::Lines(run.out);
  // Twelve lines up to the table's heading, then one for each of the six records. The count is
  // asserted because the lines are indexed below.
  ASSERT_EQ(lines.size(), 18u) << run.out;
  EXPECT_EQ(lines[0], "file                 harbour.pdb, 29353 bytes");
  EXPECT_EQ(lines[1], "name                 \"Harbour at dawn\"");
  EXPECT_EQ(lines[2], "type, creator        Show, ZKPR");
  EXPECT_EQ(lines[4], "created              2009-02-13 23:31:30 UTC");
  EXPECT_EQ(lines[6], "backed up            2009-02-13 23:31:30 UTC");
  EXPECT_EQ(lines[9], "records              6");
  EXPECT_EQ(lines[11], "record   offset   size  attr  unique ID  holds");
  const std::string holds[] = {
      "header: name \"Harbour at dawn\"",
      "thumbnail: 40 x 40 at 2 bits, 40 x 40 at 4 bits, 40 x 40 at 8 bits",
      "note: empty",
      "colour table: 240 entries",
      "picture: 160 x 140 at 8 bits, ",
      "drawing layer: 160 x 140 at 1 bit, no ink",
  };
  // Each offset plus its size gives the next: 128 + 164 = 292, and so on to 26533 + 2820 = 29353,
  // the file size in the first line. The first is 128 because the header takes 78 bytes, six list
  // entries of 8 take 48, and 2 more follow.
  const unsigned offsets[] = {128, 292, 3152, 3153, 4113, 26533};
  const unsigned sizes[] = {164, 2860, 1, 960, 22420, 2820};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string& line = lines[12 + i];
    char start[32];
    // Repeats the widths of the table's columns, so a shifted column fails as well as a wrong
    // number. The text has 28 characters and fits the buffer.
    std::snprintf(start, sizeof start, "%6zu %8u %6u  0x00", i, offsets[i], sizes[i]);
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    EXPECT_NE(line.find("  " + holds[i]), std::string::npos) << line;
  }
}

TEST_F(InspectExport, InspectRefusesDamagedCopiesWithOneLine) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  // Cut where each record starts, so that record and all after it have lost their bytes. At 292,
  // for example, record 0 is whole and record 1 starts at the very end. The empty reason means
  // that only the form of the message is checked.
  for (const std::size_t boundary : {128, 292, 3152, 3153, 4113, 26533})
    cases.push_back({"cut at a record boundary", Bytes(m_document.begin(), m_document.begin() + boundary), ""});
  Bytes lying = m_document;
  // The low byte of the record count, which is stored high byte first. Nine entries would make the
  // list end at 78 + 9 * 8 = 150, past the start of record 0 at 128.
  lying[77] = 9;  // nine records said, six there
  cases.push_back({"record count lying", lying,
                   "record 0 starts at byte 128, inside the header and record list (which end at byte 150)"});
  Bytes pastEnd = m_document;
  // List entries have 8 bytes and begin with the record's offset, high byte first. Setting the top
  // byte of entry 5 adds 16777216 to 26533.
  pastEnd[78 + 8 * 5] = 0x01;  // record 5 at 16 MiB and more
  cases.push_back({"offset past the end", pastEnd, "record 5 starts at byte " + std::to_string(0x01000000 + 26533) + ", past the end of the file (29353 bytes)"});
  cases.push_back({"empty file", Bytes{}, "truncated: a Palm database starts with a 78-byte header, the file has 0 bytes"});

  for (const Case& c : cases) {
    test::WriteFileBytes(m_folder / "damaged.pdb", c.bytes);
    for (const char* option : {"", "--json "}) {
      const test::TavrelRun run = Run(std::string("inspect ") + option + "damaged.pdb");
      EXPECT_EQ(run.exitCode, 1) << c.what;
      ASSERT_EQ(test::Lines(run.err).size(), 1u) << c.what << ": " << run.err;
      EXPECT_EQ(run.err.rfind("tavrel: damaged.pdb: ", 0), 0u) << run.err;
      if (!c.reason.empty()) {
        EXPECT_EQ(run.err, "tavrel: damaged.pdb: " + c.reason + "\n") << c.what;
      }
      if (*option == '\0') {
        EXPECT_EQ(run.out, "") << c.what;
        continue;
      }
      // The JSON says the same as the line: the file and why it was refused.
      const nlohmann::json json = nlohmann::json::parse(run.out);
      // The text before the reason, "tavrel: damaged.pdb: ", has 21 characters; with the line
      // break at the end that makes the 22 taken off the length.
      EXPECT_EQ(json, nlohmann::json({{"file", "damaged.pdb"}, {"error", run.err.substr(21, run.err.size() - 22)}}))
          << c.what;
    }
    // Export has to refuse the same files and must not leave a picture behind.
    EXPECT_EQ(Run("export damaged.pdb -o damaged.png").exitCode, 1) << c.what;
    EXPECT_FALSE(fs::exists(m_folder / "damaged.png")) << c.what;
  }
  EXPECT_EQ(Run("inspect nothing.pdb").err, "tavrel: nothing.pdb: No such file or directory\n");
  fs::create_directory(m_folder / "folder.pdb");
  EXPECT_EQ(Run("inspect folder.pdb").err, "tavrel: folder.pdb: Is a directory\n");
}

// With several files, the JSON array has one entry per operand in their
// order: a document's contents, or for a file that is not one its name and
// the reason; the exit status says that one failed.
TEST_F(InspectExport, InspectJsonKeepsOneEntryPerOperand) {
  // 100 bytes hold the 78-byte header but only part of the record list, which would run to byte
  // 126.
  test::WriteFileBytes(m_folder / "cut.pdb", Bytes(m_document.begin(), m_document.begin() + 100));
  const test::TavrelRun run = Run("inspect --json harbour.pdb cut.pdb missing.pdb harbour.pdb");
  EXPECT_EQ(run.exitCode, 1);
  const nlohmann::json json = nlohmann::json::parse(run.out);
  ASSERT_TRUE(json.is_array()) << run.out;
  ASSERT_EQ(json.size(), 4u) << run.out;
  const char* files[] = {"harbour.pdb", "cut.pdb", "missing.pdb", "harbour.pdb"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(json[i]["file"], files[i]) << i;
  // A file given twice is reported twice, with equal contents, although two operands between them
  // failed.
  EXPECT_EQ(json[0], json[3]);
  EXPECT_EQ(json[0]["database"]["name"], "Harbour at dawn");
  EXPECT_FALSE(json[0].contains("error"));
  EXPECT_EQ(json[2]["error"], "No such file or directory");
  const std::vector<std::string> failures = test::Lines(run.err);
  ASSERT_EQ(failures.size(), 2u) << run.err;
  EXPECT_EQ(failures[0], "tavrel: cut.pdb: " + json[1]["error"].get<std::string>());
  EXPECT_EQ(json[1].size(), 2u) << "only the file and the error";
}

// A picture given where a document belongs is told as what it is, from a
// file or standard input, by inspect and export alike; a damaged document
// whose name starts like a picture keeps the reader's reason.
TEST_F(InspectExport, APictureInPlaceOfADocumentIsToldAsOne) {
  test::RgbPicture grey{8, 8, Bytes(8 * 8 * 3, 0x80)};
  test::WriteFileBytes(m_folder / "photo.jpg", test::EncodeJpeg(grey, {}));
  const std::pair<std::string, std::string> pictures[] = {
      {"photo.jpg", "not a Palm database (a JPEG picture)"},
      {"harbour.bmp", "not a Palm database (a BMP picture)"},
      {"preview.png", "not a Palm database (a PNG picture)"},
  };
  for (const auto& [picture, reason] : pictures) {
    for (const std::string command : {"inspect ", "inspect --json ", "export -o x.png "}) {
      const test::TavrelRun named = Run(command + picture);
      EXPECT_EQ(named.exitCode, 1) << command << picture;
      EXPECT_EQ(named.err, "tavrel: " + picture + ": " + reason + "\n") << command << picture;
      // The last argument is the file fed to standard input. The program then has no name to show
      // but "-", yet must still tell the kind of picture from its bytes.
      const test::TavrelRun piped = Tavrel(m_folder.path(), command + "-", "", "", picture);
      EXPECT_EQ(piped.err, "tavrel: -: " + reason + "\n") << command << picture;
    }
  }
  EXPECT_FALSE(fs::exists(m_folder / "x.png"));
  // A Palm database begins with its name, so one that starts with "BM" looks like a BMP by its
  // first two bytes. The header and record list are whole here and record 0 is cut short, so the
  // complaint has to be about the damage.
  Bytes named = Bytes(m_document.begin(), m_document.begin() + 200);
  named[0] = 'B';
  named[1] = 'M';
  test::WriteFileBytes(m_folder / "bm.pdb", named);
  const test::TavrelRun damaged = Run("inspect bm.pdb");
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_EQ(damaged.err.find("not a Palm database ("), std::string::npos) << damaged.err;
}

// Ink on the drawing layer shows in black on the exported picture, unless
// asked to leave it out.
TEST_F(InspectExport, ExportDrawsTheLayersInkOnTop) {
  Bytes inked = m_document;
  constexpr std::size_t kLayerRows = 26533 + 16;  // record 5's rows, 20 bytes each, top first
  // One bit per column, so byte 5 of a row covers columns 5 * 8 = 40 to 47. The first byte set, in
  // row 30, is at 26549 + 600 + 5 = 27154.
  for (std::size_t row = 30; row < 40; ++row) inked[kLayerRows + row * 20 + 5] = 0xFF;  // columns 40..47
  test::WriteFileBytes(m_folder / "inked.pdb", inked);

  const test::TavrelRun inspect = Run("inspect inked.pdb");
  EXPECT_NE(inspect.out.find("drawing layer: 160 x 140 at 1 bit, has ink"), std::string::npos) << inspect.out;

  ASSERT_EQ(Run("export inked.pdb -o with-ink.png").exitCode, 0);
  ASSERT_EQ(Run("export --no-layer inked.pdb -o without-ink.png").exitCode, 0);
  // Without the layer an export must give the very bytes that convert wrote as its preview.
  EXPECT_EQ(test::ReadFileBytes(m_folder / "without-ink.png"), test::ReadFileBytes(m_folder / "preview.png"));
  const std::vector<int> preview = test::PngSamples(m_folder / "preview.png");
  const std::vector<int> withInk = test::PngSamples(m_folder / "with-ink.png");
  ASSERT_EQ(withInk.size(), preview.size());
  // Two empty results would have equal sizes, and the loop below would then read past their ends.
  ASSERT_FALSE(withInk.empty());
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 160; ++x) {
      // The same rectangle as the bytes set above: rows 30 to 39, columns 40 to 47.
      const bool ink = y >= 30 && y < 40 && x >= 40 && x < 48;
      for (int c = 0; c < 3; ++c) {
        const std::size_t at = std::size_t(3 * (y * 160 + x) + c);
        // Asserted so that the first wrong sample ends the test; there are 160 * 140 * 3 = 67200
        // of them.
        ASSERT_EQ(withInk[at], ink ? 0 : preview[at]) << x << ", " << y;
      }
    }
}

TEST_F(InspectExport, ExportFailuresAndUsageErrors) {
  // The folder for the output is not created on the way; its absence is reported with the system's
  // reason.
  EXPECT_EQ(Run("export harbour.pdb -o missing/x.png").err, "tavrel: missing/x.png: No such file or directory\n");
  EXPECT_FALSE(fs::exists(m_folder / "missing"));
  // These are wrong commands, status 2, unlike the damaged files above with 1. Writing the picture
  // over its own document stays refused even with --force, and the comparison below shows the
  // document unchanged.
  for (const std::string arguments : {"export harbour.pdb", "export -o x.png", "export harbour.pdb -o harbour.pdb",
                                      "export --force harbour.pdb -o harbour.pdb", "inspect", "inspect --bogus harbour.pdb"}) {
    const test::TavrelRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments << ": " << run.err;
  }
  EXPECT_EQ(test::ReadFileBytes(m_folder / "harbour.pdb"), m_document);
  EXPECT_TRUE(test::Leftovers(m_folder.path()).empty());
}

}  // namespace
}  // namespace tavrel
