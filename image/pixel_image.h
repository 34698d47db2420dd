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

namespace tavrel {

// Bytes per memory row: ((width * bitsPerPixel + 31) / 32) * 4. Returns 0 when
// width or bitsPerPixel is below 1 or the row does not fit a signed 32-bit count.
std::int32_t RowStride(int bitsPerPixel, std::int32_t width);

// Owns the pixel memory of one image: our stand-in for a device-independent
// bitmap. The memory is not cleared.
class CPlatformBitmap {
 public:
  // Null when the memory cannot be obtained.
  static CPlatformBitmap* Create(std::size_t byteCount);
  ~CPlatformBitmap();
  CPlatformBitmap(const CPlatformBitmap&) = delete;
  CPlatformBitmap& operator=(const CPlatformBitmap&) = delete;

  std::uint8_t* Bits() { return m_bits; }
  std::size_t ByteCount() const { return m_byteCount; }

 private:
  CPlatformBitmap(std::uint8_t* bits, std::size_t byteCount) : m_bits(bits), m_byteCount(byteCount) {}
  std::uint8_t* m_bits;
  std::size_t m_byteCount;
};

class CPixelImage {
 public:
  // The owner sets these before Create; Create does not change them.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t bitsPerPixel = 0;
  std::uint16_t colorTableCount = 0;

  CPixelImage() = default;
  ~CPixelImage();
  CPixelImage(const CPixelImage&) = delete;
  CPixelImage& operator=(const CPixelImage&) = delete;

  // Makes the 40-byte header block (plus colour table) and the pixel memory
  // for the size already set. False when width or height is below 1, the
  // byte count does not fit, or memory runs out; called once per image.
  bool Create();

  // The packed pixel at column x of memory row y, or 0 outside the image.
  std::uint32_t GetPixel(std::int32_t x, std::int32_t y) const;

  bool IsCreated() const { return m_bitmap != nullptr; }
  std::int32_t Stride() const { return m_stride; }
  std::uint8_t* Pixels() { return m_pixels; }
  const std::uint8_t* Pixels() const { return m_pixels; }
  // First byte of memory row y (0 <= y < height).
  std::uint8_t* Row(std::int32_t y) { return m_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride); }
  const std::uint8_t* Row(std::int32_t y) const {
    return m_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride);
  }
  // The bitmap description: a BITMAPINFOHEADER-shaped 40 bytes, then the colour table.
  const std::uint8_t* HeaderBlock() const { return m_header; }

  // Exchanges everything two images hold; used to build a picture aside and
  // swap it in only when every step succeeded.
  void Swap(CPixelImage& other);

 private:
  std::int32_t m_stride = 0;
  CPlatformBitmap* m_bitmap = nullptr;
  std::uint8_t* m_header = nullptr;
  std::uint8_t* m_pixels = nullptr;
};

// Told, while an image is being drawn, which of its memory rows are
// finished and will not change any more, so that work on them can start
// while they are still in the processor's cache. The rows reported form one
// band that grows at either end: each report joins the rows reported before.
class CRowsDrawnListener {
 public:
  virtual ~CRowsDrawnListener() = default;
  // Memory rows first .. end - 1 are finished.
  virtual void RowsDrawn(std::int32_t first, std::int32_t end) = 0;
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
  CImageCanvas() = default;
  virtual ~CImageCanvas() = default;
  // The owner sets width and height first; Create sets 24 bits per pixel.
  // False only when the image cannot be made; then there is no surface.
  virtual bool Create();
  // The pixels as the screen takes them; all zero until Create succeeded.
  DrawingSurface Surface() const { return {Pixels(), width, height, Stride()}; }
};

}  // namespace tavrel
