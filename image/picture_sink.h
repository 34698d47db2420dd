#pragma once
// Where a decoder puts the pixels of the upright picture, a row or a part
// of one at a time, so that nothing needs the whole picture in memory:
//
//   PutPixels(y, x, count, step, bgr)
//     pixels x, x + step, ..., x + (count - 1) * step of memory row y
//     (row 0 = the bottom row, as in CPixelImage); pixel k's bytes are
//     blue, green, red at bgr + 3 * k * step
//
//   step 1     a whole row, or a run of one (a turned photo puts the 64
//              pixels of each upright row that a batch of stored rows makes)
//   step > 1   the pixels one interlace pass adds to a row, read from a
//              row buffer where each pixel stands at its own column
//
// Every pixel of the picture is put exactly once, white where the picture
// leaves it undrawn or transparent, in any order. A sink that sums what it
// is given cannot tell a pixel put twice from two pixels: a decoder that
// draws a pixel twice (a background first, the picture over it) composes
// the row in a buffer of its own and puts it once. Pixels outside the
// picture are ignored.

#include <cstdint>

#include "image/pixel_image.h"

namespace tavrel {

class CPictureSink {
 public:
  CPictureSink(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}
  virtual ~CPictureSink() = default;
  CPictureSink(const CPictureSink&) = delete;
  CPictureSink& operator=(const CPictureSink&) = delete;

  // The size of the upright picture the sink takes.
  std::int32_t Width() const { return m_width; }
  std::int32_t Height() const { return m_height; }

  virtual void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                         const std::uint8_t* bgr) = 0;
  // The whole of memory row y.
  void PutRow(std::int32_t y, const std::uint8_t* bgr) { PutPixels(y, 0, m_width, 1, bgr); }

  // Memory the decoder may draw row y in before putting it, so that a sink
  // which keeps the picture gets it without a copy; null when the sink
  // keeps no rows (the decoder then draws in a buffer of its own). Valid
  // until row y is put.
  virtual std::uint8_t* RowMemory(std::int32_t /*y*/) { return nullptr; }
  // The whole image a sink that keeps the picture holds, for a decoder
  // that must draw pixels over each other (a frame of several images): it
  // composes there instead of in a second full-size buffer, and puts
  // nothing. Null for a sink that keeps no picture.
  virtual CPixelImage* KeptImage() { return nullptr; }

 protected:
  // Cuts a put to the pixels inside the picture; false when none are.
  bool Clip(std::int32_t y, std::int32_t& x, std::int32_t& count, std::int32_t step, const std::uint8_t*& bgr) const;

 private:
  std::int32_t m_width;
  std::int32_t m_height;
};

// Keeps the picture in an image created at the sink's size: the window's
// kept picture, and the reference the summing sinks are held against.
class CImageSink final : public CPictureSink {
 public:
  explicit CImageSink(CPixelImage& image) : CPictureSink(image.width, image.height), m_image(image) {}

  void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                 const std::uint8_t* bgr) override;
  std::uint8_t* RowMemory(std::int32_t y) override;
  CPixelImage* KeptImage() override { return m_image.IsCreated() ? &m_image : nullptr; }

 private:
  CPixelImage& m_image;
};

// Keeps the picture in `image` (created at the picture's size) and hands
// every pixel put on to `other` as well, so that one decode gives the kept
// picture and what `other` makes of it: the window's picture and its
// preview, made from each row while it is still in the processor's cache.
// A decoder that composes in the kept image puts nothing (KeptImage);
// Finish then hands the whole image on.
class CTeeSink final : public CPictureSink {
 public:
  CTeeSink(CPixelImage& image, CPictureSink& other)
      : CPictureSink(image.width, image.height), m_image(image), m_other(other) {}

  void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                 const std::uint8_t* bgr) override;
  std::uint8_t* RowMemory(std::int32_t y) override { return m_image.RowMemory(y); }
  CPixelImage* KeptImage() override;
  // Call once the decoder drew the whole picture.
  void Finish();

 private:
  CImageSink m_image;
  CPictureSink& m_other;
  CPixelImage* m_composed = nullptr;  // the kept image, once a decoder composed in it
};

// Puts every row of `image` into `sink`, bottom up: a picture already in
// memory through the same sinks as one being decoded.
void PutImage(const CPixelImage& image, CPictureSink& sink);

}  // namespace tavrel
