#pragma once
// The one pixel format of the core: 24-bit colour, rows bottom-up.
//
//   memory row 0            = bottom row of the picture
//   memory row height - 1   = top row
//   row r starts at Pixels() + r * Stride(); pixel x at byte 3x: blue, green, red
//   bytes 3 * width .. Stride() - 1 of a row are filler that nothing reads
//
// GetPixel packs a pixel as blue + green * 256 + red * 65536.

#include <cstddef>
#include <cstdint>

#include "image/status.h"

namespace tavrel {

// Bytes per memory row: ((width * bitsPerPixel + 31) / 32) * 4. Returns 0 when
// width or bitsPerPixel is below 1 or the row does not fit a signed 32-bit count.
std::int32_t RowStride(int bitsPerPixel, std::int32_t width);

// A rectangle in pixels, x to the right and y down from the top-left corner.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class CPixelImage {
 public:
  // The pixel format: every image of the core is 24-bit.
  static constexpr std::uint8_t bitsPerPixel = 24;
  // Read-only for everyone but Create and Swap: the size of the created image, 0 x 0 before.
  std::int32_t width = 0;
  std::int32_t height = 0;

  CPixelImage() = default;
  ~CPixelImage();
  CPixelImage(const CPixelImage&) = delete;
  CPixelImage& operator=(const CPixelImage&) = delete;

  // Makes the pixel memory (not cleared) of a width x height image. kEmpty
  // when a side is below 1, kTooLarge when the byte count does not fit,
  // kOutOfMemory when memory runs out, kFailed when the image was created
  // before; on failure the image is as it was.
  Status Create(std::int32_t width, std::int32_t height);

  // The packed pixel at column x of memory row y, or 0 outside the image.
  std::uint32_t GetPixel(std::int32_t x, std::int32_t y) const;

  bool IsCreated() const { return m_pixels != nullptr; }
  std::int32_t Stride() const { return m_stride; }
  std::uint8_t* Pixels() { return m_pixels; }
  const std::uint8_t* Pixels() const { return m_pixels; }
  // First byte of memory row y (0 <= y < height).
  std::uint8_t* Row(std::int32_t y) { return m_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride); }
  const std::uint8_t* Row(std::int32_t y) const {
    return m_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride);
  }

  // Exchanges everything two images hold; used to build a picture aside and
  // swap it in only when every step succeeded.
  void Swap(CPixelImage& other);

 private:
  std::int32_t m_stride = 0;
  std::uint8_t* m_pixels = nullptr;  // from AllocBlock
};

// What a window needs to put a canvas on the screen: bottom-up 24-bit rows in
// the order blue, green, red, as CPixelImage stores them.
struct DrawingSurface {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
};

// A 24-bit image kept ready for drawing on the screen for its whole life.
class CImageCanvas : public CPixelImage {
 public:
  // The pixels as the screen takes them; all zero until Create succeeded.
  DrawingSurface Surface() const { return {Pixels(), width, height, Stride()}; }
};

}  // namespace tavrel
