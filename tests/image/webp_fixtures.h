#pragma once
// WebP files put together chunk by chunk around bitstreams libwebp encodes
// (animations whose frames stand at offsets on their canvas), and libwebp's
// own decoding as the reference.

#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {

// libwebp's own decoding of a whole file, blended onto white.
inline RgbPicture DecodedByLibwebp(const std::vector<std::uint8_t>& webp) {
  int width = 0, height = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &width, &height);
  const RgbPicture picture =
      FromRgba(width, height, std::vector<std::uint8_t>(rgba, rgba + 4 * static_cast<std::size_t>(width) * height));
  WebPFree(rgba);
  return picture;
}

inline void Put24(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline std::vector<std::uint8_t> Chunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> chunk(type, type + 4);
  Put24(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.push_back(0);
  chunk.insert(chunk.end(), data.begin(), data.end());
  if (data.size() % 2) chunk.push_back(0);
  return chunk;
}

inline std::vector<std::uint8_t> Riff(const std::vector<std::uint8_t>& chunks) {
  std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F'};
  Put24(riff, static_cast<std::uint32_t>(chunks.size() + 4));
  riff.push_back(0);
  riff.insert(riff.end(), {'W', 'E', 'B', 'P'});
  riff.insert(riff.end(), chunks.begin(), chunks.end());
  return riff;
}

// An animation on a canvas, each frame a lossless (or lossy) file's
// bitstream placed at an even offset.
struct AnimationFrame {
  std::int32_t x, y, width, height;
  std::vector<std::uint8_t> rgba;
  bool lossy = false;
};

// The file a frame's bitstream comes from.
inline std::vector<std::uint8_t> FrameFile(const AnimationFrame& frame) {
  return frame.lossy ? EncodeLossy(frame.width, frame.height, frame.rgba)
                     : EncodeLossless(frame.width, frame.height, frame.rgba);
}
inline std::vector<std::uint8_t> Animation(std::int32_t width, std::int32_t height,
                                           const std::vector<AnimationFrame>& frames) {
  std::vector<std::uint8_t> vp8x = {0x02 | 0x10, 0, 0, 0};  // animation, alpha
  Put24(vp8x, width - 1);
  Put24(vp8x, height - 1);
  std::vector<std::uint8_t> chunks = Chunk("VP8X", vp8x);
  const std::vector<std::uint8_t> anim = Chunk("ANIM", {0, 0, 0, 0, 0, 0});
  chunks.insert(chunks.end(), anim.begin(), anim.end());
  for (const AnimationFrame& frame : frames) {
    std::vector<std::uint8_t> anmf;
    Put24(anmf, frame.x / 2);
    Put24(anmf, frame.y / 2);
    Put24(anmf, frame.width - 1);
    Put24(anmf, frame.height - 1);
    Put24(anmf, 100);
    anmf.push_back(0x02);  // do not blend
    // Its chunks after the file header and any "VP8X" chunk: "VP8L", or
    // "VP8 " with "ALPH" before it.
    const std::vector<std::uint8_t> file = FrameFile(frame);
    const std::ptrdiff_t start = std::equal(file.begin() + 12, file.begin() + 16, "VP8X") ? 30 : 12;
    anmf.insert(anmf.end(), file.begin() + start, file.end());
    const std::vector<std::uint8_t> chunk = Chunk("ANMF", anmf);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  return Riff(chunks);
}

}  // namespace tavrel::test
