/*
 * Compares the first bytes with fixed signatures, or for SVG searches a short stretch of text, and
 * words the refusal from the name found. Empty input is told apart before that lookup.
 */
#include "image/decoders/unread_formats.h"

#include <algorithm>
#include <string>

#include "image/decoders/format_table.h"

namespace tavrel {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t at = 0) {
  // The size is checked first, so short input simply fails to match. The cast matters where char
  // is signed: '\xFF' would otherwise compare as -1 with 255.
  return bytes.size() >= at + signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin() + std::ptrdiff_t(at),
                    [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

bool LooksLikeSvg(std::span<const std::uint8_t> bytes) {
  const std::size_t shown = std::min<std::size_t>(bytes.size(), 1024);
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), shown);
  // An XML declaration can open any XML document, so "<svg" must also appear within the bytes
  // searched.
  return (head.starts_with("<svg") || head.starts_with("<?xml")) && head.find("<svg") != std::string_view::npos;
}

}  // namespace

std::string_view UnreadFormatName(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  // Without the sv suffix the first signature would end at its leading zero byte, and an empty
  // signature matches everything.
  if (StartsWith(bytes, "\0\0\0\x0CjP  \r\n\x87\n"sv) || StartsWith(bytes, "\xFF\x4F\xFF\x51"sv)) return "JPEG 2000";
  if (StartsWith(bytes, "8BPS")) return "PSD";
  if (StartsWith(bytes, "gimp xcf")) return "XCF";
  if (StartsWith(bytes, "v/1\x01")) return "OpenEXR";
  if (StartsWith(bytes, "qoif")) return "QOI";
  if (LooksLikeSvg(bytes)) return "SVG";
  return {};
}

Status RefuseUnrecognised(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Status::Empty("empty");
  const std::string_view name = UnreadFormatName(bytes);
  if (name.empty()) return Status::NotAPicture();
  return Status::UnsupportedFormat("unsupported picture format: " + std::string(name) + " (this program reads " +
                                   PictureFormatNames() + ")");
}

}  // namespace tavrel
