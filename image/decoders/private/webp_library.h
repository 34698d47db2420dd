#pragma once
// libwebp and libwebpdemux, loaded when the first WebP file is looked into
// (see image/decoders/private/shared_library.h for why not at start): the
// functions the WebP decoder calls, each typed by libwebp's own
// declaration. A function the decoder starts to call gets one line in
// TAVREL_WEBP_DECODER_FUNCTIONS or TAVREL_WEBP_DEMUX_FUNCTIONS.

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/status.h"

namespace tavrel {

// Each as X(name without its "WebP" prefix): those of libwebp, then those
// of libwebpdemux.
#define TAVREL_WEBP_DECODER_FUNCTIONS(X) \
  X(GetDecoderVersion)                   \
  X(GetFeaturesInternal)                 \
  X(InitDecoderConfigInternal)           \
  X(Decode)                              \
  X(IDecode)                             \
  X(IUpdate)                             \
  X(IDecGetRGB)                          \
  X(IDelete)
#define TAVREL_WEBP_DEMUX_FUNCTIONS(X) \
  X(DemuxInternal)                     \
  X(DemuxDelete)                       \
  X(DemuxGetI)                         \
  X(DemuxGetFrame)                     \
  X(DemuxReleaseIterator)              \
  X(DemuxGetChunk)                     \
  X(DemuxReleaseChunkIterator)

struct WebpFunctions {
#define TAVREL_WEBP_POINTER(name) decltype(&WebP##name) name = nullptr;
  TAVREL_WEBP_DECODER_FUNCTIONS(TAVREL_WEBP_POINTER)
  TAVREL_WEBP_DEMUX_FUNCTIONS(TAVREL_WEBP_POINTER)
#undef TAVREL_WEBP_POINTER

  // libwebp's inline entry points, which pass the headers' ABI version to
  // the functions above.
  VP8StatusCode GetFeatures(const std::uint8_t* data, std::size_t size, WebPBitstreamFeatures* features) const {
    return GetFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION);
  }
  int InitDecoderConfig(WebPDecoderConfig* config) const {
    return InitDecoderConfigInternal(config, WEBP_DECODER_ABI_VERSION);
  }
  WebPDemuxer* DemuxPartial(const WebPData* data, WebPDemuxState* state) const {
    return DemuxInternal(data, 1, state, WEBP_DEMUX_ABI_VERSION);
  }
};

// Opens libwebp by `decoderSoname` and libwebpdemux by `demuxSoname` and
// fills `functions`; a kUnsupported failure naming the library or the
// missing function otherwise. The program loads through LoadWebp(); tests
// point this at other names.
Status LoadWebpFunctions(const char* decoderSoname, const char* demuxSoname, WebpFunctions& functions);

// Both by the sonames of those the program was built against, loaded at
// the first call from any thread; every later call gives the same outcome
// without trying again.
Status LoadWebp();

// The functions, once LoadWebp() has succeeded.
const WebpFunctions& Webp();

}  // namespace tavrel
