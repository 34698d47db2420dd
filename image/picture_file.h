#pragma once
// A picture file read whole into memory, recognised by its bytes alone, and
// drawn upright at its natural size onto a white 24-bit image.
//
// Natural size is reported as extents in hundredths of a millimetre, as the
// rest of the core expects; pixels <-> extents use one screen density.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/pixel_image.h"

namespace tavrel {

// The screen density, in pixels per inch, behind every conversion.
constexpr std::int32_t kScreenDensity = 96;

// value * 96 / 2540 and value * 2540 / 96, rounded to nearest (halves away
// from zero), with a 64-bit intermediate product.
std::int32_t HimetricToPixels(std::int32_t value);
std::int32_t PixelsToHimetric(std::int32_t value);

class CDecodedPicture;  // a recognised picture, ready to draw (image/decoded_picture.h)

// Files above 1 GiB are refused unread: the largest picture the limits allow
// fits in less (200 megapixels as a 32-bit bitmap is 800 MB).
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{1} << 30;

// A rectangle in pixels, x to the right and y down from the top-left corner.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The picture in the file at `path`, or null with `reason` set ("no such
// file", "not a picture this program reads", "truncated", "corrupt: ...",
// "unsupported ...", "picture too large: ...", "picture is empty: ...").
std::unique_ptr<CDecodedPicture> DecodePictureFile(const std::string& path, std::string& reason);
// The same from bytes already in memory.
std::unique_ptr<CDecodedPicture> DecodePictureBytes(std::vector<std::uint8_t> bytes, std::string& reason);

class CPictureFile {
 public:
  CPictureFile();
  virtual ~CPictureFile();
  CPictureFile(const CPictureFile&) = delete;
  CPictureFile& operator=(const CPictureFile&) = delete;

  // True when the picture was recognised and its size read; then the four
  // size fields are set. False with Error() set otherwise.
  bool Load(const std::string& path);
  bool LoadBytes(std::vector<std::uint8_t> bytes);

  // Draws the part `source` of the picture into the rectangle `dest` of
  // `image` (created, 24-bit). Only the whole picture at its natural size
  // into an image of that size can be drawn, the one drawing the converter
  // asks for; anything else, a truncated or corrupt body, or no loaded
  // picture give false with Error() set.
  bool Render(CPixelImage& image, const PixelRect& dest, const PixelRect& source);

  // Creates `image` (zeroed, not yet created) at the natural pixel size and
  // draws the whole picture into it onto white. False with Error() set when
  // the image cannot be created or the picture body is truncated or corrupt.
  bool RenderToImage(CPixelImage& image);

  std::int32_t PixelWidth() const { return m_pixelWidth; }
  std::int32_t PixelHeight() const { return m_pixelHeight; }
  std::int32_t ExtentWidth() const { return m_extentWidth; }
  std::int32_t ExtentHeight() const { return m_extentHeight; }
  // Why the last Load or RenderToImage failed; empty after success.
  const std::string& Error() const { return m_error; }

 private:
  bool Adopt(std::unique_ptr<CDecodedPicture> picture);

  std::int32_t m_pixelWidth = 0;
  std::int32_t m_pixelHeight = 0;
  std::int32_t m_extentWidth = 0;
  std::int32_t m_extentHeight = 0;
  std::unique_ptr<CDecodedPicture> m_picture;
  std::string m_error;
};

}  // namespace tavrel
