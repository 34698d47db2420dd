#include "image/decoders/private/heif_codecs.h"

#include <libheif/heif_plugin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include "image/decode_stop.h"
#include "image/decoders/private/heif_library.h"

namespace tavrel {

namespace {

// Above libheif's own decoders (libde265 at 100, dav1d at 150).
constexpr int kPriority = 200;
// libde265's MAX_THREADS: it starts no more workers for a decoder.
constexpr unsigned kMostHevcWorkers = 32;
// The frame size libheif's own AV1 decoder allows (its MAX_IMAGE_WIDTH x
// MAX_IMAGE_HEIGHT); the program's own limits were checked before.
constexpr unsigned kAv1FrameLimit = 32768u * 32768u;

thread_local unsigned t_codecThreads = 1;

constexpr heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};
constexpr heif_error kStopped = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "stopped"};
constexpr heif_error kNoMemory = {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
constexpr heif_error kNotDecoded = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, ""};
constexpr heif_error kCutShort = {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, ""};

// One decoded plane, as the decoder holds it.
struct Plane {
  const std::uint8_t* data;
  int stride;  // bytes
  int width;
  int height;
  int bits;
};

// A libheif image of `planes` (Y, Cb, Cr; or Y alone for monochrome),
// copied row by row.
heif_error MakeImage(int width, int height, heif_chroma chroma, const Plane* planes, int count, heif_image** out) {
  static constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  heif_image* image = nullptr;
  const heif_colorspace space = chroma == heif_chroma_monochrome ? heif_colorspace_monochrome : heif_colorspace_YCbCr;
  if (heif_error error = Heif().image_create(width, height, space, chroma, &image); error.code != heif_error_Ok)
    return error;
  for (int c = 0; c < count; ++c) {
    const Plane& plane = planes[c];
    if (heif_error error = Heif().image_add_plane(image, kChannels[c], plane.width, plane.height, plane.bits);
        error.code != heif_error_Ok) {
      Heif().image_release(image);
      return error;
    }
    int stride = 0;
    std::uint8_t* dest = Heif().image_get_plane(image, kChannels[c], &stride);
    const std::size_t rowBytes = static_cast<std::size_t>(plane.width) * static_cast<std::size_t>((plane.bits + 7) / 8);
    for (int y = 0; y < plane.height; ++y)
      std::memcpy(dest + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                  plane.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.stride), rowBytes);
  }
  *out = image;
  return kOk;
}

// The colours the stream describes, set on the image as libheif's own
// decoders set them (the file's own description, when it has one, takes
// their place). A code point libheif does not know fails a strict decode.
heif_error DescribeColor(heif_image* image, int primaries, int transfer, int matrix, bool fullRange, bool strict) {
  heif_color_profile_nclx* nclx = Heif().nclx_color_profile_alloc();
  if (!nclx) return kNoMemory;
  const heif_error set[] = {
      Heif().nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(primaries)),
      Heif().nclx_color_profile_set_transfer_characteristics(nclx, static_cast<std::uint16_t>(transfer)),
      Heif().nclx_color_profile_set_matrix_coefficients(nclx, static_cast<std::uint16_t>(matrix))};
  for (const heif_error& error : set)
    if (strict && error.code != heif_error_Ok) {
      Heif().nclx_color_profile_free(nclx);
      return error;
    }
  nclx->full_range_flag = fullRange ? 1 : 0;
  Heif().image_set_nclx_color_profile(image, nclx);
  Heif().nclx_color_profile_free(nclx);
  return kOk;
}

// --- HEVC through libde265 ---

struct HevcDecoder {
  de265_decoder_context* context = nullptr;
  bool strict = false;
};

heif_error HevcImage(const HevcDecoder& decoder, const de265_image* picture, heif_image** out) {
  const auto chroma = static_cast<heif_chroma>(De265().get_chroma_format(picture));
  const int count = chroma == heif_chroma_monochrome ? 1 : 3;
  const int bits = De265().get_bits_per_pixel(picture, 0);
  Plane planes[3];
  for (int c = 0; c < count; ++c) {
    if (De265().get_bits_per_pixel(picture, c) != bits)
      return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion,
              "Channels with different number of bits per pixel are not supported"};
    Plane& plane = planes[c];
    plane.data = De265().get_image_plane(picture, c, &plane.stride);
    plane.width = De265().get_image_width(picture, c);
    plane.height = De265().get_image_height(picture, c);
    plane.bits = bits;
    if (plane.width <= 0 || plane.height <= 0)
      return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size, ""};
  }
  if (heif_error made = MakeImage(planes[0].width, planes[0].height, chroma, planes, count, out);
      made.code != heif_error_Ok)
    return made;
  return DescribeColor(*out, De265().get_image_colour_primaries(picture),
                        De265().get_image_transfer_characteristics(picture),
                        De265().get_image_matrix_coefficients(picture),
                        De265().get_image_full_range_flag(picture) != 0, decoder.strict);
}

const char* HevcName() { return "libde265 HEVC decoder, threads from the run"; }
void NoPluginWork() {}
int HevcSupport(heif_compression_format format) { return format == heif_compression_HEVC ? kPriority : 0; }

#ifdef __linux__
// The bytes of a thread's name, its end included (Linux's TASK_COMM_LEN).
constexpr std::size_t kThreadNameBytes = 16;

// Whether a thread of this process is named `name`; false when it cannot
// be told.
bool HasThreadNamed(const char* name) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool found = false;
  for (const dirent* task; !found && (task = readdir(tasks));) {
    if (task->d_name[0] == '.') continue;
    char path[sizeof "/proc/self/task//comm" + sizeof task->d_name];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) continue;
    char comm[kThreadNameBytes + 1] = {};
    const ssize_t got = read(file, comm, kThreadNameBytes);
    close(file);
    if (got > 0 && comm[got - 1] == '\n') comm[got - 1] = 0;
    found = std::strcmp(comm, name) == 0;
  }
  closedir(tasks);
  return found;
}

// Starts up to `workers` worker threads for `context`; false when none can
// be seen to have started. libde265 does not tell: it stops at the first
// thread refused and says it started them all. One is enough, as libde265
// queues a picture's tasks in the order in which they wait for each other.
// A thread is born with the name of the thread that starts it, so the
// calling thread takes a name of this decoder's own while libde265 starts
// them, and they are looked for by it.
bool StartHevcWorkers(de265_decoder_context* context, unsigned workers) {
  static std::atomic<unsigned> started{0};
  char own[kThreadNameBytes];
  char name[kThreadNameBytes];
  std::snprintf(name, sizeof name, "hevc %u", ++started);
  if (pthread_getname_np(pthread_self(), own, sizeof own) != 0 || pthread_setname_np(pthread_self(), name) != 0)
    return false;
  De265().start_worker_threads(context, static_cast<int>(workers));
  pthread_setname_np(pthread_self(), own);
  return HasThreadNamed(name);
}
#else
// Without a way to see whether libde265's workers started, none are asked
// for: with none started, libde265 would wait for them forever.
bool StartHevcWorkers(de265_decoder_context*, unsigned) { return false; }
#endif

// A decoder with this thread's share of workers beside the calling thread,
// which waits while they work; none when the share is the calling thread
// alone. When none of the workers starts, libde265 would wait for them
// forever: the decoder is made again without them.
de265_decoder_context* NewHevcContext() {
  de265_decoder_context* context = De265().new_decoder();
  const unsigned workers = std::min(t_codecThreads, kMostHevcWorkers);
  if (!context || workers < 2 || StartHevcWorkers(context, workers)) return context;
  De265().free_decoder(context);  // and with it those that did start
  return De265().new_decoder();
}

heif_error NewHevcDecoder(void** out) {
  if (DecodeStopRequested()) return kStopped;
  auto* decoder = new (std::nothrow) HevcDecoder;
  if (!decoder) return kNoMemory;
  decoder->context = NewHevcContext();
  if (!decoder->context) {
    delete decoder;
    return kNoMemory;
  }
  *out = decoder;
  return kOk;
}

void FreeHevcDecoder(void* raw) {
  auto* decoder = static_cast<HevcDecoder*>(raw);
  De265().free_decoder(decoder->context);
  delete decoder;
}

void SetHevcStrict(void* raw, int strict) { static_cast<HevcDecoder*>(raw)->strict = strict != 0; }

// The units of an item, each after its 32-bit length.
heif_error PushHevcData(void* raw, const void* data, std::size_t size) {
  auto* decoder = static_cast<HevcDecoder*>(raw);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t at = 0; at < size;) {
    if (size - at < 4) return kCutShort;
    const std::uint32_t length = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                                 std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    at += 4;
    if (length > size - at) return kCutShort;
    De265().push_NAL(decoder->context, bytes + at, static_cast<int>(length), 0, nullptr);
    at += length;
  }
  return kOk;
}

// Decodes every unit pushed; the last picture is the image, as with
// libheif's own decoder.
heif_error DecodeHevc(void* raw, heif_image** out) {
  auto* decoder = static_cast<HevcDecoder*>(raw);
  De265().flush_data(decoder->context);
  *out = nullptr;
  for (int more = 1; more;) {
    if (DecodeStopRequested()) {
      if (*out) Heif().image_release(*out);
      *out = nullptr;
      return kStopped;
    }
    more = 0;
    if (const de265_error decoded = De265().decode(decoder->context, &more); decoded != DE265_OK) {
      if (decoded == DE265_ERROR_OUT_OF_MEMORY) return kNoMemory;
      break;
    }
    if (const de265_image* picture = De265().get_next_picture(decoder->context)) {
      if (*out) Heif().image_release(*out);
      *out = nullptr;
      if (heif_error made = HevcImage(*decoder, picture, out); made.code != heif_error_Ok) return made;
      De265().release_next_picture(decoder->context);
    }
  }
  return kOk;
}

constexpr heif_decoder_plugin kHevcPlugin = {
    3,           HevcName,         NoPluginWork,     NoPluginWork, HevcSupport, NewHevcDecoder, FreeHevcDecoder,
    PushHevcData, DecodeHevc,      SetHevcStrict,    "tavrel-libde265"};

// --- AV1 through libdav1d ---

struct Av1Decoder {
  Dav1dContext* context = nullptr;
  Dav1dData data{};
  bool strict = false;
};

const char* Av1Name() { return "dav1d AV1 decoder, threads from the run"; }
int Av1Support(heif_compression_format format) { return format == heif_compression_AV1 ? kPriority : 0; }

// Opens the decoder on this thread's share of threads; when they cannot
// all be started, on half as many, down to the calling thread alone.
heif_error NewAv1Decoder(void** out) {
  if (DecodeStopRequested()) return kStopped;
  auto* decoder = new (std::nothrow) Av1Decoder;
  if (!decoder) return kNoMemory;
  Dav1dSettings settings;
  Dav1d().default_settings(&settings);
  settings.frame_size_limit = kAv1FrameLimit;
  settings.all_layers = 0;
  settings.max_frame_delay = 1;  // one still picture: no frames to run ahead
  for (unsigned threads = std::max(1u, t_codecThreads);; threads /= 2) {
    settings.n_threads = static_cast<int>(threads);
    if (Dav1d().open(&decoder->context, &settings) == 0) break;
    if (threads <= 1) {
      delete decoder;
      return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "the AV1 decoder cannot be started"};
    }
  }
  *out = decoder;
  return kOk;
}

void FreeAv1Decoder(void* raw) {
  auto* decoder = static_cast<Av1Decoder*>(raw);
  if (decoder->data.sz) Dav1d().data_unref(&decoder->data);
  if (decoder->context) Dav1d().close(&decoder->context);
  delete decoder;
}

void SetAv1Strict(void* raw, int strict) { static_cast<Av1Decoder*>(raw)->strict = strict != 0; }

heif_error PushAv1Data(void* raw, const void* data, std::size_t size) {
  auto* decoder = static_cast<Av1Decoder*>(raw);
  if (decoder->data.sz) Dav1d().data_unref(&decoder->data);
  std::uint8_t* copy = Dav1d().data_create(&decoder->data, size);
  if (!copy) return kNoMemory;
  if (size > 0) std::memcpy(copy, data, size);  // an item of no bytes has no address
  return kOk;
}

heif_error Av1Image(const Av1Decoder& decoder, const Dav1dPicture& frame, heif_image** out) {
  heif_chroma chroma;
  switch (frame.p.layout) {
    case DAV1D_PIXEL_LAYOUT_I420: chroma = heif_chroma_420; break;
    case DAV1D_PIXEL_LAYOUT_I422: chroma = heif_chroma_422; break;
    case DAV1D_PIXEL_LAYOUT_I444: chroma = heif_chroma_444; break;
    case DAV1D_PIXEL_LAYOUT_I400: chroma = heif_chroma_monochrome; break;
    default: return kNotDecoded;
  }
  const int count = chroma == heif_chroma_monochrome ? 1 : 3;
  const int shiftX = chroma == heif_chroma_444 ? 0 : 1, shiftY = chroma == heif_chroma_420 ? 1 : 0;
  Plane planes[3];
  for (int c = 0; c < count; ++c) {
    const bool luma = c == 0;
    planes[c] = {static_cast<const std::uint8_t*>(frame.data[c]), static_cast<int>(frame.stride[luma ? 0 : 1]),
                 luma ? frame.p.w : (frame.p.w + (1 << shiftX) - 1) >> shiftX,
                 luma ? frame.p.h : (frame.p.h + (1 << shiftY) - 1) >> shiftY, frame.p.bpc};
  }
  if (heif_error made = MakeImage(frame.p.w, frame.p.h, chroma, planes, count, out); made.code != heif_error_Ok)
    return made;
  return DescribeColor(*out, frame.seq_hdr->pri, frame.seq_hdr->trc, frame.seq_hdr->mtrx,
                        frame.seq_hdr->color_range != 0, decoder.strict);
}

// Feeds the data until the decoder gives its picture, as libheif's own
// decoder does.
heif_error DecodeAv1(void* raw, heif_image** out) {
  auto* decoder = static_cast<Av1Decoder*>(raw);
  Dav1dPicture frame{};
  for (bool flushed = false;;) {
    if (DecodeStopRequested()) return kStopped;
    const int sent = Dav1d().send_data(decoder->context, &decoder->data);
    if (sent == DAV1D_ERR(ENOMEM)) return kNoMemory;
    if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) return kNotDecoded;
    const int got = Dav1d().get_picture(decoder->context, &frame);
    if (got == DAV1D_ERR(ENOMEM)) return kNoMemory;
    if (!flushed && got == DAV1D_ERR(EAGAIN)) {
      flushed = decoder->data.sz == 0;
      continue;
    }
    if (got < 0) return kNotDecoded;
    break;
  }
  const heif_error made = Av1Image(*decoder, frame, out);
  Dav1d().picture_unref(&frame);
  return made;
}

constexpr heif_decoder_plugin kAv1Plugin = {
    3,          Av1Name,    NoPluginWork, NoPluginWork, Av1Support, NewAv1Decoder, FreeAv1Decoder,
    PushAv1Data, DecodeAv1, SetAv1Strict, "tavrel-dav1d"};

}  // namespace

void UseOwnHeifCodecs(heif_context* context) {
  static std::once_flag initialised;
  if (LoadDe265()) {
    std::call_once(initialised, [] { De265().init(); });
    Heif().register_decoder(context, &kHevcPlugin);
  }
  if (LoadDav1d()) Heif().register_decoder(context, &kAv1Plugin);
}

CCodecThreads::CCodecThreads(unsigned threads) : m_previous(t_codecThreads) { t_codecThreads = std::max(1u, threads); }

CCodecThreads::~CCodecThreads() { t_codecThreads = m_previous; }

}  // namespace tavrel
