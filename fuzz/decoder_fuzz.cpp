// One picture format's decoder on any bytes: ReadHeader, then Decode into an
// image of the size it reported. Built once per format (TAVREL_FUZZ_FORMAT_*).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/fuzz_checks.h"
#include "image/decoders/format_table.h"

namespace {

#if defined(TAVREL_FUZZ_FORMAT_jpeg)
constexpr std::string_view kFormat = "JPEG";
#elif defined(TAVREL_FUZZ_FORMAT_gif)
constexpr std::string_view kFormat = "GIF";
#elif defined(TAVREL_FUZZ_FORMAT_bmp)
constexpr std::string_view kFormat = "BMP";
#elif defined(TAVREL_FUZZ_FORMAT_png)
constexpr std::string_view kFormat = "PNG";
#elif defined(TAVREL_FUZZ_FORMAT_webp)
constexpr std::string_view kFormat = "WebP";
#elif defined(TAVREL_FUZZ_FORMAT_heif)
constexpr std::string_view kFormat = "HEIC";
// libde265 leaves the parts of a damaged picture it cannot decode as its
// memory held; the decoder copies every pixel libheif gives.
constexpr bool kLibraryMayVary = true;
#elif defined(TAVREL_FUZZ_FORMAT_tiff)
constexpr std::string_view kFormat = "TIFF";
#elif defined(TAVREL_FUZZ_FORMAT_jxl)
constexpr std::string_view kFormat = "JPEG XL";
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
  static const auto make = tavrel::FormatNamed(kFormat)->makeDecoder;
  const auto decoder = make(tavrel::CPictureBytes(std::span<const std::uint8_t>(data, size)));
  const tavrel::Result<tavrel::PictureSize> header = decoder->ReadHeader();
  if (!header) {
    tavrel::fuzz::CheckPictureFailure(header.status());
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
  tavrel::fuzz::DecodeAndCheck(*decoder, *header, kLibraryMayVary);
  return 0;
}
