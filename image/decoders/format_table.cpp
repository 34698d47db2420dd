#include "image/decoders/format_table.h"

#include <algorithm>


namespace tavrel {

// Each decoder file defines its rows, constant-initialised, so that the
// table may copy them whenever it is first asked.
extern const PictureFormat kJpegFormat, kGifFormat, kBmpFormat, kPngFormat, kWebpFormat, kHeicFormat, kAvifFormat,
    kTiffFormat, kJxlFormat;

namespace {

std::span<const PictureFormat> Table() {
  // The signatures do not overlap, so the order of the rows changes no
  // recognition; it is the order in which the help and the filters list them.
  static const PictureFormat kTable[] = {kJpegFormat, kGifFormat,  kBmpFormat,  kPngFormat, kWebpFormat,
                                         kHeicFormat, kAvifFormat, kTiffFormat, kJxlFormat};
  return kTable;
}

// A linear search keeps the first occurrence in its place, which a set would not; the lists are
// short enough for it.
void AddOnce(std::vector<std::string_view>& list, std::string_view item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

std::span<const PictureFormat> PictureFormats() { return Table(); }

std::string PictureFormatNames() {
  std::string names;
  for (const PictureFormat& format : PictureFormats()) {
    if (!names.empty()) names += ", ";
    names += format.name;
  }
  return names;
}

std::vector<std::string_view> PictureExtensions() {
  std::vector<std::string_view> extensions;
  for (const PictureFormat& format : PictureFormats())
    for (std::string_view extension : format.extensions) AddOnce(extensions, extension);
  return extensions;
}

std::vector<std::string_view> PictureMimeTypes() {
  std::vector<std::string_view> types;
  for (const PictureFormat& format : PictureFormats())
    for (std::string_view type : format.mimeTypes) AddOnce(types, type);
  return types;
}

// The result points into the static table, so the caller must not free it.
const PictureFormat* RecognisedFormat(std::span<const std::uint8_t> bytes) {
  for (const PictureFormat& format : PictureFormats())
    if (format.looksLike(bytes)) return &format;
  return nullptr;
}

const PictureFormat* FormatNamed(std::string_view name) {
  for (const PictureFormat& format : PictureFormats())
    if (format.name == name) return &format;
  return nullptr;
}

const PictureFormat* FormatWithKey(std::string_view key) {
  for (const PictureFormat& format : PictureFormats())
    if (format.key == key) return &format;
  return nullptr;
}

std::string ReadByOwnCode() { return {}; }

std::unique_ptr<CPictureDecoder> MakePictureDecoder(std::span<const std::uint8_t> bytes) {
  const PictureFormat* format = RecognisedFormat(bytes);
  return format ? format->makeDecoder(CPictureBytes(bytes)) : nullptr;
}

}  // namespace tavrel
