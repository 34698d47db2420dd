// JPEG XL through libjxl: the first frame (of an animation, the first
// displayed one, composed), turned upright by its orientation, alpha onto
// white.
//
//   FF 0A codestream: size header (width, height), image metadata
//   (orientation 1 to 8 as in EXIF, bit depth, alpha, colour encoding),
//   then frames
//   or the container: 00 00 00 0C "JXL " 0D 0A 87 0A, "ftyp", then boxes
//   ("jxlc" the codestream whole, or "jxlp" parts of it; "Exif", "xml ")
//
// The library decodes on the workers of the run's thread budget
// (image/thread_budget.h) and hands over finished runs of pixels of a row,
// from any of them; they are converted to blue,
// green, red (blended onto white) and put one run at a time, so nothing
// of the picture is held outside the library. Its allocations of the
// decoder and pool go through a memory manager that keeps them within what
// the picture leaves; the frame it works in (up to four planes of 32-bit
// floats) is checked against the same budget before decoding starts.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "image/decode_stop.h"
#include "image/decoders/format_table.h"
#include "image/decoders/private/jxl_library.h"
#include "image/decoders/private/library_messages.h"
#include "image/memory.h"
#include "image/thread_budget.h"

namespace tavrel {

namespace {

// Reading the size and metadata takes little.
constexpr std::size_t kHeaderWorkingBytes = std::size_t{16} << 20;
// libjxl works in 32-bit floats, one plane per channel, and keeps about one
// plane more of the same size while it decodes (measured: 65 MB beside a
// 12-megapixel lossy RGB picture, 51 MB beside a 4-megapixel lossless one);
// with alpha, about five more (160 MB beside a 4-megapixel lossy picture).
constexpr std::uint64_t kFrameBytesPerSample = 4;
constexpr std::uint64_t kWorkingPlanes = 1;
constexpr std::uint64_t kAlphaWorkingPlanes = 5;
// A lossy picture in libjxl's own colour space, of three channels, decoded
// into the image-out callback: libjxl 0.7 renders it group by group and
// holds no frame in floats, only what it decodes the groups from (measured:
// 68 MB for 12 megapixels, 181 MB for 50, the program included). Lossless
// and alpha pictures still hold their whole frame, as counted above.
constexpr std::uint64_t kRenderedBytesPerPixel = 6;

// The first displayed frame is composed of every layer before it that
// lasts no time, each blended onto the whole canvas: a few kilobytes of
// small layers cost seconds of work on a large canvas. What the handheld
// shows is that one frame; it may take as much work as two pictures at the
// pixel limit (one layer over a background of that size).
constexpr std::uint64_t kMaxFirstFrameWork = 2 * static_cast<std::uint64_t>(kMaxPicturePixels);

// Counts what libjxl takes through it and refuses what would go past the
// budget. Allocations come from the pool's threads too.
class CJxlMemory {
 public:
  explicit CJxlMemory(std::size_t budget) : m_budget(budget) {
    m_manager = {this, Allocate, Free};
  }
  const JxlMemoryManager* Manager() const { return &m_manager; }

 private:
  // Each block carries its size in front, so that freeing knows it.
  static constexpr std::size_t kPrefix = 64;  // keeps the block's alignment for vector code

  static void* Allocate(void* opaque, std::size_t size) {
    auto& self = *static_cast<CJxlMemory*>(opaque);
    if (size > self.m_budget) return nullptr;
    if (self.m_used.fetch_add(size) + size > self.m_budget) {
      self.m_used.fetch_sub(size);
      return nullptr;
    }
    void* block = std::aligned_alloc(kPrefix, (size + kPrefix + kPrefix - 1) / kPrefix * kPrefix);
    if (!block) {
      self.m_used.fetch_sub(size);
      return nullptr;
    }
    *static_cast<std::size_t*>(block) = size;
    return static_cast<std::uint8_t*>(block) + kPrefix;
  }
  static void Free(void* opaque, void* address) {
    if (!address) return;
    void* block = static_cast<std::uint8_t*>(address) - kPrefix;
    static_cast<CJxlMemory*>(opaque)->m_used.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
  }

  JxlMemoryManager m_manager{};
  std::size_t m_budget;
  std::atomic<std::size_t> m_used{0};
};

// One decoder over the file's bytes, asked for `events`; destroyed with
// the object, its thread pool with it. Bytes in memory are its input
// whole; a file is read a piece at a time as the library asks for more,
// with what it has not yet consumed of the last piece kept in front.
class CJxlSession {
 public:
  CJxlSession(const CPictureBytes& bytes, int events, std::size_t workingBytes, bool threaded)
      : m_bytes(bytes), m_memory(workingBytes) {
    m_decoder = Jxl().DecoderCreate(m_memory.Manager());
    if (!m_decoder) return;
    if (threaded) {
      m_lease.emplace();
      m_crew.emplace(*m_lease);
      if (Jxl().DecoderSetParallelRunner(m_decoder, RunOnCrew, &*m_crew) != JXL_DEC_SUCCESS) return;
    }
    m_ready = Jxl().DecoderSubscribeEvents(m_decoder, events) == JXL_DEC_SUCCESS &&
              Jxl().DecoderSetUnpremultiplyAlpha(m_decoder, JXL_TRUE) == JXL_DEC_SUCCESS && SetFirstInput();
    // The input stays open: the library then says it needs more input where
    // the bytes end early, instead of a failure like any other.
  }
  ~CJxlSession() {
    if (m_decoder) Jxl().DecoderDestroy(m_decoder);
  }
  CJxlSession(const CJxlSession&) = delete;
  CJxlSession& operator=(const CJxlSession&) = delete;

  bool Ready() const { return m_ready; }
  JxlDecoder* Decoder() const { return m_decoder; }

  // Runs the decoder to its next event; the end of the bytes before the
  // picture's end and the library's refusals become reasons.
  JxlDecoderStatus Next(Status& failure) {
    JxlDecoderStatus status = Process(failure);
    while (status == JXL_DEC_NEED_MORE_INPUT && !DecodeStopRequested() && ReadMore()) status = Process(failure);
    if (!failure) return JXL_DEC_ERROR;
    if (DecodeStopRequested()) {
      failure = DecodeStopped();
      return JXL_DEC_ERROR;
    }
    if (status == JXL_DEC_NEED_MORE_INPUT) failure = Status::Truncated();
    else if (status == JXL_DEC_ERROR) failure = Status::Corrupt("JPEG XL decoding failed");
    return status;
  }

 private:
  // libjxl 0.7 lets a std::bad_alloc of its C++ containers out through its
  // C functions.
  JxlDecoderStatus Process(Status& failure) {
    try {
      return Jxl().DecoderProcessInput(m_decoder);
    } catch (const std::exception&) {
      failure = Status::OutOfMemory();
      return JXL_DEC_ERROR;
    }
  }

  // libjxl's parallel runner over the decode's crew; a stop requested
  // fails the decode at the next range.
  static JxlParallelRetCode RunOnCrew(void* crew, void* jxl, JxlParallelRunInit init, JxlParallelRunFunction run,
                                      std::uint32_t begin, std::uint32_t end) {
    auto& workers = *static_cast<CWorkerCrew*>(crew);
    if (const JxlParallelRetCode failed = init(jxl, workers.Threads()); failed != 0) return failed;
    const bool finished = workers.Run(begin, end, [&](std::uint32_t value, unsigned thread) { run(jxl, value, thread); });
    return finished ? 0 : kRunnerStopped;
  }
  static constexpr JxlParallelRetCode kRunnerStopped = -1;

  // What is read of a file at least at once. Each piece is decoded on the
  // pool before the next is read, so smaller pieces leave its threads
  // idle: 24 MP took 0.38 s in pieces of 256 kB, 0.21 s in pieces of 4 MB
  // as in one, while the library's own memory stays the same.
  static constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

  bool SetFirstInput() {
    if (m_bytes.InMemory())
      return Jxl().DecoderSetInput(m_decoder, m_bytes.Memory().data(), m_bytes.Memory().size()) == JXL_DEC_SUCCESS;
    return ReadMore() || m_bytes.Size() == 0;
  }

  // Hands the library the bytes it has not consumed and the file's next
  // piece; false when the file has no more. A piece is at least as long as
  // what was left over, so that a section larger than a piece is gathered
  // in a few reads, not one a piece.
  bool ReadMore() {
    if (m_bytes.InMemory() || m_next >= m_bytes.Size()) return false;
    const std::size_t left = m_filled == 0 ? 0 : Jxl().DecoderReleaseInput(m_decoder);
    const std::size_t piece = std::max(kPieceBytes, left);
    if (m_input.Size() < left + piece) {  // the first piece, or a tail longer than the library says it leaves
      std::vector<std::uint8_t> tail(m_input.Data() + m_filled - left, m_input.Data() + m_filled);
      m_input.Free();
      if (!m_input.Allocate(left + piece)) return false;
      MoveBytes(m_input.Data(), tail.data(), left);
    } else {
      MoveBytes(m_input.Data(), m_input.Data() + m_filled - left, left);
    }
    const std::size_t got = m_bytes.ReadAt(m_next, m_input.Data() + left, piece);
    m_filled = left + got;
    m_next = got == 0 ? m_bytes.Size() : m_next + got;
    return Jxl().DecoderSetInput(m_decoder, m_input.Data(), m_filled) == JXL_DEC_SUCCESS;
  }

  const CPictureBytes& m_bytes;
  CJxlMemory m_memory;
  JxlDecoder* m_decoder = nullptr;
  std::optional<CWorkerLease> m_lease;  // of a threaded session
  std::optional<CWorkerCrew> m_crew;
  bool m_ready = false;
  CMemoryBlock m_input;      // of a file: the bytes the library has,
  std::size_t m_filled = 0;  // this many of them,
  std::uint64_t m_next = 0;  // and where the file's next ones start
};

Status NotReady() { return Status::OutOfMemory(); }

// A lossy file (its colours coded in libjxl's own space) that describes
// them by an ICC profile libjxl cannot express as a colour space of its
// own (Adobe RGB, ProPhoto) comes out by default in linear sRGB, and 8
// bits of linear light lose the dark tones (near-black 1 came out 0, 11 as
// 13, after the conversion to sRGB): such a file is asked for sRGB itself,
// which libjxl makes from its floats. For every other file libjxl has no
// choice, and its colours stay as they are.
void PreferSrgbToLinearLight(JxlDecoder* decoder, const JxlBasicInfo& info) {
  JxlColorEncoding original;
  if (info.uses_original_profile || Jxl().DecoderGetColorAsEncodedProfile(
                                        decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) == JXL_DEC_SUCCESS)
    return;
  JxlColorEncoding srgb{};
  srgb.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  srgb.white_point = JXL_WHITE_POINT_D65;
  srgb.primaries = JXL_PRIMARIES_SRGB;
  srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
  Jxl().DecoderSetPreferredColorProfile(decoder, &srgb);
}

struct UprightSize {
  std::int64_t width;
  std::int64_t height;
};

UprightSize SizeOf(const JxlBasicInfo& info) {
  const bool swap = info.orientation >= JXL_ORIENT_TRANSPOSE;
  return {swap ? info.ysize : info.xsize, swap ? info.xsize : info.ysize};
}

class CJxlDecoder final : public CPictureDecoder {
 public:
  explicit CJxlDecoder(CPictureBytes bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    CQuietLibraries quiet;
    JxlBasicInfo info;
    if (Status read = ReadBasicInfo(info, true); !read) return read;
    const UprightSize upright = SizeOf(info);
    if (Status fits = CheckPictureSize(upright.width, upright.height); !fits) return fits;
    if (Status bounded = CheckFirstFrameWork(info); !bounded) return bounded;
    m_workingBytes = NeededBytes(info);
    return PictureSize{static_cast<std::int32_t>(upright.width), static_cast<std::int32_t>(upright.height)};
  }

  std::uint64_t WorkingBytes() const override { return m_workingBytes; }

  Status Draw(CPictureSink& sink) override {
    CQuietLibraries quiet;
    const std::size_t workingBytes = WorkingBytesBeside(sink);
    // The budget is judged from the header before the pool and the frame
    // exist.
    JxlBasicInfo header;
    if (Status read = ReadBasicInfo(header, false); !read) return read;
    if (Status fits = CheckWorkingMemory(header, workingBytes); !fits) return fits;
    const UprightSize upright = SizeOf(header);
    if (upright.width != sink.Width() || upright.height != sink.Height())
      return Status::Corrupt("JPEG XL frame differs from its header");
    CRunPutter putter(sink, header.alpha_bits > 0);

    CJxlSession session(m_bytes, JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE, workingBytes, true);
    if (!session.Ready()) return NotReady();
    JxlDecoder* decoder = session.Decoder();
    for (Status failure = Status::Ok();;) {
      switch (session.Next(failure)) {
        case JXL_DEC_COLOR_ENCODING:
          PreferSrgbToLinearLight(decoder, header);
          break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
          if (Jxl().DecoderSetImageOutCallback(decoder, &putter.Format(), CRunPutter::Put, &putter) != JXL_DEC_SUCCESS)
            return Status::Corrupt("JPEG XL output cannot be set up");
          break;
        case JXL_DEC_FULL_IMAGE:
          return Status::Ok();  // the first frame; the rest is not read
        case JXL_DEC_SUCCESS:
          return Status::Corrupt("JPEG XL without a frame");
        case JXL_DEC_NEED_MORE_INPUT:
        case JXL_DEC_ERROR:
          return failure;
        default:
          break;
      }
    }
  }

 private:
  // Takes the runs of upright pixels the library hands out (red, green,
  // blue, and alpha, as floats; rows top first) and puts them as blue,
  // green, red onto white. Asked for bytes instead, libjxl 0.7 keeps the
  // whole frame in floats and hands it out at the end; the floats come
  // while it decodes, and are rounded as its own conversion to bytes does:
  // clamped to 0 .. 1, times 255, to the nearest integer, ties to even.
  // The library calls from the threads of its pool at once: each call
  // converts on its own stack and puts under a lock.
  class CRunPutter {
   public:
    CRunPutter(CPictureSink& sink, bool alpha)
        : m_sink(sink), m_channels(alpha ? 4 : 3), m_format{alpha ? 4u : 3u, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0} {}

    const JxlPixelFormat& Format() const { return m_format; }

    static void Put(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
      static_cast<CRunPutter*>(opaque)->PutRun(x, y, count, static_cast<const float*>(pixels));
    }

   private:
    static constexpr std::size_t kPiecePixels = 256;

    static std::uint8_t ToByte(float sample) {
      return static_cast<std::uint8_t>(std::lrintf(std::clamp(sample, 0.0f, 1.0f) * 255.0f));
    }

    void PutRun(std::size_t x, std::size_t y, std::size_t count, const float* source) {
      const auto row = m_sink.Height() - 1 - static_cast<std::int32_t>(y);
      for (std::size_t done = 0; done < count; done += kPiecePixels) {
        const std::size_t piece = std::min(kPiecePixels, count - done);
        std::uint8_t bgr[3 * kPiecePixels];
        for (std::size_t i = 0; i < piece; ++i, source += m_channels) {
          const std::uint8_t red = ToByte(source[0]), green = ToByte(source[1]), blue = ToByte(source[2]);
          if (m_channels == 4) {
            const std::uint8_t alpha = ToByte(source[3]);
            bgr[3 * i] = BlendOntoWhite(blue, alpha);
            bgr[3 * i + 1] = BlendOntoWhite(green, alpha);
            bgr[3 * i + 2] = BlendOntoWhite(red, alpha);
          } else {
            bgr[3 * i] = blue;
            bgr[3 * i + 1] = green;
            bgr[3 * i + 2] = red;
          }
        }
        const std::lock_guard<std::mutex> lock(m_putting);
        m_sink.PutPixels(row, static_cast<std::int32_t>(x + done), static_cast<std::int32_t>(piece), 1, bgr);
      }
    }

    CPictureSink& m_sink;
    std::size_t m_channels;
    JxlPixelFormat m_format;
    std::mutex m_putting;
  };

  // The size and metadata, read without the pool; with `colour`, the
  // colours too: the ICC profile of the samples as the library hands them
  // out (an encoded colour space comes as a profile made for it).
  Status ReadBasicInfo(JxlBasicInfo& info, bool color) {
    if (Status loaded = LoadJxl(); !loaded) return loaded;
    CJxlSession session(m_bytes, JXL_DEC_BASIC_INFO | (color ? JXL_DEC_COLOR_ENCODING : 0), kHeaderWorkingBytes, false);
    if (!session.Ready()) return NotReady();
    Status failure = Status::Ok();
    switch (session.Next(failure)) {
      case JXL_DEC_BASIC_INFO:
        if (Jxl().DecoderGetBasicInfo(session.Decoder(), &info) != JXL_DEC_SUCCESS)
          return Status::Corrupt("JPEG XL without a readable header");
        break;
      case JXL_DEC_NEED_MORE_INPUT:
      case JXL_DEC_ERROR:
        return failure;
      default:
        return Status::Corrupt("JPEG XL without a header");
    }
    // Colours the bytes do not reach are no fault of the header: Draw
    // finds the picture cut short or damaged.
    if (color && session.Next(failure) == JXL_DEC_COLOR_ENCODING) {
      PreferSrgbToLinearLight(session.Decoder(), info);
      TakeProfile(session.Decoder(), info);
    }
    return Status::Ok();
  }

  void TakeProfile(JxlDecoder* decoder, const JxlBasicInfo& info) {
    std::size_t size = 0;
    if (Jxl().DecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0 || size > kMaxIccProfileBytes)
      return;
    std::vector<std::uint8_t> profile(size);
    if (Jxl().DecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) ==
        JXL_DEC_SUCCESS)
      SetIccProfile(profile, info.num_color_channels == 1 ? ColorSamples::kGrey : ColorSamples::kRgb);
  }

  // The layers the first displayed frame is made of, from their headers
  // alone: asked for no pixels, the library skips each layer's data. A file
  // whose headers cannot be read this way is left for Draw to judge.
  Status CheckFirstFrameWork(const JxlBasicInfo& info) {
    CJxlSession session(m_bytes, JXL_DEC_FRAME, kHeaderWorkingBytes, false);
    if (!session.Ready() || Jxl().DecoderSetCoalescing(session.Decoder(), JXL_FALSE) != JXL_DEC_SUCCESS)
      return NotReady();
    const std::uint64_t canvas = std::uint64_t{info.xsize} * info.ysize;
    std::uint64_t work = 0;
    for (std::uint64_t layers = 1;; ++layers) {
      Status failure = Status::Ok();
      JxlFrameHeader frame;
      if (session.Next(failure) != JXL_DEC_FRAME || Jxl().DecoderGetFrameHeader(session.Decoder(), &frame) != JXL_DEC_SUCCESS)
        return DecodeStopRequested() ? DecodeStopped() : Status::Ok();
      work += std::max(canvas, std::uint64_t{frame.layer_info.xsize} * frame.layer_info.ysize);
      if (work > kMaxFirstFrameWork)
        return Status::TooLarge("picture too large: JPEG XL whose first frame is composed of at least " +
                                std::to_string(layers) + " layers on a " + std::to_string(info.xsize) + " x " +
                                std::to_string(info.ysize) + " canvas (the limit is " +
                                std::to_string(kMaxFirstFrameWork / 1'000'000) + " megapixels of layers)");
      if (frame.duration > 0 || frame.is_last) return Status::Ok();
    }
  }

  // What libjxl holds must fit beside the picture: for a lossy colour
  // picture what it renders from, otherwise the frame in floats, every
  // colour channel and the extra ones (alpha, depth, spot colours), and the
  // working planes. libjxl's own allocations are held to the same budget
  // (CJxlMemory) whatever this count says.
  static std::uint64_t NeededBytes(const JxlBasicInfo& info) {
    const bool alpha = info.alpha_bits > 0;
    if (!info.uses_original_profile && info.num_extra_channels == 0 && info.num_color_channels == 3)
      return kRenderedBytesPerPixel * info.xsize * info.ysize;
    const std::uint64_t channels =
        3 + std::uint64_t{info.num_extra_channels} + kWorkingPlanes + (alpha ? kAlphaWorkingPlanes : 0);
    return channels * kFrameBytesPerSample * info.xsize * info.ysize;
  }
  static Status CheckWorkingMemory(const JxlBasicInfo& info, std::size_t available) {
    if (NeededBytes(info) <= available) return Status::Ok();
    return Status::Unsupported("JPEG XL needing more than " + std::to_string(available >> 20) +
                              " MB of working memory beside its picture");
  }

  CPictureBytes m_bytes;
  std::uint64_t m_workingBytes = 0;
};


// By the signature alone, as libjxl tells a codestream or a container,
// so that looking at a file of another format does not load libjxl.
bool LooksLikeJxl(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t kCodestream[] = {0xFF, 0x0A};
  constexpr std::uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  const auto startsWith = [bytes](std::span<const std::uint8_t> signature) {
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
  };
  return startsWith(kCodestream) || startsWith(kContainer);
}

std::string JxlLibraryVersion() {
  if (Status loaded = LoadJxl(); !loaded) return "libjxl (" + loaded.reason() + ")";
  const std::uint32_t version = Jxl().DecoderVersion();  // 7000 for 0.7.0
  return "libjxl " + std::to_string(version / 1000000) + "." + std::to_string(version / 1000 % 1000) + "." +
         std::to_string(version % 1000);
}

std::unique_ptr<CPictureDecoder> MakeJxlDecoder(const CPictureBytes& bytes) { return std::make_unique<CJxlDecoder>(bytes); }

constexpr std::string_view kJxlExtensions[] = {"jxl"};
constexpr std::string_view kJxlMimeTypes[] = {"image/jxl"};

}  // namespace

extern constinit const PictureFormat kJxlFormat{
    .name = "JPEG XL", .key = "jxl", .filterTitle = "JPEG XL File", .extensions = kJxlExtensions,
    .mimeTypes = kJxlMimeTypes, .looksLike = LooksLikeJxl, .makeDecoder = MakeJxlDecoder,
    .libraryVersion = JxlLibraryVersion};

}  // namespace tavrel
