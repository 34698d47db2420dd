#pragma once
// A picture's colours turned into sRGB, the colours the handheld's screen
// shows, through Little CMS 2.
//
// A decoder says in ReadHeader what its file tells about its colours (an
// embedded ICC profile, or an H.273 colour description) and which samples
// that describes (CPictureDecoder::SetIccProfile / SetNclxColour). When the
// picture is recognised, the core plans the conversion once:
//
//   no description, or one that is sRGB in effect   nothing: the pixels stay as drawn
//   a broken or unusable one                        nothing, and a warning saying why
//   RGB or grey samples                             the preview made from the picture is
//                                                   converted (ConvertImage), not the
//                                                   full-size picture: see below
//   CMYK samples                                    the decoder converts each row as it
//                                                   draws it (ConvertCmykRow), as a
//                                                   24-bit image cannot hold CMYK
//
// The rendering intent is the profile's own when the profile supports it,
// relative colorimetric otherwise, always with black point compensation.
// "sRGB in effect" is judged by what the profile does, not by its name: a
// set of probe colours (each channel's ramp, the grey ramp, a 9 x 9 x 9
// grid) goes through the conversion, and when none moves by more than
// kSrgbTolerance the conversion is dropped and the pixels keep their bytes.
//
// Why RGB is converted after scaling: the conversion costs about 12 ns a
// pixel (a 3-D table with interpolation), 290 ms for a 24-megapixel photo,
// twice its decode; on the 160 x 140 preview it costs 0.3 ms. The price:
// the converted mean of a box is not the mean of its converted pixels
// where the conversion bends sharply, which is where a converted channel
// comes out near 0 or is clipped (a saturated colour at or past the edge
// of sRGB): on saturated edges and fine saturated texture that channel can
// differ by tens of levels, up to about 150, while most pixels agree
// within 2 (the README gives the measured figures). Whoever wants the
// exact colours converts every pixel as it is drawn, before the box
// filter, through a CSrgbSink.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/picture_sink.h"
#include "image/pixel_image.h"

namespace tavrel {

// The samples a decoder draws from, which its profile must describe.
enum class ColorSamples {
  kRgb,
  kGrey,          // drawn as blue = green = red
  kCmyk,          // 0 = no ink
  kInvertedCmyk,  // 255 = no ink (Adobe's JPEG files)
};

// A colour description in ITU-T H.273 code points, as a HEIF/AVIF "nclx"
// box carries it. Only the primaries and the transfer characteristics take
// part in the conversion; the decoder itself turns YCbCr into RGB by the
// matrix coefficients.
struct NclxColor {
  std::uint16_t primaries = 2;  // 1 BT.709 (sRGB), 9 BT.2020, 11 DCI-P3, 12 Display P3, ...; 2 unspecified
  std::uint16_t transfer = 2;   // 13 sRGB, 1/6/14/15 BT.709, 4 gamma 2.2, 5 gamma 2.8, 8 linear; 2 unspecified
  std::uint16_t matrix = 2;     // for the decoder
  bool fullRange = true;        // for the decoder
};

// What a decoder found about its picture's colours.
struct PictureColor {
  std::vector<std::uint8_t> iccProfile;  // the embedded profile, whole; empty when none
  std::optional<NclxColor> nclx;        // used only when there is no ICC profile
  ColorSamples samples = ColorSamples::kRgb;
};

// Two probe colours closer than this (per channel, 8-bit levels) are the
// same colour: a profile that moves no probe further is sRGB in effect.
// One level is what the rounding of two different but equivalent sRGB
// profiles (a parametric curve, a 1024-entry table) already differs by.
constexpr int kSrgbTolerance = 1;

// ICC profiles larger than this are ignored: the largest print profiles
// (CMYK with 33-point tables in both directions) take a few megabytes.
constexpr std::size_t kMaxIccProfileBytes = std::size_t{16} << 20;

// Little CMS may take at most this much memory for one conversion (its
// tables, the parsed profiles); a profile needing more is ignored as broken.
constexpr std::size_t kMaxColorWorkingBytes = std::size_t{64} << 20;

class CColorConversion {
 public:
  // The conversion to sRGB for what a decoder found; none when there is
  // nothing to convert, with Warning() set when a description was there but
  // cannot be used (unreadable, for other samples, beyond the limits).
  static CColorConversion Plan(const PictureColor& color);

  CColorConversion();
  ~CColorConversion();
  CColorConversion(CColorConversion&&) noexcept;
  CColorConversion& operator=(CColorConversion&&) noexcept;

  bool Converts() const { return m_transform != nullptr; }
  // The samples it converts from; meaningful when Converts().
  ColorSamples Samples() const { return m_samples; }
  // Why the picture's colour description was ignored; empty when it was
  // used, was sRGB in effect or there was none.
  const std::string& Warning() const { return m_warning; }

  // Whether it converts what a decoder draws (RGB or grey samples), rather
  // than CMYK, which the decoder converts itself.
  bool ConvertsDrawnPixels() const;
  // Converts every pixel of a created 24-bit image drawn from RGB or grey
  // samples (blue, green, red) in place. Does nothing when there is no such
  // conversion.
  void ConvertImage(CPixelImage& image) const;
  // The same for `count` pixels (blue, green, red) from `bgr` into `out`,
  // which may be `bgr` itself. Needs ConvertsDrawnPixels().
  void ConvertPixels(const std::uint8_t* bgr, std::uint8_t* out, std::size_t count) const;
  // Converts `width` CMYK pixels (4 bytes each) into blue, green, red. `bgr`
  // may be `cmyk` itself: each pixel is read before its output is written.
  // Needs Converts() and CMYK samples.
  void ConvertCmykRow(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t width) const;

 private:
  struct Transform;  // the Little CMS context and transform (color_profile.cpp)
  static CColorConversion Ignored(std::string why);

  std::unique_ptr<Transform> m_transform;
  ColorSamples m_samples = ColorSamples::kRgb;
  std::string m_warning;
};

// Converts every pixel put into it to sRGB by `conversion` (which must
// ConvertsDrawnPixels()) and puts it on into `next`: the picture's colours
// converted at full size, before `next` sums them into boxes. Keeps no
// rows: a decoder draws in a buffer of its own.
class CSrgbSink final : public CPictureSink {
 public:
  CSrgbSink(CPictureSink& next, const CColorConversion& conversion);

  void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                 const std::uint8_t* bgr) override;

 private:
  CPictureSink& m_next;
  const CColorConversion& m_conversion;
  std::vector<std::uint8_t> m_gathered;  // the pixels of one put, side by side
  std::vector<std::uint8_t> m_spread;    // and converted, at their step again
};

// The colour management library and its version ("lcms2 2.14").
std::string ColorLibraryVersion();

}  // namespace tavrel
