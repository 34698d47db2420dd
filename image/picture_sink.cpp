/*
 * Cuts puts to the picture and stores them in an image, hands them to a second sink as well, or
 * replays an image row by row. When a decoder asks CTeeSink for the kept image, the sink notes it,
 * and Finish replays that image into the other sink.
 */
#include "image/picture_sink.h"

#include <algorithm>
#include <cstddef>

#include "image/memory.h"

namespace tavrel {

bool CPictureSink::Clip(std::int32_t y, std::int32_t& x, std::int32_t& count, std::int32_t step,
                        const std::uint8_t*& bgr) const {
  if (y < 0 || y >= m_height || count <= 0 || step <= 0) return false;
  std::int64_t first = x, n = count;
  if (first < 0) {
    // Rounds up to the first pixel at column 0 or later: x = -5 with step 4 skips 2 pixels, starts
    // at 3 and moves bgr on by 24 bytes.
    const std::int64_t skipped = (-first + step - 1) / step;
    first += skipped * step;
    n -= skipped;
    bgr += 3 * skipped * step;
  }
  if (n <= 0 || first >= m_width) return false;
  // With width 10, first 3 and step 4, columns 3 and 7 remain: (9 - 3) / 4 + 1 = 2.
  n = std::min<std::int64_t>(n, (m_width - 1 - first) / step + 1);
  x = static_cast<std::int32_t>(first);
  count = static_cast<std::int32_t>(n);
  return true;
}

void CImageSink::PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                           const std::uint8_t* bgr) {
  if (!m_image.IsCreated() || !Clip(y, x, count, step, bgr)) return;
  std::uint8_t* out = m_image.Row(y) + 3 * static_cast<std::size_t>(x);
  if (step == 1) {
    // A row drawn in RowMemory's memory is already in place.
    if (out != bgr) MoveBytes(out, bgr, 3 * static_cast<std::size_t>(count));
  } else {
    const std::size_t stride = 3 * static_cast<std::size_t>(step);
    for (std::int32_t k = 0; k < count; ++k, out += stride, bgr += stride) {
      out[0] = bgr[0];
      out[1] = bgr[1];
      out[2] = bgr[2];
    }
  }
}

std::uint8_t* CImageSink::RowMemory(std::int32_t y) {
  return m_image.IsCreated() && y >= 0 && y < Height() ? m_image.Row(y) : nullptr;
}

void CTeeSink::PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                         const std::uint8_t* bgr) {
  m_image.PutPixels(y, x, count, step, bgr);
  m_other.PutPixels(y, x, count, step, bgr);
}

CPixelImage* CTeeSink::KeptImage() { return m_composed = m_image.KeptImage(); }

void CTeeSink::Finish() {
  if (m_composed) PutImage(*m_composed, m_other);
  // Forgotten here so that a second Finish does not put the pixels twice.
  m_composed = nullptr;
}

void PutImage(const CPixelImage& image, CPictureSink& sink) {
  for (std::int32_t y = 0; y < image.height; ++y) sink.PutRow(y, image.Row(y));
}

}  // namespace tavrel
