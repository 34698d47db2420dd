// WebP through libwebp: lossy, lossless, alpha; of an animation the first
// frame, drawn at its place on the canvas, the rest of the canvas white.
// Nothing after the first frame is read: of a file on disk, only the
// chunks' headers up to it, the profile and the frame's own bitstream.
//
//   "RIFF" u32 size "WEBP", then chunks (4-letter type, u32 size, data):
//     "VP8 " lossy bitstream | "VP8L" lossless bitstream   (a simple file)
//     "VP8X" flags, canvas size; then "ICCP" (the colour profile, when
//     the flags say so), then "ALPH" + "VP8 ", or "VP8L",
//     or "ANIM" + "ANMF" frames (offset, size, duration, bitstream)
//
// The frame goes through libwebp's incremental decoder, fed the bitstream
// a slice at a time; after each slice the rows it finished are put, blended
// onto white when the frame has alpha. The incremental decoder wants an
// output buffer the size of the frame, so it gets address space of that
// size whose pages are handed back as soon as their rows are put: what is
// held at once is the band of rows one slice finishes. libwebp itself keeps
// a few rows of macroblocks for a lossy frame, the whole alpha plane for
// one with alpha, and the whole frame at 4 bytes a pixel for a lossless one.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/mman.h>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/decoders/format_table.h"
#include "image/decoders/private/byte_window.h"
#include "image/decoders/private/webp_library.h"
#include "image/memory.h"

namespace tavrel {

namespace {

constexpr std::size_t kSignatureSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;
// A writer puts a handful of chunks before the first image (VP8X, ICCP,
// ANIM, EXIF, XMP, ALPH); a file of thousands is made to cost.
constexpr std::uint64_t kMaxChunksBeforeFrame = 10000;
constexpr std::size_t kFrameHeaderSize = 16;  // an animation frame's, before its chunks

std::uint64_t ChunkSize(const std::uint8_t* chunk) {
  return std::uint64_t{chunk[4]} | std::uint64_t{chunk[5]} << 8 | std::uint64_t{chunk[6]} << 16 |
         std::uint64_t{chunk[7]} << 24;
}

// The length of the file's start up to the end of its first frame: the
// first "VP8 ", "VP8L" or "ANMF" chunk at the top level; all of it when
// there is none or the file ends first. Only that much is handed to the
// demuxer, which would otherwise index every frame of an animation.
// A file is walked through a window, not a read for each of what may be
// millions of small chunks.
// `chunks` is how many chunks come before it.
std::uint64_t FirstFrameEnd(CByteWindow& bytes, std::uint64_t& chunks) {
  std::uint64_t at = kSignatureSize;
  std::uint8_t chunk[kChunkHeaderSize];
  chunks = 0;
  while (bytes.Copy(at, chunk, sizeof chunk) == sizeof chunk) {
    ++chunks;
    at += kChunkHeaderSize + ChunkSize(chunk) + (ChunkSize(chunk) & 1);
    if (std::memcmp(chunk, "VP8 ", 4) == 0 || std::memcmp(chunk, "VP8L", 4) == 0 || std::memcmp(chunk, "ANMF", 4) == 0)
      break;
  }
  return std::min(at, bytes.Size());
}

// Address space of a given size that reads as zeros, whose pages are taken
// only as they are written.
class CReservedSpace {
 public:
  CReservedSpace() = default;
  ~CReservedSpace() {
    if (m_data) munmap(m_data, m_size);
  }
  CReservedSpace(const CReservedSpace&) = delete;
  CReservedSpace& operator=(const CReservedSpace&) = delete;

  bool Reserve(std::size_t size) {
    void* data = mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED) return false;
    m_data = static_cast<std::uint8_t*>(data);
    m_size = std::max<std::size_t>(size, 1);
    return true;
  }
  std::uint8_t* Data() const { return m_data; }
  bool Reserved() const { return m_data != nullptr; }

 private:
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

// The file's start up to the end of its first frame, where the demuxer and
// libwebp read it. Bytes in memory are that themselves. Of a file, address
// space of that length holds the chunks' headers and the first bytes of
// each chunk's data, all the demuxer and libwebp look at to find the frame
// and its size; the rest (the bitstream, the profile) reads as zeros until
// it is filled from the file, the bitstream a slice at a time as it is fed.
class CWebpStart {
 public:
  explicit CWebpStart(const CPictureBytes& bytes) : m_bytes(bytes), m_window(bytes) {}

  // Finds the first frame; kUnsupported for a file of more chunks before
  // it than any writer makes, kOutOfMemory.
  Status Read() {
    if (!m_start.empty() || m_space.Reserved()) return Status::Ok();
    std::uint64_t chunks = 0;
    const std::uint64_t end = FirstFrameEnd(m_window, chunks);
    // The demuxer keeps a record of each chunk before the frame, some 40
    // bytes apiece: a gigabyte of empty chunks would take gigabytes.
    if (chunks > kMaxChunksBeforeFrame)
      return Status::Unsupported("WebP with more than " + std::to_string(kMaxChunksBeforeFrame) +
                                 " chunks before its first image");
    if (m_bytes.InMemory()) {
      m_start = m_bytes.Memory().first(static_cast<std::size_t>(end));
      return Status::Ok();
    }
    if (!m_space.Reserve(static_cast<std::size_t>(end))) return Status::OutOfMemory();
    m_start = {m_space.Data(), static_cast<std::size_t>(end)};
    Fill(0, kSignatureSize);
    ReadChunkStarts(kSignatureSize, end, true);
    return Status::Ok();
  }
  std::span<const std::uint8_t> Bytes() const { return m_start; }

  // Makes `part` (of Bytes()) hold the file's bytes.
  void Fill(std::span<const std::uint8_t> part) {
    if (!m_bytes.InMemory() && !part.empty()) Fill(static_cast<std::uint64_t>(part.data() - m_start.data()), part.size());
  }
  // A copy of `part`, filled first.
  std::vector<std::uint8_t> Copy(std::span<const std::uint8_t> part) {
    Fill(part);
    return {part.begin(), part.end()};
  }

 private:
  // What is read of each chunk's data: more than any header within it
  // (a frame's 16 bytes, a bitstream's 10).
  static constexpr std::size_t kChunkStartBytes = 64;

  void Fill(std::uint64_t offset, std::uint64_t count) {
    count = std::min<std::uint64_t>(count, m_start.size() - std::min<std::uint64_t>(offset, m_start.size()));
    m_window.Copy(offset, m_space.Data() + offset, static_cast<std::size_t>(count));
  }

  // The chunks from `at` to `end`, each header with the first bytes of its
  // data; the chunks within an animation frame as well.
  void ReadChunkStarts(std::uint64_t at, std::uint64_t end, bool topLevel) {
    while (at + kChunkHeaderSize <= end) {
      Fill(at, kChunkHeaderSize + kChunkStartBytes);
      const std::uint8_t* chunk = m_space.Data() + at;
      const std::uint64_t size = ChunkSize(chunk);
      if (topLevel && std::memcmp(chunk, "ANMF", 4) == 0)
        ReadChunkStarts(at + kChunkHeaderSize + kFrameHeaderSize, std::min(end, at + kChunkHeaderSize + size), false);
      at += kChunkHeaderSize + size + (size & 1);
    }
  }

  const CPictureBytes& m_bytes;
  CByteWindow m_window;
  CReservedSpace m_space;
  std::span<const std::uint8_t> m_start;
};

Status WebpFailure(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return Status::Truncated();
    case VP8_STATUS_OUT_OF_MEMORY:
      return Status::OutOfMemory();
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return Status::Unsupported("WebP feature");
    case VP8_STATUS_BITSTREAM_ERROR:
      return Status::Corrupt("WebP bitstream error");
    default:
      return Status::Corrupt("WebP decoding failed (status " + std::to_string(status) + ")");
  }
}

// The container up to the end of its first frame, deleted with the object.
class CWebpDemuxer {
 public:
  explicit CWebpDemuxer(std::span<const std::uint8_t> start) {
    m_data = {start.data(), start.size()};
    m_demuxer = Webp().DemuxPartial(&m_data, &m_state);
  }
  ~CWebpDemuxer() {
    if (m_haveFrame) Webp().DemuxReleaseIterator(&m_frame);
    Webp().DemuxDelete(m_demuxer);
  }
  CWebpDemuxer(const CWebpDemuxer&) = delete;
  CWebpDemuxer& operator=(const CWebpDemuxer&) = delete;

  // Why the container could not be parsed: cut short, or damaged.
  Status Failure() const {
    return m_state == WEBP_DEMUX_PARSE_ERROR ? Status::Corrupt("WebP container is damaged") : Status::Truncated();
  }
  // Whether anything of the container could be read (a file may end after its profile).
  bool Opened() const { return m_demuxer != nullptr; }
  // Whether the demuxer saw the container end where its RIFF size says.
  bool Complete() const { return m_state == WEBP_DEMUX_DONE; }
  bool Parsed() const { return m_demuxer != nullptr && m_state >= WEBP_DEMUX_PARSED_HEADER; }
  std::uint32_t CanvasWidth() const { return Webp().DemuxGetI(m_demuxer, WEBP_FF_CANVAS_WIDTH); }
  std::uint32_t CanvasHeight() const { return Webp().DemuxGetI(m_demuxer, WEBP_FF_CANVAS_HEIGHT); }
  // The first frame; null when there is none.
  const WebPIterator* FirstFrame() {
    if (!m_haveFrame) m_haveFrame = Webp().DemuxGetFrame(m_demuxer, 1, &m_frame) != 0;
    return m_haveFrame ? &m_frame : nullptr;
  }
  // The file's colour profile, or an empty view; false when it has none.
  bool Profile(std::span<const std::uint8_t>& profile) {
    if (!(Webp().DemuxGetI(m_demuxer, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return false;
    WebPChunkIterator chunk;
    if (!Webp().DemuxGetChunk(m_demuxer, "ICCP", 1, &chunk)) return false;
    profile = {chunk.chunk.bytes, chunk.chunk.size};
    Webp().DemuxReleaseChunkIterator(&chunk);
    return true;
  }

 private:
  WebPData m_data{};
  WebPDemuxState m_state = WEBP_DEMUX_PARSE_ERROR;
  WebPDemuxer* m_demuxer = nullptr;
  WebPIterator m_frame{};
  bool m_haveFrame = false;
};

// The output buffer libwebp writes the frame into, rows top first: a plain
// block for a small frame; for a large one, address space whose pages are
// taken as libwebp writes them and handed back by Release.
class CFrameOutput {
 public:
  bool Reserve(std::size_t size) {
    if (size < kReservedFrom) return m_block.Allocate(size);
    // Laid on a huge-page boundary and offered as huge pages: a fault per
    // 2 MB instead of per 4 kB, and whole huge pages to hand back.
    if (!m_space.Reserve(size + kHugePage)) return false;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(m_space.Data());
    m_data = m_space.Data() + ((kHugePage - address % kHugePage) % kHugePage);
#ifdef MADV_HUGEPAGE
    madvise(m_data, size, MADV_HUGEPAGE);  // only advice
#endif
    return true;
  }
  std::uint8_t* Data() { return m_space.Reserved() ? m_data : m_block.Data(); }

  // The bytes before `end` are no longer needed: the whole huge pages
  // among them go back to the system (and would read as zeros).
  void Release(std::size_t end) {
    if (!m_space.Reserved()) return;
    const std::size_t upTo = end / kHugePage * kHugePage;
    if (upTo <= m_released) return;
    madvise(m_data + m_released, upTo - m_released, MADV_DONTNEED);
    m_released = upTo;
  }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kReservedFrom = std::size_t{8} << 20;

  CMemoryBlock m_block;
  CReservedSpace m_space;
  std::uint8_t* m_data = nullptr;
  std::size_t m_released = 0;
};

struct IdecDeleter {
  void operator()(WebPIDecoder* decoder) const { Webp().IDelete(decoder); }
};

// Where the frame's rows go on the canvas: each row of the canvas is put
// once, those the frame does not cross white, those it crosses composed of
// the frame's pixels and white around them.
class CCanvasRows {
 public:
  CCanvasRows(CPictureSink& sink, const WebPIterator& frame, bool alpha)
      : m_sink(sink), m_frame(frame), m_alpha(alpha) {}

  bool Allocate() {
    if (!m_row.Allocate(3 * static_cast<std::size_t>(m_sink.Width()))) return false;
    FillWhite(m_row.Data(), static_cast<std::size_t>(m_sink.Width()));
    return true;
  }

  // Row `row` of the frame, from libwebp's output: blue, green, red (and alpha).
  void PutFrameRow(int row, const std::uint8_t* pixels) {
    const std::int32_t y = m_sink.Height() - 1 - m_frame.y_offset - row;
    const bool fillsRow = m_frame.width == m_sink.Width();
    if (fillsRow && !m_alpha && !m_sink.RowMemory(y)) {  // nothing to compose
      m_sink.PutRow(y, pixels);
      return;
    }
    std::uint8_t* dest = m_sink.RowMemory(y);
    if (!dest) dest = m_row.Data();
    else if (!fillsRow) FillMargins(dest);
    std::uint8_t* out = dest + 3 * static_cast<std::size_t>(m_frame.x_offset);
    if (m_alpha) {
      for (int x = 0; x < m_frame.width; ++x, out += 3, pixels += 4)
        for (int c = 0; c < 3; ++c) out[c] = BlendOntoWhite(pixels[c], pixels[3]);
    } else {
      MoveBytes(out, pixels, 3 * static_cast<std::size_t>(m_frame.width));
    }
    m_sink.PutRow(y, dest);
  }

  // The rows above the frame and those below it, white. The rows go top
  // down, so that those finished always make one band.
  void PutRowsAbove() { PutWhiteRows(m_sink.Height() - m_frame.y_offset, m_sink.Height()); }
  void PutRowsBelow() { PutWhiteRows(0, m_sink.Height() - m_frame.y_offset - m_frame.height); }

 private:
  // Memory rows first .. end - 1, from the top.
  void PutWhiteRows(std::int32_t first, std::int32_t end) {
    FillWhite(m_row.Data(), static_cast<std::size_t>(m_sink.Width()));
    for (std::int32_t y = end - 1; y >= first; --y) m_sink.PutRow(y, m_row.Data());
  }

  void FillMargins(std::uint8_t* row) const {
    FillWhite(row, static_cast<std::size_t>(m_frame.x_offset));
    const std::int32_t right = m_frame.x_offset + m_frame.width;
    FillWhite(row + 3 * static_cast<std::size_t>(right), static_cast<std::size_t>(m_sink.Width() - right));
  }

  CPictureSink& m_sink;
  const WebPIterator& m_frame;
  bool m_alpha;
  CMemoryBlock m_row;  // a canvas row, its margins white
};

class CWebpDecoder final : public CPictureDecoder {
 public:
  explicit CWebpDecoder(CPictureBytes bytes) : m_bytes(bytes), m_start(m_bytes) {}

  Result<PictureSize> ReadHeader() override {
    if (Status loaded = LoadWebp(); !loaded) return loaded;
    if (Status read = m_start.Read(); !read) return read;
    // libwebp looks no further than the start of the first frame's bitstream.
    const std::span<const std::uint8_t> bytes = m_bytes.InMemory() ? m_bytes.Memory() : m_start.Bytes();
    WebPBitstreamFeatures features;
    if (VP8StatusCode status = Webp().GetFeatures(bytes.data(), bytes.size(), &features); status != VP8_STATUS_OK)
      return WebpFailure(status);
    if (Status fits = CheckPictureSize(features.width, features.height); !fits) return fits;
    HandOverProfile();
    // The frame is at most the canvas; an animation's may be of either kind.
    m_workingBytes = NeededBytes(features.width, features.height, features.format != 1, features.has_alpha != 0);
    // Of a file, the first frame's bitstream is held as it is fed.
    if (!m_bytes.InMemory()) m_workingBytes += m_start.Bytes().size();
    return PictureSize{features.width, features.height};
  }

  std::uint64_t WorkingBytes() const override { return m_workingBytes; }

  Status Draw(CPictureSink& sink) override {
    if (Status loaded = LoadWebp(); !loaded) return loaded;
    if (Status read = m_start.Read(); !read) return read;
    CWebpDemuxer demuxer(m_start.Bytes());
    if (!demuxer.Parsed()) return demuxer.Failure();
    if (demuxer.CanvasWidth() != static_cast<std::uint32_t>(sink.Width()) ||
        demuxer.CanvasHeight() != static_cast<std::uint32_t>(sink.Height()))
      return Status::Corrupt("WebP canvas differs from its header");
    const WebPIterator* frame = demuxer.FirstFrame();
    if (!frame) return demuxer.Complete() ? Status::Corrupt("WebP without a frame") : Status::Truncated();
    if (!frame->complete) return Status::Truncated();
    if (frame->x_offset < 0 || frame->y_offset < 0 || frame->width < 1 || frame->height < 1 ||
        frame->x_offset + frame->width > sink.Width() || frame->y_offset + frame->height > sink.Height())
      return Status::Corrupt("WebP frame outside its canvas");
    const std::span<const std::uint8_t> bits(frame->fragment.bytes, frame->fragment.size);

    WebPDecoderConfig config;
    if (!Webp().InitDecoderConfig(&config)) return Status::Corrupt("libwebp version mismatch");
    if (VP8StatusCode status = Webp().GetFeatures(bits.data(), bits.size(), &config.input); status != VP8_STATUS_OK)
      return WebpFailure(status);
    if (config.input.width != frame->width || config.input.height != frame->height)
      return Status::Corrupt("WebP frame differs from its bitstream");
    if (Status fits = CheckWorkingMemory(*frame, config.input, sink); !fits) return fits;
    return DrawFrame(bits, *frame, config, sink, m_start);
  }

 private:
  // The bitstream is fed in about this many slices, each at least
  // kMinSliceBytes: small enough that the rows one slice finishes are a
  // thin band, few enough that resuming costs nothing measurable. A
  // lossless frame resumes from the start of the rows it was decoding and
  // finishes rows in bands of hundreds however it is fed: it gets fewer.
  static constexpr std::size_t kLossySlices = 1024;
  static constexpr std::size_t kLosslessSlices = 64;
  static constexpr std::size_t kMinSliceBytes = std::size_t{16} << 10;

  // libwebp keeps a lossless frame whole, 4 bytes a pixel; the alpha of a
  // lossy one in a plane of a byte a pixel, and, when that alpha is
  // compressed losslessly, up to 4 bytes a pixel more while it decodes it.
  // All of it must fit beside the picture.
  static std::uint64_t NeededBytes(int width, int height, bool lossless, bool alpha) {
    const std::uint64_t perPixel = lossless ? 4 : alpha ? 5 : 0;
    return perPixel * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  }
  Status CheckWorkingMemory(const WebPIterator& frame, const WebPBitstreamFeatures& features,
                            const CPictureSink& sink) const {
    const std::uint64_t needed = NeededBytes(frame.width, frame.height, features.format == 2, features.has_alpha != 0);
    const std::size_t available = WorkingBytesBeside(sink);
    if (needed <= available) return Status::Ok();
    return Status::Unsupported("WebP needing more than " + std::to_string(available >> 20) +
                               " MB of working memory beside its picture");
  }

  // The incremental decoder calls a lossy frame's mode partition that ends
  // early an error of the bitstream, where decoding all the bytes at once
  // calls it the end of the data; the latter is the reason given, so a
  // damaged lossy frame is decoded once more at once, for its last pixel only.
  static Status DecodingFailure(std::span<const std::uint8_t> bits, VP8StatusCode status) {
    WebPDecoderConfig config;
    if (status != VP8_STATUS_BITSTREAM_ERROR || !Webp().InitDecoderConfig(&config) ||
        Webp().GetFeatures(bits.data(), bits.size(), &config.input) != VP8_STATUS_OK || config.input.format != 1)
      return WebpFailure(status);
    std::uint8_t pixel[4];
    config.options.use_cropping = 1;
    config.options.crop_top = config.input.height - 1;
    config.options.crop_width = config.options.crop_height = 1;
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA = {pixel, 4, sizeof pixel};
    const VP8StatusCode whole = Webp().Decode(bits.data(), bits.size(), &config);
    return WebpFailure(whole == VP8_STATUS_OK ? status : whole);
  }

  static Status DrawFrame(std::span<const std::uint8_t> bits, const WebPIterator& frame, WebPDecoderConfig& config,
                          CPictureSink& sink, CWebpStart& start) {
    const bool alpha = config.input.has_alpha != 0;
    const std::size_t stride = (alpha ? 4 : 3) * static_cast<std::size_t>(frame.width);
    CFrameOutput output;
    CCanvasRows canvas(sink, frame, alpha);
    if (!output.Reserve(stride * static_cast<std::size_t>(frame.height)) || !canvas.Allocate())
      return Status::OutOfMemory();
    WebPRGBABuffer& rgba = config.output.u.RGBA;
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    rgba.rgba = output.Data();
    rgba.stride = static_cast<int>(stride);
    rgba.size = stride * static_cast<std::size_t>(frame.height);
    std::unique_ptr<WebPIDecoder, IdecDeleter> decoder(Webp().IDecode(nullptr, 0, &config));
    if (!decoder) return Status::OutOfMemory();

    canvas.PutRowsAbove();
    const bool lossless = config.input.format == 2;
    const std::size_t slice = std::max(kMinSliceBytes, bits.size() / (lossless ? kLosslessSlices : kLossySlices));
    int rowsPut = 0;
    for (std::size_t fed = 0;;) {
      start.Fill(bits.subspan(fed, std::min(bits.size() - fed, slice)));
      fed = std::min(bits.size(), fed + slice);
      const VP8StatusCode status = Webp().IUpdate(decoder.get(), bits.data(), fed);
      if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) {
        start.Fill(bits.subspan(fed));
        return DecodingFailure(bits, status);
      }
      int rowsDone = 0;
      Webp().IDecGetRGB(decoder.get(), &rowsDone, nullptr, nullptr, nullptr);
      for (; rowsPut < std::min(rowsDone, frame.height); ++rowsPut)
        canvas.PutFrameRow(rowsPut, output.Data() + stride * static_cast<std::size_t>(rowsPut));
      output.Release(stride * static_cast<std::size_t>(rowsPut));
      if (status == VP8_STATUS_OK) break;
      if (fed == bits.size()) return Status::Truncated();
    }
    if (rowsPut != frame.height) return Status::Corrupt("WebP frame ends before its last row");
    canvas.PutRowsBelow();
    return Status::Ok();
  }

  // The ICCP chunk to the core, when the file has one; the file may end
  // after it.
  void HandOverProfile() {
    CWebpDemuxer demuxer(m_start.Bytes());
    std::span<const std::uint8_t> profile;
    if (!demuxer.Opened() || !demuxer.Profile(profile)) return;
    // An empty chunk is a profile all the same, for the reader to refuse.
    const std::vector<std::uint8_t> bytes = profile.empty() ? std::vector<std::uint8_t>{0} : m_start.Copy(profile);
    SetIccProfile(bytes, ColorSamples::kRgb);
  }

  CPictureBytes m_bytes;
  CWebpStart m_start;
  std::uint64_t m_workingBytes = 0;
};


bool LooksLikeWebp(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureSize && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::string WebpLibraryVersion() {
  if (Status loaded = LoadWebp(); !loaded) return "libwebp (" + loaded.reason() + ")";
  const int version = Webp().GetDecoderVersion();  // 0x010204 for 1.2.4
  return "libwebp " + std::to_string(version >> 16) + "." + std::to_string(version >> 8 & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

std::unique_ptr<CPictureDecoder> MakeWebpDecoder(const CPictureBytes& bytes) { return std::make_unique<CWebpDecoder>(bytes); }

constexpr std::string_view kWebpExtensions[] = {"webp"};
constexpr std::string_view kWebpMimeTypes[] = {"image/webp"};

}  // namespace

extern constinit const PictureFormat kWebpFormat{
    .name = "WebP", .key = "webp", .filterTitle = "WebP File", .extensions = kWebpExtensions,
    .mimeTypes = kWebpMimeTypes, .looksLike = LooksLikeWebp, .makeDecoder = MakeWebpDecoder,
    .libraryVersion = WebpLibraryVersion};

}  // namespace tavrel
