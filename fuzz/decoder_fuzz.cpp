// One picture format's decoder on any bytes: ReadHeader, then Decode into an
// image of the size it reported. Built once per format (TAVREL_FUZZ_FORMAT_*).

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_checks.h"
#include "image/decoders/formats.h"

namespace {

#if defined(TAVREL_FUZZ_FORMAT_jpeg)
constexpr auto kMakeDecoder = tavrel::MakeJpegDecoder;
#elif defined(TAVREL_FUZZ_FORMAT_gif)
constexpr auto kMakeDecoder = tavrel::MakeGifDecoder;
#elif defined(TAVREL_FUZZ_FORMAT_bmp)
constexpr auto kMakeDecoder = tavrel::MakeBmpDecoder;
#elif defined(TAVREL_FUZZ_FORMAT_png)
constexpr auto kMakeDecoder = tavrel::MakePngDecoder;
#elif defined(TAVREL_FUZZ_FORMAT_webp)
constexpr auto kMakeDecoder = tavrel::MakeWebpDecoder;
#else
#error "define TAVREL_FUZZ_FORMAT_<format>"
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The decoder is made whatever the signature says, so the fuzzer need not
  // find the signature before it reaches the header.
  const auto decoder = kMakeDecoder(std::span<const std::uint8_t>(data, size));
  tavrel::PictureSize pictureSize;
  const tavrel::Status header = decoder->ReadHeader(pictureSize);
  if (!header) {
    tavrel::fuzz::CheckPictureReason(header.reason());
    return 0;
  }
  tavrel::fuzz::DecodeAndCheck(*decoder, pictureSize);
  return 0;
}
