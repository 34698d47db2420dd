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
#include "image/file_bytes.h"
#include "image/memory.h"
#include "image/pixel_image.h"
#include "image/status.h"

namespace tavrel {

class CDecodedPicture {
 public:
  // Sets `picture` to the picture in `bytes`. On failure `picture` is null
  // and the Status is kNotAPicture (kUnsupported for a picture format known
  // but not read, see unread_formats.h), or the decoder's header failure
  // (kTruncated, kCorrupt, kUnsupported, kTooLarge, kEmpty, kOutOfMemory).
  static Status Recognise(std::vector<std::uint8_t> bytes, std::unique_ptr<CDecodedPicture>& picture);
  // The same for the first `length` bytes of `block`, which it takes over: a
  // file read from disk goes straight into a block, uncleared.
  static Status Recognise(std::unique_ptr<CMemoryBlock> block, std::size_t length,
                          std::unique_ptr<CDecodedPicture>& picture);

  // The same for a regular file that `decoder` (MakeFileDecoder) reads in
  // pieces from `file`; both are taken over.
  static Status Recognise(std::unique_ptr<CFileBytes> file, std::unique_ptr<CPictureDecoder> decoder,
                          std::unique_ptr<CDecodedPicture>& picture);

  CDecodedPicture(const CDecodedPicture&) = delete;
  CDecodedPicture& operator=(const CDecodedPicture&) = delete;

  // The natural size of the upright picture in pixels.
  std::int32_t PixelWidth() const { return m_size.width; }
  std::int32_t PixelHeight() const { return m_size.height; }
  // What drawing the picture holds at once, in bytes: the file's bytes
  // (none for a file read in pieces) and
  // the decoder's working memory, and with `intoImage` the image at the
  // natural size it is drawn into (a sink that sums takes next to nothing).
  std::uint64_t MemoryNeed(bool intoImage = true) const;

  // Draws the whole picture into `image`, which must be created 24-bit at
  // the natural size; its pixels need not be prepared. On failure kTruncated,
  // kCorrupt, kUnsupported or kOutOfMemory (kFailed for an image of another
  // size), and the pixels are unspecified. `listener`, when given, is told as the
  // drawing goes which rows are finished (not by every format).
  Status Draw(CPixelImage& image, CRowsDrawnListener* listener = nullptr);
  // Puts the whole picture into `sink`, which must take the natural size;
  // the same failures.
  Status Draw(CPictureSink& sink);

  // Turns an image drawn from this picture, or scaled from one, into sRGB
  // by the picture's colour profile (image/colour_profile.h); leaves it as
  // it is when the picture has no profile, one that is sRGB in effect, one
  // that was ignored or one the decoder already applied (CMYK).
  void ConvertToSrgb(CPixelImage& image) const { m_colour.ConvertImage(image); }
  // Why the picture's colour profile was ignored; empty when it was used,
  // was sRGB in effect or there was none.
  const std::string& ColourWarning() const { return m_colour.Warning(); }

 private:
  CDecodedPicture() = default;
  // Finds the decoder for m_bytes and reads the header; moves `made` into
  // `picture` on success.
  static Status RecogniseBytes(std::unique_ptr<CDecodedPicture> made, std::unique_ptr<CDecodedPicture>& picture);
  // Reads the header of `made`, whose decoder is set; moves it into `picture` on success.
  static Status Adopt(std::unique_ptr<CDecodedPicture> made, std::unique_ptr<CDecodedPicture>& picture);

  // One of the two holds the bytes that m_bytes shows.
  std::vector<std::uint8_t> m_vectorBytes;
  std::unique_ptr<CMemoryBlock> m_blockBytes;
  std::span<const std::uint8_t> m_bytes;
  std::unique_ptr<CFileBytes> m_file;          // or the file, read in pieces
  std::unique_ptr<CPictureDecoder> m_decoder;  // reads m_bytes or m_file
  PictureSize m_size;
  CColourConversion m_colour;  // planned once the header is read
};

}  // namespace tavrel
