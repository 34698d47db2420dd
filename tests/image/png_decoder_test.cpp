#include <png.h>

#include <array>
#include <cstring>

#include "tests/image/draw_check.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {
namespace {

// Where the chunk of `type` starts, or the size when there is none.
std::size_t FindChunk(const std::vector<std::uint8_t>& png, const char* type) {
  for (std::size_t at = 8; at + 8 <= png.size();) {
    if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
    at += 12 + ((std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]);
  }
  return png.size();
}

// Red, a half-covering green, nothing, and opaque blue, across 4 x 3 pixels
// whose rows repeat the pattern shifted, so interlacing shows.
RgbPicture ExpectedOfPattern() {
  const std::uint32_t shown[4] = {0xFF0000, 0x7FFF7F, 0xFFFFFF, 0x0000FF};
  return MakeRgb(4, 3, [&](int x, int y) { return shown[(x + y) % 4]; });
}

TEST(PngDecoder, EveryTypeWithTransparencyIsBlendedOntoWhite) {
  const std::uint8_t rgba[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 0, 0}, {0, 0, 255, 255}};
  struct Case {
    const char* name;
    PngOptions options;
    int bytesPerPixel;
    std::vector<std::uint8_t> (*sample)(const std::uint8_t* rgba);
  };
  const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {9, 9, 9}, {0, 0, 255}};
  const Case cases[] = {
      {"RGBA 8", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}}, 4,
       [](const std::uint8_t* p) { return std::vector<std::uint8_t>(p, p + 4); }},
      {"RGBA 8 Adam7", {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}}, 4,
       [](const std::uint8_t* p) { return std::vector<std::uint8_t>(p, p + 4); }},
      // 16-bit samples keep their high byte: the low bytes must not matter.
      {"RGBA 16 Adam7", {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, {}, {}}, 8,
       [](const std::uint8_t* p) {
         return std::vector<std::uint8_t>{p[0], 0x7F, p[1], 0xFF, p[2], 0x80, p[3], 0xC3};
       }},
      {"palette + tRNS", {PNG_COLOR_TYPE_PALETTE, 8, false, palette, {255, 128, 0, 255}}, 1,
       [](const std::uint8_t* p) {
         return std::vector<std::uint8_t>{std::uint8_t(p[3] == 0 ? 2 : p[2] ? 3 : p[1] ? 1 : 0)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::uint8_t>> rows(3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const auto sample = c.sample(rgba[(x + y) % 4]);
        rows[y].insert(rows[y].end(), sample.begin(), sample.end());
      }
    const LoadResult result = LoadBytes(EncodePng(4, 3, c.options, rows));
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, ExpectedOfPattern()));
  }
}

TEST(PngDecoder, GreyOfLowDepthAndSixteenBitsBecomesGrey) {
  // 1-bit: one row 1 0 1 1 0 0 0 1 1 (9 pixels, the last byte padded).
  const LoadResult low = LoadBytes(EncodePng(9, 1, {PNG_COLOR_TYPE_GRAY, 1, false, {}, {}}, {{0xB1, 0x80}}));
  ASSERT_TRUE(low.rendered) << low.error;
  EXPECT_TRUE(SamePixels(low.picture, MakeRgb(9, 1, [](int x, int) { return (0x163 >> (8 - x)) & 1 ? 0xFFFFFFu : 0u; })));
  // 16-bit grey with alpha: 0x12 at 0x80 coverage over white is 0x88.
  const LoadResult deep =
      LoadBytes(EncodePng(1, 1, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {}, {}}, {{0x12, 0xEE, 0x80, 0x55}}));
  ASSERT_TRUE(deep.rendered) << deep.error;
  EXPECT_EQ(deep.picture.At(0, 0), 0x888888u);
}

TEST(PngDecoder, AnAnimatedPngShowsItsDefaultImage) {
  // A red default image, then an animation frame of green that only
  // animation-aware readers would show.
  std::vector<std::uint8_t> png = EncodePng(1, 1, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, {{255, 0, 0}});
  const std::vector<std::uint8_t> actl = PngChunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0});
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(FindChunk(png, "IDAT")), actl.begin(), actl.end());
  const std::vector<std::uint8_t> fdat = PngChunk("fdAT", {0, 0, 0, 1, 0x78, 0x01, 0x63, 0x60, 0xF8, 0x0F, 0, 1, 1, 1, 0});
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(FindChunk(png, "IEND")), fdat.begin(), fdat.end());
  const LoadResult result = LoadBytes(png);
  ASSERT_TRUE(result.rendered) << result.error;
  EXPECT_EQ(result.picture.At(0, 0), 0xFF0000u);
}

TEST(PngDecoder, CutAndHollowFilesAreTruncated) {
  std::vector<std::vector<std::uint8_t>> rows(64, std::vector<std::uint8_t>(64 * 3));
  for (int y = 0; y < 64; ++y)
    for (int i = 0; i < 64 * 3; ++i) rows[y][i] = static_cast<std::uint8_t>(i * 7 + y * 13);
  const std::vector<std::uint8_t> whole = EncodePng(64, 64, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, rows);
  EXPECT_EQ(LoadBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)}).error, "truncated");
  // The header claims 14000 x 14000 (within the limits), the data is that of
  // a 1 x 1 picture, and the end chunk follows: no deflate stream that short
  // holds that many rows, so the load stops before the image is made.
  std::vector<std::uint8_t> hollow = EncodePng(1, 1, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, {{1, 2, 3}});
  const std::vector<std::uint8_t> ihdr = PngChunk("IHDR", {0, 0, 0x36, 0xB0, 0, 0, 0x36, 0xB0, 8, 2, 0, 0, 0});
  std::copy(ihdr.begin(), ihdr.end(), hollow.begin() + 8);
  const LoadResult result = LoadBytes(hollow);
  EXPECT_FALSE(result.loaded);
  EXPECT_EQ(result.error, "truncated");
  // With the image data just long enough to hold the rows, the header
  // passes and the rows themselves run out.
  const std::vector<std::uint8_t> ihdrSmall = PngChunk("IHDR", {0, 0, 0, 60, 0, 0, 0, 60, 8, 2, 0, 0, 0});
  std::copy(ihdrSmall.begin(), ihdrSmall.end(), hollow.begin() + 8);
  const LoadResult small = LoadBytes(hollow);
  EXPECT_TRUE(small.loaded);
  EXPECT_EQ(small.error, "truncated");
}

TEST(PngDecoder, OversizedHeadersAreRefusedBeforeDecoding) {
  std::vector<std::uint8_t> png = EncodePng(1, 1, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, {{1, 2, 3}});
  const std::vector<std::uint8_t> ihdr = PngChunk("IHDR", {0, 0x1E, 0x84, 0x80, 0, 0, 0, 1, 8, 2, 0, 0, 0});
  std::copy(ihdr.begin(), ihdr.end(), png.begin() + 8);
  EXPECT_EQ(LoadBytes(png).error,
            "picture too large: 2000000 x 1 pixels (the limit is 200 megapixels and 1000000 pixels a side)");
}

// Rows of samples of `type` and `depth` that store `colours` (red, green,
// blue, alpha; grey types take the red), colour `pick(x, y)` at each pixel;
// 16-bit samples get low bytes that must not matter, a palette image the
// colours as its palette and tRNS.
std::vector<std::vector<std::uint8_t>> SampleRows(std::int32_t width, std::int32_t height, PngOptions& options,
                                                  const std::vector<std::array<std::uint8_t, 4>>& colors,
                                                  int (*pick)(int x, int y)) {
  if (options.colorType == PNG_COLOR_TYPE_PALETTE)
    for (const auto& c : colors) {
      options.palette.push_back({c[0], c[1], c[2]});
      options.paletteAlpha.push_back(c[3]);
    }
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int index = pick(x, y);
      const auto& c = colors[static_cast<std::size_t>(index)];
      std::vector<std::uint8_t> samples;
      switch (options.colorType) {
        case PNG_COLOR_TYPE_PALETTE: samples = {static_cast<std::uint8_t>(index)}; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: samples = {c[0], c[3]}; break;
        case PNG_COLOR_TYPE_RGB: samples = {c[0], c[1], c[2]}; break;
        default: samples = {c[0], c[1], c[2], c[3]};
      }
      for (std::uint8_t sample : samples) {
        rows[y].push_back(sample);
        if (options.depth == 16) rows[y].push_back(static_cast<std::uint8_t>(0x5A ^ x ^ y));
      }
    }
  return rows;
}

TEST(PngDecoder, DrawPutsEachPixelOnceInEveryLayout) {
  using Colors = std::vector<std::array<std::uint8_t, 4>>;
  const Colors opaque = {{200, 10, 20, 255}, {0, 128, 255, 255}, {33, 66, 99, 255}, {250, 250, 5, 255}, {1, 2, 3, 255}};
  const Colors clear = {{200, 10, 20, 255}, {0, 128, 255, 128}, {33, 66, 99, 0}, {250, 250, 5, 17}, {1, 2, 3, 255}};
  const Colors greys = {{0, 0, 0, 255}, {90, 90, 90, 128}, {200, 200, 200, 0}, {255, 255, 255, 60}, {17, 17, 17, 255}};
  struct Case {
    const char* name;
    std::int32_t width, height;
    PngOptions options;
    const Colors& colors;
  };
  // Adam7 sizes where some passes are empty (1 x 1 has only the first,
  // 9 x 1 and 3 x 7 leave out passes of rows or of columns) and one where
  // every pass has several rows and columns.
  const Case cases[] = {
      {"RGB", 13, 5, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, opaque},
      {"RGBA", 13, 5, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}}, clear},
      {"RGB Adam7 1 x 1", 1, 1, {PNG_COLOR_TYPE_RGB, 8, true, {}, {}}, opaque},
      {"RGB Adam7 3 x 7", 3, 7, {PNG_COLOR_TYPE_RGB, 8, true, {}, {}}, opaque},
      {"RGB Adam7 9 x 1", 9, 1, {PNG_COLOR_TYPE_RGB, 8, true, {}, {}}, opaque},
      {"RGBA Adam7 3 x 7", 3, 7, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}}, clear},
      {"RGBA Adam7 19 x 23", 19, 23, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}}, clear},
      {"RGBA 16", 7, 4, {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {}, {}}, clear},
      {"RGBA 16 Adam7 9 x 1", 9, 1, {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, {}, {}}, clear},
      {"palette + tRNS", 11, 3, {PNG_COLOR_TYPE_PALETTE, 8, false, {}, {}}, clear},
      {"palette + tRNS Adam7 10 x 10", 10, 10, {PNG_COLOR_TYPE_PALETTE, 8, true, {}, {}}, clear},
      {"grey + alpha Adam7 5 x 9", 5, 9, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, {}, {}}, greys},
      {"grey + alpha 16", 6, 2, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {}, {}}, greys},
  };
  const auto pick = [](int x, int y) { return (3 * x + 7 * y + x * y) % 5; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngOptions options = c.options;
    const auto rows = SampleRows(c.width, c.height, options, c.colors, pick);
    RgbPicture picture;
    const Status decoded = DecodeCheckingDraw(EncodePng(c.width, c.height, options, rows), picture);
    ASSERT_TRUE(decoded.ok()) << decoded.reason();
    const bool grey = options.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    EXPECT_TRUE(SamePixels(picture, MakeRgb(c.width, c.height, [&](int x, int y) {
                             const auto& color = c.colors[static_cast<std::size_t>(pick(x, y))];
                             std::uint32_t rgb = 0;
                             for (int i = 0; i < 3; ++i) rgb = rgb << 8 | BlendOntoWhite(color[grey ? 0 : i], color[3]);
                             return rgb;
                           })));
  }
}

TEST(PngDecoder, AnInterlacedFileCutShortIsTruncatedWhileDrawing) {
  std::vector<std::vector<std::uint8_t>> rows(40, std::vector<std::uint8_t>(40 * 4));
  for (int y = 0; y < 40; ++y)
    for (int i = 0; i < 40 * 4; ++i) rows[y][i] = static_cast<std::uint8_t>(i * 11 + y * 29);
  const std::vector<std::uint8_t> whole = EncodePng(40, 40, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}}, rows);
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
  const std::unique_ptr<CPictureDecoder> decoder = MakePictureDecoder(cut);
  const Result<PictureSize> size = decoder->ReadHeader();
  ASSERT_TRUE(size.ok());
  CCountingSink sink(size->width, size->height);
  EXPECT_EQ(decoder->Draw(sink).kind(), StatusKind::kTruncated);
}

}  // namespace
}  // namespace tavrel::test
