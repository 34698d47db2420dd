// The WebP, TIFF, JPEG XL and HEIF decoders draw into a sink a band, a run
// or a row at a time: every pixel exactly once, and the same picture as the
// whole image their Decode draws (held here, where the file keeps its
// pixels exactly, to what the file holds).

#include <tiffio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/image/draw_check.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/tiff_fixtures.h"
#include "tests/image/webp_fixtures.h"

namespace tavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

RgbPicture Scrambled(std::int32_t width, std::int32_t height) {
  return MakeRgb(width, height, [](int x, int y) { return ScrambledColor(x, y); });
}

// A coverage for each pixel of `picture` that runs through every value.
Bytes Coverage(const RgbPicture& picture) {
  Bytes alpha;
  for (std::size_t i = 0; i < picture.rgb.size() / 3; ++i) alpha.push_back(static_cast<std::uint8_t>(i * 7));
  return alpha;
}

// Red, green, blue and `alpha` (opaque when empty), a pixel at a time.
Bytes Rgba(const RgbPicture& picture, const Bytes& alpha = {}) {
  Bytes rgba;
  for (std::size_t i = 0; i < picture.rgb.size() / 3; ++i) {
    rgba.insert(rgba.end(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i),
                picture.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
    rgba.push_back(alpha.empty() ? 255 : alpha[i]);
  }
  return rgba;
}

TEST(PhotoDraw, EveryPixelIsPutOnceAndAsDecodeDrawsIt) {
  // Large enough for lossy WebP to come in many slices and hand its pages back.
  const RgbPicture photo = MakeRgb(1800, 1600, [](int x, int y) {
    return static_cast<std::uint32_t>(((x * 7 + y * 3) & 255) << 16 | ((x ^ y) & 255) << 8 | ((x * x + y) >> 5 & 255));
  });
  const RgbPicture small = Scrambled(300, 200);
  const RgbPicture groups = Scrambled(300, 260);  // JPEG XL groups are 256 pixels on a side
  const RgbPicture odd = Scrambled(41, 37);       // partial strips and tiles
  const RgbPicture tall = Scrambled(37, 150);     // taller than the batches of rows
  const Bytes smallRgba = Rgba(small, Coverage(small));
  const Bytes photoLossy = EncodeLossy(photo.width, photo.height, Rgba(photo));
  const Bytes smallLossy = EncodeLossy(small.width, small.height, smallRgba);
  const AnimationFrame lossyFrame{10, 20, small.width, small.height, smallRgba, true};
  struct Case {
    const char* name;
    Bytes file;
    RgbPicture expected;  // empty: not checked here
  };
  const Case cases[] = {
      {"WebP lossy", photoLossy, DecodedByLibwebp(photoLossy)},
      {"WebP lossy with alpha", smallLossy, DecodedByLibwebp(smallLossy)},
      {"WebP lossless with alpha", EncodeLossless(small.width, small.height, smallRgba),
       FromRgba(small.width, small.height, smallRgba)},
      // The frame grey at half coverage, (128, 128, 128) at 128 over white.
      {"WebP animation, first frame at an offset",
       Animation(9, 7, {{2, 4, 5, 3, Bytes(4 * 5 * 3, 0x80)}, {0, 0, 1, 1, {0, 0, 255, 255}}}),
       MakeRgb(9, 7, [](int x, int y) { return x >= 2 && x < 7 && y >= 4 ? 0xBFBFBFu : 0xFFFFFFu; })},
      {"WebP animation, lossy first frame with alpha at an offset", Animation(320, 220, {lossyFrame}),
       [&] {
         const RgbPicture frame = DecodedByLibwebp(FrameFile(lossyFrame));
         return MakeRgb(320, 220, [&](int x, int y) {
           const bool inside = x >= lossyFrame.x && x < lossyFrame.x + frame.width && y >= lossyFrame.y;
           return inside ? frame.At(x - lossyFrame.x, y - lossyFrame.y) : 0xFFFFFFu;
         });
       }()},
      {"TIFF strips", EncodeTiff(odd, 1, 5), odd},
      {"TIFF strips, turned upside down", EncodeTiff(odd, 3, 5), Oriented(odd, 3)},
      {"TIFF strips, sides swapped", EncodeTiff(odd, 6, 5), Oriented(odd, 6)},
      {"TIFF strips with alpha, sides swapped", EncodeTiff(odd, 7, 5, {}, true), Oriented(odd, 7)},
      {"TIFF strips with alpha, mirrored", EncodeTiff(odd, 2, 5, {}, true), Oriented(odd, 2)},
      {"TIFF tiles", EncodeLzwTiff(odd, 1, 16), odd},
      {"TIFF tiles, sides swapped", EncodeLzwTiff(odd, 8, 16), Oriented(odd, 8)},
      {"TIFF in one strip, read a batch of rows at a time", EncodeLzwTiff(tall, 1, 0), tall},
      {"TIFF in one strip, sides swapped", EncodeLzwTiff(tall, 6, 0), Oriented(tall, 6)},
      {"TIFF with alpha in one strip, upside down", EncodeLzwTiff(tall, 4, 0, true), Oriented(tall, 4)},
      {"TIFF CMYK", EncodeCmykTiff(odd.width, odd.height, [](int x, int y) { return ScrambledColor(x, y) * 131u; }), {}},
      {"JPEG XL", EncodeJxl(groups, 1), groups},
      {"JPEG XL, sides swapped", EncodeJxl(odd, 5), Oriented(odd, 5)},
      {"JPEG XL with alpha", EncodeJxl(small, 1, Coverage(small)), FromRgba(small.width, small.height, smallRgba)},
      {"HEIC", EncodeHeif(small, 1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbPicture decoded;
    const Status status = DecodeCheckingDraw(c.file, decoded);
    ASSERT_TRUE(status.ok()) << status.reason();
    if (!c.expected.rgb.empty()) {
      EXPECT_TRUE(SamePixels(decoded, c.expected));
    }
  }
}

// A picture in one compressed strip, read a batch of rows at a time and
// cut short: the decode fails as cut short once it reaches the cut.
TEST(PhotoDraw, ATiffInOneStripCutShortIsTruncated) {
  const RgbPicture picture = Scrambled(37, 150);
  const Bytes whole = LzwStripAfterItsDirectory(picture);
  const LoadResult read = LoadBytes(whole);
  ASSERT_TRUE(read.rendered) << read.error;
  EXPECT_TRUE(SamePixels(read.picture, picture));
  const LoadResult cut = LoadBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3)});
  EXPECT_EQ(cut.error, "truncated");
}

}  // namespace
}  // namespace tavrel::test

