// GIF through giflib: the first image only, on its logical screen.
//
//   "GIF87a" / "GIF89a"
//   screen:  u16 width, u16 height, flags (0x80 global table, low 3 bits: 2^(n+1) entries), background, aspect
//   global colour table: entries red, green, blue
//   blocks until ';':
//     '!' label sub-blocks...    extension; label 0xF9 is the graphic control:
//                                flags (bit 0: transparency), u16 delay, transparent index
//     ',' u16 left, u16 top, u16 width, u16 height, flags (0x80 local table,
//         0x40 interlaced), [local colour table], LZW code size, data sub-blocks
//
// The picture is the screen (a screen of zero size takes the first image's
// size, the image then at the origin). The first image is drawn at its
// position and clipped to the screen; its transparent pixels and everything
// outside it stay white. Nothing after the first image is read.

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "image/decoders/formats.h"
#include "image/memory.h"

namespace tavrel {

namespace {

constexpr std::size_t kSignatureSize = 6;  // "GIF87a" or "GIF89a"
constexpr std::size_t kImageFieldsSize = 9;  // left, top, width, height, flags after the ','
// Colour indices have at most 8 bits. giflib misreads streams that start
// with wider codes, which only malformed or contrived files hold.
constexpr int kMaxLzwCodeSize = 8;

// The bytes giflib reads, and how far it has read.
struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* dest, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(wanted, 0)), source->bytes.size() - source->position);
  std::memcpy(dest, source->bytes.data() + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

Status GifFailure(int error) {
  switch (error) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
      return TruncatedPicture();
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return Status::Failure("out of memory");
    default: {
      const char* text = GifErrorString(error);
      return CorruptPicture(text ? text : "GIF error " + std::to_string(error));
    }
  }
}

struct GifImagePlacement {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  int codeSize = 0;  // the LZW minimum code size; 0 when the file ends before it
  bool interlaced = false;
  std::uint64_t dataBytes = 0;  // of the LZW sub-blocks present
};

// An LZW code takes at least codeSize + 1 bits and gives at most 4096
// pixels (the longest string its table can hold).
constexpr std::uint64_t kMaxPixelsPerCode = 4096;

// The most pixels `placement`'s LZW data can give.
std::uint64_t MaxLzwPixels(const GifImagePlacement& placement) {
  const std::uint64_t codeBits = static_cast<std::uint64_t>(std::max(placement.codeSize, 0)) + 1;
  return (placement.dataBytes * 8 / codeBits + 1) * kMaxPixelsPerCode;
}

// The bytes of the data sub-blocks from `at` on (each a length byte and
// that many bytes, a zero length ending them), as far as they are present.
std::uint64_t SubBlockBytes(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t total = 0;
  while (at < bytes.size() && bytes[at] != 0) {
    const std::size_t length = bytes[at];
    total += std::min(length, bytes.size() - at - 1);
    at += 1 + length;
  }
  return total;
}

// An open giflib reader over the bytes, closed with the object.
class CGifReader {
 public:
  explicit CGifReader(std::span<const std::uint8_t> bytes) : m_source{bytes} {
    m_gif = DGifOpen(&m_source, ReadGifBytes, &m_error);
  }
  ~CGifReader() {
    if (m_gif) DGifCloseFile(m_gif, &m_error);
  }
  CGifReader(const CGifReader&) = delete;
  CGifReader& operator=(const CGifReader&) = delete;

  GifFileType* Gif() const { return m_gif; }
  int OpenError() const { return m_error; }
  Status LastFailure() const { return GifFailure(m_gif ? m_gif->Error : m_error); }

  // Walks the blocks up to the first image. True with `found` false at the
  // end of the file; with `found` true the descriptor's placement is read
  // (from the bytes themselves: giflib refuses images of zero size, which
  // simply draw nothing) but giflib has not read the rest of it. The
  // transparent index of the graphic control before it, or -1.
  bool FindFirstImage(bool& found, GifImagePlacement& placement, int& transparent) {
    found = false;
    transparent = -1;
    for (;;) {
      GifRecordType record;
      if (DGifGetRecordType(m_gif, &record) == GIF_ERROR) return false;
      if (record == TERMINATE_RECORD_TYPE) return true;
      if (record == IMAGE_DESC_RECORD_TYPE) {
        if (m_source.bytes.size() - m_source.position < kImageFieldsSize) {
          m_gif->Error = D_GIF_ERR_READ_FAILED;
          return false;
        }
        const std::uint8_t* fields = m_source.bytes.data() + m_source.position;
        placement = {Le16(fields), Le16(fields + 2), Le16(fields + 4), Le16(fields + 6)};
        const std::uint8_t flags = fields[8];
        placement.interlaced = (flags & 0x40) != 0;
        const std::size_t localTable = flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
        const std::size_t codeSizeAt = m_source.position + kImageFieldsSize + localTable;
        if (codeSizeAt < m_source.bytes.size()) {
          placement.codeSize = m_source.bytes[codeSizeAt];
          placement.dataBytes = SubBlockBytes(m_source.bytes, codeSizeAt + 1);
        }
        found = true;
        return true;
      }
      if (record != EXTENSION_RECORD_TYPE) {
        m_gif->Error = D_GIF_ERR_WRONG_RECORD;
        return false;
      }
      int label;
      GifByteType* block;
      if (DGifGetExtension(m_gif, &label, &block) == GIF_ERROR) return false;
      if (label == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control;
        // A graphic control of the wrong length is ignored, as if absent.
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      while (block)
        if (DGifGetExtensionNext(m_gif, &block) == GIF_ERROR) return false;
    }
  }

 private:
  GifSource m_source;
  GifFileType* m_gif = nullptr;
  int m_error = 0;
};

class CGifDecoder final : public CPictureDecoder {
 public:
  explicit CGifDecoder(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  Status ReadHeader(PictureSize& size) override {
    CGifReader reader(m_bytes);
    if (!reader.Gif()) return GifFailure(reader.OpenError());
    std::int32_t width = reader.Gif()->SWidth, height = reader.Gif()->SHeight;
    m_imageAtOrigin = width == 0 || height == 0;
    if (!m_imageAtOrigin)
      if (Status fits = CheckPictureSize(width, height); !fits) return fits;
    bool found;
    GifImagePlacement image;
    int transparent;
    if (!reader.FindFirstImage(found, image, transparent)) return reader.LastFailure();
    if (m_imageAtOrigin && found) {
      width = image.width;
      height = image.height;
      image.top = 0;
    }
    if (Status fits = CheckPictureSize(width, height); !fits) return fits;
    // The image's rows that are read (in row order, none below the screen)
    // must fit in the LZW data present, so a few bytes claiming a screenful
    // are refused before the screen's image is made.
    if (found) {
      const std::int64_t rows =
          image.interlaced ? image.height : std::clamp<std::int64_t>(height - image.top, 0, image.height);
      if (static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(image.width) > MaxLzwPixels(image))
        return TruncatedPicture();
    }
    size = {width, height};
    return Status::Ok();
  }

  Status Decode(CPixelImage& image) override {
    CGifReader reader(m_bytes);
    if (!reader.Gif()) return GifFailure(reader.OpenError());
    bool found;
    GifImagePlacement placement;
    int transparent;
    if (!reader.FindFirstImage(found, placement, transparent)) return reader.LastFailure();
    if (m_imageAtOrigin) placement.left = placement.top = 0;
    if (!found || placement.width == 0 || placement.height == 0) {
      FillWhite(image);
      return Status::Ok();
    }
    if (placement.width > kMaxPictureSide || std::int64_t{placement.width} * placement.height > kMaxPicturePixels)
      return CheckPictureSize(placement.width, placement.height);
    if (placement.codeSize > kMaxLzwCodeSize)
      return UnsupportedPicture("GIF with LZW codes of " + std::to_string(placement.codeSize) + " bits to start");
    GifFileType* gif = reader.Gif();
    if (DGifGetImageDesc(gif) == GIF_ERROR) return reader.LastFailure();
    return DrawImage(reader, placement, transparent, image);
  }

 private:
  Status DrawImage(CGifReader& reader, const GifImagePlacement& placement, int transparent, CPixelImage& image) {
    GifFileType* gif = reader.Gif();
    const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!colours) return CorruptPicture("GIF image without a colour table");
    CMemoryBlock line(static_cast<std::size_t>(placement.width));
    if (!line.Data()) return Status::Failure("out of memory");
    // Each screen row the image reaches is written whole, margins white, as
    // its image row arrives; the rows above and below it turn white once the
    // image is read. A cut file so fails having touched no more than it drew.
    const std::int32_t left = std::min(placement.left, image.width);
    const std::int32_t right =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{placement.left} + placement.width, image.width));
    // Interlaced images send rows 0, 8, 16...; 4, 12...; 2, 6...; 1, 3...
    static constexpr int kPassStart[4] = {0, 4, 2, 1};
    static constexpr int kPassStep[4] = {8, 8, 4, 2};
    const int passes = gif->Image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = passes == 1 ? 0 : kPassStart[pass];
      const int step = passes == 1 ? 1 : kPassStep[pass];
      for (std::int32_t row = start; row < placement.height; row += step) {
        const std::int64_t y = std::int64_t{placement.top} + row;
        // In row order nothing below the screen's last row can show: stop reading.
        if (passes == 1 && y >= image.height) break;
        if (DGifGetLine(gif, line.Data(), placement.width) == GIF_ERROR) return reader.LastFailure();
        if (y >= image.height) continue;
        std::uint8_t* dest = image.Row(static_cast<std::int32_t>(image.height - 1 - y));
        FillWhite(dest, static_cast<std::size_t>(left));
        FillWhite(dest + 3 * static_cast<std::size_t>(right), static_cast<std::size_t>(image.width - right));
        for (std::int32_t x = left; x < right; ++x) {
          const int index = line.Data()[x - placement.left];
          std::uint8_t* pixel = dest + 3 * static_cast<std::size_t>(x);
          if (index == transparent) {
            FillWhite(pixel, 1);
          } else if (index < colours->ColorCount) {
            const GifColorType& colour = colours->Colors[index];
            pixel[0] = colour.Blue;
            pixel[1] = colour.Green;
            pixel[2] = colour.Red;
          } else {
            return CorruptPicture("GIF pixel of colour " + std::to_string(index) + " in a table of " +
                                  std::to_string(colours->ColorCount));
          }
        }
      }
    }
    const std::int64_t top = placement.top;
    const std::int64_t bottom = top + placement.height;
    for (std::int32_t y = 0; y < image.height; ++y)
      if (y < top || y >= bottom) FillWhite(image.Row(image.height - 1 - y), static_cast<std::size_t>(image.width));
    return Status::Ok();
  }

  std::span<const std::uint8_t> m_bytes;
  bool m_imageAtOrigin = false;
};

}  // namespace

bool LooksLikeGif(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureSize &&
         (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

std::unique_ptr<CPictureDecoder> MakeGifDecoder(std::span<const std::uint8_t> bytes) {
  return std::make_unique<CGifDecoder>(bytes);
}

}  // namespace tavrel
