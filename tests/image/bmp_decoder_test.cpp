#include <fstream>
#include <sstream>

#include "tests/image/draw_check.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

struct ManifestEntry {
  std::string file;       // relative to bmpsuite/
  std::string reference;  // in bmpsuite/reference/, empty for bad files
};

std::vector<ManifestEntry> ReadManifest() {
  std::ifstream in(CorpusPath("bmpsuite/MANIFEST.tsv"));
  std::vector<ManifestEntry> entries;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestEntry entry;
    std::getline(fields, entry.file, '\t');
    std::getline(fields, entry.reference, '\t');
    entries.push_back(entry);
  }
  return entries;
}

// True for the kinds a picture's own bytes may be refused with.
bool IsCleanRefusal(StatusKind kind) {
  for (StatusKind refusal : {StatusKind::kTruncated, StatusKind::kCorrupt, StatusKind::kUnsupported,
                             StatusKind::kTooLarge, StatusKind::kEmpty})
    if (kind == refusal) return true;
  return false;
}

TEST(BmpSuite, GoodFilesMatchTheirReferenceRenderings) {
  TAVREL_REQUIRE_CORPUS("bmpsuite/MANIFEST.tsv");
  int checked = 0;
  for (const ManifestEntry& entry : ReadManifest()) {
    if (entry.file.rfind("g/", 0) != 0) continue;
    SCOPED_TRACE(entry.file);
    const LoadResult result = LoadPath(CorpusPath("bmpsuite/" + entry.file));
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, ReadPngReference(CorpusPath("bmpsuite/reference/" + entry.reference))));
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

TEST(BmpSuite, BadFilesAreRefusedOrDrawnWithinTheLimits) {
  TAVREL_REQUIRE_CORPUS("bmpsuite/b");
  for (const auto& entry : std::filesystem::directory_iterator(CorpusPath("bmpsuite/b"))) {
    SCOPED_TRACE(entry.path().filename().string());
    const LoadResult result = LoadPath(entry.path());
    if (result.rendered) {
      EXPECT_LE(std::int64_t{result.picture.width} * result.picture.height, kMaxPicturePixels);
    } else {
      EXPECT_TRUE(IsCleanRefusal(result.kind)) << result.error;
    }
  }
}

std::vector<std::uint8_t> Le32Pixels(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t v : values) bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  return bytes;
}

TEST(BmpDecoder, AlphaCountsOnlyWhereTheHeaderDefinesAMask) {
  // Red at full, half and no coverage, and a white-ish pixel, in one row.
  const auto pixels = Le32Pixels({0xFFFF0000, 0x80FF0000, 0x00FF0000, 0x40102030});
  const std::vector<std::uint32_t> argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  struct Case {
    const char* name;
    BmpSpec spec;
    std::vector<std::uint32_t> expected;
  };
  const std::vector<std::uint32_t> blended = {0xFF0000, 0xFF7F7F, 0xFFFFFF, 0xC3C7CB};
  const std::vector<std::uint32_t> opaque = {0xFF0000, 0xFF0000, 0xFF0000, 0x102030};
  const Case cases[] = {
      {"V5 bit fields with an alpha mask", {124, 4, 1, 32, 3, argb, {}, pixels}, blended},
      {"ALPHABITFIELDS after an info header", {40, 4, 1, 32, 6, argb, {}, pixels}, blended},
      {"V3 bit fields, alpha mask 0", {56, 4, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, {}, pixels}, opaque},
      {"plain 32-bit V5 (masks not in use)", {124, 4, 1, 32, 0, argb, {}, pixels}, opaque},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult result = LoadBytes(MakeBmp(c.spec));
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, MakeRgb(4, 1, [&](int x, int) { return c.expected[x]; })));
  }
}

TEST(BmpDecoder, RunLengthsLeaveWhatTheyNeverReachWhite) {
  // 5 x 3, bottom-up. Row 0: a run of 2 reds, literal green, blue, green
  // (padded), end of row; row 1: a move 1 right, a run of 9 reds clipped at
  // the edge; then the end of the picture before row 2.
  const std::vector<std::uint8_t> stream = {2, 0, 0, 3, 1, 2, 1, 0, 0, 0, 0, 2, 1, 0, 9, 0, 0, 1};
  const LoadResult result = LoadBytes(MakeBmp({40, 5, 3, 8, 1, {}, {0xFF0000, 0x00FF00, 0x0000FF}, stream}));
  ASSERT_TRUE(result.rendered) << result.error;
  const std::uint32_t W = 0xFFFFFF, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
  const std::uint32_t expected[3][5] = {{W, W, W, W, W}, {W, R, R, R, R}, {R, R, G, B, G}};
  EXPECT_TRUE(SamePixels(result.picture, MakeRgb(5, 3, [&](int x, int y) { return expected[y][x]; })));
}

TEST(BmpDecoder, ClaimsBeyondTheFileAreTruncated) {
  const std::vector<std::uint8_t> row = {1, 2, 3, 4, 5, 6, 0, 0};  // 2 pixels, padded
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  const Case cases[] = {
      {"a row missing", {40, 2, 2, 24, 0, {}, {}, row}},
      {"10000 x 10000 in 60 bytes", {40, 10000, 10000, 24, 0, {}, {}, row}},
      {"a run-length stream cut short", {40, 4, 4, 8, 1, {}, {0xFF0000}, {4, 0, 0, 0, 4}}},
      {"a literal cut short", {40, 4, 4, 8, 1, {}, {0xFF0000}, {0, 4, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadBytes(MakeBmp(c.spec)).error, "truncated");
  }
}

// Pictures as rows of letters, top row first: R, G, B, K (black), W (white).
std::uint32_t ColorOfLetter(char letter) {
  switch (letter) {
    case 'R': return 0xFF0000;
    case 'G': return 0x00FF00;
    case 'B': return 0x0000FF;
    case 'K': return 0x000000;
    default: return 0xFFFFFF;
  }
}

RgbPicture PictureOfLetters(const std::vector<std::string>& rows) {
  return MakeRgb(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()),
                 [&](int x, int y) { return ColorOfLetter(rows[y][x]); });
}

// The rows of `letters` stored uncompressed at `bits` a pixel, bottom row
// first unless `topDown`, each padded to 4 bytes; below 24 bits as indices
// into `palette`, a string of letters.
std::vector<std::uint8_t> PlainPixels(const std::vector<std::string>& letters, int bits, bool topDown,
                                      const std::string& palette) {
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const std::string& row = letters[topDown ? i : letters.size() - 1 - i];
    std::vector<std::uint8_t> bytes((row.size() * static_cast<std::size_t>(bits) + 31) / 32 * 4);
    for (std::size_t x = 0; x < row.size(); ++x) {
      if (bits == 24) {
        const std::uint32_t rgb = ColorOfLetter(row[x]);
        bytes[3 * x] = static_cast<std::uint8_t>(rgb), bytes[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
        bytes[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
      } else {
        const std::size_t bit = x * static_cast<std::size_t>(bits);
        bytes[bit / 8] |= static_cast<std::uint8_t>(palette.find(row[x]) << (8 - bits - bit % 8));
      }
    }
    pixels.insert(pixels.end(), bytes.begin(), bytes.end());
  }
  return pixels;
}

TEST(BmpDecoder, DrawPutsEachPixelOnceInEveryLayout) {
  const std::vector<std::string> colors = {"RGBKW", "WKBGR", "GGRRB"};
  const std::vector<std::string> blackWhite = {"KWKWKWKWK", "WWKKWWKKW", "KKKWWWKKK"};
  std::vector<std::uint32_t> rgbkw;
  for (char letter : std::string("RGBKW")) rgbkw.push_back(ColorOfLetter(letter));
  struct Case {
    const char* name;
    BmpSpec spec;
    std::vector<std::string> expected;
  };
  // Run-length streams on 5 x 4, palette R G B K W; y counts up from the
  // bottom row, and what a stream skips is white.
  const Case cases[] = {
      {"24-bit bottom-up", {40, 5, 3, 24, 0, {}, {}, PlainPixels(colors, 24, false, "")}, colors},
      {"24-bit top-down", {40, 5, -3, 24, 0, {}, {}, PlainPixels(colors, 24, true, "")}, colors},
      {"8-bit top-down", {40, 5, -3, 8, 0, {}, rgbkw, PlainPixels(colors, 8, true, "RGBKW")}, colors},
      {"4-bit bottom-up", {40, 5, 3, 4, 0, {}, rgbkw, PlainPixels(colors, 4, false, "RGBKW")}, colors},
      {"1-bit bottom-up", {40, 9, 3, 1, 0, {}, {0, 0xFFFFFF}, PlainPixels(blackWhite, 1, false, "KW")}, blackWhite},
      // y 0: 2 R, a move (1, 2) to x 3 of y 2: 2 G, end of row; y 3: literal B K W, end of picture.
      {"RLE8 moving across rows",
       {40, 5, 4, 8, 1, {}, rgbkw, {2, 0, 0, 2, 1, 2, 2, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 1}},
       {"BKWWW", "WWWGG", "WWWWW", "RRWWW"}},
      {"RLE8 ending the picture early", {40, 5, 4, 8, 1, {}, rgbkw, {5, 2, 0, 0, 1, 1, 0, 1}},
       {"WWWWW", "WWWWW", "GWWWW", "BBBBB"}},
      // A run past the right edge, a row ended early, a move past the top.
      {"RLE8 ending rows early and moving out", {40, 5, 4, 8, 1, {}, rgbkw, {7, 0, 0, 0, 1, 3, 0, 0, 0, 2, 0, 5}},
       {"WWWWW", "WWWWW", "KWWWW", "RRRRR"}},
      {"RLE8 without an end of picture", {40, 5, 4, 8, 1, {}, rgbkw, {5, 0, 0, 0, 5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0}},
       {"KKKKK", "BBBBB", "GGGGG", "RRRRR"}},
      // y 0: 3 of the nibbles 1 2, a move (1, 1); the literal K W R clipped at the right edge.
      {"RLE4 moving up", {40, 5, 4, 4, 2, {}, rgbkw, {3, 0x12, 0, 2, 1, 1, 0, 3, 0x34, 0x00, 0, 1}},
       {"WWWWW", "WWWWW", "WWWWK", "GBGWW"}},
      {"RLE4 moving to the top row first", {40, 5, 4, 4, 2, {}, rgbkw, {0, 2, 0, 3, 5, 0x40, 0, 1}},
       {"WRWRW", "WWWWW", "WWWWW", "WWWWW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbPicture picture;
    const Status decoded = DecodeCheckingDraw(MakeBmp(c.spec), picture);
    ASSERT_TRUE(decoded.ok()) << decoded.reason();
    EXPECT_TRUE(SamePixels(picture, PictureOfLetters(c.expected)));
  }
}

TEST(BmpSuite, EveryDrawnFileIsPutOncePixelByPixel) {
  TAVREL_REQUIRE_CORPUS("bmpsuite/MANIFEST.tsv");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusPath("bmpsuite"))) {
    if (entry.path().extension() != ".bmp") continue;
    SCOPED_TRACE(entry.path().string());
    RgbPicture picture;
    // Some of the suite's files are broken on purpose: those that decode are held to Draw.
    static_cast<void>(DecodeCheckingDraw(ReadFileBytes(entry.path()), picture));
  }
}

}  // namespace
}  // namespace tavrel::test
