#pragma once
// A sink for decoder tests: keeps what it is put, like the image sink, and
// counts the puts of every pixel, so that a test can hold a decoder to
// "every pixel exactly once" and to the image it draws through Decode.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

}  // namespace tavrel::test
