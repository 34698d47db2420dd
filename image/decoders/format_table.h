#pragma once
// The picture formats this program reads, one row each. Everything that
// names the formats is built from these rows: recognising a file's bytes,
// the window's Open filters, the command line's help, the library versions,
// and, written by the build (packaging/format_lists.cpp), the manual, the
// shell completions, the desktop entry, the metainfo and the fuzz targets.
// A format is its decoder file, which defines its row (a PictureFormat),
// and one entry in format_table.cpp (the README's "Adding a format").

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/decoders/picture_decoder.h"
#include "image/file_bytes.h"

namespace tavrel {

struct PictureFormat {
  // How the help and the manual name the format: "JPEG".
  std::string_view name;
  // A short lower-case name for file names: the fuzz target, its
  // dictionary and its regression inputs (build-fuzz/fuzz/<key>_fuzz,
  // fuzz/dict/<key>.dict, tests/data/regress/<key>/).
  std::string_view key;
  // The title of the format's own filter in the window's Open dialog: "Jpeg File".
  std::string_view filterTitle;
  // File name extensions, lower case, without the dot, the usual one first.
  // Only the Open dialog looks at them: a file is always recognised by its bytes.
  std::span<const std::string_view> extensions;
  // The MIME types of the format, for the desktop entry.
  std::span<const std::string_view> mimeTypes;
  // True when `bytes` start as this format does (a cheap look at the signature).
  bool (*looksLike)(std::span<const std::uint8_t> bytes);
  // A decoder over `bytes`, in memory or a file read in pieces; what they
  // show must outlive it.
  std::unique_ptr<CPictureDecoder> (*makeDecoder)(const CPictureBytes& bytes);
  // The library the decoder reads with and its version ("libjpeg-turbo
  // 2.1.5"), for --version; ReadByOwnCode for a format this program reads
  // without a library.
  std::string (*libraryVersion)();
  // False when the library may draw the same damaged bytes differently from
  // one decode to the next (libde265 leaves what it cannot decode as its
  // memory held): the fuzz targets then do not compare two decodes.
  bool drawsDamageAlike = true;
};

// The libraryVersion of a format read by this program's own code: --version
// has no line for it.
std::string ReadByOwnCode();

// The row of the format whose signature `bytes` start with, or null.
const PictureFormat* RecognisedFormat(std::span<const std::uint8_t> bytes);

// Every format, in the order the help lists them.
std::span<const PictureFormat> PictureFormats();
// The row named `name` ("JPEG XL"), or null.
const PictureFormat* FormatNamed(std::string_view name);
// The row whose key is `key` ("jxl"), or null.
const PictureFormat* FormatWithKey(std::string_view key);

// The names joined with ", ": "JPEG, GIF, BMP, PNG, WebP".
std::string PictureFormatNames();
// Every format's extensions, in table order, each once.
std::vector<std::string_view> PictureExtensions();
// Every format's MIME types, in table order, each once.
std::vector<std::string_view> PictureMimeTypes();

}  // namespace tavrel
