// `tavrel convert` end to end through the real binary, its files checked by
// the real peers: Palm::PDB for the container, palmtopnm for the bitmaps,
// and `tavrel inspect` / `export` for the round trip back to the preview.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "image/decoders/format_table.h"
#include "palm/drawing_document.h"
#include "tests/cli/tavrel_runner.h"
#include "tests/image/picture_encoders.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Tavrel;
using test::kEpoch;

// A picture with structure everywhere: gradients across, bands down, so that
// any crop or shift shows.
std::uint32_t TestColor(std::int32_t x, std::int32_t top, std::int32_t width, std::int32_t height) {
  // Runs from 0 at the left edge to 255 at the right: for width 160, x = 80 gives 80 * 255 / 159 =
  // 128 and x = 159 gives 255. The max keeps a picture one pixel wide from dividing by zero.
  const std::uint32_t red = std::uint32_t(x) * 255 / std::uint32_t(std::max(1, width - 1));
  const std::uint32_t green = std::uint32_t(top) * 255 / std::uint32_t(std::max(1, height - 1));
  // Steps through 0, 120 and 240 in tiles 7 pixels wide and 5 rows high, so pixel (7, 5) gets (1 +
  // 1) % 3 * 120 = 240. A shift too small to show in the smooth gradients still moves these hard
  // edges.
  const std::uint32_t blue = ((x / 7 + top / 5) % 3) * 120;
  return red << 16 | green << 8 | blue;
}

// palmtopnm knows only indices 0..230 and 255 of the 8-bit system map, so
// the picture is decoded from a copy of record 4 that carries record 3's
// entries as its own colour table.
Bytes PictureWithOwnColorTable(const Bytes& picture, const Bytes& colors) {
  // The first 16 bytes are the bitmap's header. The colour table has to sit between it and the
  // pixel data, so the record is copied in two parts around the inserted entries.
  Bytes copy(picture.begin(), picture.begin() + 16);
  // Sets the flag in the Palm bitmap header that says a colour table follows. Without it the
  // decoder would take the inserted entries for pixels.
  copy[6] |= 0x40;
  // The table starts with its entry count as a big-endian 16-bit number. An entry takes 4 bytes,
  // so the 960 bytes of record 3 make 240 entries, written as 0x00 0xF0.
  copy.push_back(static_cast<std::uint8_t>(colors.size() / 4 >> 8));
  copy.push_back(static_cast<std::uint8_t>(colors.size() / 4));
  copy.insert(copy.end(), colors.begin(), colors.end());
  copy.insert(copy.end(), picture.begin() + 16, picture.end());
  return copy;
}

struct PictureCase {
  std::int32_t width, height;
  // Also serves as the extension of the file that is converted.
  const char* format;  // "bmp" or "png"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PictureCase. Without it a failing case would be printed as raw bytes of the struct.
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.width << " x " << c.height << " " << c.format; }

// Gives names such as "bmp_160x140". GoogleTest wants parameter names that are unique and made of
// letters, digits and underscores, hence no spaces or dots here.
std::string CaseName(const ::testing::TestParamInfo<PictureCase>& info) {
  return std::string(info.param.format) + "_" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class ConvertPicture : public ::testing::TestWithParam<PictureCase> {};

// Checks one conversion from three sides: the files it writes, what `export` and `inspect` read
// back from the document, and what the outside tools make of its records. The outside tools come
// last, so that a machine without them still runs the checks before the skip.
TEST_P(ConvertPicture, WritesADocumentThePeersReadAndThatRoundTrips) {
  const PictureCase& c = GetParam();
  const test::CTempFolder folder;
  const std::string base = "pic" + std::to_string(c.width) + "x" + std::to_string(c.height);
  const auto color = [&](std::int32_t x, std::int32_t top) { return TestColor(x, top, c.width, c.height); };
  test::WriteBmp(folder / (base + ".bmp"), c.width, c.height, color);
  const std::string picture = base + "." + c.format;
  // The PNG is made from the BMP just written, so both formats of a size start from the same
  // pixels. GTEST_SKIP returns from the test at once.
  if (std::string(c.format) == "png" && !test::ConvertBmpToPng(folder / (base + ".bmp"), folder / picture))
    GTEST_SKIP() << "netpbm is needed to make the PNG";

  // There is no -o here, so the document lands beside the picture under the picture's stem.
  const test::TavrelRun run =
      Tavrel(folder.path(), "convert -q --preview preview.png --thumbnail thumbnail.png " + picture, kEpoch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  const fs::path document = folder / (base + ".pdb");
  ASSERT_EQ(fs::file_size(document), kDocumentFileSize);
  EXPECT_TRUE(test::Leftovers(folder.path()).empty());

  // The preview PNG is the stored picture: its colours are few and exactly
  // what export reads back through the colour table.
  const std::vector<int> preview = test::PngSamples(folder / "preview.png");
  ASSERT_EQ(preview.size(), 160u * 140u * 3u);
  // A single pixel is stretched over the whole 160 x 140 area, so the first pixel's three samples
  // are the reference and i % 3 picks the matching channel. ASSERT stops at the first difference
  // instead of reporting up to 67,197 of them.
  if (c.width == 1) {
    for (std::size_t i = 3; i < preview.size(); ++i) ASSERT_EQ(preview[i], preview[i % 3]) << "one colour everywhere";
  }

  // Files are compared here, not just pixels: `export` has to rebuild the very bytes that
  // `convert` wrote as its preview and thumbnail, from nothing but the document.
  ASSERT_EQ(Tavrel(folder.path(), "export " + base + ".pdb -o exported.png").exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(folder / "exported.png"), test::ReadFileBytes(folder / "preview.png"));
  ASSERT_EQ(Tavrel(folder.path(), "export --thumbnail " + base + ".pdb -o exported-thumbnail.png").exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(folder / "exported-thumbnail.png"), test::ReadFileBytes(folder / "thumbnail.png"));

  const test::TavrelRun inspect = Tavrel(folder.path(), "inspect --json " + base + ".pdb");
  ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
  const auto json = nlohmann::json::parse(inspect.out);
  EXPECT_EQ(json["database"]["name"], base);
  // This is Unix time 1234567890, the same moment that Palm::PDB has to report as ctime further
  // down.
  EXPECT_EQ(json["database"]["created"]["utc"], "2009-02-13T23:31:30Z");
  EXPECT_EQ(json["records"].size(), 6u);
  EXPECT_EQ(json["document"]["layer"]["hasInk"], false);

  if (const std::string missing = test::MissingPeers(); !missing.empty()) GTEST_SKIP() << missing;
  // The recordN.bin files decoded below are read from the folder handed over here, so this call
  // has to come before them.
  const test::PdbListing listing = test::ReadWithPalmPdb(document, folder.path());
  ASSERT_TRUE(listing.loaded) << listing.error;
  EXPECT_EQ(listing.fields.at("name"), base);
  EXPECT_EQ(listing.fields.at("type"), "Show");
  EXPECT_EQ(listing.fields.at("creator"), "ZKPR");
  EXPECT_EQ(listing.fields.at("ctime"), "1234567890");
  // Sizes in bytes, in record order. Record 3 is 240 colours of 4 bytes. Record 4 holds 160 * 140
  // = 22400 one-byte pixels plus 20 bytes, and record 5 the same area at one bit a pixel, 20 * 140
  // = 2800, plus 20 bytes.
  const std::vector<long> sizes = {164, 2860, 1, 960, 22420, 2820};
  ASSERT_EQ(listing.records.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(listing.records[i][0], sizes[i]) << "record " << i;

  // Record 1 holds the thumbnail at three depths. The largest sample value tells them apart: 3 for
  // 2 bits, 15 for 4 bits and 255 for 8 bits.
  for (int rendition = 1; rendition <= 3; ++rendition) {
    const test::Pnm pnm = test::DecodeWithPalmtopnm(folder / "record1.bin", rendition);
    EXPECT_EQ(pnm.width, 40) << "rendition " << rendition;
    EXPECT_EQ(pnm.maxval, rendition == 1 ? 3 : rendition == 2 ? 15 : 255) << "rendition " << rendition;
  }
  // The third rendition is the one in colour, so it is the one that can match the thumbnail PNG
  // sample by sample.
  EXPECT_EQ(test::DecodeWithPalmtopnm(folder / "record1.bin", 3).samples, test::PngSamples(folder / "thumbnail.png"));
  const test::Pnm layer = test::DecodeWithPalmtopnm(folder / "record5.bin");
  // Kind '4' is the P4 format of netpbm, a bitmap of one bit a pixel. Its samples must be zero
  // throughout, which agrees with hasInk being false above.
  EXPECT_EQ(layer.kind, '4');
  EXPECT_EQ(layer.samples, std::vector<int>(160 * 140, 0));
  test::WriteFileBytes(folder / "picture.bin", PictureWithOwnColorTable(test::ReadFileBytes(folder / "record4.bin"),
                                                                        test::ReadFileBytes(folder / "record3.bin")));
  // Closes the circle: an independent decoder, given the document's own pixels and colours, must
  // arrive at the samples of the preview PNG.
  EXPECT_EQ(test::DecodeWithPalmtopnm(folder / "picture.bin").samples, preview);
}

// The sizes cover the target itself, ten times the target, an odd width that is nearly square, a
// portrait shape, half the target, which has to be enlarged, and a single pixel. Both formats run
// through the same six.
INSTANTIATE_TEST_SUITE_P(Sizes, ConvertPicture,
                         ::testing::Values(PictureCase{160, 140, "bmp"}, PictureCase{1600, 1400, "bmp"},
                                           PictureCase{1001, 1000, "bmp"}, PictureCase{1000, 1500, "bmp"},
                                           PictureCase{80, 70, "bmp"}, PictureCase{1, 1, "bmp"},
                                           PictureCase{160, 140, "png"}, PictureCase{1600, 1400, "png"},
                                           PictureCase{1001, 1000, "png"}, PictureCase{1000, 1500, "png"},
                                           PictureCase{80, 70, "png"}, PictureCase{1, 1, "png"}),
                         CaseName);

// Gives a test its own temporary folder that already holds photo.bmp. Tests that list the folder
// afterwards count on that one file being there.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override { Picture("photo.bmp"); }
  // A small picture at `name` (folders made as needed).
  void Picture(const std::string& name, std::uint32_t tint = 0) {
    fs::create_directories((m_folder / name).parent_path());
    // The tint is XORed into the colours, so 0 leaves the pattern as it is and different tints
    // give pictures of the same size whose pixels differ.
    test::WriteBmp(m_folder / name, 64, 48, [&](std::int32_t x, std::int32_t top) { return TestColor(x, top, 64, 48) ^ tint; });
  }
  // Arguments name files relative to the temporary folder. With no `environment` the run gets no
  // fixed time from here, so a test that compares bytes between runs has to pass kEpoch.
  test::TavrelRun Run(const std::string& arguments, const std::string& environment = "") {
    return Tavrel(m_folder.path(), arguments, environment);
  }
  // The name in the database header, as Palm::PDB reads it.
  std::string StoredName(const std::string& document) {
    // Falls back to the raw header where the outside tools are missing, so the tests of names
    // still run there.
    if (!test::MissingPeers().empty()) return ReadName(document);
    return test::ReadWithPalmPdb(m_folder / document).fields["name"];
  }
  std::string ReadName(const std::string& document) {
    const Bytes bytes = test::ReadFileBytes(m_folder / document);
    // The database name is the first field of a PDB file and ends with a zero byte, at which this
    // constructor stops reading.
    return std::string(reinterpret_cast<const char*>(bytes.data()));
  }
  test::CTempFolder m_folder;
};

TEST_F(Convert, NamesComeFromTheFileOrTheNameOption) {
  Picture("\u00c9tang du mus\u00e9e.bmp");
  struct Case {
    std::string arguments, document, stored;
  };
  const Case cases[] = {
      {"photo.bmp", "photo.pdb", "photo"},
      {"'\u00c9tang du mus\u00e9e.bmp'", "\u00c9tang du mus\u00e9e.pdb", "\xC9tang du mus\xE9" "e"},
      {"-n '\u041d\u043e\u0447\u044c \u2014 \u6e2f' -o cyrillic.pdb photo.bmp", "cyrillic.pdb", "???? \x97 ?"},
      {"-n 'An evening walk along the river, with friends' -o long.pdb photo.bmp", "long.pdb",
       "An evening walk along the rive"},
      {"-n '   ' -o blank.pdb photo.bmp", "blank.pdb", "untitled"},
  };
  for (const Case& c : cases) {
    const test::TavrelRun run = Run("convert " + c.arguments, kEpoch);
    ASSERT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.err;
    EXPECT_EQ(StoredName(c.document), c.stored) << c.arguments;
    // The header record holds the same text.
    const Bytes bytes = test::ReadFileBytes(m_folder / c.document);
    // The first record starts at byte 128: a 78-byte header, six record entries of 8 bytes and 2
    // bytes of padding. The name is found 12 bytes into that record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 128 + 12)), c.stored) << c.arguments;
  }
}

TEST_F(Convert, SourceDateEpochMakesTheBytesReproducible) {
  ASSERT_EQ(Run("convert -o one.pdb photo.bmp", kEpoch).exitCode, 0);
  ASSERT_EQ(Run("convert -o two.pdb photo.bmp", kEpoch).exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(m_folder / "one.pdb"), test::ReadFileBytes(m_folder / "two.pdb"));
  // One second later than kEpoch is enough to change the bytes, which shows that the variable
  // really reaches the document.
  ASSERT_EQ(Run("convert -o three.pdb photo.bmp", "SOURCE_DATE_EPOCH=1234567891").exitCode, 0);
  EXPECT_NE(test::ReadFileBytes(m_folder / "one.pdb"), test::ReadFileBytes(m_folder / "three.pdb"));

  // Without it, "now" is the clock's.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Run("convert -o now.pdb photo.bmp").exitCode, 0);
  const Bytes now = test::ReadFileBytes(m_folder / "now.pdb");
  // Bytes 36 to 39 hold the creation time, big-endian, in seconds since 1904. Such values are
  // above 2^31 today (1234567890 is stored as 3317412690), so the first byte is widened to
  // unsigned before its shift. Subtracting the offset gives Unix time.
  const std::int64_t created = std::int64_t((std::uint32_t(now[36]) << 24) | (now[37] << 16) | (now[38] << 8) | now[39]) -
                               std::int64_t(kPalmEpochOffset);
  // The clock is read before and after the run, so the stored time has to lie between the two
  // however long the run takes.
  EXPECT_GE(created, before);
  EXPECT_LE(created, std::time(nullptr));

  // An unusable time counts as a usage error, with exit status 2 and no document, instead of
  // falling back to the clock.
  const test::TavrelRun bad = Run("convert -o bad.pdb photo.bmp", "SOURCE_DATE_EPOCH=yesterday");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(m_folder / "bad.pdb"));
}

TEST_F(Convert, SeveralPicturesGoToAFolderInParallel) {
  fs::create_directory(m_folder / "out");
  std::string pictures;
  for (int i = 0; i < 7; ++i) {
    // The factor changes red by i, green by 3 * i and blue by 5 * i, so no two pictures of the
    // batch are alike.
    Picture("batch/p" + std::to_string(i) + ".bmp", std::uint32_t(i) * 0x10305);
    pictures += " batch/p" + std::to_string(i) + ".bmp";
  }
  // The three kinds of output share one folder. Their names keep them apart: p0.pdb,
  // p0-preview.png and p0-thumbnail.png.
  const test::TavrelRun run = Run("convert -j 3 -o out --preview out --thumbnail out" + pictures, kEpoch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::set<Bytes> distinct;
  for (int i = 0; i < 7; ++i) {
    const std::string stem = "out/p" + std::to_string(i);
    EXPECT_EQ(fs::file_size(m_folder / (stem + ".pdb")), kDocumentFileSize);
    EXPECT_TRUE(fs::exists(m_folder / (stem + "-preview.png")));
    EXPECT_TRUE(fs::exists(m_folder / (stem + "-thumbnail.png")));
    distinct.insert(test::ReadFileBytes(m_folder / (stem + ".pdb")));
    // The same picture alone gives the same bytes: threads share nothing.
    ASSERT_EQ(Run("convert -j 1 -o single.pdb batch/p" + std::to_string(i) + ".bmp", kEpoch).exitCode, 0);
    // These can be equal although the files are named differently, because the stored name comes
    // from the picture and not from -o.
    EXPECT_EQ(test::ReadFileBytes(m_folder / "single.pdb"), test::ReadFileBytes(m_folder / (stem + ".pdb")));
  }
  // A set keeps equal documents once, so seven entries mean that no thread wrote another picture's
  // result.
  EXPECT_EQ(distinct.size(), 7u);
}

TEST_F(Convert, PicturesTakeTurnsWithinTheMemoryLimitAndOneAboveItFails) {
  // A progressive 1000 x 800 JPEG keeps the coefficients of its 37500
  // blocks, 4.8 MB (its rows go straight into the preview and its file is
  // read in pieces): under a limit of 8 MB the six wait for each other,
  // and all are converted.
  fs::create_directory(m_folder / "out");
  fs::create_directories(m_folder / "big");
  test::JpegOptions progressive;
  progressive.progressive = true;
  std::string pictures;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "big/p" + std::to_string(i) + ".jpg";
    const test::RgbPicture picture =
        test::MakeRgb(1000, 800, [&](std::int32_t x, std::int32_t top) { return TestColor(x, top, 1000, 800) ^ i; });
    test::WriteFileBytes(m_folder / name, test::EncodeJpeg(picture, progressive));
    pictures += " " + name;
  }
  // Two pictures at a time would need 9.6 MB, above the limit of 8, so the four threads can hold
  // the coefficients of just one. The run has to end with success and not stall or give up.
  const test::TavrelRun run = Run("convert -q -j 4 --memory-limit 8 -o out" + pictures, kEpoch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fs::file_size(m_folder / ("out/p" + std::to_string(i) + ".pdb")), kDocumentFileSize);
  // A picture that needs 4.8 MB can't fit into 4 however long it waits, so it has to fail at once.
  // The message tells the need as 5 MB, and the exit status is 1, for a failed picture, not 2 for
  // wrong usage.
  const test::TavrelRun alone = Run("convert -q --memory-limit 4 -o one.pdb big/p0.jpg", kEpoch);
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_EQ(alone.err,
            "tavrel: big/p0.jpg: needs 5 MB, more than the memory limit of 4 MB (raise it with --memory-limit MB)\n");
  EXPECT_FALSE(fs::exists(m_folder / "one.pdb"));
}

// Two pictures of one stem (a phone export keeps IMG_1.HEIC and IMG_1.JPG)
// are written as x.pdb and "x (2).pdb" in the order they were given,
// whichever is converted first; one that fails takes no name from a good
// one. The second document is named apart on the handheld too.
TEST_F(Convert, PicturesOfOneStemAreNumberedInTheOrderGiven) {
  // The first is large, so that the second is done before it.
  fs::create_directories(m_folder / "a");
  test::WriteBmp(m_folder / "a/x.bmp", 2400, 1800, [](std::int32_t x, std::int32_t top) { return TestColor(x, top, 2400, 1800); });
  Picture("b/x.bmp", 0xFF0000);
  test::WriteFileBytes(m_folder / "a/y.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00});  // a JPEG cut short
  Picture("b/y.bmp", 0x00FF00);
  struct Written {
    std::string file, picture, name;
  };
  struct Case {
    std::string pictures;
    int exitCode;
    std::vector<Written> written;  // in out/, by name
  };
  // The expected files are in sorted order, and a space sorts before a dot, so "x (2).pdb"
  // precedes "x.pdb". Swapping the arguments swaps which picture gets the plain name. In the last
  // case the first picture fails, so the second keeps "y.pdb" with no number.
  const Case cases[] = {
      {"a/x.bmp b/x.bmp", 0, {{"x (2).pdb", "b/x.bmp", "x 2"}, {"x.pdb", "a/x.bmp", "x"}}},
      {"b/x.bmp a/x.bmp", 0, {{"x (2).pdb", "a/x.bmp", "x 2"}, {"x.pdb", "b/x.bmp", "x"}}},
      {"a/y.jpg b/y.bmp", 1, {{"y.pdb", "b/y.bmp", "y"}}},
  };
  for (const Case& c : cases) {
    // The folder isn't made again here: the slash at the end of "out/" asks `convert` to create
    // it.
    fs::remove_all(m_folder / "out");
    const test::TavrelRun run = Run("convert -q -j 2 -o out/ " + c.pictures, kEpoch);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.pictures << "\n" << run.err;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(m_folder / "out")) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), c.written.size()) << c.pictures;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i], c.written[i].file) << c.pictures;
      // Converting the picture alone under the expected name gives a reference. Equal bytes then
      // prove both which picture went into the file and which name was stored in it.
      ASSERT_EQ(Run("convert -q -n '" + c.written[i].name + "' -o alone.pdb " + c.written[i].picture, kEpoch).exitCode, 0);
      EXPECT_EQ(test::ReadFileBytes(m_folder / "out" / files[i]), test::ReadFileBytes(m_folder / "alone.pdb"))
          << c.pictures << ": " << files[i];
    }
  }

  // The same file given twice, and a picture that another one's output would overwrite.
  Picture("clash/y.bmp");
  // This picture has BMP content under the name that the document of clash/y.bmp would get, so
  // converting clash/y.bmp would destroy an input of the same run.
  fs::copy_file(m_folder / "photo.bmp", m_folder / "clash/y.pdb");
  // Of the four arguments one is converted: photo.bmp counts once as converted and once as a
  // repeat, and both files in clash/ are refused. The checks after it make sure that y.pdb still
  // holds its picture and that photo.bmp was written all the same.
  const test::TavrelRun twice = Run("convert -j 1 -o clash clash/y.bmp photo.bmp photo.bmp clash/y.pdb", kEpoch);
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_EQ(twice.err,
            "tavrel: photo.bmp: given more than once in this run\n"
            "tavrel: clash/y.bmp: its output clash/y.pdb is one of the pictures of this run\n"
            "tavrel: clash/y.pdb: its output clash/y.pdb is one of the pictures of this run\n"
            "tavrel: 1 converted, 3 failed\n");
  EXPECT_EQ(test::ReadFileBytes(m_folder / "clash/y.pdb"), test::ReadFileBytes(m_folder / "photo.bmp"));
  EXPECT_TRUE(fs::exists(m_folder / "clash/photo.pdb"));
}

// The handheld keeps one database per name: of documents of one run named
// alike the later ones are numbered, within the 30 bytes, with a warning.
TEST_F(Convert, DocumentsOfOneNameAreNumberedApartWithAWarning) {
  // This part alone is 31 bytes, so the two names differ only beyond the 30 bytes that are stored
  // and become equal once cut.
  const std::string shot = "Screenshot 2027-01-04 at 09.25.";
  Picture(shot + "37.bmp");
  Picture(shot + "41.bmp");
  Picture("walk.bmp");
  Picture("dusk.bmp");
  struct Case {
    std::string arguments;
    std::vector<std::pair<std::string, std::string>> stored;  // document in out/, its name
    std::string warned;  // the warning line of the second picture
  };
  // The number has to fit into the 30 bytes as well. In the second case " 2" takes two of them, so
  // the name is cut to its first 28, "Screenshot 2027-01-04 at 09.", before the number is added.
  const Case cases[] = {
      {"-n Walk photo.bmp walk.bmp dusk.bmp",
       {{"photo.pdb", "Walk"}, {"walk.pdb", "Walk 2"}, {"dusk.pdb", "Walk 3"}},
       "tavrel: walk.bmp: warning: named \"Walk 2\" on the handheld, as another picture of this run is named \"Walk\""},
      {"'" + shot + "37.bmp' '" + shot + "41.bmp'",
       {{shot + "37.pdb", "Screenshot 2027-01-04 at 09.25"}, {shot + "41.pdb", "Screenshot 2027-01-04 at 09. 2"}},
       "tavrel: " + shot + "41.bmp: warning: named \"Screenshot 2027-01-04 at 09. 2\" on the handheld, as another "
       "picture of this run is named \"Screenshot 2027-01-04 at 09.25\""},
  };
  for (const Case& c : cases) {
    const test::TavrelRun run = Run("convert -j 3 -o out/ " + c.arguments, kEpoch);
    EXPECT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.err;
    const std::vector<std::string> lines = test::Lines(run.err);
    // The line is searched for among the others, since standard error also carries further output
    // of the run and the threads may finish in a varying order.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.warned), lines.end()) << run.err;
    for (const auto& [document, name] : c.stored) EXPECT_EQ(StoredName("out/" + document), name) << c.arguments;
  }
}

// A second -r run over a folder that holds the first run's PNGs leaves
// them out: they are this program's own files, not pictures to convert.
TEST_F(Convert, ARecursiveRunLeavesItsOwnPicturesOut) {
  Picture("tree/photo.bmp");
  Picture("tree/sub/walk.bmp");
  const fs::path tree = m_folder / "tree";
  // Runs inside the tree, so photo.bmp from SetUp stays out of reach and the PNGs land where the
  // next recursive run will come across them.
  ASSERT_EQ(Tavrel(tree, "convert -q -r . --preview . --thumbnail .", kEpoch).exitCode, 0);
  std::vector<std::string> first;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) first.push_back(entry.path().string());
  std::sort(first.begin(), first.end());
  ASSERT_EQ(first.size(), 9u);  // sub/, the two pictures, their documents and two PNGs each
  // The first pass replaces the documents and the second finds them there and skips them. If the
  // PNGs were taken for pictures, the counts would rise above 2 and the list of files would grow.
  for (const std::string option : {"", "--no-clobber "}) {
    const test::TavrelRun again = Tavrel(tree, "convert " + option + "-r . --preview . --thumbnail .", kEpoch);
    EXPECT_EQ(again.exitCode, 0) << option << again.err;
    EXPECT_EQ(test::Lines(again.err).back(), option.empty() ? "tavrel: 2 converted" : "tavrel: 0 converted, 2 skipped");
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, first) << option;
  }
}

TEST_F(Convert, UsageErrorsExitWithTwoAndWriteNothing) {
  fs::create_directory(m_folder / "folder");
  // Among these are outputs that would land on the picture itself or on each other, one output
  // file meant for two pictures, a folder name that belongs to a file, and thread counts that
  // aren't positive numbers. The last two are an unknown command and an empty command line.
  const std::string cases[] = {
      "convert",
      "convert --bogus photo.bmp",
      "convert -j 0 photo.bmp",
      "convert -j many photo.bmp",
      "convert -o photo.bmp photo.bmp",
      "convert -o two.pdb photo.bmp photo.bmp",
      "convert -o photo.bmp/ photo.bmp",
      "convert --preview p.png photo.bmp photo.bmp",
      "convert --preview same.png --thumbnail same.png photo.bmp",
      "convert -o same.png --preview same.png photo.bmp",
      "frobnicate",
      "",
  };
  for (const std::string& arguments : cases) {
    const test::TavrelRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    // Finding the text at position 0 means that the message starts with the program's name.
    EXPECT_EQ(run.err.rfind("tavrel: ", 0), 0u) << arguments << ": " << run.err;
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(m_folder.path())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"folder", "photo.bmp"}));
}

TEST_F(Convert, AFailedPictureSaysWhyAndLeavesNothing) {
  test::WriteFileBytes(m_folder / "broken.bmp", Bytes{'B', 'M', 1, 2, 3});
  test::WriteFileBytes(m_folder / "empty.jpg", Bytes{});
  const test::TavrelRun run =
      Run("convert --preview previews -o previews photo.bmp missing.jpg broken.bmp empty.jpg", kEpoch);
  // With several pictures, "previews" has to be a folder that exists, since it is given without a
  // slash at the end. The run is refused as wrong usage, and the same command is repeated once the
  // folder is there.
  EXPECT_EQ(run.exitCode, 2) << "previews is not a folder yet";
  fs::create_directory(m_folder / "previews");
  const test::TavrelRun second = Run("convert --preview previews -o previews photo.bmp missing.jpg broken.bmp empty.jpg", kEpoch);
  EXPECT_EQ(second.exitCode, 1);
  const std::vector<std::string> lines = test::Lines(second.err);
  // One line for each of the three failures and one for the summary. The good picture adds none.
  ASSERT_EQ(lines.size(), 4u) << second.err;
  // Each failure is told when it happens, so in the order of failing.
  std::set<std::string> failed;
  // The search starts at 8, just past "tavrel: ", so the cut falls at the colon after the file
  // name and drops the reason, which isn't compared here.
  for (std::size_t i = 0; i < 3; ++i) failed.insert(lines[i].substr(0, lines[i].find(": ", 8)));
  EXPECT_EQ(failed, (std::set<std::string>{"tavrel: missing.jpg", "tavrel: broken.bmp", "tavrel: empty.jpg"}));
  EXPECT_EQ(lines[3], "tavrel: 1 converted, 3 failed");
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(m_folder / "previews")) written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  // The failures cost the good picture nothing: both its files are there, and nothing is left
  // under the names of the other three.
  EXPECT_EQ(written, (std::vector<std::string>{"photo-preview.png", "photo.pdb"}));
}

TEST_F(Convert, ABrokenColorProfileIsIgnoredWithOneWarningLine) {
  const Bytes untagged = test::EncodePng(3, 2, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}},
                                         {{200, 10, 10, 10, 200, 10, 10, 10, 200}, {0, 0, 0, 90, 90, 90, 255, 255, 255}});
  Bytes tagged = untagged;
  const Bytes chunk = test::PngChunk("iCCP", {'p', 0, 0, 1, 2, 3, 4, 5});  // a stream that does not inflate
  // The signature takes 8 bytes and the IHDR chunk 25: length, type, 13 bytes of data and a
  // checksum. That makes 33, and a profile has to come before the image data to be valid there.
  tagged.insert(tagged.begin() + 33, chunk.begin(), chunk.end());            // after the signature and IHDR
  test::WriteFileBytes(m_folder / "untagged.png", untagged);
  test::WriteFileBytes(m_folder / "tagged.png", tagged);
  // The same -n for both runs, together with the same time, leaves the pixels as the one thing
  // that could differ. Otherwise "untagged" and "tagged" would be stored as names and the final
  // comparison of bytes would fail.
  const test::TavrelRun plain = Run("convert -n same untagged.png", kEpoch);
  const test::TavrelRun run = Run("convert -n same tagged.png", kEpoch);
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "tavrel: tagged.png: warning: colour profile ignored (unreadable ICC profile), colours read as sRGB\n");
  EXPECT_EQ(test::ReadFileBytes(m_folder / "tagged.pdb"), test::ReadFileBytes(m_folder / "untagged.pdb"));
}

TEST_F(Convert, HelpVersionAndProgress) {
  // The empty command stands for the program's own help, whose usage line starts with "Usage:
  // tavrel " too.
  for (const std::string command : {"", "convert ", "inspect ", "export "}) {
    const test::TavrelRun help = Run(command + "--help");
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("Usage: tavrel " + command), std::string::npos) << help.out;
  }
  // The formats the help names are those of the decoders' table.
  std::string convertHelp = Run("convert --help").out;
  std::replace(convertHelp.begin(), convertHelp.end(), '\n', ' ');  // the help is wrapped at 80 columns
  // The expected list is built by the decoders' own function, so a format added to the table but
  // not to the help makes this fail.
  EXPECT_NE(convertHelp.find("(" + PictureFormatNames() + ")"), std::string::npos) << convertHelp;
  const test::TavrelRun version = Run("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tavrel 1.0.0\n", 0), 0u) << version.out;

  // The progress line shows on a terminal only, and -q silences it there.
  if (!test::HaveProgram("script")) GTEST_SKIP() << "script (bsdutils) is needed for a terminal";
  // `script` runs the command on a pseudo-terminal: -c takes it as one string, hence the quoting
  // of the whole line, -e hands back its exit status and -q drops the start and end messages. The
  // recording goes to /dev/null, while the output is still passed on to be checked.
  const auto onTerminal = [&](const std::string& arguments) {
    return test::RunCommand("cd " + test::ShellQuoted(m_folder.path()) + " && script -qec " +
                            test::ShellQuoted(test::TavrelBinary() + " " + arguments) + " /dev/null");
  };
  const test::CommandResult shown = onTerminal("convert -o t1.pdb photo.bmp");
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.output.find("1 of 1 pictures converted"), std::string::npos) << shown.output;
  const test::CommandResult quiet = onTerminal("convert -q -o t2.pdb photo.bmp");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.output.find("pictures converted"), std::string::npos) << quiet.output;
  EXPECT_EQ(Run("convert -o t3.pdb photo.bmp").err, "") << "no terminal, no progress line";
}

}  // namespace
}  // namespace tavrel
