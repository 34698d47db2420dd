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

#include "image/picture_sink.h"
#include "image/pixel_image.h"
#include "image/status.h"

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

// Sets `picture` to the picture in the file at `path`. On failure `picture`
// is null and the Status is kSystemError ("no such file" for a missing file,
// else the system's words, "Is a directory" for a folder), kTooLarge ("file
// too large: ..."), kOutOfMemory, or one of CDecodedPicture::Recognise. A
// pipe, a FIFO or a terminal is read until it ends, within the same limit.
Status DecodePictureFile(const std::string& path, std::unique_ptr<CDecodedPicture>& picture);
// The same from bytes already in memory.
Status DecodePictureBytes(std::vector<std::uint8_t> bytes, std::unique_ptr<CDecodedPicture>& picture);

// A loaded picture with its natural size in pixels and in extents: the
// converter's first step, as its description names it.
class CPictureFile {
 public:
  CPictureFile();
  ~CPictureFile();
  CPictureFile(const CPictureFile&) = delete;
  CPictureFile& operator=(const CPictureFile&) = delete;

  // Ok when the picture was recognised and its size read; then the four
  // size fields are set. Otherwise DecodePictureFile's failure.
  Status Load(const std::string& path);
  Status LoadBytes(std::vector<std::uint8_t> bytes);

  // Draws the part `source` of the picture into the rectangle `dest` of
  // `image` (created, 24-bit). Only the whole picture at its natural size
  // into an image of that size can be drawn, the one drawing the converter
  // asks for; anything else and no loaded picture fail with kFailed, a
  // truncated or corrupt body with CDecodedPicture::Draw's failure.
  Status Render(CPixelImage& image, const PixelRect& dest, const PixelRect& source);

  // Creates `image` (zeroed, not yet created) at the natural pixel size and
  // draws the whole picture into it onto white. kOutOfMemory ("out of memory
  // for a W x H pixel picture") when the image cannot be created, else
  // Render's failure. `listener`, when given, is told as the drawing goes
  // which rows of the image are finished (by the formats that can say).
  Status RenderToImage(CPixelImage& image, CRowsDrawnListener* listener = nullptr);
  // Puts the whole picture, upright at its natural size, into `sink`
  // (image/picture_sink.h) without keeping it: kFailed without a loaded
  // picture or for a sink of another size, else CDecodedPicture::Draw's
  // failure.
  Status RenderToSink(CPictureSink& sink);

  // Turns an image drawn from the loaded picture, or scaled from one, into
  // sRGB by the picture's colour profile; see CDecodedPicture::ConvertToSrgb.
  void ConvertToSrgb(CPixelImage& image) const;
  // Why the loaded picture's colour profile was ignored; empty when it was
  // used, there was none or nothing is loaded.
  std::string ColourWarning() const;

  // CDecodedPicture::MemoryNeed of the loaded picture; 0 when none is loaded.
  std::uint64_t MemoryNeed(bool intoImage = true) const;

  std::int32_t PixelWidth() const { return m_pixelWidth; }
  std::int32_t PixelHeight() const { return m_pixelHeight; }
  std::int32_t ExtentWidth() const { return m_extentWidth; }
  std::int32_t ExtentHeight() const { return m_extentHeight; }

 private:
  Status Adopt(Status loaded, std::unique_ptr<CDecodedPicture> picture);
  Status Draw(CPixelImage& image, const PixelRect& dest, const PixelRect& source, CRowsDrawnListener* listener);

  std::int32_t m_pixelWidth = 0;
  std::int32_t m_pixelHeight = 0;
  std::int32_t m_extentWidth = 0;
  std::int32_t m_extentHeight = 0;
  std::unique_ptr<CDecodedPicture> m_picture;
};

}  // namespace tavrel
