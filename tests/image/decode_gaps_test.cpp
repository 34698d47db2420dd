// Files other readers accept, or refuse, at the edges of their formats:
// each against a plain file that shows the same picture, or against the
// refusal it must get.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The ramps make each pixel differ from its neighbours, so a turned or partly decoded picture
// cannot pass for the whole one.
RgbPicture Blocks() {
  return MakeRgb(48, 32, [](std::int32_t x, std::int32_t y) {
    // Red is 5x and green 7y: at most 47 * 5 = 235 and 31 * 7 = 217, so neither spills into the
    // next byte. A larger picture would need smaller factors. Blue alternates between 30 and 200
    // in squares of 8 pixels.
    return 0x10000u * static_cast<std::uint32_t>(x * 5) + 0x100u * static_cast<std::uint32_t>(y * 7) +
           static_cast<std::uint32_t>((x / 8 + y / 8) % 2 ? 200 : 30);
  });
}

enum class Scans { kOne, kProgressive, kOnePerComponent };

// kOne sets neither flag; an empty `app1` is the default for files that carry no Exif data.
Bytes Jpeg(Scans scans, Bytes app1 = {}) {
  JpegOptions options;
  options.progressive = scans == Scans::kProgressive;
  options.scanPerComponent = scans == Scans::kOnePerComponent;
  options.app1 = std::move(app1);
  return EncodeJpeg(Blocks(), options);
}

// `count` must not exceed the size, or the unsigned subtraction wraps. A count of 2 takes off just
// the JPEG end marker.
Bytes WithoutLast(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// The file cut just before its last scan's header.
Bytes BeforeLastScan(Bytes bytes) {
  // Searches backwards for the start-of-scan marker FF DA, beginning at size - 2 so that `at + 1`
  // stays inside. Scan data cannot imitate it, since JPEG stuffs a 00 after an FF data byte. The
  // input needs at least 2 bytes, and comes back whole if no marker is found.
  for (std::size_t at = bytes.size() - 2; at > 2; --at)
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xDA) {
      bytes.resize(at);
      break;
    }
  return bytes;
}

// A rectangle filled with one palette index. The position is relative to the GIF screen, and the
// defaults give an image with no disposal and no delay.
GifImage Image(int left, int top, int width, int height, GifPixelType index, int disposal = DISPOSAL_UNSPECIFIED,
               int delay = 0) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.rows.assign(static_cast<std::size_t>(height), std::vector<GifPixelType>(static_cast<std::size_t>(width), index));
  image.disposal = disposal;
  image.delay = delay;
  return image;
}

// A 4 x 4 screen of `background` with one pixel of `dot` at (3, 3).
Bytes DotOn(GifPixelType background, GifPixelType dot) {
  std::vector<std::vector<GifPixelType>> rows(4, std::vector<GifPixelType>(4, background));
  // Rows come first, so this is y 3, x 3: the bottom right pixel.
  rows[3][3] = dot;
  return OneImageGif(4, 4, 0, 0, false, rows);
}

// Overwrites the little-endian colour count, 32 bytes into the info header that follows the
// 14-byte file header. Nothing else moves, so the count can contradict the space the palette
// really has. `bmp` must hold at least 50 bytes.
Bytes WithColorsUsed(Bytes bmp, std::uint32_t count) {
  for (int i = 0; i < 4; ++i) bmp[46 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  return bmp;
}

struct GapCase {
  const char* what;
  Bytes file;
  // When this is set, `reason` is not looked at.
  Bytes sameAs;        // a file of the same picture; empty: `file` is refused
  std::string reason;  // the refusal
};

TEST(DecodeGaps, EachFileShowsItsPictureOrIsRefused) {
  const Bytes baseline = Jpeg(Scans::kOne), progressive = Jpeg(Scans::kProgressive);
  const Bytes separate = Jpeg(Scans::kOnePerComponent);
  const Bytes turned = Jpeg(Scans::kOne, ExifWithOrientation(6, false));
  // The row byte 0x50 starts with the bits 0101, so the four pixels are red, blue, red, blue.
  const BmpSpec palette = {40, 4, 1, 1, 0, {}, {0xFF0000, 0x0000FF}, {0x50, 0, 0, 0}};
  BmpSpec spare = palette;
  // A 1-bit index reaches only entries 0 and 1, so this third colour must not change the picture.
  spare.palette.push_back(0x00FF00);
  // In both GIF cases with several images, the image with delay 10 completes the expected picture,
  // and the full-screen image of index 1 after it must not show. In the second, index 3 fills the
  // screen, the 2 x 2 patch of 9 is undone back to 3, and 12 lands at (3, 3), which is DotOn(3,
  // 12).
  const GapCase cases[] = {
      {"JPEG without its end marker", WithoutLast(baseline, 2), baseline, ""},
      {"progressive JPEG without its end marker", WithoutLast(progressive, 2), progressive, ""},
      {"JPEG cut inside its scan", WithoutLast(baseline, 40), {}, "truncated"},
      {"progressive JPEG without its last scan", BeforeLastScan(progressive), {}, "truncated"},
      {"JPEG of a scan per component without its end marker", WithoutLast(separate, 2), separate, ""},
      {"JPEG of a scan per component without its last scan", BeforeLastScan(separate), {}, "truncated"},
      {"orientation as a LONG", Jpeg(Scans::kOne, ExifWithOrientation(6, false, 4, 1)), turned, ""},
      {"orientation as two SHORTs", Jpeg(Scans::kOne, ExifWithOrientation(6, true, 3, 2)), turned, ""},
      {"orientation as four SHORTs, stored apart", Jpeg(Scans::kOne, ExifWithOrientation(6, false, 3, 4)), turned, ""},
      {"orientation as two LONGs, stored apart", Jpeg(Scans::kOne, ExifWithOrientation(6, true, 4, 2)), turned, ""},
      {"GIF without an image", {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, ';'},
       {}, "corrupt: GIF with no image"},
      {"GIF frame of two images, the first restored to the background",
       ImagesGif(4, 4, {Image(0, 0, 4, 4, 9, DISPOSE_BACKGROUND), Image(3, 3, 1, 1, 5, DISPOSAL_UNSPECIFIED, 10),
                        Image(0, 0, 4, 4, 1)}),
       ImagesGif(4, 4, {Image(3, 3, 1, 1, 5)}), ""},
      {"GIF frame of three images, the second restored to what it covered",
       ImagesGif(4, 4, {Image(0, 0, 4, 4, 3, DISPOSE_DO_NOT), Image(0, 0, 2, 2, 9, DISPOSE_PREVIOUS),
                        Image(3, 3, 1, 1, 12, DISPOSE_DO_NOT, 10), Image(0, 0, 4, 4, 1)}),
       DotOn(3, 12), ""},
      {"BMP with zero bit-field masks", MakeBmp({40, 1, 1, 32, 3, {0, 0, 0}, {}, {1, 2, 3, 4}}), {},
       "corrupt: bit-field BMP whose colour masks are all zero"},
      {"BMP palette longer than its depth indexes", MakeBmp(spare), MakeBmp(palette), ""},
      {"BMP palette count its header cannot hold", WithColorsUsed(MakeBmp(palette), 3), {},
       "corrupt: BMP palette of 3 colours does not fit before its pixels"},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.what);
    SaveFuzzSeed(c.file);
    const LoadResult result = LoadBytes(c.file);
    if (c.sameAs.empty()) {
      // Refusals are matched by their exact text, so rewording a decoder's message means changing
      // the table too.
      EXPECT_EQ(result.error, c.reason);
      continue;
    }
    ASSERT_TRUE(result.rendered) << result.error;
    // The reference goes through the same loader, so JPEG's losses fall on both sides alike.
    const LoadResult expected = LoadBytes(c.sameAs);
    ASSERT_TRUE(expected.rendered) << expected.error;
    EXPECT_TRUE(SamePixels(result.picture, expected.picture));
  }
}

}  // namespace
}  // namespace tavrel::test
