#pragma once
// One decoder per picture format behind one small interface: recognise the
// bytes, read the natural size, put the whole picture into a sink.
//
// A decoder puts every pixel of the upright picture into a sink of the size
// ReadHeader gave (image/picture_sink.h) exactly once, a row or a part of
// one at a time, from a buffer of a few rows at most: white wherever the
// picture leaves a pixel undrawn or transparent, partial transparency
// blended onto white with BlendOntoWhite. Memory row 0 is the bottom row of
// the picture, bytes blue, green, red. Decode draws the same into a
// full-size image, for the tests and the fuzz targets.
//
// A decoder fails with a Status of one of these kinds (image/status.h), the
// same words for every format: Status::Truncated() (the bytes end before the
// picture does), Status::Corrupt(what) (the bytes contradict the format),
// Status::Unsupported(which variant), Status::OutOfMemory(), and the
// kTooLarge / kEmpty of CheckPictureSize.
//
// Colours: a decoder draws the samples as the file stores them. When the
// file describes their colours (an embedded ICC profile, an H.273 colour
// description), ReadHeader hands the description over with SetIccProfile
// or SetNclxColour, and the core converts to sRGB (image/color_profile.h).
// Samples a 24-bit image cannot hold (CMYK) are converted by the decoder
// as it draws them, through CmykConversion(); without one, by the plain
// inversion.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "image/color_profile.h"
#include "image/picture_sink.h"
#include "image/pixel_image.h"
#include "image/status.h"

namespace tavrel {

// At most 200 million pixels: 600 MB as 24-bit, the most one conversion may
// hold. At most a million on a side: beyond that a picture is a sliver that
// the 160 x 140 crop cannot show, and rows stay far below 2^31 bytes.
constexpr std::int64_t kMaxPicturePixels = 200'000'000;
constexpr std::int64_t kMaxPictureSide = 1'000'000;

// One decode may hold at most this much memory besides the file's bytes,
// unless it is given more (SetWorkingLimit): the image of a
// picture at the pixel limit, plus 64 MiB for the decoder. A decoder whose
// working memory grows with the picture (the coefficients of a progressive
// JPEG, libwebp's frame buffers) gets what the image it draws into leaves
// of this, so a smaller picture may need more.
constexpr std::size_t kMaxDecodeBytes = 3 * static_cast<std::size_t>(kMaxPicturePixels) + (std::size_t{64} << 20);

// Ok when a width x height picture may be decoded; otherwise kEmpty "picture
// is empty: W x H pixels" (a side of 0 or less) or kTooLarge "picture too
// large: W x H pixels (the limit is 200 megapixels and 1000000 pixels a side)".
Status CheckPictureSize(std::int64_t width, std::int64_t height);

// One channel of a pixel with coverage `alpha` over white:
// (c * a + 255 * (255 - a) + 127) / 255.
inline std::uint8_t BlendOntoWhite(std::uint8_t channel, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Writes `count` white pixels (255, 255, 255) from `pixels` on.
void FillWhite(std::uint8_t* pixels, std::size_t count);
// Every pixel of a created image white.
void FillWhite(CPixelImage& image);

struct PictureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class CPictureDecoder {
 public:
  virtual ~CPictureDecoder() = default;
  // Reads what comes before the pixels: the natural size of the upright
  // picture, within CheckPictureSize, or one of the reasons above.
  virtual Result<PictureSize> ReadHeader() = 0;
  // Puts every pixel of the upright picture into `sink` (image/picture_sink.h),
  // whose size is the one ReadHeader gave. Needs a successful ReadHeader;
  // may be called again. On failure, one of the reasons above; what the
  // sink was given is then unspecified.
  virtual Status Draw(CPictureSink& sink) = 0;
  // Draws the whole picture into `image` (see the top of this file) through
  // Draw and an image sink. The same conditions and failures.
  Status Decode(CPixelImage& image);
  // The memory Draw takes beside the sink it draws into, as far as
  // ReadHeader could tell (the coefficients a progressive JPEG keeps, a
  // whole picture a library gives only at once); 0 when it is small.
  virtual std::uint64_t WorkingBytes() const { return 0; }
  // Lets Draw take up to `bytes` of working memory beside its sink when
  // that is more than what kMaxDecodeBytes leaves beside an image of the
  // sink's size: a conversion whose memory limit was raised passes on what
  // it leaves beside what the conversion holds.
  void SetWorkingLimit(std::size_t bytes) { m_workingLimit = bytes; }

  // What ReadHeader found about the picture's colours; by default nothing,
  // which means sRGB.
  const PictureColor& Color() const { return m_color; }
  // The conversion the core planned from Colour(), set before Draw; null
  // or not converting when there is none. Borrowed.
  void SetColorConversion(const CColorConversion* conversion) { m_colorConversion = conversion; }

 protected:
  // For ReadHeader: the file embeds this ICC profile (copied), which
  // describes `samples`.
  void SetIccProfile(std::span<const std::uint8_t> profile, ColorSamples samples);
  // For ReadHeader: the file's colour description; an ICC profile set as
  // well takes precedence.
  void SetNclxColor(const NclxColor& nclx);
  // For Draw: the conversion of CMYK samples to draw through, or null for
  // the plain inversion.
  const CColorConversion* CmykConversion() const;
  // For Draw: the working memory it may take beside `sink` (SetWorkingLimit).
  std::size_t WorkingBytesBeside(const CPictureSink& sink) const;

 private:
  PictureColor m_color;
  const CColorConversion* m_colorConversion = nullptr;
  std::size_t m_workingLimit = 0;
};

// The decoder for the format that `bytes` hold, recognised by their content
// alone through the format table (format_table.h), or null when no format
// claims them. The bytes must outlive it.
std::unique_ptr<CPictureDecoder> MakePictureDecoder(std::span<const std::uint8_t> bytes);

}  // namespace tavrel
