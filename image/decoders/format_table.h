#pragma once
// The picture formats this program reads, one row each. Everything that
// names the formats is built from these rows: recognising a file's bytes,
// the window's Open filters, the command line's help, the desktop entry's
// MIME types. A new format is its decoder file plus one row in
// format_table.cpp (and its two functions declared in formats.h).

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
  // The title of the format's own filter in the window's Open dialog: "Jpeg File".
  std::string_view filterTitle;
  // File name extensions, lower case, without the dot, the usual one first.
  // Only the Open dialog looks at them: a file is always recognised by its bytes.
  std::vector<std::string_view> extensions;
  // The MIME types of the format, for the desktop entry.
  std::vector<std::string_view> mimeTypes;
  // True when `bytes` start as this format does (a cheap look at the signature).
  bool (*looksLike)(std::span<const std::uint8_t> bytes);
  // A decoder over `bytes`, which must outlive it.
  std::unique_ptr<CPictureDecoder> (*makeDecoder)(std::span<const std::uint8_t> bytes);
  // For a format whose decoder reads a file in pieces: a decoder over
  // `file`, which must outlive it; null for the formats read whole.
  std::unique_ptr<CPictureDecoder> (*makeFileDecoder)(const CFileBytes& file);
};

// The row of the format whose signature `bytes` start with, or null.
const PictureFormat* RecognisedFormat(std::span<const std::uint8_t> bytes);

// Every format, in the order the help lists them.
std::span<const PictureFormat> PictureFormats();

// The names joined with ", ": "JPEG, GIF, BMP, PNG, WebP".
std::string PictureFormatNames();
// Every format's extensions, in table order, each once.
std::vector<std::string_view> PictureExtensions();
// Every format's MIME types, in table order, each once.
std::vector<std::string_view> PictureMimeTypes();

}  // namespace tavrel
