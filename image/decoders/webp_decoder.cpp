// WebP through libwebp: lossy, lossless, alpha; of an animation the first
// frame, drawn at its place on the canvas, the rest of the canvas white.
// Nothing after the first frame is read.
//
//   "RIFF" u32 size "WEBP", then chunks (4-letter type, u32 size, data):
//     "VP8 " lossy bitstream | "VP8L" lossless bitstream   (a simple file)
//     "VP8X" flags, canvas size; then "ICCP" (the colour profile, when
//     the flags say so), then "ALPH" + "VP8 ", or "VP8L",
//     or "ANIM" + "ANMF" frames (offset, size, duration, bitstream)
//
// Opaque frames are decoded straight into their rows of the image, the
// library writing bottom-up. Frames with alpha are decoded 4 bytes a pixel
// into a buffer the size of the frame and blended onto white: libwebp
// offers no row-by-row output.

#include <algorithm>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/decoders/formats.h"
#include "image/memory.h"

namespace tavrel {

namespace {

constexpr std::size_t kSignatureSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;

// The length of the file's start up to the end of its first frame: the
// first "VP8 ", "VP8L" or "ANMF" chunk at the top level; all of it when
// there is none or the file ends first. Only that much is handed to the
// demuxer, which would otherwise index every frame of an animation.
std::size_t FirstFrameEnd(std::span<const std::uint8_t> bytes) {
  std::uint64_t at = kSignatureSize;
  while (at + kChunkHeaderSize <= bytes.size()) {
    const std::uint8_t* chunk = bytes.data() + at;
    const std::uint64_t size = std::uint64_t{chunk[4]} | std::uint64_t{chunk[5]} << 8 |
                               std::uint64_t{chunk[6]} << 16 | std::uint64_t{chunk[7]} << 24;
    at += kChunkHeaderSize + size + (size & 1);
    if (std::memcmp(chunk, "VP8 ", 4) == 0 || std::memcmp(chunk, "VP8L", 4) == 0 || std::memcmp(chunk, "ANMF", 4) == 0)
      break;
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(at, bytes.size()));
}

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
  explicit CWebpDemuxer(std::span<const std::uint8_t> bytes) {
    m_data = {bytes.data(), FirstFrameEnd(bytes)};
    m_demuxer = WebPDemuxPartial(&m_data, &m_state);
  }
  ~CWebpDemuxer() {
    if (m_haveFrame) WebPDemuxReleaseIterator(&m_frame);
    WebPDemuxDelete(m_demuxer);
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
  std::uint32_t CanvasWidth() const { return WebPDemuxGetI(m_demuxer, WEBP_FF_CANVAS_WIDTH); }
  std::uint32_t CanvasHeight() const { return WebPDemuxGetI(m_demuxer, WEBP_FF_CANVAS_HEIGHT); }
  // The first frame; null when there is none.
  const WebPIterator* FirstFrame() {
    if (!m_haveFrame) m_haveFrame = WebPDemuxGetFrame(m_demuxer, 1, &m_frame) != 0;
    return m_haveFrame ? &m_frame : nullptr;
  }
  // The file's colour profile, or an empty view; false when it has none.
  bool Profile(std::span<const std::uint8_t>& profile) {
    if (!(WebPDemuxGetI(m_demuxer, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return false;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(m_demuxer, "ICCP", 1, &chunk)) return false;
    profile = {chunk.chunk.bytes, chunk.chunk.size};
    WebPDemuxReleaseChunkIterator(&chunk);
    return true;
  }

 private:
  WebPData m_data{};
  WebPDemuxState m_state = WEBP_DEMUX_PARSE_ERROR;
  WebPDemuxer* m_demuxer = nullptr;
  WebPIterator m_frame{};
  bool m_haveFrame = false;
};

class CWebpDecoder final : public CPictureDecoder {
 public:
  explicit CWebpDecoder(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  Status ReadHeader(PictureSize& size) override {
    WebPBitstreamFeatures features;
    if (VP8StatusCode status = WebPGetFeatures(m_bytes.data(), m_bytes.size(), &features); status != VP8_STATUS_OK)
      return WebpFailure(status);
    if (Status fits = CheckPictureSize(features.width, features.height); !fits) return fits;
    HandOverProfile();
    size = {features.width, features.height};
    // The frame is at most the canvas; an animation's may be of either kind.
    m_workingBytes = NeededBytes(features.width, features.height, features.format != 1, features.has_alpha != 0);
    return Status::Ok();
  }

  std::uint64_t WorkingBytes() const override { return m_workingBytes; }

  Status Decode(CPixelImage& image) override {
    CWebpDemuxer demuxer(m_bytes);
    if (!demuxer.Parsed()) return demuxer.Failure();
    if (demuxer.CanvasWidth() != static_cast<std::uint32_t>(image.width) ||
        demuxer.CanvasHeight() != static_cast<std::uint32_t>(image.height))
      return Status::Corrupt("WebP canvas differs from its header");
    const WebPIterator* frame = demuxer.FirstFrame();
    if (!frame) return demuxer.Complete() ? Status::Corrupt("WebP without a frame") : Status::Truncated();
    if (!frame->complete) return Status::Truncated();
    if (frame->x_offset < 0 || frame->y_offset < 0 || frame->width < 1 || frame->height < 1 ||
        frame->x_offset + frame->width > image.width || frame->y_offset + frame->height > image.height)
      return Status::Corrupt("WebP frame outside its canvas");
    const std::uint8_t* bits = frame->fragment.bytes;
    const std::size_t size = frame->fragment.size;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Status::Corrupt("libwebp version mismatch");
    if (VP8StatusCode status = WebPGetFeatures(bits, size, &config.input); status != VP8_STATUS_OK)
      return WebpFailure(status);
    if (config.input.width != frame->width || config.input.height != frame->height)
      return Status::Corrupt("WebP frame differs from its bitstream");
    if (Status fits = CheckWorkingMemory(*frame, config.input, image); !fits) return fits;
    const Status drawn = config.input.has_alpha ? DecodeBlended(bits, size, *frame, config, image)
                                                : DecodeOpaque(bits, size, *frame, config, image);
    if (drawn) WhitenAround(*frame, image);
    return drawn;
  }

 private:
  // libwebp keeps a lossless frame whole, 4 bytes a pixel, and the alpha
  // of a lossy one in a plane of its own that may take as much; a frame
  // with alpha comes out through a buffer of 4 bytes a pixel too. All of it
  // must fit beside the image.
  static std::uint64_t NeededBytes(int width, int height, bool lossless, bool alpha) {
    const std::uint64_t planes = (lossless ? 1 : 0) + (alpha ? 1 : 0) + (alpha && !lossless ? 1 : 0);
    return planes * 4 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  }
  static Status CheckWorkingMemory(const WebPIterator& frame, const WebPBitstreamFeatures& features,
                                   const CPixelImage& image) {
    const std::uint64_t needed = NeededBytes(frame.width, frame.height, features.format == 2, features.has_alpha != 0);
    const std::size_t available = WorkingBytesBeside(image);
    if (needed <= available) return Status::Ok();
    return Status::Unsupported("WebP needing more than " + std::to_string(available >> 20) +
                               " MB of working memory beside its picture");
  }

  // The canvas outside the frame turns white once the frame is drawn, so a
  // frame that fails leaves the rest of the image untouched.
  static void WhitenAround(const WebPIterator& frame, CPixelImage& image) {
    if (frame.width == image.width && frame.height == image.height) return;
    const std::int32_t firstRow = image.height - frame.y_offset - frame.height;  // memory rows of the frame
    const std::int32_t lastRow = image.height - 1 - frame.y_offset;
    for (std::int32_t y = 0; y < image.height; ++y) {
      std::uint8_t* row = image.Row(y);
      if (y < firstRow || y > lastRow) {
        FillWhite(row, static_cast<std::size_t>(image.width));
        continue;
      }
      FillWhite(row, static_cast<std::size_t>(frame.x_offset));
      const std::int32_t right = frame.x_offset + frame.width;
      FillWhite(row + 3 * static_cast<std::size_t>(right), static_cast<std::size_t>(image.width - right));
    }
  }

  // The frame straight into its rectangle of the image, bottom-up.
  static Status DecodeOpaque(const std::uint8_t* bits, std::size_t size, const WebPIterator& frame,
                             WebPDecoderConfig& config, CPixelImage& image) {
    const std::size_t stride = static_cast<std::size_t>(image.Stride());
    WebPRGBABuffer& output = config.output.u.RGBA;
    config.output.colorspace = MODE_BGR;
    config.output.is_external_memory = 1;
    output.rgba = image.Row(image.height - frame.y_offset - frame.height) + 3 * static_cast<std::size_t>(frame.x_offset);
    output.stride = image.Stride();
    output.size = stride * static_cast<std::size_t>(frame.height - 1) + 3 * static_cast<std::size_t>(frame.width);
    config.options.flip = 1;
    const VP8StatusCode status = WebPDecode(bits, size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? Status::Ok() : WebpFailure(status);
  }

  static Status DecodeBlended(const std::uint8_t* bits, std::size_t size, const WebPIterator& frame,
                              WebPDecoderConfig& config, CPixelImage& image) {
    const std::size_t frameStride = 4 * static_cast<std::size_t>(frame.width);
    CMemoryBlock buffer;
    if (!buffer.Allocate(frameStride * static_cast<std::size_t>(frame.height))) return Status::OutOfMemory();
    WebPRGBABuffer& output = config.output.u.RGBA;
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    output.rgba = buffer.Data();
    output.stride = static_cast<int>(frameStride);
    output.size = buffer.Size();
    const VP8StatusCode status = WebPDecode(bits, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return WebpFailure(status);
    for (int row = 0; row < frame.height; ++row) {
      const std::uint8_t* source = buffer.Data() + static_cast<std::size_t>(row) * frameStride;
      std::uint8_t* dest = image.Row(image.height - 1 - frame.y_offset - row) + 3 * static_cast<std::size_t>(frame.x_offset);
      for (int x = 0; x < frame.width; ++x)
        for (int c = 0; c < 3; ++c) dest[3 * x + c] = BlendOntoWhite(source[4 * x + c], source[4 * x + 3]);
    }
    return Status::Ok();
  }

  // The ICCP chunk to the core, when the file has one; the file may end
  // after it.
  void HandOverProfile() {
    CWebpDemuxer demuxer(m_bytes);
    std::span<const std::uint8_t> profile;
    if (!demuxer.Opened() || !demuxer.Profile(profile)) return;
    // An empty chunk is a profile all the same, for the reader to refuse.
    const std::uint8_t none = 0;
    SetIccProfile(profile.empty() ? std::span(&none, 1) : profile, ColourSamples::kRgb);
  }

  std::span<const std::uint8_t> m_bytes;
  std::uint64_t m_workingBytes = 0;
};

}  // namespace

bool LooksLikeWebp(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureSize && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::unique_ptr<CPictureDecoder> MakeWebpDecoder(std::span<const std::uint8_t> bytes) {
  return std::make_unique<CWebpDecoder>(bytes);
}

std::string WebpLibraryVersion() {
  const int version = WebPGetDecoderVersion();  // 0x010204 for 1.2.4
  return "libwebp " + std::to_string(version >> 16) + "." + std::to_string(version >> 8 & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

}  // namespace tavrel
