#pragma once
// Sinks for decoder tests: they keep what they are put, like the image
// sink, and count the puts of every pixel, so that a test can hold a
// decoder to "every pixel exactly once" and to the image it draws through
// Decode; the area sink needs only part of the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/decoders/picture_decoder.h"
#include "image/picture_sink.h"
#include "image/pixel_image.h"

namespace tavrel::test {

class CCountingSink final : public CPictureSink {
 public:
  CCountingSink(std::int32_t width, std::int32_t height)
      : CPictureSink(width, height), m_puts(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    EXPECT_TRUE(m_image.Create(width, height));
  }

  void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                 const std::uint8_t* bgr) override {
    if (y < 0 || y >= Height() || step <= 0) {
      ++m_outside;
      return;
    }
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int64_t column = std::int64_t{x} + std::int64_t{k} * step;
      if (column < 0 || column >= Width()) {
        ++m_outside;
        continue;
      }
      ++m_puts[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width()) + static_cast<std::size_t>(column)];
      std::uint8_t* out = m_image.Row(y) + 3 * column;
      const std::uint8_t* in = bgr + 3 * static_cast<std::size_t>(k) * static_cast<std::size_t>(step);
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }

  // "" when every pixel was put once and none outside, else what was not.
  std::string PutProblems() const {
    std::size_t never = 0, twice = 0;
    for (int n : m_puts) {
      never += n == 0;
      twice += n > 1;
    }
    if (never == 0 && twice == 0 && m_outside == 0) return "";
    return std::to_string(never) + " pixels never put, " + std::to_string(twice) + " put more than once, " +
           std::to_string(m_outside) + " puts outside the picture";
  }

  const CPixelImage& Image() const { return m_image; }

 private:
  CPixelImage m_image;
  std::vector<int> m_puts;
  std::size_t m_outside = 0;
};

// Draws through `decoder`'s Draw into a counting sink and expects every
// pixel put once and the same pixels as the full image `reference`.
inline void ExpectDrawsEachPixelOnce(CPictureDecoder& decoder, const CPixelImage& reference) {
  CCountingSink sink(reference.width, reference.height);
  ASSERT_TRUE(decoder.Draw(sink).ok());
  EXPECT_EQ(sink.PutProblems(), "");
  for (std::int32_t y = 0; y < reference.height; ++y)
    for (std::int32_t x = 0; x < reference.width; ++x)
      ASSERT_EQ(sink.Image().GetPixel(x, y), reference.GetPixel(x, y)) << "pixel " << x << "," << y;
}

// Keeps the pixels it is put, counts the puts of each, and notes the
// threads that put them; needs `area` (upright).
class CAreaSink final : public CPictureSink {
 public:
  CAreaSink(std::int32_t width, std::int32_t height, const PixelRect& area)
      : CPictureSink(width, height), m_area(area), m_puts(static_cast<std::size_t>(width) * height) {
    EXPECT_TRUE(m_image.Create(width, height));
  }

  PixelRect NeededArea() const override { return m_area; }

  void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                 const std::uint8_t* bgr) override {
    const std::lock_guard lock(m_mutex);  // the decoder holds its own; this one guards the test's notes
    m_threads.insert(std::this_thread::get_id());
    for (std::int32_t k = 0; k < count; ++k, bgr += 3 * step) {
      const std::int32_t column = x + k * step;
      if (y < 0 || y >= Height() || column < 0 || column >= Width()) {
        ++m_outside;
        continue;
      }
      const std::int32_t top = Height() - 1 - y;
      ++m_puts[static_cast<std::size_t>(top) * Width() + column];
      m_putBounds.x = std::min(m_putBounds.x, column);
      m_putBounds.y = std::min(m_putBounds.y, top);
      m_putBounds.width = std::max(m_putBounds.width, column + 1);    // right edge until Bounds()
      m_putBounds.height = std::max(m_putBounds.height, top + 1);    // bottom edge until Bounds()
      std::copy(bgr, bgr + 3, m_image.Row(y) + 3 * column);
    }
  }

  // "" when every pixel of the area was put once with the pixel of
  // `reference` (the whole picture decoded), and none twice anywhere.
  // Those put around the area, where the part decoded begins and ends, may
  // differ: it is for them that the decoder widens the part.
  std::string Problems(const CPixelImage& reference) const {
    std::size_t missing = 0, twice = 0, wrong = 0;
    for (std::int32_t top = 0; top < Height(); ++top)
      for (std::int32_t x = 0; x < Width(); ++x) {
        const int puts = m_puts[static_cast<std::size_t>(top) * Width() + x];
        const bool inside = x >= m_area.x && x < m_area.x + m_area.width && top >= m_area.y &&
                            top < m_area.y + m_area.height;
        const std::int32_t y = Height() - 1 - top;
        twice += puts > 1;
        missing += inside && puts == 0;
        wrong += inside && puts == 1 && m_image.GetPixel(x, y) != reference.GetPixel(x, y);
      }
    if (missing + twice + wrong + m_outside == 0) return "";
    return std::to_string(missing) + " missing, " + std::to_string(twice) + " put twice, " + std::to_string(wrong) +
           " unlike the full decode, " + std::to_string(m_outside) + " outside";
  }

  // The smallest rectangle holding every pixel put (upright).
  PixelRect Bounds() const {
    return {m_putBounds.x, m_putBounds.y, m_putBounds.width - m_putBounds.x, m_putBounds.height - m_putBounds.y};
  }
  std::size_t ThreadCount() const { return m_threads.size(); }

 private:
  PixelRect m_area;
  CPixelImage m_image;
  std::vector<int> m_puts;
  std::size_t m_outside = 0;
  PixelRect m_putBounds{1 << 30, 1 << 30, -1, -1};
  std::set<std::thread::id> m_threads;
  std::mutex m_mutex;
};

}  // namespace tavrel::test
