#include "image/pixel_image.h"

#include <limits>
#include <utility>

#include "image/memory.h"

namespace tavrel {

namespace {
constexpr std::size_t kInfoHeaderSize = 40;

void Put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::int32_t RowStride(int bitsPerPixel, std::int32_t width) {
  if (width < 1 || bitsPerPixel < 1) return 0;
  const std::int64_t stride = ((static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
  if (stride > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(stride);
}

CPlatformBitmap* CPlatformBitmap::Create(std::size_t byteCount) {
  auto* bits = static_cast<std::uint8_t*>(AllocBlock(byteCount));
  if (!bits) return nullptr;
  return new CPlatformBitmap(bits, byteCount);
}

CPlatformBitmap::~CPlatformBitmap() { FreeBlock(m_bits); }

CPixelImage::~CPixelImage() {
  delete m_bitmap;
  FreeBlock(m_header);
}

bool CPixelImage::Create() {
  const std::size_t headerSize = kInfoHeaderSize + 4u * colorTableCount;
  m_header = static_cast<std::uint8_t*>(AllocBlock(headerSize));
  if (!m_header) return false;
  m_stride = RowStride(bitsPerPixel, width);
  FillBytes(m_header, 0, headerSize);
  Put32(m_header + 0, kInfoHeaderSize);
  Put32(m_header + 4, static_cast<std::uint32_t>(width));
  Put32(m_header + 8, static_cast<std::uint32_t>(height));
  Put16(m_header + 12, 1);
  Put16(m_header + 14, bitsPerPixel);

  if (m_stride == 0 || height < 1) return false;
  const auto rows = static_cast<std::size_t>(height);
  const auto stride = static_cast<std::size_t>(m_stride);
  if (rows > std::numeric_limits<std::size_t>::max() / stride) return false;
  m_bitmap = CPlatformBitmap::Create(rows * stride);
  if (!m_bitmap) return false;
  m_pixels = m_bitmap->Bits();
  return true;
}

std::uint32_t CPixelImage::GetPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || x >= width || y < 0 || y >= height || !m_pixels) return 0;
  const std::uint8_t* p = Row(y) + 3 * static_cast<std::size_t>(x);
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}

void CPixelImage::Swap(CPixelImage& other) {
  std::swap(width, other.width);
  std::swap(height, other.height);
  std::swap(bitsPerPixel, other.bitsPerPixel);
  std::swap(colorTableCount, other.colorTableCount);
  std::swap(m_stride, other.m_stride);
  std::swap(m_bitmap, other.m_bitmap);
  std::swap(m_header, other.m_header);
  std::swap(m_pixels, other.m_pixels);
}

bool CImageCanvas::Create() {
  bitsPerPixel = 24;
  return CPixelImage::Create();
}

}  // namespace tavrel
