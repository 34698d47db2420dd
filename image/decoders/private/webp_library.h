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

// Loaded as every such table is (image/decoders/private/shared_library.h):
// LoadWebpFunctions from the sonames given, LoadWebp() from those the
// program was built against, once; Webp() after LoadWebp() succeeded.
Status LoadWebpFunctions(const char* decoderSoname, const char* demuxSoname, WebpFunctions& functions);
Status LoadWebp();
const WebpFunctions& Webp();

}  // namespace tavrel
