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
#elif defined(TAVREL_FUZZ_FORMAT_heif)
constexpr auto kMakeDecoder = tavrel::MakeHeifDecoder;
// libde265 leaves the parts of a damaged picture it cannot decode as its
// memory held; the decoder copies every pixel libheif gives.
constexpr bool kLibraryMayVary = true;
#elif defined(TAVREL_FUZZ_FORMAT_tiff)
constexpr auto kMakeDecoder = tavrel::MakeTiffDecoder;
#elif defined(TAVREL_FUZZ_FORMAT_jxl)
constexpr auto kMakeDecoder = tavrel::MakeJxlDecoder;
#else
#error "define TAVREL_FUZZ_FORMAT_<format>"
#endif
#if !defined(TAVREL_FUZZ_FORMAT_heif)
constexpr bool kLibraryMayVary = false;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The decoder is made whatever the signature says, so the fuzzer need not
  // find the signature before it reaches the header.
  const auto decoder = kMakeDecoder(std::span<const std::uint8_t>(data, size));
  tavrel::PictureSize pictureSize;
  const tavrel::Status header = decoder->ReadHeader(pictureSize);
  if (!header) {
    tavrel::fuzz::CheckPictureFailure(header);
    return 0;
  }
  // The colour description the header handed over goes through Little CMS
  // as a load would take it, and CMYK is drawn through it.
  const tavrel::CColourConversion colour = tavrel::CColourConversion::Plan(decoder->Colour());
  decoder->SetColourConversion(&colour);
  tavrel::CPixelImage sample;
  if (colour.Converts() && sample.Create(8, 8)) {
    tavrel::FillWhite(sample);
    colour.ConvertImage(sample);
  }
  tavrel::fuzz::DecodeAndCheck(*decoder, pictureSize, kLibraryMayVary);
  return 0;
}
