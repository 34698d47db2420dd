#pragma once
// A picture recognised from its bytes, its natural size known, ready to be
// drawn. It keeps the file's bytes: the pixels are decoded only when drawn,
// straight into the image that receives them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/decoders/picture_decoder.h"
#include "image/pixel_image.h"
#include "image/status.h"

namespace tavrel {

class CDecodedPicture {
 public:
  // The picture in `bytes`, or null with `reason` set ("not a picture this
  // program reads", "truncated", "corrupt: ...", "unsupported: ...",
  // "picture too large: ...", "picture is empty: ...").
  static std::unique_ptr<CDecodedPicture> Recognise(std::vector<std::uint8_t> bytes, std::string& reason);

  CDecodedPicture(const CDecodedPicture&) = delete;
  CDecodedPicture& operator=(const CDecodedPicture&) = delete;

  // The natural size of the upright picture in pixels.
  std::int32_t PixelWidth() const { return m_size.width; }
  std::int32_t PixelHeight() const { return m_size.height; }

  // Draws the whole picture into `image`, which must be created 24-bit at
  // the natural size; its pixels need not be prepared. On failure
  // "truncated", "corrupt: ...", "unsupported: ..." or "out of memory", and
  // the pixels are unspecified.
  Status Draw(CPixelImage& image);

 private:
  explicit CDecodedPicture(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  std::vector<std::uint8_t> m_bytes;
  std::unique_ptr<CPictureDecoder> m_decoder;  // reads m_bytes
  PictureSize m_size;
};

}  // namespace tavrel
