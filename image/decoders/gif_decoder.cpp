// GIF through giflib: the first frame, on its logical screen.
//
//   "GIF87a" / "GIF89a"
//   screen:  u16 width, u16 height, flags (0x80 global table, low 3 bits: 2^(n+1) entries), background, aspect
//   global colour table: entries red, green, blue
//   blocks until ';':
//     '!' label sub-blocks...    extension; label 0xF9 is the graphic control:
//                                flags (bits 2-4: disposal, bit 0: transparency),
//                                u16 delay, transparent index; label 0xFF an
//                                application's: "NETSCAPE2.0" / "ANIMEXTS1.0" loops
//     ',' u16 left, u16 top, u16 width, u16 height, flags (0x80 local table,
//         0x40 interlaced), [local colour table], LZW code size, data sub-blocks
//
// The picture is the screen (a screen of zero size takes the first image's
// size, the image then at the origin), white, with the first frame drawn on
// it: the images up to the first that is shown for a while (a delay above
// zero), or up to the last. Each is drawn at its position, clipped to the
// screen, its transparent pixels leaving what is below; before the next,
// its disposal is applied (2: its rectangle back to white, 3: back to what
// it covered). A looping file in which no image has a delay is an animation
// all the same, each image a frame: there the first image alone is drawn.
// Nothing after the first frame is read.

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "image/byte_order.h"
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

Status GifFailure(int error) {
  switch (error) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
      return Status::Truncated();
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return Status::OutOfMemory();
    default: {
      const char* text = GifErrorString(error);
      return Status::Corrupt(text ? text : "GIF error " + std::to_string(error));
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

// What the graphic control before an image says.
struct GifControl {
  int transparent = -1;
  int disposal = 0;
  int delay = 0;
};
constexpr int kRestoreBackground = 2;
constexpr int kRestorePrevious = 3;

// Whether the file is an animation whose images all come without a delay:
// a looping application extension, and no graphic control with a delay.
// From a walk over the blocks that stops where the bytes end.
bool LoopsWithoutDelays(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 13) return false;
  std::size_t at = 13 + (bytes[10] & 0x80 ? 3u << ((bytes[10] & 7) + 1) : 0);
  bool loops = false;
  const auto skipSubBlocks = [&] {
    while (at < bytes.size() && bytes[at] != 0) at += 1 + bytes[at];
    ++at;
  };
  while (at < bytes.size() && bytes[at] != ';') {
    if (bytes[at] == ',') {
      if (bytes.size() - at < 1 + kImageFieldsSize) break;
      const std::uint8_t flags = bytes[at + kImageFieldsSize];
      at += 1 + kImageFieldsSize + (flags & 0x80 ? 3u << ((flags & 7) + 1) : 0) + 1;  // and the LZW code size
      skipSubBlocks();
    } else if (bytes[at] == '!' && bytes.size() - at >= 3) {
      const std::uint8_t label = bytes[at + 1];
      const std::size_t block = at + 2;
      if (label == GRAPHICS_EXT_FUNC_CODE && bytes.size() - block >= 4 && bytes[block] >= 4 &&
          ReadLittle16(bytes.data() + block + 2) != 0)
        return false;
      if (label == APPLICATION_EXT_FUNC_CODE && bytes.size() - block >= 12 && bytes[block] == 11 &&
          (std::memcmp(bytes.data() + block + 1, "NETSCAPE2.0", 11) == 0 ||
           std::memcmp(bytes.data() + block + 1, "ANIMEXTS1.0", 11) == 0))
        loops = true;
      at = block;
      skipSubBlocks();
    } else {
      break;
    }
  }
  return loops;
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

  // Walks the blocks up to the next image. True with `found` false at the
  // end of the file; with `found` true the descriptor's placement is read
  // (from the bytes themselves: giflib refuses images of zero size, which
  // simply draw nothing) but giflib has not read the rest of it. `control`
  // is what the graphic control before it says.
  bool FindNextImage(bool& found, GifImagePlacement& placement, GifControl& control) {
    found = false;
    control = {};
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
        placement = {ReadLittle16(fields), ReadLittle16(fields + 2), ReadLittle16(fields + 4), ReadLittle16(fields + 6)};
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
        // A graphic control of the wrong length is ignored, as if absent.
        GraphicsControlBlock read;
        if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK)
          control = {read.TransparentColor, read.DisposalMode, read.DelayTime};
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
    GifControl control;
    if (!reader.FindNextImage(found, image, control)) return reader.LastFailure();
    if (!found) return Status::Corrupt("GIF with no image");
    if (m_imageAtOrigin) {
      width = image.width;
      height = image.height;
      image.top = 0;
    }
    if (Status fits = CheckPictureSize(width, height); !fits) return fits;
    // The image's rows that are read (in row order, none below the screen)
    // must fit in the LZW data present, so a few bytes claiming a screenful
    // are refused before the screen's image is made.
    const std::int64_t rows =
        image.interlaced ? image.height : std::clamp<std::int64_t>(height - image.top, 0, image.height);
    if (static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(image.width) > MaxLzwPixels(image))
      return Status::Truncated();
    m_eachImageAFrame = LoopsWithoutDelays(m_bytes);
    size = {width, height};
    return Status::Ok();
  }

  Status Decode(CPixelImage& image) override {
    CGifReader reader(m_bytes);
    if (!reader.Gif()) return GifFailure(reader.OpenError());
    FillWhite(image);
    CMemoryBlock covered;  // what an image to be restored afterwards covers
    for (bool first = true;; first = false) {
      bool found;
      GifImagePlacement placement;
      GifControl control;
      if (!reader.FindNextImage(found, placement, control)) return reader.LastFailure();
      if (!found) return first ? Status::Corrupt("GIF with no image") : Status::Ok();
      if (first && m_imageAtOrigin) placement.left = placement.top = 0;
      // giflib cannot step over an image of zero size: it ends the frame, drawing nothing.
      if (placement.width == 0 || placement.height == 0) return Status::Ok();
      if (placement.width > kMaxPictureSide || std::int64_t{placement.width} * placement.height > kMaxPicturePixels)
        return CheckPictureSize(placement.width, placement.height);
      if (placement.codeSize > kMaxLzwCodeSize)
        return Status::Unsupported("GIF with LZW codes of " + std::to_string(placement.codeSize) + " bits to start");
      if (DGifGetImageDesc(reader.Gif()) == GIF_ERROR) return reader.LastFailure();
      const bool endsFrame = m_eachImageAFrame || control.delay > 0;
      const ScreenRect rect = OnScreen(placement, image);
      if (!endsFrame && control.disposal == kRestorePrevious && !Save(image, rect, covered)) return Status::OutOfMemory();
      if (Status drawn = DrawImage(reader, placement, control.transparent, !endsFrame, image); !drawn) return drawn;
      if (endsFrame) return Status::Ok();
      if (control.disposal == kRestoreBackground)
        for (std::int32_t y = rect.top; y < rect.bottom; ++y)
          FillWhite(image.Row(image.height - 1 - y) + 3 * static_cast<std::size_t>(rect.left),
                    static_cast<std::size_t>(rect.right - rect.left));
      if (control.disposal == kRestorePrevious) Restore(covered, rect, image);
    }
  }

 private:
  // The part of the screen an image covers, rows from the top.
  struct ScreenRect {
    std::int32_t left, top, right, bottom;
  };
  static ScreenRect OnScreen(const GifImagePlacement& placement, const CPixelImage& image) {
    const auto clip = [](std::int64_t v, std::int32_t limit) { return static_cast<std::int32_t>(std::min<std::int64_t>(v, limit)); };
    return {clip(placement.left, image.width), clip(placement.top, image.height),
            clip(std::int64_t{placement.left} + placement.width, image.width),
            clip(std::int64_t{placement.top} + placement.height, image.height)};
  }
  static bool Save(const CPixelImage& image, const ScreenRect& rect, CMemoryBlock& saved) {
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(rect.right - rect.left);
    saved.Free();
    if (rowBytes == 0 || rect.bottom == rect.top) return true;
    if (!saved.Allocate(rowBytes * static_cast<std::size_t>(rect.bottom - rect.top))) return false;
    for (std::int32_t y = rect.top; y < rect.bottom; ++y)
      std::memcpy(saved.Data() + rowBytes * static_cast<std::size_t>(y - rect.top),
                  image.Row(image.height - 1 - y) + 3 * static_cast<std::size_t>(rect.left), rowBytes);
    return true;
  }
  static void Restore(const CMemoryBlock& saved, const ScreenRect& rect, CPixelImage& image) {
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(rect.right - rect.left);
    if (rowBytes == 0 || rect.bottom == rect.top) return;
    for (std::int32_t y = rect.top; y < rect.bottom; ++y)
      std::memcpy(image.Row(image.height - 1 - y) + 3 * static_cast<std::size_t>(rect.left),
                  saved.Data() + rowBytes * static_cast<std::size_t>(y - rect.top), rowBytes);
  }

  // Draws the image giflib is at onto the screen. `readWhole`: every row is
  // read, also those below the screen, so that the blocks after the image
  // can be read.
  Status DrawImage(CGifReader& reader, const GifImagePlacement& placement, int transparent, bool readWhole,
                   CPixelImage& image) {
    GifFileType* gif = reader.Gif();
    const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!colours) return Status::Corrupt("GIF image without a colour table");
    CMemoryBlock line(static_cast<std::size_t>(placement.width));
    if (!line.Data()) return Status::OutOfMemory();
    const ScreenRect rect = OnScreen(placement, image);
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
        if (passes == 1 && y >= image.height && !readWhole) break;
        if (DGifGetLine(gif, line.Data(), placement.width) == GIF_ERROR) return reader.LastFailure();
        if (y >= image.height) continue;
        std::uint8_t* dest = image.Row(static_cast<std::int32_t>(image.height - 1 - y));
        for (std::int32_t x = rect.left; x < rect.right; ++x) {
          const int index = line.Data()[x - placement.left];
          if (index == transparent) continue;
          if (index >= colours->ColorCount)
            return Status::Corrupt("GIF pixel of colour " + std::to_string(index) + " in a table of " +
                                   std::to_string(colours->ColorCount));
          const GifColorType& colour = colours->Colors[index];
          std::uint8_t* pixel = dest + 3 * static_cast<std::size_t>(x);
          pixel[0] = colour.Blue;
          pixel[1] = colour.Green;
          pixel[2] = colour.Red;
        }
      }
    }
    return Status::Ok();
  }

  std::span<const std::uint8_t> m_bytes;
  bool m_imageAtOrigin = false;
  bool m_eachImageAFrame = false;
};

}  // namespace

bool LooksLikeGif(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureSize &&
         (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

std::unique_ptr<CPictureDecoder> MakeGifDecoder(std::span<const std::uint8_t> bytes) {
  return std::make_unique<CGifDecoder>(bytes);
}

std::string GifLibraryVersion() {
  return "giflib " + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
         std::to_string(GIFLIB_RELEASE);
}

}  // namespace tavrel
