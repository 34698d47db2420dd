/*
 * Gives each image one block of pixel memory, taken in Create and released by the destructor.
 * RowStride sets the row length that Create stores and Row uses to find a pixel. Swap trades the
 * blocks without copying pixels, so each still has one owner.
 */
#include "image/pixel_image.h"

#include <limits>
#include <string>
#include <utility>

#include "image/memory.h"

namespace tavrel {

std::int32_t RowStride(int bitsPerPixel, std::int32_t width) {
  if (width < 1 || bitsPerPixel < 1) return 0;
  // Rounds up to whole 4-byte units: width 3 at 24 bits gives (72 + 31) / 32 = 3, so 12 bytes, 3
  // of them filler.
  const std::int64_t stride = ((static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
  if (stride > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(stride);
}

CPixelImage::~CPixelImage() { FreeBlock(m_pixels); }

Status CPixelImage::Create(std::int32_t newWidth, std::int32_t newHeight) {
  if (m_pixels) return Status::Failure("the image was created before");
  if (newWidth < 1 || newHeight < 1)
    return Status::Empty("an image of " + std::to_string(newWidth) + " x " + std::to_string(newHeight) + " pixels");
  const std::int32_t stride = RowStride(bitsPerPixel, newWidth);
  const auto rows = static_cast<std::size_t>(newHeight);
  // The width is at least 1 here, so a zero stride means an oversized row; dividing tests the
  // product without overflowing it.
  if (stride == 0 || rows > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(stride))
    return Status::TooLarge("an image of " + std::to_string(newWidth) + " x " + std::to_string(newHeight) + " pixels");
  auto* pixels = static_cast<std::uint8_t*>(AllocBlock(rows * static_cast<std::size_t>(stride)));
  if (!pixels) return Status::OutOfMemory();
  // Set only once memory is held, so a failed call changes nothing.
  width = newWidth;
  height = newHeight;
  m_stride = stride;
  m_pixels = pixels;
  return Status::Ok();
}

std::uint32_t CPixelImage::GetPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || x >= width || y < 0 || y >= height || !m_pixels) return 0;
  const std::uint8_t* p = Row(y) + 3 * static_cast<std::size_t>(x);
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}

void CPixelImage::Swap(CPixelImage& other) {
  std::swap(width, other.width);
  std::swap(height, other.height);
  std::swap(m_stride, other.m_stride);
  std::swap(m_pixels, other.m_pixels);
}

}  // namespace tavrel
