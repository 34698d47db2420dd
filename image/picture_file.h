#pragma once
// A picture recognised by its bytes alone, with what its header tells
// before any pixel is decoded: the natural size of the upright picture, the
// conversion of its colours to sRGB and the memory drawing it takes. It is
// drawn whole, onto white, into a sink (image/picture_sink.h).
//
//   regular file          read in pieces where its decoder asks (image/file_bytes.h)
//   pipe, FIFO, terminal  read into memory until it ends (it cannot be read
//                         twice), a piece at a time, each asked for first
//                         (MemoryClaim) so that a run's budget counts them
//   bytes in memory       kept as they are given

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/color_profile.h"
#include "image/decoders/picture_decoder.h"
#include "image/file_bytes.h"
#include "image/picture_sink.h"
#include "image/pixel_image.h"
#include "image/status.h"

namespace tavrel {

// Files above 1 GiB are refused unread: the largest picture the limits allow
// fits in less (200 megapixels as a 32-bit bitmap is 800 MB).
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{1} << 30;

// Asked before the bytes of a pipe held in memory grow to `bytes`: Ok to
// read on (once there is room for them), or the failure the read ends with.
using MemoryClaim = std::function<Status(std::uint64_t bytes)>;

class CStreamBytes;  // picture_file.cpp

class CPictureFile {
 public:
  CPictureFile(CPictureFile&&) noexcept;
  CPictureFile& operator=(CPictureFile&&) noexcept;
  ~CPictureFile();

  std::int32_t PixelWidth() const { return m_size.width; }
  std::int32_t PixelHeight() const { return m_size.height; }

  // What drawing the picture holds at once, in bytes: the bytes held in
  // memory (none for a file read in pieces), the decoder's working memory,
  // and with `intoImage` the image at the natural size it is drawn into (a
  // sink that sums takes next to nothing).
  std::uint64_t MemoryNeed(bool intoImage) const;
  // Lets drawing hold `bytes` in all, counted as MemoryNeed(intoImage)
  // counts: the decoder's working memory may take what the rest leaves of
  // them, when that is more than its default (what kMaxDecodeBytes leaves
  // beside the image at the natural size).
  void SetMemoryLimit(std::uint64_t bytes, bool intoImage);

  // Puts the whole picture into `sink`, which must take the natural size.
  // kFailed for a sink of another size; else the decoder's failure
  // (kTruncated, kCorrupt, kUnsupported, kOutOfMemory), what the sink was
  // given then unspecified.
  Status Draw(CPictureSink& sink);
  // Creates `image` (not yet created) at the natural size and draws the
  // picture into it. kOutOfMemory "out of memory for a W x H pixel picture"
  // when the image cannot be created, else Draw's failure.
  Status RenderToImage(CPixelImage& image);

  // Turns an image drawn from this picture, or scaled from one, into sRGB
  // by the picture's colour profile (image/color_profile.h); leaves it as
  // it is when the picture has no profile, one that is sRGB in effect, one
  // that was ignored or one the decoder applies itself (CMYK).
  void ConvertToSrgb(CPixelImage& image) const { m_color.ConvertImage(image); }
  // The conversion itself, for converting the pixels as they are drawn.
  const CColorConversion& ColorConversion() const { return m_color; }
  // Why the picture's colour profile was ignored; empty when it was used,
  // was sRGB in effect or there was none.
  const std::string& ColorWarning() const { return m_color.Warning(); }

 private:
  friend Result<CPictureFile> DecodePictureFile(const std::string& path, const MemoryClaim& claim);
  friend Result<CPictureFile> DecodePictureBytes(std::vector<std::uint8_t> bytes);
  CPictureFile() = default;
  // Reads the header through m_decoder, set over the bytes held.
  static Result<CPictureFile> Recognise(CPictureFile picture);

  // The bytes held in memory, given or read from a pipe.
  std::uint64_t HeldBytes() const;

  // One of the three holds the bytes m_decoder reads; each keeps its place
  // in memory when the picture moves.
  std::vector<std::uint8_t> m_memory;
  std::unique_ptr<CStreamBytes> m_stream;
  std::unique_ptr<CFileBytes> m_file;
  std::unique_ptr<CPictureDecoder> m_decoder;
  PictureSize m_size;
  CColorConversion m_color;  // planned once the header is read
};

// The picture in the file at `path`; a pipe's bytes are claimed through
// `claim` as they are read (without one, only kMaxPictureFileBytes bounds
// them). kSystemError in the system's words ("No such file or directory"
// for a missing file or folder on the way, "Is a directory" for a folder),
// kTooLarge ("file too large: ..." beyond kMaxPictureFileBytes, a pipe
// included), the claim's failure, kOutOfMemory, or one of
// DecodePictureBytes'.
Result<CPictureFile> DecodePictureFile(const std::string& path, const MemoryClaim& claim = {});
// The picture in `bytes`, which it keeps. kNotAPicture (kUnsupported for a
// picture format known but not read, image/decoders/unread_formats.h), or
// the decoder's header failure (kTruncated, kCorrupt, kUnsupported,
// kTooLarge, kEmpty, kOutOfMemory).
Result<CPictureFile> DecodePictureBytes(std::vector<std::uint8_t> bytes);

}  // namespace tavrel
