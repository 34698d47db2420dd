#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>

#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/webp_fixtures.h"

namespace tavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixels with every kind of coverage: opaque, half, none.
Bytes Pattern(std::int32_t width, std::int32_t height, bool withAlpha) {
  Bytes rgba;
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      rgba.insert(rgba.end(), {std::uint8_t(x * 40), std::uint8_t(y * 50), std::uint8_t(200 - x * 20)});
      rgba.push_back(withAlpha ? std::uint8_t((x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 128 : 0) : 255);
    }
  return rgba;
}

TEST(WebpDecoder, LosslessLossyAndAlphaMatchLibwebpBlendedOntoWhite) {
  struct Case {
    const char* name;
    Bytes webp;
  };
  const Case cases[] = {
      {"lossless with alpha", EncodeLossless(7, 5, Pattern(7, 5, true))},
      {"lossy opaque", EncodeLossy(7, 5, Pattern(7, 5, false))},
      {"lossy with alpha", EncodeLossy(7, 5, Pattern(7, 5, true))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult result = LoadBytes(c.webp);
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, DecodedByLibwebp(c.webp)));
  }
  // Lossless keeps the values, so the blend itself shows: (0, 50, 200) at
  // 128 over white is (127, 152, 227); a pixel of no coverage is white.
  const LoadResult lossless = LoadBytes(cases[0].webp);
  EXPECT_EQ(lossless.picture.At(0, 1), 0x7F98E3u);
  EXPECT_EQ(lossless.picture.At(1, 1), 0xFFFFFFu);
}

TEST(WebpDecoder, AnAnimationShowsItsFirstFrameInPlace) {
  const Bytes red = {255, 0, 0, 255, 255, 0, 0, 255};
  const Bytes blue = {0, 0, 255, 255};
  const Bytes whole = Animation(6, 3, {{2, 2, 2, 1, red}, {0, 0, 1, 1, blue}});
  // Nothing after the first frame is read: a later frame cut short changes nothing.
  for (const Bytes& webp : {whole, Bytes(whole.begin(), whole.end() - 4)}) {
    const LoadResult result = LoadBytes(webp);
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, MakeRgb(6, 3, [](int x, int y) {
                  return y == 2 && (x == 2 || x == 3) ? 0xFF0000u : 0xFFFFFFu;
                })));
  }
}

TEST(WebpDecoder, ThousandsOfChunksBeforeTheFirstImageAreRefused) {
  // Empty chunks of an unknown kind between the animation's header and its
  // first frame: a few are read past, more than any writer makes refused.
  const Bytes whole = Animation(2, 1, {{0, 0, 2, 1, {255, 0, 0, 255, 255, 0, 0, 255}}});
  const std::size_t frameAt = 12 + 18 + 14;  // after RIFF, VP8X and ANIM
  const Bytes empty = Chunk("XTRA", {});
  for (const std::size_t extra : {std::size_t{9990}, std::size_t{10000}}) {
    Bytes chunks(whole.begin() + 12, whole.begin() + frameAt);
    for (std::size_t i = 0; i < extra; ++i) chunks.insert(chunks.end(), empty.begin(), empty.end());
    chunks.insert(chunks.end(), whole.begin() + frameAt, whole.end());
    const LoadResult result = LoadBytes(Riff(chunks));
    if (extra < 10000) {
      EXPECT_TRUE(result.rendered) << result.error;
    } else {
      EXPECT_EQ(result.error, "unsupported: WebP with more than 10000 chunks before its first image");
    }
  }
}

TEST(WebpDecoder, CutFilesAreTruncatedAndHugeCanvasesRefused) {
  const Bytes whole = EncodeLossy(64, 64, Pattern(64, 64, false));
  EXPECT_EQ(LoadBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)}).error,
            "truncated");
  // Cut where the decoder has fed libwebp many slices of the bitstream.
  Bytes noise;
  for (int i = 0; i < 400 * 300; ++i) {
    const std::uint32_t color = ScrambledColor(i % 400, i / 400);
    noise.insert(noise.end(), {std::uint8_t(color >> 16), std::uint8_t(color >> 8), std::uint8_t(color), 255});
  }
  for (const Bytes& large : {EncodeLossy(400, 300, noise), EncodeLossless(400, 300, noise)}) {
    ASSERT_GT(large.size(), 100'000u);
    EXPECT_EQ(LoadBytes({large.begin(), large.begin() + static_cast<std::ptrdiff_t>(large.size() * 2 / 3)}).error,
              "truncated");
  }
  const Bytes animation = Animation(4, 4, {{0, 0, 1, 1, {1, 2, 3, 255}}});
  EXPECT_EQ(LoadBytes({animation.begin(), animation.end() - 4}).error, "truncated");
  Bytes huge = Animation(16000, 16000, {{0, 0, 1, 1, {1, 2, 3, 255}}});
  EXPECT_EQ(LoadBytes(huge).error,
            "picture too large: 16000 x 16000 pixels (the limit is 200 megapixels and 1000000 pixels a side)");
}

}  // namespace
}  // namespace tavrel::test
