// One picture format's decoder on any bytes: ReadHeader, then Decode into an
// image of the size it reported. One program for every row of the format
// table: it is called by a row's key (build-fuzz/fuzz/<key>_fuzz and
// <key>_replay are links to it, one for each row).

#include <errno.h>  // program_invocation_short_name

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_checks.h"
#include "image/decoders/format_table.h"

namespace {

// The row whose key the program is called by: "png" for png_fuzz.
const tavrel::PictureFormat& CalledFormat() {
  static const tavrel::PictureFormat& format = []() -> const tavrel::PictureFormat& {
    const std::string_view name = program_invocation_short_name;
    const tavrel::PictureFormat* called = tavrel::FormatWithKey(name.substr(0, name.rfind('_')));
    if (!called) tavrel::fuzz::Fail("no row of the format table has this key", std::string(name));
    return *called;
  }();
  return format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tavrel::PictureFormat& format = CalledFormat();
  // The decoder is made whatever the signature says, so the fuzzer need not
  // find the signature before it reaches the header.
  const auto decoder = format.makeDecoder(tavrel::CPictureBytes(std::span<const std::uint8_t>(data, size)));
  const tavrel::Result<tavrel::PictureSize> header = decoder->ReadHeader();
  if (!header) {
    tavrel::fuzz::CheckPictureFailure(header.status());
    return 0;
  }
  // The colour description the header handed over goes through Little CMS
  // as a load would take it, and CMYK is drawn through it.
  const tavrel::CColorConversion color = tavrel::CColorConversion::Plan(decoder->Color());
  decoder->SetColorConversion(&color);
  tavrel::CPixelImage sample;
  if (color.Converts() && sample.Create(8, 8)) {
    tavrel::FillWhite(sample);
    color.ConvertImage(sample);
  }
  tavrel::fuzz::DecodeAndCheck(*decoder, *header, !format.drawsDamageAlike);
  return 0;
}
