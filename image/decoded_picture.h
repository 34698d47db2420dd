#pragma once
// A picture recognised from its bytes, its natural size known, ready to be
// drawn. It keeps the file's bytes: the pixels are decoded only when drawn,
// straight into the image that receives them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/decoders/picture_decoder.h"
#include "image/memory.h"
#include "image/pixel_image.h"
#include "image/status.h"

namespace tavrel {

class CDecodedPicture {
 public:
  // The picture in `bytes`, or null with `reason` set ("not a picture this
  // program reads", "truncated", "corrupt: ...", "unsupported: ...",
  // "picture too large: ...", "picture is empty: ...").
  static std::unique_ptr<CDecodedPicture> Recognise(std::vector<std::uint8_t> bytes, std::string& reason);
  // The same for the first `length` bytes of `block`, which it takes over: a
  // file read from disk goes straight into a block, uncleared.
  static std::unique_ptr<CDecodedPicture> Recognise(std::unique_ptr<CMemoryBlock> block, std::size_t length,
                                                    std::string& reason);

  CDecodedPicture(const CDecodedPicture&) = delete;
  CDecodedPicture& operator=(const CDecodedPicture&) = delete;

  // The natural size of the upright picture in pixels.
  std::int32_t PixelWidth() const { return m_size.width; }
  std::int32_t PixelHeight() const { return m_size.height; }

  // Draws the whole picture into `image`, which must be created 24-bit at
  // the natural size; its pixels need not be prepared. On failure
  // "truncated", "corrupt: ...", "unsupported: ..." or "out of memory", and
  // the pixels are unspecified. `listener`, when given, is told as the
  // drawing goes which rows are finished (not by every format).
  Status Draw(CPixelImage& image, CRowsDrawnListener* listener = nullptr);

 private:
  CDecodedPicture() = default;
  // Finds the decoder for m_bytes and reads the header.
  static std::unique_ptr<CDecodedPicture> RecogniseBytes(std::unique_ptr<CDecodedPicture> picture,
                                                         std::string& reason);

  // One of the two holds the bytes that m_bytes shows.
  std::vector<std::uint8_t> m_vectorBytes;
  std::unique_ptr<CMemoryBlock> m_blockBytes;
  std::span<const std::uint8_t> m_bytes;
  std::unique_ptr<CPictureDecoder> m_decoder;  // reads m_bytes
  PictureSize m_size;
};

}  // namespace tavrel
