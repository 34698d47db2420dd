// PNG through libpng: every colour type and depth, palette transparency and
// Adam7; 16-bit samples keep their high byte; of an animated PNG the default
// image (its animation chunks are ancillary and pass unread). Gamma and
// chromaticities are ignored; an embedded profile (iCCP) goes to the core,
// unless an sRGB chunk says the picture is sRGB.
//
//   89 'P' 'N' 'G' 0D 0A 1A 0A
//   chunks: u32 length (big-endian), 4-letter type, data, u32 CRC
//     IHDR  u32 width, u32 height, depth, colour type, compression, filter, interlace
//     iCCP  profile name, 0, compression method (0), the zlib stream of the profile
//     PLTE, tRNS, ... IDAT (the zlib stream of the filtered rows), ... IEND
//
// libpng turns every type into blue, green, red (+ alpha) rows, which go to
// the sink one at a time. Opaque rows of a plain image are read straight
// into the sink's memory row when it has one; others go through a row
// buffer, blended onto white there. Interlaced images are read pass by pass:
// each row of a pass gives that pass's pixels of one picture row, which are
// final, so they are spread to their columns in a row buffer and put alone.
// No picture-sized buffer is needed, nor the file in memory: its bytes are
// read by offset through a small window (image/decoders/private/byte_window.h).
// libpng reports errors by calling back:
// its calls run under setjmp in functions whose locals need no destructor.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/decoders/format_table.h"
#include "image/decoders/private/byte_window.h"
#include "image/decoders/private/png_library.h"
#include "image/memory.h"

namespace tavrel {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Deflate turns a byte into at most 1032: a 258-byte match can cost two
// bits with one-code trees. A picture whose rows (without their filter
// bytes) need more than the image data present can give is cut short, and
// is refused before its image is made.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateSlack = 1024;  // a block's header, rounding
constexpr std::size_t kChunkOverhead = 12;     // length, type, CRC
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
// The longest profile name, with its terminating zero.
constexpr std::size_t kMaxProfileNameBytes = 80;
// libpng's own message when the image data ends before the last row.
constexpr const char* kNotEnoughData = "Not enough image data";

struct PngSource {
  CByteWindow& bytes;
  std::uint64_t position = 0;
  bool ended = false;
  char message[200] = {};
};

void ReadPngBytes(png_structp png, png_bytep dest, png_size_t wanted) {
  auto* source = static_cast<PngSource*>(Png().get_io_ptr(png));
  if (source->bytes.Size() - source->position < wanted ||
      source->bytes.Copy(source->position, dest, wanted) < wanted) {
    source->ended = true;
    Png().error(png, "truncated");
  }
  source->position += wanted;
}

void OnPngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(Png().get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message ? message : "PNG error");
  Png().longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// One libpng reader over the bytes, destroyed with the object.
class CPngSession {
 public:
  explicit CPngSession(const CPictureBytes& bytes) : m_window(bytes), m_source{m_window} {
    png = Png().create_read_struct(PNG_LIBPNG_VER_STRING, &m_source, OnPngError, OnPngWarning);
    if (png) info = Png().create_info_struct(png);
    if (!info) return;
    Png().set_read_fn(png, &m_source, ReadPngBytes);
    // Only the chunks that make the picture are read: every other one (text,
    // profiles, EXIF) is skipped unread, so no length it claims becomes an
    // allocation; what is kept is small (a palette, its transparency).
    Png().set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    Png().set_chunk_malloc_max(png, kMaxChunkBytes);
    // libpng's own default limit is a million a side; ours is checked from the header.
    Png().set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  }
  ~CPngSession() { Png().destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  CPngSession(const CPngSession&) = delete;
  CPngSession& operator=(const CPngSession&) = delete;

  bool Created() const { return info != nullptr; }
  Status Failure() const {
    if (!Created()) return Status::OutOfMemory();
    if (m_source.ended || std::strcmp(m_source.message, kNotEnoughData) == 0) return Status::Truncated();
    return Status::Corrupt(m_source.message);
  }

  png_structp png = nullptr;
  png_infop info = nullptr;

 private:
  CByteWindow m_window;
  PngSource m_source;
};

// Runs `step` with libpng's failures caught; false when it gave up. The
// step's locals must need no destructor.
template <typename Step>
bool Guarded(CPngSession& session, Step step) {
  if (setjmp(Png().JumpBuffer(session.png))) return false;
  step();
  return true;
}

// Where the rows of the current pass go.
struct PngPass {
  std::int32_t firstRow, rowShift, firstColumn, columnShift, rows, columns;
};

// The row buffers of one decode: what libpng reads (3 or 4 bytes a pixel),
// and blue, green, red for the sink.
struct PngRowBuffers {
  std::uint8_t* read;
  std::uint8_t* bgr;
};

// The `count` pixels of a row libpng gave (`channels` bytes each) written
// `step` pixels apart from `dest` on, blended onto white when they carry alpha.
void SpreadPixels(const std::uint8_t* source, int channels, std::int32_t count, std::int32_t step, std::uint8_t* dest) {
  const std::size_t stride = 3 * static_cast<std::size_t>(step);
  for (std::int32_t i = 0; i < count; ++i, source += channels, dest += stride) {
    if (channels == 4) {
      for (int c = 0; c < 3; ++c) dest[c] = BlendOntoWhite(source[c], source[3]);
    } else {
      std::memcpy(dest, source, 3);
    }
  }
}

// Reads the rows of a plain image into the sink, top row first. Runs under Guarded.
void ReadPlainRows(CPngSession& session, int channels, const PngRowBuffers& buffers, CPictureSink& sink) {
  const std::int32_t width = sink.Width(), height = sink.Height();
  for (std::int32_t row = 0; row < height; ++row) {
    const std::int32_t y = height - 1 - row;
    std::uint8_t* memory = sink.RowMemory(y);
    std::uint8_t* bgr = memory ? memory : buffers.bgr;
    if (channels == 3) {
      Png().read_row(session.png, bgr, nullptr);
    } else {
      Png().read_row(session.png, buffers.read, nullptr);
      SpreadPixels(buffers.read, channels, width, 1, bgr);
    }
    sink.PutRow(y, bgr);
  }
}

// Reads every row of every Adam7 pass, putting each pass's pixels of a row
// at their columns. Runs under Guarded.
void ReadInterlacedRows(CPngSession& session, int channels, const PngRowBuffers& buffers, CPictureSink& sink) {
  const std::int32_t width = sink.Width(), height = sink.Height();
  for (int p = 0; p < 7; ++p) {
    const PngPass pass{PNG_PASS_START_ROW(p), PNG_PASS_ROW_SHIFT(p), PNG_PASS_START_COL(p), PNG_PASS_COL_SHIFT(p),
                       static_cast<std::int32_t>(PNG_PASS_ROWS(height, p)),
                       static_cast<std::int32_t>(PNG_PASS_COLS(width, p))};
    if (pass.rows == 0 || pass.columns == 0) continue;  // libpng skips empty passes too
    const std::int32_t step = std::int32_t{1} << pass.columnShift;
    std::uint8_t* first = buffers.bgr + 3 * static_cast<std::size_t>(pass.firstColumn);
    for (std::int32_t row = 0; row < pass.rows; ++row) {
      Png().read_row(session.png, buffers.read, nullptr);
      SpreadPixels(buffers.read, channels, pass.columns, step, first);
      const std::int32_t y = height - 1 - (pass.firstRow + (row << pass.rowShift));
      sink.PutPixels(y, pass.firstColumn, pass.columns, step, first);
    }
  }
}

// The zlib stream of the `length` bytes from `offset` on inflated, at most
// `limit` bytes of it; what came out before an error in the stream
// otherwise. The stream goes in a window's worth at a time.
std::vector<std::uint8_t> Inflate(CByteWindow& bytes, std::uint64_t offset, std::uint64_t length, std::size_t limit) {
  std::vector<std::uint8_t> out;
  z_stream stream{};
  if (Png().InflateInit(&stream) != Z_OK) return out;
  int result = Z_OK;
  while (result == Z_OK && out.size() < limit) {
    if (stream.avail_in == 0 && length > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kByteWindowBytes));
      const std::uint8_t* in = bytes.At(offset, piece);
      if (!in) break;
      stream.next_in = const_cast<Bytef*>(in);
      stream.avail_in = static_cast<uInt>(piece);
      offset += piece;
      length -= piece;
    }
    const std::size_t done = out.size();
    out.resize(std::min(limit, std::max<std::size_t>(2 * done, 4096)));
    stream.next_out = out.data() + done;
    stream.avail_out = static_cast<uInt>(out.size() - done);
    result = Png().inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_out != 0) break;  // the stream ran out of input
    if (result == Z_BUF_ERROR) result = Z_OK;
  }
  Png().inflateEnd(&stream);
  return out;
}

class CPngDecoder final : public CPictureDecoder {
 public:
  explicit CPngDecoder(CPictureBytes bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    if (Status loaded = LoadPng(); !loaded) return loaded;
    CPngSession session(m_bytes);
    if (!session.Created()) return session.Failure();
    if (!Guarded(session, [&] { Png().read_info(session.png, session.info); })) return session.Failure();
    const std::int64_t width = Png().get_image_width(session.png, session.info);
    const std::int64_t height = Png().get_image_height(session.png, session.info);
    if (Status fits = CheckPictureSize(width, height); !fits) return fits;
    const std::uint64_t rawBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                   Png().get_bit_depth(session.png, session.info) *
                                   Png().get_channels(session.png, session.info) / 8;
    if (ImageDataBytes() * kMaxInflateRatio + kInflateSlack < rawBytes) return Status::Truncated();
    const int colorType = Png().get_color_type(session.png, session.info);
    HandOverProfile((colorType & PNG_COLOR_MASK_COLOR) ? ColorSamples::kRgb : ColorSamples::kGrey);
    return PictureSize{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  }

  Status Draw(CPictureSink& sink) override {
    if (Status loaded = LoadPng(); !loaded) return loaded;
    CPngSession session(m_bytes);
    if (!session.Created()) return session.Failure();
    png_structp png = session.png;
    png_infop info = session.info;
    int channels = 0;
    bool interlaced = false;
    if (!Guarded(session, [&] {
          Png().read_info(png, info);
          Png().set_expand(png);  // palette to colour, low depths to 8 bits, tRNS to alpha
          Png().set_strip_16(png);
          Png().set_gray_to_rgb(png);
          Png().set_bgr(png);
          interlaced = Png().get_interlace_type(png, info) != PNG_INTERLACE_NONE;
          Png().read_update_info(png, info);
          channels = Png().get_channels(png, info);
        }))
      return session.Failure();
    if (static_cast<std::int64_t>(Png().get_image_width(png, info)) != sink.Width() ||
        static_cast<std::int64_t>(Png().get_image_height(png, info)) != sink.Height() || (channels != 3 && channels != 4))
      return Status::Corrupt("PNG differs from its header");
    const std::size_t width = static_cast<std::size_t>(sink.Width());
    CMemoryBlock read(static_cast<std::size_t>(channels) * width), bgr(3 * width);
    if (!read.Data() || !bgr.Data()) return Status::OutOfMemory();
    const PngRowBuffers buffers{read.Data(), bgr.Data()};
    if (!Guarded(session, [&] {
          if (interlaced)
            ReadInterlacedRows(session, channels, buffers, sink);
          else
            ReadPlainRows(session, channels, buffers, sink);
        }))
      return session.Failure();
    return Status::Ok();
  }

 private:
  // The bytes of the IDAT chunks present, from a walk over the chunks that
  // stops at IEND or where the bytes end.
  std::uint64_t ImageDataBytes() const {
    CByteWindow bytes(m_bytes);
    std::uint64_t total = 0;
    for (std::uint64_t at = sizeof kSignature; bytes.Size() - at >= kChunkOverhead;) {
      const std::uint8_t* chunk = bytes.At(at, 8);
      if (!chunk) break;
      const std::uint32_t length = png_get_uint_32(chunk);
      if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
      const std::uint64_t present = std::min<std::uint64_t>(length, bytes.Size() - at - 8);
      if (std::memcmp(chunk + 4, "IDAT", 4) == 0) total += present;
      if (present < length) break;
      at += kChunkOverhead + length;
      if (at > bytes.Size()) break;
    }
    return total;
  }

  // The iCCP chunk's profile, inflated, to the core; nothing when an sRGB
  // chunk comes first or the chunks before the image data have none. A
  // stream that does not inflate whole still goes, for the profile reader
  // to refuse.
  void HandOverProfile(ColorSamples samples) {
    CByteWindow bytes(m_bytes);
    for (std::uint64_t at = sizeof kSignature; bytes.Size() - at >= kChunkOverhead;) {
      const std::uint8_t* chunk = bytes.At(at, 8);
      if (!chunk) return;
      const std::uint32_t length = png_get_uint_32(chunk);
      if (length > bytes.Size() - at - kChunkOverhead) return;
      if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "sRGB", 4) == 0 ||
          std::memcmp(chunk + 4, "IEND", 4) == 0)
        return;
      if (std::memcmp(chunk + 4, "iCCP", 4) == 0) {
        const std::size_t nameBytes = std::min<std::size_t>(length, kMaxProfileNameBytes);
        const std::uint8_t* name = bytes.At(at + 8, nameBytes);
        if (!name) return;
        const std::size_t streamStart = static_cast<std::size_t>(std::find(name, name + nameBytes, 0) - name) + 2;  // zero, method
        if (streamStart > length) return;
        std::vector<std::uint8_t> profile =
            Inflate(bytes, at + 8 + streamStart, length - streamStart, kMaxIccProfileBytes + 1);
        // An empty result would read as no profile at all.
        if (profile.empty()) profile.push_back(0);
        SetIccProfile(profile, samples);
        return;
      }
      at += kChunkOverhead + length;
    }
  }

  CPictureBytes m_bytes;
};


bool LooksLikePng(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::string PngLibraryVersion() {
  if (Status loaded = LoadPng(); !loaded) return "libpng (" + loaded.reason() + ")";
  return std::string("libpng ") + Png().get_libpng_ver(nullptr);
}

std::unique_ptr<CPictureDecoder> MakePngDecoder(const CPictureBytes& bytes) { return std::make_unique<CPngDecoder>(bytes); }

constexpr std::string_view kPngExtensions[] = {"png"};
constexpr std::string_view kPngMimeTypes[] = {"image/png"};

}  // namespace

extern constinit const PictureFormat kPngFormat{
    .name = "PNG", .key = "png", .filterTitle = "Png File", .extensions = kPngExtensions, .mimeTypes = kPngMimeTypes,
    .looksLike = LooksLikePng, .makeDecoder = MakePngDecoder, .libraryVersion = PngLibraryVersion};

}  // namespace tavrel
