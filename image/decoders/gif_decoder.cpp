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
// zero), or up to the last, or up to one that covers the whole screen with
// no transparent colour (it would hide the frame: the file is a sequence of
// pictures). Each is drawn at its position, clipped to the screen, its
// transparent pixels leaving what is below; before the next, its disposal
// is applied (2: its rectangle back to white, 3: back to what it covered).
// A looping file in which no image has a delay is an animation all the
// same, each image a frame: there the first image alone is drawn. Nothing
// after the first frame is read.
//
// A frame of one image goes to the sink row by row: each screen row is
// composed in a row buffer (white, the image's part over it) and put once,
// interlaced rows in the order they arrive. Only a frame of several images
// needs the whole screen, composed in a frame buffer and then put, or in
// the kept picture itself when the sink keeps one (no second screen). The
// bytes are read by offset, from memory or from a file in pieces
// (image/decoders/private/byte_window.h).

#include <algorithm>
#include <cstring>

#include "image/byte_order.h"
#include "image/decoders/format_table.h"
#include "image/decoders/private/byte_window.h"
#include "image/decoders/private/gif_library.h"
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
  CByteWindow& bytes;
  std::uint64_t position = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* dest, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t count = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::size_t>(std::max(wanted, 0)), source->bytes.Size() - source->position));
  const std::size_t copied = source->bytes.Copy(source->position, dest, count);
  source->position += copied;
  return static_cast<int>(copied);
}

// The byte at `at` (below Size()), or 0, which ends every walk, when a file
// ends before it.
std::uint8_t ByteAt(CByteWindow& bytes, std::uint64_t at) {
  const std::uint8_t* byte = bytes.At(at, 1);
  return byte ? *byte : 0;
}

Status GifFailure(int error) {
  switch (error) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
      return Status::Truncated();
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return Status::OutOfMemory();
    default: {
      const char* text = Giflib().GifErrorString(error);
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

// Whether an image covers the whole screen with no transparent colour, so
// that it hides all drawn before it: images that each fill the screen are
// a sequence of pictures (an animation without delays), not parts of one,
// and viewers show the first of them.
bool HidesScreen(const GifImagePlacement& placement, bool transparent, std::int32_t screenWidth,
                 std::int32_t screenHeight) {
  return placement.left == 0 && placement.top == 0 && placement.width >= screenWidth &&
         placement.height >= screenHeight && !transparent;
}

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
std::uint64_t SubBlockBytes(CByteWindow& bytes, std::uint64_t at) {
  std::uint64_t total = 0;
  while (at < bytes.Size()) {
    const std::uint8_t length = ByteAt(bytes, at);
    if (length == 0) break;
    total += std::min<std::uint64_t>(length, bytes.Size() - at - 1);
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

// Walks the blocks after the screen's colour table as far as the bytes
// hold them and make sense (up to ';', where giflib would stop or fail):
// `onImage(fields)` at each image, its descriptor's 9 bytes present, and
// `onExtension(label, block)` at each extension, `block` the offset of its
// first sub-block's length, with 2 bytes present. A visitor returning
// false ends the walk.
template <typename OnImage, typename OnExtension>
void WalkBlocks(CByteWindow& bytes, OnImage onImage, OnExtension onExtension) {
  const std::uint8_t* screen = bytes.At(0, 13);
  if (!screen) return;
  std::uint64_t at = 13 + (screen[10] & 0x80 ? 3u << ((screen[10] & 7) + 1) : 0);
  const auto skipSubBlocks = [&] {
    for (std::uint8_t length; at < bytes.Size() && (length = ByteAt(bytes, at)) != 0;) at += 1 + length;
    ++at;
  };
  while (at < bytes.Size()) {
    const std::uint8_t introducer = ByteAt(bytes, at);
    if (introducer == ',') {
      const std::uint8_t* fields = bytes.At(at + 1, kImageFieldsSize);
      if (!fields) return;
      const std::uint8_t flags = fields[8];
      if (!onImage(fields)) return;
      at += 1 + kImageFieldsSize + (flags & 0x80 ? 3u << ((flags & 7) + 1) : 0) + 1;  // and the LZW code size
    } else if (introducer == '!' && bytes.Size() - at >= 3) {
      if (!onExtension(ByteAt(bytes, at + 1), at + 2)) return;
      at += 2;
    } else {
      return;
    }
    skipSubBlocks();
  }
}

// Whether the file is an animation whose images all come without a delay:
// a looping application extension, and no graphic control with a delay.
bool LoopsWithoutDelays(const CPictureBytes& file) {
  CByteWindow bytes(file);
  bool loops = false, delayed = false;
  WalkBlocks(
      bytes, [](const std::uint8_t*) { return true; },
      [&](std::uint8_t label, std::uint64_t block) {
        const std::uint8_t* control = label == GRAPHICS_EXT_FUNC_CODE ? bytes.At(block, 4) : nullptr;
        if (control && control[0] >= 4 && ReadLittle16(control + 2) != 0) delayed = true;
        const std::uint8_t* application = label == APPLICATION_EXT_FUNC_CODE ? bytes.At(block, 12) : nullptr;
        if (application && application[0] == 11 &&
            (std::memcmp(application + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(application + 1, "ANIMEXTS1.0", 11) == 0))
          loops = true;
        return !delayed;
      });
  return loops && !delayed;
}

// Whether a second image of some size follows the first without hiding
// it: without one the first frame is the first image alone, whatever its
// graphic control says.
bool ImageAfterFirstShowsWithIt(const CPictureBytes& file, std::int32_t screenWidth, std::int32_t screenHeight) {
  CByteWindow bytes(file);
  int images = 0;
  bool transparent = false, drawable = false;
  WalkBlocks(
      bytes,
      [&](const std::uint8_t* fields) {
        if (++images < 2) {
          transparent = false;
          return true;
        }
        const GifImagePlacement second{ReadLittle16(fields), ReadLittle16(fields + 2), ReadLittle16(fields + 4),
                                       ReadLittle16(fields + 6)};
        drawable = second.width != 0 && second.height != 0 && !HidesScreen(second, transparent, screenWidth, screenHeight);
        return false;
      },
      [&](std::uint8_t label, std::uint64_t block) {
        const std::uint8_t* control = label == GRAPHICS_EXT_FUNC_CODE ? bytes.At(block, 2) : nullptr;
        if (control && control[0] >= 4) transparent = (control[1] & 1) != 0;
        return true;
      });
  return drawable;
}

// An open giflib reader over the bytes, closed with the object.
class CGifReader {
 public:
  explicit CGifReader(const CPictureBytes& bytes) : m_window(bytes), m_source{m_window}, m_walk(bytes) {
    m_gif = Giflib().DGifOpen(&m_source, ReadGifBytes, &m_error);
  }
  ~CGifReader() {
    if (m_gif) Giflib().DGifCloseFile(m_gif, &m_error);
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
      if (Giflib().DGifGetRecordType(m_gif, &record) == GIF_ERROR) return false;
      if (record == TERMINATE_RECORD_TYPE) return true;
      if (record == IMAGE_DESC_RECORD_TYPE) {
        const std::uint8_t* fields = m_walk.At(m_source.position, kImageFieldsSize);
        if (!fields) {
          m_gif->Error = D_GIF_ERR_READ_FAILED;
          return false;
        }
        placement = {ReadLittle16(fields), ReadLittle16(fields + 2), ReadLittle16(fields + 4), ReadLittle16(fields + 6)};
        const std::uint8_t flags = fields[8];
        placement.interlaced = (flags & 0x40) != 0;
        const std::size_t localTable = flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
        const std::uint64_t codeSizeAt = m_source.position + kImageFieldsSize + localTable;
        if (codeSizeAt < m_walk.Size()) {
          placement.codeSize = ByteAt(m_walk, codeSizeAt);
          placement.dataBytes = SubBlockBytes(m_walk, codeSizeAt + 1);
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
      if (Giflib().DGifGetExtension(m_gif, &label, &block) == GIF_ERROR) return false;
      if (label == GRAPHICS_EXT_FUNC_CODE && block) {
        // A graphic control of the wrong length is ignored, as if absent.
        GraphicsControlBlock read;
        if (Giflib().DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK)
          control = {read.TransparentColor, read.DisposalMode, read.DelayTime};
      }
      while (block)
        if (Giflib().DGifGetExtensionNext(m_gif, &block) == GIF_ERROR) return false;
    }
  }

 private:
  CByteWindow m_window;  // what giflib reads through
  GifSource m_source;
  CByteWindow m_walk;  // what the walks ahead of giflib read through
  GifFileType* m_gif = nullptr;
  int m_error = 0;
};

// The part of the screen an image covers, rows from the top.
struct ScreenRect {
  std::int32_t left, top, right, bottom;
};

ScreenRect OnScreen(const GifImagePlacement& placement, std::int32_t screenWidth, std::int32_t screenHeight) {
  const auto clip = [](std::int64_t v, std::int32_t limit) { return static_cast<std::int32_t>(std::min<std::int64_t>(v, limit)); };
  return {clip(placement.left, screenWidth), clip(placement.top, screenHeight),
          clip(std::int64_t{placement.left} + placement.width, screenWidth),
          clip(std::int64_t{placement.top} + placement.height, screenHeight)};
}

// Images drawn into a frame that holds the whole screen: each row over what
// the frame holds, transparent pixels leaving it.
class CFrameRows {
 public:
  explicit CFrameRows(CPixelImage& frame) : m_frame(frame) {}
  static constexpr bool kTransparentIsWhite = false;
  std::uint8_t* Row(std::int32_t y) { return m_frame.Row(m_frame.height - 1 - y); }
  void RowDone(std::int32_t) {}

 private:
  CPixelImage& m_frame;
};

// One image put into the sink row by row through a buffer that stays white
// outside the image's columns: transparent pixels are white.
class CStreamedRows {
 public:
  CStreamedRows(CPictureSink& sink, std::uint8_t* rowBuffer) : m_sink(sink), m_row(rowBuffer) {}
  static constexpr bool kTransparentIsWhite = true;
  std::uint8_t* Row(std::int32_t) { return m_row; }
  void RowDone(std::int32_t y) { m_sink.PutRow(m_sink.Height() - 1 - y, m_row); }

 private:
  CPictureSink& m_sink;
  std::uint8_t* m_row;
};

class CGifDecoder final : public CPictureDecoder {
 public:
  explicit CGifDecoder(CPictureBytes bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    if (Status loaded = LoadGif(); !loaded) return loaded;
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
    m_composesImages = !EndsFrame(control) && ImageAfterFirstShowsWithIt(m_bytes, width, height);
    m_frameBytes = m_composesImages ? static_cast<std::uint64_t>(RowStride(24, width)) * static_cast<std::uint64_t>(height) : 0;
    return PictureSize{width, height};
  }

  Status Draw(CPictureSink& sink) override {
    if (Status loaded = LoadGif(); !loaded) return loaded;
    CGifReader reader(m_bytes);
    if (!reader.Gif()) return GifFailure(reader.OpenError());
    if (!m_composesImages) return DrawFirstImage(reader, sink);
    if (CPixelImage* kept = sink.KeptImage()) return ComposeFrame(reader, *kept);
    CPixelImage frame;
    if (Status created = frame.Create(sink.Width(), sink.Height()); !created) return created;
    if (Status composed = ComposeFrame(reader, frame); !composed) return composed;
    for (std::int32_t y = 0; y < frame.height; ++y) sink.PutRow(y, frame.Row(y));
    return Status::Ok();
  }

  // The screen a frame of several images is composed on.
  std::uint64_t WorkingBytes() const override { return m_frameBytes; }

 private:
  bool EndsFrame(const GifControl& control) const { return m_eachImageAFrame || control.delay > 0; }

  // What ReadNextImage found.
  enum class NextImage { kNone, kEmpty, kReady };

  // Reads up to the next image and into its descriptor; kEmpty for an image
  // of zero size, which giflib cannot step over: it ends the frame, drawing nothing.
  Status ReadNextImage(CGifReader& reader, bool first, NextImage& next, GifImagePlacement& placement,
                       GifControl& control) const {
    bool found;
    if (!reader.FindNextImage(found, placement, control)) return reader.LastFailure();
    next = NextImage::kNone;
    if (!found) return first ? Status::Corrupt("GIF with no image") : Status::Ok();
    if (first && m_imageAtOrigin) placement.left = placement.top = 0;
    next = NextImage::kEmpty;
    if (placement.width == 0 || placement.height == 0) return Status::Ok();
    if (placement.width > kMaxPictureSide || std::int64_t{placement.width} * placement.height > kMaxPicturePixels)
      return CheckPictureSize(placement.width, placement.height);
    if (placement.codeSize > kMaxLzwCodeSize)
      return Status::Unsupported("GIF with LZW codes of " + std::to_string(placement.codeSize) + " bits to start");
    if (Giflib().DGifGetImageDesc(reader.Gif()) == GIF_ERROR) return reader.LastFailure();
    next = NextImage::kReady;
    return Status::Ok();
  }

  // The first image alone on a white screen, row by row. When its control
  // does not end the frame the blocks after it are still read, up to the
  // end or an image of zero size, so that a damaged rest fails as it would
  // in a frame of several images.
  Status DrawFirstImage(CGifReader& reader, CPictureSink& sink) const {
    CMemoryBlock row(3 * static_cast<std::size_t>(sink.Width()));
    if (!row.Data()) return Status::OutOfMemory();
    FillWhite(row.Data(), static_cast<std::size_t>(sink.Width()));
    NextImage next;
    GifImagePlacement placement;
    GifControl control;
    if (Status read = ReadNextImage(reader, true, next, placement, control); !read) return read;
    ScreenRect rect{0, 0, 0, 0};
    if (next == NextImage::kReady) rect = OnScreen(placement, sink.Width(), sink.Height());
    for (std::int32_t y = 0; y < sink.Height(); ++y)
      if (y < rect.top || y >= rect.bottom) sink.PutRow(sink.Height() - 1 - y, row.Data());
    if (next != NextImage::kReady) return Status::Ok();
    const bool endsFrame = EndsFrame(control);
    CStreamedRows rows(sink, row.Data());
    if (Status drawn = DrawImage(reader, placement, control.transparent, !endsFrame, sink.Width(), sink.Height(), rows);
        !drawn)
      return drawn;
    if (endsFrame) return Status::Ok();
    return ReadNextImage(reader, false, next, placement, control);
  }

  // The images of the first frame composed on the white screen `frame`,
  // up to one that hides the screen. The disposal of each image is applied
  // when the next is known to belong to the frame.
  Status ComposeFrame(CGifReader& reader, CPixelImage& frame) const {
    FillWhite(frame);
    CFrameRows rows(frame);
    CMemoryBlock covered;  // what an image to be restored afterwards covers
    ScreenRect last{0, 0, 0, 0};
    int lastDisposal = 0;  // of the image drawn last
    for (bool first = true;; first = false) {
      NextImage next;
      GifImagePlacement placement;
      GifControl control;
      if (Status read = ReadNextImage(reader, first, next, placement, control); !read) return read;
      if (next == NextImage::kReady && !first &&
          HidesScreen(placement, control.transparent >= 0, frame.width, frame.height))
        return Status::Ok();
      if (lastDisposal == kRestoreBackground)
        for (std::int32_t y = last.top; y < last.bottom; ++y)
          FillWhite(frame.Row(frame.height - 1 - y) + 3 * static_cast<std::size_t>(last.left),
                    static_cast<std::size_t>(last.right - last.left));
      if (lastDisposal == kRestorePrevious) Restore(covered, last, frame);
      if (next != NextImage::kReady) return Status::Ok();
      const bool endsFrame = EndsFrame(control);
      last = OnScreen(placement, frame.width, frame.height);
      lastDisposal = control.disposal;
      if (!endsFrame && control.disposal == kRestorePrevious && !Save(frame, last, covered)) return Status::OutOfMemory();
      if (Status drawn = DrawImage(reader, placement, control.transparent, !endsFrame, frame.width, frame.height, rows);
          !drawn)
        return drawn;
      if (endsFrame) return Status::Ok();
    }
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

  // Draws the image giflib is at onto the screen through `rows`: each row
  // of it on the screen into rows.Row(y) (y from the top), then
  // rows.RowDone(y). `readWhole`: every row is read, also those below the
  // screen, so that the blocks after the image can be read.
  template <typename Rows>
  static Status DrawImage(CGifReader& reader, const GifImagePlacement& placement, int transparent, bool readWhole,
                          std::int32_t screenWidth, std::int32_t screenHeight, Rows& rows) {
    GifFileType* gif = reader.Gif();
    const ColorMapObject* colors = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!colors) return Status::Corrupt("GIF image without a colour table");
    CMemoryBlock line(static_cast<std::size_t>(placement.width));
    if (!line.Data()) return Status::OutOfMemory();
    const ScreenRect rect = OnScreen(placement, screenWidth, screenHeight);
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
        if (passes == 1 && y >= screenHeight && !readWhole) break;
        if (Giflib().DGifGetLine(gif, line.Data(), placement.width) == GIF_ERROR) return reader.LastFailure();
        if (y >= screenHeight) continue;
        std::uint8_t* dest = rows.Row(static_cast<std::int32_t>(y));
        for (std::int32_t x = rect.left; x < rect.right; ++x) {
          const int index = line.Data()[x - placement.left];
          std::uint8_t* pixel = dest + 3 * static_cast<std::size_t>(x);
          if (index == transparent) {
            if constexpr (Rows::kTransparentIsWhite) FillWhite(pixel, 1);
            continue;
          }
          if (index >= colors->ColorCount)
            return Status::Corrupt("GIF pixel of colour " + std::to_string(index) + " in a table of " +
                                   std::to_string(colors->ColorCount));
          const GifColorType& color = colors->Colors[index];
          pixel[0] = color.Blue;
          pixel[1] = color.Green;
          pixel[2] = color.Red;
        }
        rows.RowDone(static_cast<std::int32_t>(y));
      }
    }
    return Status::Ok();
  }

  CPictureBytes m_bytes;
  bool m_imageAtOrigin = false;
  bool m_eachImageAFrame = false;
  // The first frame is more than the first image: it is composed whole.
  bool m_composesImages = false;
  std::uint64_t m_frameBytes = 0;
};


bool LooksLikeGif(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureSize &&
         (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

std::string GifLibraryVersion() {
  // giflib tells its version only to the code compiled against it.
  if (Status loaded = LoadGif(); !loaded) return "giflib (" + loaded.reason() + ")";
  return "giflib " + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
         std::to_string(GIFLIB_RELEASE);
}

std::unique_ptr<CPictureDecoder> MakeGifDecoder(const CPictureBytes& bytes) { return std::make_unique<CGifDecoder>(bytes); }

constexpr std::string_view kGifExtensions[] = {"gif"};
constexpr std::string_view kGifMimeTypes[] = {"image/gif"};

}  // namespace

extern constinit const PictureFormat kGifFormat{
    .name = "GIF", .key = "gif", .filterTitle = "Gif file", .extensions = kGifExtensions, .mimeTypes = kGifMimeTypes,
    .looksLike = LooksLikeGif, .makeDecoder = MakeGifDecoder, .libraryVersion = GifLibraryVersion};

}  // namespace tavrel
