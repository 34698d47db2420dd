// TIFF through libtiff: the first page, in strips or tiles, of every
// compression libtiff is built with (none, LZW, Deflate, PackBits, JPEG,
// ...). Palettes, RGB, RGBA with associated or unassociated alpha, 8-bit
// CMYK and YCbCr are drawn by the library's RGBA reader; grey of 1 to 16
// bits, with or without alpha, and CMYK of other depths by this decoder
// from the samples libtiff decodes (image/decoders/private/tiff_samples.h): the
// reader knows grey of 1, 2, 4, 8 and 16 bits only, keeps the high byte
// of 16 bits, ignores a 16-bit alpha and leaves an unassociated 8-bit one
// unapplied. What neither reads is refused naming its kind ("TIFF with
// 16-bit palette").
//
//   "II" 42 (little-endian) or "MM" 42 (big-endian), u32 offset of the first
//   directory (BigTIFF: 43, u16 8, u16 0, u64 offset)
//   directory: u16 entry count, 12-byte entries (tag, type, count, value or
//   offset); ImageWidth 256, ImageLength 257, Orientation 274 (1 to 8, as
//   in EXIF), StripOffsets 273 / TileOffsets 324, ...
//
// The reader fills bands of a strip's or a row of tiles' height, 4 bytes a
// pixel with the alpha already multiplied in, rows in stored order (the
// samples are read in bands of the same kind); the band is turned into
// blue, green, red onto white where it lies and put where the Orientation
// tag puts it in the upright picture: each stored row as an upright row,
// or, for the orientations that swap the sides, as a run of the band's
// height in each upright row its columns cross. The library
// is asked not to turn anything itself: its reader applies some
// orientations and not others. A picture stored as one compressed strip
// can only be read whole: its band is the whole picture, counted in
// WorkingBytes. A file on disk is read where libtiff asks, which reads a
// strip's or tile's compressed bytes whole (also counted). Its messages go
// to handlers of this decoder instead of stderr; the first error becomes
// the reason.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <tiffio.h>

#include "image/decoders/format_table.h"
#include "image/decoders/private/exif_orientation.h"
#include "image/decoders/private/library_messages.h"
#include "image/decoders/private/tiff_library.h"
#include "image/decoders/private/tiff_samples.h"
#include "image/memory.h"

namespace tavrel {

namespace {

constexpr std::size_t kSignatureSize = 4;
// Reading the first directory takes only its tag arrays; a directory
// claiming more (millions of strip offsets) is refused by libtiff.
constexpr std::size_t kHeaderWorkingBytes = std::size_t{64} << 20;

// The file's bytes as libtiff's client, read-only: bytes in memory are
// mapped whole, a file is read where libtiff asks.
struct TiffSource {
  const CPictureBytes* bytes = nullptr;
  std::uint64_t at = 0;
  std::string firstError;
  bool dataEnded = false;  // a warning said the data ended early
};

tmsize_t ReadSource(thandle_t handle, void* buffer, tmsize_t size) {
  auto& source = *static_cast<TiffSource*>(handle);
  if (size < 0) return 0;
  const std::size_t count = source.bytes->ReadAt(source.at, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size));
  source.at += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
  auto& source = *static_cast<TiffSource*>(handle);
  std::uint64_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? source.bytes->Size() : 0;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  source.at = base + offset;
  return source.at;
}
int CloseNothing(thandle_t) { return 0; }
toff_t SourceSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes->Size(); }
int MapSource(thandle_t handle, void** base, toff_t* size) {
  auto& source = *static_cast<TiffSource*>(handle);
  if (!source.bytes->InMemory()) return 0;
  *base = const_cast<std::uint8_t*>(source.bytes->Memory().data());
  *size = source.bytes->Memory().size();
  return 1;
}
void UnmapNothing(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto& source = *static_cast<TiffSource*>(user);
  if (source.firstError.empty()) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    source.firstError = OneLine(std::string(module ? module : "TIFF") + ": " + message);
  }
  return 1;  // handled: nothing reaches the process-wide handler
}
// libtiff's words for data that ends early, whichever codec meets the end.
bool SaysDataEnded(const std::string& message) {
  for (const char* words : {"Read error", "Not enough data", "end of data", "Unexpected end", "Premature end",
                            "Cannot read", "Can not read", "Seek error", "Failed to read", "past end", "beyond end"})
    if (message.find(words) != std::string::npos) return true;
  return false;
}

// Warnings leave a picture that decodes, except those saying the data
// ended: the codec (libjpeg for one) then fills the rest with grey.
int NoteWarning(TIFF*, void* user, const char*, const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  if (SaysDataEnded(message)) static_cast<TiffSource*>(user)->dataEnded = true;
  return 1;
}

// The first directory of the file, opened with this decoder's handlers and a
// cap on any one allocation; closed with the object.
class CTiffFile {
 public:
  CTiffFile(const CPictureBytes& bytes, std::size_t workingBytes) {
    m_source.bytes = &bytes;
    TIFFOpenOptions* options = Tiff().OpenOptionsAlloc();
    if (!options) return;
    Tiff().OpenOptionsSetMaxSingleMemAlloc(
        options, static_cast<tmsize_t>(std::min<std::size_t>(workingBytes, std::numeric_limits<tmsize_t>::max())));
    Tiff().OpenOptionsSetErrorHandlerExtR(options, KeepFirstError, &m_source);
    Tiff().OpenOptionsSetWarningHandlerExtR(options, NoteWarning, &m_source);
    m_tiff = Tiff().ClientOpenExt("TIFF", "r", &m_source, ReadSource, WriteNothing, SeekSource, CloseNothing, SourceSize,
                               MapSource, UnmapNothing, options);
    Tiff().OpenOptionsFree(options);
  }
  ~CTiffFile() {
    if (m_tiff) Tiff().Close(m_tiff);
  }
  CTiffFile(const CTiffFile&) = delete;
  CTiffFile& operator=(const CTiffFile&) = delete;

  TIFF* Handle() const { return m_tiff; }
  bool DataEnded() const { return m_source.dataEnded; }
  // Why the library gave up; `what` when it said nothing.
  Status Failure(const char* what) const {
    const std::string& message = m_source.firstError;
    if (message.empty()) return Status::Corrupt(what);
    if (SaysDataEnded(message) || m_source.bytes->Size() < 8) return Status::Truncated();
    if (message.find("Maximum single memory allocation") != std::string::npos ||
        message.find("Memory allocation") != std::string::npos || message.find("Out of memory") != std::string::npos)
      return Status::Unsupported("TIFF needing more memory than one decode may take");
    return Status::Corrupt(message);
  }

 private:
  TiffSource m_source;
  TIFF* m_tiff = nullptr;
};

std::uint16_t OrientationOf(TIFF* tiff) {
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  return orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
}

// Puts stored rows, blue, green, red, where the orientation (1 to 8, as in
// EXIF) of a stored width x height picture puts them upright: a stored row
// is an upright row, read forwards or backwards, or, when the sides swap,
// an upright column, and a band of stored rows then gives a run of pixels
// in each upright row.
class CUprightPlacer {
 public:
  CUprightPlacer(int orientation, std::uint32_t width, std::uint32_t height, CPictureSink& sink)
      : m_sink(sink), m_width(width), m_height(height), m_swap(SwapsSides(orientation)) {
    // Stored (x, y) shows at upright column u and row v, from the top:
    // 1 (x, y), 2 (w-1-x, y), 3 (w-1-x, h-1-y), 4 (x, h-1-y),
    // 5 (y, x), 6 (h-1-y, x), 7 (h-1-y, w-1-x), 8 (y, w-1-x).
    m_backwards = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    m_upsideDown = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  }

  // A row to compose in, or the run a band of `bandRows` gives.
  bool Allocate(std::uint32_t bandRows) {
    return m_buffer.Allocate(3 * std::size_t{m_swap ? bandRows : m_width});
  }

  // Stored rows first .. first + count - 1, each 3 * width bytes from `bgr` on.
  void Put(std::uint32_t first, std::uint32_t count, const std::uint8_t* bgr) {
    const std::size_t rowBytes = 3 * std::size_t{m_width};
    if (m_swap) return PutColumns(first, count, bgr, rowBytes);
    for (std::uint32_t i = 0; i < count; ++i, bgr += rowBytes) {
      const std::uint32_t stored = first + i;
      const auto y = static_cast<std::int32_t>(m_upsideDown ? stored : m_height - 1 - stored);
      if (!m_backwards) {
        m_sink.PutRow(y, bgr);
        continue;
      }
      std::uint8_t* dest = m_sink.RowMemory(y);
      if (!dest) dest = m_buffer.Data();
      const std::uint8_t* from = bgr + rowBytes;
      for (std::size_t x = 0; x < rowBytes; x += 3) {
        from -= 3;
        dest[x] = from[0];
        dest[x + 1] = from[1];
        dest[x + 2] = from[2];
      }
      m_sink.PutRow(y, dest);
    }
  }

 private:
  void PutColumns(std::uint32_t first, std::uint32_t count, const std::uint8_t* bgr, std::size_t rowBytes) {
    // Upright, stored row `first + i` is column first + i, or, backwards,
    // height - 1 - first - i; stored column x is row x from the top, or,
    // upside down, from the bottom.
    const auto start = static_cast<std::int32_t>(m_backwards ? m_height - first - count : first);
    std::uint8_t* run = m_buffer.Data();
    for (std::uint32_t x = 0; x < m_width; ++x) {
      const std::uint8_t* from = bgr + 3 * std::size_t{x};
      for (std::uint32_t i = 0; i < count; ++i, from += rowBytes) {
        std::uint8_t* to = run + 3 * std::size_t{m_backwards ? count - 1 - i : i};
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
      const auto y = static_cast<std::int32_t>(m_upsideDown ? x : m_width - 1 - x);
      m_sink.PutPixels(y, start, static_cast<std::int32_t>(count), 1, run);
    }
  }

  CPictureSink& m_sink;
  std::uint32_t m_width;
  std::uint32_t m_height;
  bool m_swap;
  bool m_backwards = false;
  bool m_upsideDown = false;
  CMemoryBlock m_buffer;
};

// Pixels from the reader (red, green, blue, alpha; colour already
// multiplied by alpha) onto white as blue, green, red, from the start of
// the same memory on: each pixel is read before its bytes are written.
void RgbaToBgr(std::uint8_t* pixels, std::size_t count, bool opaque) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pixel;
    std::memcpy(&pixel, pixels + 4 * i, 4);
    std::uint8_t* out = pixels + 3 * i;
    if (opaque) {
      out[0] = static_cast<std::uint8_t>(TIFFGetB(pixel));
      out[1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
      out[2] = static_cast<std::uint8_t>(TIFFGetR(pixel));
      continue;
    }
    const std::uint32_t clear = 255 - TIFFGetA(pixel);
    // Associated alpha may come with colour above its coverage: capped.
    out[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, TIFFGetB(pixel) + clear));
    out[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, TIFFGetG(pixel) + clear));
    out[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, TIFFGetR(pixel) + clear));
  }
}

// Red, green, blue to blue, green, red, in place.
void RgbToBgr(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < 3 * count; i += 3) std::swap(pixels[i], pixels[i + 2]);
}

// The rows of the band read at once: those of one strip or one row of tiles,
// so no strip is decoded twice; more when they are short; fewer when the
// band would outgrow the working memory.
std::uint32_t BandRows(TIFF* tiff, std::uint32_t width, std::uint32_t height, std::size_t workingBytes) {
  std::uint32_t rows = 0;
  if (Tiff().IsTiled(tiff)) Tiff().GetField(tiff, TIFFTAG_TILELENGTH, &rows);
  else Tiff().GetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
  rows = std::clamp<std::uint32_t>(rows, 1, height);
  if (rows < kMinBandRows) rows = std::min(height, (kMinBandRows + rows - 1) / rows * rows);
  const std::size_t rowBytes = 4 * std::size_t{width};
  const std::size_t fits = std::max<std::size_t>(1, workingBytes / 2 / rowBytes);
  return static_cast<std::uint32_t>(std::min<std::size_t>(rows, fits));
}

// libtiff's RGBA reader over the open file, ended with the object.
class CRgbaReader {
 public:
  explicit CRgbaReader(TIFF* tiff) { m_begun = Tiff().RGBAImageBegin(&m_state.image, tiff, 0, m_message) != 0; }
  ~CRgbaReader() {
    if (m_begun) Tiff().RGBAImageEnd(&m_state.image);
    FreeBlock(m_state.row);
  }
  CRgbaReader(const CRgbaReader&) = delete;
  CRgbaReader& operator=(const CRgbaReader&) = delete;

  bool Begun() const { return m_begun; }
  // Whether the reader gives coverage other than opaque.
  bool HasAlpha() const { return m_state.image.alpha != 0; }

  // Draws 8-bit CMYK through `conversion` instead of the reader's plain
  // inversion; false, changing nothing, when the samples are not 8-bit
  // contiguous CMYK or the row buffer cannot be had.
  bool UseCmykConversion(const CColorConversion* conversion) {
    TIFFRGBAImage& image = m_state.image;
    if (!conversion || image.photometric != PHOTOMETRIC_SEPARATED || image.bitspersample != 8 ||
        image.samplesperpixel < 4 || !image.isContig)
      return false;
    if (!m_state.row && !(m_state.row = static_cast<std::uint8_t*>(AllocBlock(4 * std::size_t{image.width}))))
      return false;
    m_state.cmyk = conversion;
    image.put.contig = PutCmyk;
    return true;
  }

  // Stored rows first .. first + count - 1, the rows after those read
  // before, top first, into `raster`: decoded through the scanline reader
  // into `samples` (count scanlines) and converted by the reader's own
  // routine for them, as the reader converts a strip.
  bool ReadScanlines(std::uint32_t first, std::uint32_t count, std::uint8_t* samples, std::uint32_t* raster) {
    TIFFRGBAImage& image = m_state.image;
    const std::size_t lineBytes = static_cast<std::size_t>(Tiff().ScanlineSize64(image.tif));
    for (std::uint32_t i = 0; i < count; ++i)
      if (Tiff().ReadScanline(image.tif, samples + lineBytes * i, first + i, 0) < 0) return false;
    image.put.contig(&image, raster, 0, first, image.width, count, 0, 0, samples);
    return true;
  }

  // Stored rows first .. first + count - 1, top first, into `raster`.
  bool Read(std::uint32_t first, std::uint32_t count, std::uint32_t* raster) {
    TIFFRGBAImage& image = m_state.image;
    image.row_offset = static_cast<int>(first);
    image.col_offset = 0;
    // Asking for the file's own first row and column turns nothing; the
    // reader groups 5 to 8 with 1 to 4 by where the first row starts.
    image.req_orientation = static_cast<std::uint16_t>(image.orientation > 4 ? image.orientation - 4 : image.orientation);
    return Tiff().RGBAImageGet(&image, raster, image.width, count) != 0;
  }

 private:
  // What the reader's routines are handed (the reader's state first, so
  // that a routine finds the rest from the pointer it gets).
  struct State {
    TIFFRGBAImage image{};
    const CColorConversion* cmyk = nullptr;
    std::uint8_t* row = nullptr;  // a run of pixels as 4 bytes of CMYK, then as blue, green, red
  };
  static_assert(std::is_standard_layout_v<State>);

  // The reader's routine for a run of w x h contiguous samples: CMYK (and
  // any extra samples after it) through the profile into its raster.
  static void PutCmyk(TIFFRGBAImage* image, std::uint32_t* raster, std::uint32_t, std::uint32_t, std::uint32_t w,
                      std::uint32_t h, std::int32_t fromSkew, std::int32_t toSkew, unsigned char* samples) {
    State& state = *reinterpret_cast<State*>(image);
    const std::size_t perPixel = image->samplesperpixel;
    std::uint8_t* row = state.row;
    w = std::min<std::uint32_t>(w, image->width);
    for (; h > 0; --h) {
      for (std::uint32_t x = 0; x < w; ++x) std::memcpy(row + 4 * x, samples + perPixel * x, 4);
      state.cmyk->ConvertCmykRow(row, row, w);
      for (std::uint32_t x = 0; x < w; ++x) raster[x] = TiffPack(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      raster += w + toSkew;
      samples += (w + fromSkew) * perPixel;
    }
  }
  static std::uint32_t TiffPack(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | green << 8 | blue << 16 | 0xFF000000u;
  }

  State m_state;
  char m_message[1024] = {};
  bool m_begun = false;
};

// What the samples of a directory are, for its colour profile.
ColorSamples SamplesOf(TIFF* tiff) {
  std::uint16_t photometric = PHOTOMETRIC_RGB, inkSet = INKSET_CMYK, perPixel = 1;
  Tiff().GetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) return ColorSamples::kGrey;
  if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && perPixel >= 4) return ColorSamples::kCmyk;
  return ColorSamples::kRgb;
}

// What this decoder reads from the samples itself: grey of any depth from
// 1 to 16 bits with or without alpha, and CMYK of depths other than 8.
struct OwnSamples {
  enum class Kind { kNone, kGrey, kCmyk };
  Kind kind = Kind::kNone;
  int channels = 0;         // the first samples of each pixel that are read
  bool minIsWhite = false;  // grey: 0 is white
  bool alpha = false;       // grey: the last sample read is its coverage,
  bool associated = false;  // already multiplied into the grey
};

OwnSamples OwnSamplesOf(TIFF* tiff) {
  std::uint16_t photometric = PHOTOMETRIC_RGB, bits = 1, format = SAMPLEFORMAT_UINT, perPixel = 1, inkSet = INKSET_CMYK;
  std::uint16_t extras = 0;
  const std::uint16_t* extraKinds = nullptr;
  Tiff().GetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds);
  OwnSamples own;
  if (bits < 1 || bits > 16 || format != SAMPLEFORMAT_UINT) return own;
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
    const int colors = perPixel - extras;  // the samples before the extra ones
    own.kind = OwnSamples::Kind::kGrey;
    own.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    own.alpha = colors >= 1 && extras > 0 && extraKinds &&
                (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
    own.associated = own.alpha && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    own.channels = own.alpha ? colors + 1 : 1;
  } else if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && perPixel >= 4 && bits != 8) {
    own.kind = OwnSamples::Kind::kCmyk;
    own.channels = 4;
  }
  return own;
}

// Grey pixels of `own.channels` bytes onto white as blue, green, red.
void GreyToBgr(const std::uint8_t* pixels, std::size_t count, const OwnSamples& own, std::uint8_t* bgr) {
  for (std::size_t i = 0; i < count; ++i, pixels += own.channels, bgr += 3) {
    std::uint8_t grey = own.minIsWhite ? static_cast<std::uint8_t>(255 - pixels[0]) : pixels[0];
    if (own.alpha) {
      const std::uint8_t alpha = pixels[own.channels - 1];
      grey = own.associated ? static_cast<std::uint8_t>(std::min(255, grey + 255 - alpha)) : BlendOntoWhite(grey, alpha);
    }
    bgr[0] = bgr[1] = bgr[2] = grey;
  }
}

// CMYK pixels (4 bytes, 0 no ink) as blue, green, red by the plain
// inversion libtiff's reader draws 8-bit CMYK with.
void InksToBgr(const std::uint8_t* cmyk, std::size_t count, std::uint8_t* bgr) {
  for (std::size_t i = 0; i < count; ++i, cmyk += 4, bgr += 3) {
    const int paper = 255 - cmyk[3];
    bgr[0] = static_cast<std::uint8_t>(paper * (255 - cmyk[2]) / 255);
    bgr[1] = static_cast<std::uint8_t>(paper * (255 - cmyk[1]) / 255);
    bgr[2] = static_cast<std::uint8_t>(paper * (255 - cmyk[0]) / 255);
  }
}

// The kind of samples a directory holds, in words: "TIFF with 16-bit
// palette", "TIFF with 8-bit YCbCr subsampled 1 x 4".
std::string LayoutName(TIFF* tiff) {
  std::uint16_t photometric = 0, bits = 1, format = SAMPLEFORMAT_UINT, perPixel = 1, inkSet = INKSET_CMYK;
  std::uint16_t extras = 0, across = 1, down = 1;
  const std::uint16_t* extraKinds = nullptr;
  const bool stated = Tiff().GetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds);
  std::string kind = "samples of no stated colours";
  int colors = 1;  // the samples a pixel of the kind needs
  if (stated) switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK: kind = "grey"; break;
      case PHOTOMETRIC_PALETTE: kind = "palette"; break;
      case PHOTOMETRIC_RGB: kind = "RGB", colors = 3; break;
      case PHOTOMETRIC_SEPARATED: kind = inkSet == INKSET_CMYK ? "CMYK" : "ink separations", colors = 4; break;
      case PHOTOMETRIC_YCBCR: kind = "YCbCr", colors = 3; break;
      case PHOTOMETRIC_CIELAB:
      case PHOTOMETRIC_ICCLAB:
      case PHOTOMETRIC_ITULAB: kind = "L*a*b*", colors = 3; break;
      case PHOTOMETRIC_LOGL: kind = "LogL"; break;
      case PHOTOMETRIC_LOGLUV: kind = "LogLuv", colors = 3; break;
      default: kind = "colours of kind " + std::to_string(photometric); break;
    }
  const char* sampleFormat = format == SAMPLEFORMAT_IEEEFP ? "floating-point "
                             : format == SAMPLEFORMAT_INT  ? "signed "
                             : format == SAMPLEFORMAT_UINT ? ""
                                                           : "complex ";
  std::string name = "TIFF with " + std::to_string(bits) + "-bit " + sampleFormat + kind;
  if (stated && photometric == PHOTOMETRIC_YCBCR) {
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
    if (across != 1 || down != 1) name += " subsampled " + std::to_string(across) + " x " + std::to_string(down);
  }
  if (perPixel - extras < colors) name += " in " + std::to_string(perPixel - extras) + " samples a pixel";
  return name;
}

// A compression libtiff is not built with (JPEG 2000, JPEG XL) is refused
// by name before any decoding.
Status CheckCompression(TIFF* tiff) {
  std::uint16_t compression = COMPRESSION_NONE;
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (Tiff().IsCODECConfigured(compression)) return Status::Ok();
  const TIFFCodec* codec = Tiff().FindCODEC(compression);
  return Status::Unsupported(std::string("TIFF compressed with ") +
                             (codec ? codec->name : "scheme " + std::to_string(compression)));
}

// Whether this decoder or the RGBA reader draws the directory.
Status CheckReadable(TIFF* tiff) {
  if (Status compression = CheckCompression(tiff); !compression) return compression;
  if (OwnSamplesOf(tiff).kind != OwnSamples::Kind::kNone) return Status::Ok();
  const CRgbaReader reader(tiff);
  return reader.Begun() ? Status::Ok() : Status::Unsupported(LayoutName(tiff));
}

class CTiffDecoder final : public CPictureDecoder {
 public:
  explicit CTiffDecoder(CPictureBytes bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    if (Status loaded = LoadTiff(); !loaded) return loaded;
    CTiffFile file(m_bytes, kHeaderWorkingBytes);
    TIFF* tiff = file.Handle();
    if (!tiff) return file.Failure("TIFF without a readable first directory");
    std::uint32_t width = 0, height = 0;
    if (!Tiff().GetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !Tiff().GetField(tiff, TIFFTAG_IMAGELENGTH, &height))
      return Status::Corrupt("TIFF without a width or height");
    const bool swap = SwapsSides(OrientationOf(tiff));
    const std::int64_t uprightWidth = swap ? height : width, uprightHeight = swap ? width : height;
    if (Status fits = CheckPictureSize(uprightWidth, uprightHeight); !fits) return fits;
    if (Status readable = CheckReadable(tiff); !readable) return readable;
    std::uint32_t profileBytes = 0;
    const void* profile = nullptr;
    if (Tiff().GetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile && profileBytes > 0)
      SetIccProfile({static_cast<const std::uint8_t*>(profile), profileBytes}, SamplesOf(tiff));
    m_workingBytes = BandBytes(tiff, width, height) + (m_bytes.InMemory() ? 0 : LargestChunkBytes(tiff));
    return PictureSize{static_cast<std::int32_t>(uprightWidth), static_cast<std::int32_t>(uprightHeight)};
  }

  std::uint64_t WorkingBytes() const override { return m_workingBytes; }

  Status Draw(CPictureSink& sink) override {
    if (Status loaded = LoadTiff(); !loaded) return loaded;
    const std::size_t workingBytes = WorkingBytesBeside(sink);
    CMemoryBlock rawTile;  // outlives the reading
    CTiffFile file(m_bytes, workingBytes);
    TIFF* tiff = file.Handle();
    if (!tiff) return file.Failure("TIFF without a readable first directory");
    std::uint32_t width = 0, height = 0;
    Tiff().GetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    Tiff().GetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    const int orientation = OrientationOf(tiff);
    const bool swap = SwapsSides(orientation);
    if (static_cast<std::int64_t>(swap ? height : width) != sink.Width() ||
        static_cast<std::int64_t>(swap ? width : height) != sink.Height())
      return Status::Corrupt("TIFF directory differs from its header");
    CUprightPlacer placer(orientation, width, height, sink);
    if (Status compression = CheckCompression(tiff); !compression) return compression;
    if (const OwnSamples own = OwnSamplesOf(tiff); own.kind != OwnSamples::Kind::kNone)
      return DrawOwnSamples(file, own, height, workingBytes, placer);
    if (IsPlainRgbInStrips(tiff)) return DrawPlainRgb(file, width, height, placer);
    CRgbaReader reader(tiff);
    if (!reader.Begun()) return Status::Unsupported(LayoutName(tiff));
    reader.UseCmykConversion(CmykConversion());
    if (!UseTileSizedBuffer(tiff, rawTile)) return Status::OutOfMemory();

    const bool byRows = ReadsByScanlines(tiff);
    const std::uint32_t band = byRows ? std::min(kScanlineBatchRows, height) : BandRows(tiff, width, height, workingBytes);
    const std::size_t lineBytes = byRows ? static_cast<std::size_t>(Tiff().ScanlineSize64(tiff)) : 0;
    CMemoryBlock raster, samples;
    if (!raster.Allocate(4 * std::size_t{width} * band) || !samples.Allocate(lineBytes * band) || !placer.Allocate(band))
      return Status::OutOfMemory();
    auto* pixels = reinterpret_cast<std::uint32_t*>(raster.Data());
    for (std::uint32_t first = 0; first < height; first += band) {
      const std::uint32_t count = std::min(band, height - first);
      // libtiff leaves parts of the band it cannot decode as the memory
      // held (a short tile or strip); cleared, the result is the same every time.
      FillBytes(pixels, 0, 4 * std::size_t{width} * count);
      FillBytes(samples.Data(), 0, lineBytes * count);
      const bool read = byRows ? reader.ReadScanlines(first, count, samples.Data(), pixels) : reader.Read(first, count, pixels);
      if (!read) return file.Failure("TIFF strip or tile cannot be read");
      if (file.DataEnded()) return Status::Truncated();
      RgbaToBgr(raster.Data(), std::size_t{width} * count, !reader.HasAlpha());
      placer.Put(first, count, raster.Data());
    }
    return Status::Ok();
  }

 private:
  // libtiff 4.5's RGBA reader takes an uncompressed tile only from a raw
  // buffer of exactly the tile's size, while the buffer it makes itself
  // for a file it reads (not maps) is rounded up to a multiple of 1024
  // bytes: a 16 x 16 RGB tile was refused ("Invalid tile byte count for tile
  // 0. Expected 768, got 1024"). Such tiles are read into one of their size.
  static bool UseTileSizedBuffer(TIFF* tiff, CMemoryBlock& buffer) {
    std::uint16_t compression = COMPRESSION_NONE;
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!Tiff().IsTiled(tiff) || compression != COMPRESSION_NONE) return true;
    const tmsize_t size = Tiff().TileSize(tiff);
    return size > 0 && buffer.Allocate(static_cast<std::size_t>(size)) && Tiff().ReadBufferSetup(tiff, buffer.Data(), size);
  }

  // Grey and deep CMYK from their samples, a band at a time.
  // A strip or tile is as large as the file says, whatever bytes follow:
  // the band and the chunk it is decoded from are judged against the
  // working memory before anything is taken.
  Status DrawOwnSamples(const CTiffFile& file, const OwnSamples& own, std::uint32_t height, std::size_t workingBytes,
                        CUprightPlacer& placer) const {
    CTiffSamples samples(file.Handle(), own.channels);
    const std::uint32_t band = samples.BandRows();
    const std::size_t bandPixels = std::size_t{samples.Width()} * band;
    const std::uint64_t needed =
        samples.ChunkBytes() + static_cast<std::uint64_t>(bandPixels) * (static_cast<std::uint64_t>(own.channels) + 3);
    if (needed > workingBytes)
      return Status::Unsupported("TIFF needing more than " + std::to_string(workingBytes >> 20) +
                                 " MB of working memory beside its picture");
    CMemoryBlock pixels, bgr;
    if (!samples.Allocate() || !pixels.Allocate(bandPixels * own.channels) || !bgr.Allocate(3 * bandPixels) ||
        !placer.Allocate(band))
      return Status::OutOfMemory();
    const CColorConversion* conversion = own.kind == OwnSamples::Kind::kCmyk ? CmykConversion() : nullptr;
    for (std::uint32_t first = 0; first < height; first += band) {
      const std::uint32_t count = std::min(band, height - first);
      if (!samples.Read(first, count, pixels.Data())) return file.Failure("TIFF strip or tile cannot be read");
      if (file.DataEnded()) return Status::Truncated();
      const std::size_t read = std::size_t{samples.Width()} * count;
      if (own.kind == OwnSamples::Kind::kGrey) GreyToBgr(pixels.Data(), read, own, bgr.Data());
      else if (conversion) conversion->ConvertCmykRow(pixels.Data(), bgr.Data(), read);
      else InksToBgr(pixels.Data(), read, bgr.Data());
      placer.Put(first, count, bgr.Data());
    }
    return Status::Ok();
  }

  // 8-bit RGB without alpha in strips, the commonest kind, is decoded
  // strip by strip into a buffer and goes to the picture from there: the
  // RGBA reader would pack each pixel into 4 bytes first.
  static bool IsPlainRgbInStrips(TIFF* tiff) {
    std::uint16_t photometric = 0, bits = 0, perPixel = 0, planar = PLANARCONFIG_CONTIG;
    Tiff().GetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    return !Tiff().IsTiled(tiff) && photometric == PHOTOMETRIC_RGB && bits == 8 && perPixel == 3 &&
           planar == PLANARCONFIG_CONTIG && Tiff().StripSize(tiff) > 0;
  }
  // Strips taller than a batch of rows, of samples the scanline reader
  // gives a row at a time (contiguous, not subsampled), are decoded in
  // order a batch of rows at a time instead of whole.
  static bool ReadsByScanlines(TIFF* tiff) {
    std::uint32_t rowsPerStrip = UINT32_MAX;
    std::uint16_t planar = PLANARCONFIG_CONTIG, photometric = 0;
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    Tiff().GetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    return !Tiff().IsTiled(tiff) && rowsPerStrip > kScanlineBatchRows && planar == PLANARCONFIG_CONTIG &&
           photometric != PHOTOMETRIC_YCBCR;
  }

  // What a band takes: the plain strip buffer, or batch of rows; or the
  // reader's band of 4 bytes a pixel beside the samples libtiff decodes it
  // from. Tall strips of samples in planes or subsampled the reader can
  // only decode whole: their band is the strip, in one strip the picture.
  static std::uint64_t BandBytes(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
    if (const OwnSamples own = OwnSamplesOf(tiff); own.kind != OwnSamples::Kind::kNone) {
      const CTiffSamples samples(tiff, own.channels);
      return std::uint64_t{samples.BandRows()} * width * (static_cast<std::uint64_t>(own.channels) + 3) +
             samples.ChunkBytes();
    }
    const bool byRows = ReadsByScanlines(tiff);
    if (IsPlainRgbInStrips(tiff))
      return byRows ? 3 * std::uint64_t{width} * kScanlineBatchRows : static_cast<std::uint64_t>(Tiff().StripSize(tiff));
    const std::uint64_t rows = byRows ? std::min(kScanlineBatchRows, height) : BandRows(tiff, width, height, SIZE_MAX);
    return rows * (4 * std::uint64_t{width} + Tiff().ScanlineSize64(tiff));
  }

  // Of a file libtiff reads a strip's or tile's compressed bytes whole
  // before it decodes them; at most the file's size.
  std::uint64_t LargestChunkBytes(TIFF* tiff) const {
    std::uint64_t largest = 0;
    const std::uint32_t chunks = Tiff().IsTiled(tiff) ? Tiff().NumberOfTiles(tiff) : Tiff().NumberOfStrips(tiff);
    for (std::uint32_t chunk = 0; chunk < chunks && largest < m_bytes.Size(); ++chunk)
      largest = std::max(largest, Tiff().GetStrileByteCount(tiff, chunk));
    return std::min(largest, m_bytes.Size());
  }

  static Status DrawPlainRgb(const CTiffFile& file, std::uint32_t width, std::uint32_t height, CUprightPlacer& placer) {
    TIFF* tiff = file.Handle();
    if (ReadsByScanlines(tiff)) return DrawPlainRgbByRows(file, width, height, placer);
    std::uint32_t rowsPerStrip = height;
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    const std::size_t rowBytes = 3 * std::size_t{width};
    CMemoryBlock strip;
    if (!strip.Allocate(static_cast<std::size_t>(Tiff().StripSize(tiff))) || !placer.Allocate(rowsPerStrip))
      return Status::OutOfMemory();
    for (std::uint32_t first = 0, index = 0; first < height; first += rowsPerStrip, ++index) {
      const std::uint32_t count = std::min(rowsPerStrip, height - first);
      const tmsize_t wanted = static_cast<tmsize_t>(rowBytes * count);
      if (wanted > static_cast<tmsize_t>(strip.Size())) return file.Failure("TIFF strip cannot be read");
      // As for the bands of the RGBA reader: what a codec leaves unwritten reads as 0.
      FillBytes(strip.Data(), 0, static_cast<std::size_t>(wanted));
      if (Tiff().ReadEncodedStrip(tiff, index, strip.Data(), wanted) != wanted) return file.Failure("TIFF strip cannot be read");
      if (file.DataEnded()) return Status::Truncated();
      RgbToBgr(strip.Data(), std::size_t{width} * count);
      placer.Put(first, count, strip.Data());
    }
    return Status::Ok();
  }

  static Status DrawPlainRgbByRows(const CTiffFile& file, std::uint32_t width, std::uint32_t height,
                                   CUprightPlacer& placer) {
    const std::size_t rowBytes = 3 * std::size_t{width};
    const std::uint32_t batch = std::min(kScanlineBatchRows, height);
    CMemoryBlock rows;
    if (!rows.Allocate(rowBytes * batch) || !placer.Allocate(batch)) return Status::OutOfMemory();
    for (std::uint32_t first = 0; first < height; first += batch) {
      const std::uint32_t count = std::min(batch, height - first);
      // As for whole strips: what a codec leaves unwritten reads as 0.
      FillBytes(rows.Data(), 0, rowBytes * count);
      for (std::uint32_t i = 0; i < count; ++i)
        if (Tiff().ReadScanline(file.Handle(), rows.Data() + rowBytes * i, first + i, 0) < 0)
          return file.Failure("TIFF strip cannot be read");
      if (file.DataEnded()) return Status::Truncated();
      RgbToBgr(rows.Data(), std::size_t{width} * count);
      placer.Put(first, count, rows.Data());
    }
    return Status::Ok();
  }

  CPictureBytes m_bytes;
  std::uint64_t m_workingBytes = 0;
};


bool LooksLikeTiff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSignatureSize) return false;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0;
  const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0;
  const std::uint8_t version = little ? bytes[2] : bytes[3];
  return (little || big) && (version == 42 || version == 43);
}

std::string TiffLibraryVersion() {
  if (Status loaded = LoadTiff(); !loaded) return "libtiff (" + loaded.reason() + ")";
  // "LIBTIFF, Version 4.5.0\nCopyright ..."
  const std::string text = Tiff().GetVersion();
  const std::size_t start = text.find("Version ");
  if (start == std::string::npos) return "libtiff";
  const std::size_t from = start + 8;
  return "libtiff " + text.substr(from, text.find_first_of(" \n", from) - from);
}

std::unique_ptr<CPictureDecoder> MakeTiffDecoder(const CPictureBytes& bytes) { return std::make_unique<CTiffDecoder>(bytes); }

constexpr std::string_view kTiffExtensions[] = {"tif", "tiff"};
constexpr std::string_view kTiffMimeTypes[] = {"image/tiff"};

}  // namespace

extern constinit const PictureFormat kTiffFormat{
    .name = "TIFF", .key = "tiff", .filterTitle = "TIFF File", .extensions = kTiffExtensions,
    .mimeTypes = kTiffMimeTypes, .looksLike = LooksLikeTiff, .makeDecoder = MakeTiffDecoder,
    .libraryVersion = TiffLibraryVersion};

}  // namespace tavrel
