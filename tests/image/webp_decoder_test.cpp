#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>

#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"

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

// libwebp's own decoding of a whole file, blended onto white.
RgbPicture DecodedByLibwebp(const Bytes& webp) {
  int width = 0, height = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &width, &height);
  const RgbPicture picture = FromRgba(width, height, Bytes(rgba, rgba + 4 * static_cast<std::size_t>(width) * height));
  WebPFree(rgba);
  return picture;
}

void Put24(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes Chunk(const char* type, const Bytes& data) {
  Bytes chunk(type, type + 4);
  Put24(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.push_back(0);
  chunk.insert(chunk.end(), data.begin(), data.end());
  if (data.size() % 2) chunk.push_back(0);
  return chunk;
}

Bytes Riff(const Bytes& chunks) {
  Bytes riff = {'R', 'I', 'F', 'F'};
  Put24(riff, static_cast<std::uint32_t>(chunks.size() + 4));
  riff.push_back(0);
  riff.insert(riff.end(), {'W', 'E', 'B', 'P'});
  riff.insert(riff.end(), chunks.begin(), chunks.end());
  return riff;
}

// An animation on a canvas, each frame a lossless file's bitstream placed at
// an even offset.
struct AnimationFrame {
  std::int32_t x, y, width, height;
  Bytes rgba;
};
Bytes Animation(std::int32_t width, std::int32_t height, const std::vector<AnimationFrame>& frames) {
  Bytes vp8x = {0x02 | 0x10, 0, 0, 0};  // animation, alpha
  Put24(vp8x, width - 1);
  Put24(vp8x, height - 1);
  Bytes chunks = Chunk("VP8X", vp8x);
  const Bytes anim = Chunk("ANIM", {0, 0, 0, 0, 0, 0});
  chunks.insert(chunks.end(), anim.begin(), anim.end());
  for (const AnimationFrame& frame : frames) {
    Bytes anmf;
    Put24(anmf, frame.x / 2);
    Put24(anmf, frame.y / 2);
    Put24(anmf, frame.width - 1);
    Put24(anmf, frame.height - 1);
    Put24(anmf, 100);
    anmf.push_back(0x02);  // do not blend
    const Bytes file = EncodeLossless(frame.width, frame.height, frame.rgba);
    anmf.insert(anmf.end(), file.begin() + 12, file.end());  // its VP8L chunk
    const Bytes chunk = Chunk("ANMF", anmf);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  return Riff(chunks);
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

TEST(WebpDecoder, CutFilesAreTruncatedAndHugeCanvasesRefused) {
  const Bytes whole = EncodeLossy(64, 64, Pattern(64, 64, false));
  EXPECT_EQ(LoadBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)}).error,
            "truncated");
  const Bytes animation = Animation(4, 4, {{0, 0, 1, 1, {1, 2, 3, 255}}});
  EXPECT_EQ(LoadBytes({animation.begin(), animation.end() - 4}).error, "truncated");
  Bytes huge = Animation(16000, 16000, {{0, 0, 1, 1, {1, 2, 3, 255}}});
  EXPECT_EQ(LoadBytes(huge).error,
            "picture too large: 16000 x 16000 pixels (the limit is 200 megapixels and 1000000 pixels a side)");
}

}  // namespace
}  // namespace tavrel::test
