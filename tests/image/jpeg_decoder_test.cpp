#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "image/decoders/exif_orientation.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

struct JpegOptions {
  J_COLOR_SPACE space = JCS_RGB;  // what is stored: JCS_RGB (as YCbCr), JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK
  bool adobeMarker = true;        // CMYK only: without it the values are plain ink amounts
  bool progressive = false;
  std::vector<std::uint8_t> app1;  // written as an APP1 segment when not empty
};

// Encodes `picture` with libjpeg at quality 100 without chroma subsampling,
// so that 8 x 8 blocks of one colour come back within a step or two. For
// CMYK the four values of a pixel come from `inks(x, y)` as 0xCCMMYYKK
// (stored inverted when the Adobe marker is written, as Adobe files are).
template <typename Inks = std::nullptr_t>
std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, const JpegOptions& options, Inks inks = nullptr) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  const bool cmyk = options.space == JCS_CMYK || options.space == JCS_YCCK;
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = cmyk ? 4 : options.space == JCS_GRAYSCALE ? 1 : 3;
  info.in_color_space = cmyk ? JCS_CMYK : options.space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  if (cmyk) {
    jpeg_set_colorspace(&info, options.space);
    info.write_Adobe_marker = options.adobeMarker;
  }
  for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (!options.app1.empty())
    jpeg_write_marker(&info, JPEG_APP0 + 1, options.app1.data(), static_cast<unsigned>(options.app1.size()));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 4);
  while (info.next_scanline < info.image_height) {
    const std::int32_t y = static_cast<std::int32_t>(info.next_scanline);
    for (std::int32_t x = 0; x < picture.width; ++x) {
      if constexpr (!std::is_same_v<Inks, std::nullptr_t>) {
        const std::uint32_t ink = inks(x, y);
        for (int c = 0; c < 4; ++c) {
          const std::uint8_t amount = static_cast<std::uint8_t>(ink >> (24 - 8 * c));
          row[4 * x + c] = options.adobeMarker ? 255 - amount : amount;
        }
      } else if (options.space == JCS_GRAYSCALE) {
        row[x] = static_cast<std::uint8_t>(picture.At(x, y));
      } else {
        for (int c = 0; c < 3; ++c) row[3 * x + c] = picture.rgb[3 * (static_cast<std::size_t>(y) * picture.width + x) + c];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&info);
  return bytes;
}

// An EXIF block holding a camera make and then the orientation.
std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian) {
  std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](unsigned v) {
    if (bigEndian) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  auto put32 = [&](std::uint32_t v) {
    if (bigEndian) { put16(v >> 16); put16(v & 0xFFFF); }
    else { put16(v & 0xFFFF); put16(v >> 16); }
  };
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);  // the directory follows the header
  put16(2);
  put16(0x010F), put16(2), put32(4), b.insert(b.end(), {'C', 'a', 'm', 0});  // make, ASCII, fits in place
  put16(0x0112), put16(3), put32(1), put16(static_cast<unsigned>(orientation)), put16(0);
  put32(0);  // no further directory
  return b;
}

TEST(JpegCorpus, ClassicImagesMatchTheLibrarysOwnDecoding) {
  TAVREL_REQUIRE_CORPUS("jpeg/testorig.jpg");
  for (const char* name : {"testorig", "testimgari", "testimgint"}) {
    SCOPED_TRACE(name);
    const LoadResult result = LoadPath(CorpusPath(std::string("jpeg/") + name + ".jpg"));
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, ReadPngReference(CorpusPath(std::string("jpeg/") + name + ".png"))));
  }
}

TEST(JpegCorpus, TwelveBitSamplesAreRefused) {
  TAVREL_REQUIRE_CORPUS("jpeg/monkey12.jpg");
  const LoadResult result = LoadPath(CorpusPath("jpeg/monkey12.jpg"));
  EXPECT_FALSE(result.loaded);
  EXPECT_EQ(result.error, "unsupported: JPEG with 12-bit samples");
}

// Blocks of one colour each, 3 across and 2 down, and their colours.
constexpr std::uint32_t kBlockColours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
enum Block { A, B, C, D, E, F };

// True when `picture` is `across` x `down` blocks of `side` x `length`
// pixels, each near the colour `blocks` gives it (in reading order).
::testing::AssertionResult BlocksAre(const RgbPicture& picture, std::int32_t across, std::int32_t down,
                                     std::int32_t side, std::int32_t length, const std::vector<Block>& blocks) {
  if (picture.width != side * across || picture.height != length * down)
    return ::testing::AssertionFailure() << "size " << picture.width << " x " << picture.height;
  for (std::int32_t by = 0; by < down; ++by)
    for (std::int32_t bx = 0; bx < across; ++bx) {
      const std::uint32_t got = picture.At(side * bx + side / 2, length * by + length / 2);
      const std::uint32_t want = kBlockColours[blocks[by * across + bx]];
      for (int shift = 0; shift < 24; shift += 8) {
        const int delta = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
        if (delta < -3 || delta > 3)
          return ::testing::AssertionFailure() << "block (" << bx << ", " << by << ") is " << std::hex << got
                                               << ", expected " << want;
      }
    }
  return ::testing::AssertionSuccess();
}

TEST(JpegOrientation, EveryExifOrientationIsShownUpright) {
  // Stored:  A B C     each orientation's upright picture, as viewers show it
  //          D E F
  struct Case {
    int orientation;
    std::int32_t across, down;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
      {1, 3, 2, {A, B, C, D, E, F}}, {2, 3, 2, {C, B, A, F, E, D}}, {3, 3, 2, {F, E, D, C, B, A}},
      {4, 3, 2, {D, E, F, A, B, C}}, {5, 2, 3, {A, D, B, E, C, F}}, {6, 2, 3, {D, A, E, B, F, C}},
      {7, 2, 3, {F, C, E, B, D, A}}, {8, 2, 3, {C, F, B, E, A, D}},
  };
  // Blocks 8 wide and 48 high: 96 stored rows, more than the decoder buffers at once.
  const RgbPicture stored = MakeRgb(24, 96, [](int x, int y) { return kBlockColours[(y / 48) * 3 + x / 8]; });
  for (const Case& c : cases)
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (bigEndian ? " MM" : " II"));
      JpegOptions options;
      options.app1 = ExifWithOrientation(c.orientation, bigEndian);
      options.progressive = c.orientation % 2 == 0;  // the buffered and direct paths under both modes
      const LoadResult result = LoadBytes(EncodeJpeg(stored, options));
      ASSERT_TRUE(result.rendered) << result.error;
      const bool turned = SwapsSides(c.orientation);
      EXPECT_TRUE(BlocksAre(result.picture, c.across, c.down, turned ? 48 : 8, turned ? 8 : 48, c.blocks));
    }
}

TEST(JpegOrientation, UnreadableOrOutOfRangeTagsLeaveThePictureAsStored) {
  std::vector<std::uint8_t> cut = ExifWithOrientation(6, false);
  cut.resize(cut.size() - 8);  // the orientation entry runs past the block
  std::vector<std::uint8_t> nine = ExifWithOrientation(9, true);
  std::vector<std::uint8_t> astray = ExifWithOrientation(6, false);
  astray[6 + 4] = 0xF0;  // the directory offset points far outside
  for (const auto& payload : {cut, nine, astray}) EXPECT_EQ(ReadExifOrientation(payload), kUpright);
  EXPECT_EQ(ReadExifOrientation(ExifWithOrientation(8, true)), 8);
}

TEST(JpegColour, CmykAndGreyBecomeTheirColours) {
  // Cyan, magenta, yellow, black and no ink, and their colours.
  const std::uint32_t inks[6] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, 0x80000000};
  const std::vector<Block> expected = {A, B, C, D, E, F};
  struct Case {
    const char* name;
    J_COLOR_SPACE space;
    bool adobe;
  };
  for (const Case& c : {Case{"CMYK", JCS_CMYK, false}, Case{"Adobe CMYK", JCS_CMYK, true}, Case{"YCCK", JCS_YCCK, true}}) {
    SCOPED_TRACE(c.name);
    JpegOptions options;
    options.space = c.space;
    options.adobeMarker = c.adobe;
    const auto bytes = EncodeJpeg(MakeRgb(24, 16, [](int, int) { return 0u; }), options,
                                  [&](int x, int y) { return inks[(y / 8) * 3 + x / 8]; });
    const LoadResult result = LoadBytes(bytes);
    ASSERT_TRUE(result.rendered) << result.error;
    const RgbPicture& p = result.picture;
    const std::uint32_t want[6] = {0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000, 0xFFFFFF, 0x7FFFFF};
    for (int i = 0; i < 6; ++i) {
      const std::uint32_t got = p.At(8 * (i % 3) + 4, 8 * (i / 3) + 4);
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want[i] >> shift) & 0xFF), 3)
            << "block " << i << " is " << std::hex << got;
    }
  }
  JpegOptions grey;
  grey.space = JCS_GRAYSCALE;
  const LoadResult result = LoadBytes(EncodeJpeg(MakeRgb(16, 8, [](int x, int) { return x < 8 ? 0x40u : 0xC0u; }), grey));
  ASSERT_TRUE(result.rendered) << result.error;
  EXPECT_NEAR(static_cast<int>(result.picture.At(4, 4) & 0xFF), 0x40, 2);
  EXPECT_EQ(result.picture.At(12, 4), (result.picture.At(12, 4) & 0xFF) * 0x010101u) << "grey stays grey";
}

TEST(JpegDamage, CutFilesAreTruncatedAndOtherWarningsAreNot) {
  const RgbPicture picture = MakeRgb(64, 48, [](int x, int y) { return static_cast<std::uint32_t>(x * 4 + y * 1024); });
  JpegOptions progressive;
  progressive.progressive = true;
  for (const auto& whole : {EncodeJpeg(picture, {}), EncodeJpeg(picture, progressive)}) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
    EXPECT_EQ(LoadBytes(cut).error, "truncated");
    // A few junk bytes before the end marker draw a warning but the picture is whole.
    std::vector<std::uint8_t> junk = whole;
    junk.insert(junk.end() - 2, {0x12, 0x34, 0x56});
    const LoadResult result = LoadBytes(junk);
    EXPECT_TRUE(result.rendered) << result.error;
  }
}

TEST(JpegDamage, AHugeFrameWithATinyBodyStopsAtTheEndOfTheData) {
  // The frame says 8000 x 8000 (within the limits, and within the working
  // memory a progressive one needs) but the file holds the scan of an 8 x 8
  // picture. A sequential scan needs two bits a block at
  // the least, so the load stops at the header; a progressive one can say
  // more in less and is decoded, but must stop at the end, not draw on.
  for (const bool progressive : {false, true}) {
    JpegOptions options;
    options.progressive = progressive;
    std::vector<std::uint8_t> bytes = EncodeJpeg(MakeRgb(8, 8, [](int, int) { return 0x808080u; }), options);
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
        bytes[i + 5] = 8000 >> 8, bytes[i + 6] = 8000 & 0xFF, bytes[i + 7] = 8000 >> 8, bytes[i + 8] = 8000 & 0xFF;
        break;
      }
    bytes.resize(bytes.size() - 2);  // and no end marker
    const LoadResult result = LoadBytes(bytes);
    EXPECT_EQ(result.loaded, progressive);
    EXPECT_EQ(result.error, "truncated");
  }
}

}  // namespace
}  // namespace tavrel::test
