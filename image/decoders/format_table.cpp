/*
 * Keeps the table of picture formats and answers questions about it by walking its rows. The name,
 * extension and MIME type lists are built anew at each call, so a new row shows up in them without
 * further changes. Recognition runs each row's signature test until one matches, and
 * MakePictureDecoder then calls that row's factory.
 */
#include "image/decoders/format_table.h"

#include <algorithm>

#include "image/decoders/formats.h"

namespace tavrel {

namespace {

// The table is built on the first call and lives until the program exits, so spans and row
// pointers into it stay valid. HEIC and AVIF share their factories and differ in their signature
// test.
const std::vector<PictureFormat>& Table() {
  // The signatures do not overlap, so the order of the rows changes no
  // recognition; it is the order in which the help and the filters list them.
  static const std::vector<PictureFormat> kTable = {
      {"JPEG", "Jpeg File", {"jpg", "jpeg"}, {"image/jpeg"}, LooksLikeJpeg, MakeJpegDecoder, MakeJpegFileDecoder},
      {"GIF", "Gif file", {"gif"}, {"image/gif"}, LooksLikeGif, MakeGifDecoder, MakeGifFileDecoder},
      {"BMP", "Bitmap Files", {"bmp"}, {"image/bmp"}, LooksLikeBmp, MakeBmpDecoder, MakeBmpFileDecoder},
      {"PNG", "Png File", {"png"}, {"image/png"}, LooksLikePng, MakePngDecoder, MakePngFileDecoder},
      {"WebP", "WebP File", {"webp"}, {"image/webp"}, LooksLikeWebp, MakeWebpDecoder, MakeWebpFileDecoder},
      {"HEIC", "HEIC File", {"heic", "heif", "hif"}, {"image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence"},
       LooksLikeHeic, MakeHeifDecoder, MakeHeifFileDecoder},
      {"AVIF", "AVIF File", {"avif"}, {"image/avif"}, LooksLikeAvif, MakeHeifDecoder, MakeHeifFileDecoder},
      {"TIFF", "TIFF File", {"tif", "tiff"}, {"image/tiff"}, LooksLikeTiff, MakeTiffDecoder, MakeTiffFileDecoder},
      {"JPEG XL", "JPEG XL File", {"jxl"}, {"image/jxl"}, LooksLikeJxl, MakeJxlDecoder, MakeJxlFileDecoder},
  };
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

// Unrecognised bytes give an empty pointer, which callers must check before use. This takes the
// in-memory factory; makeFileDecoder is not used here.
std::unique_ptr<CPictureDecoder> MakePictureDecoder(std::span<const std::uint8_t> bytes) {
  const PictureFormat* format = RecognisedFormat(bytes);
  return format ? format->makeDecoder(bytes) : nullptr;
}

}  // namespace tavrel
