// The lists of picture formats that files beside the code carry, written
// from the format table by the build, so that a format is added in one
// place. Not installed.
//
//   tavrel-format-lists fill TEMPLATE OUTPUT
//       writes TEMPLATE with each of these words replaced:
//         @FORMAT_NAMES@  JPEG, GIF, ..., TIFF or JPEG XL   (the manual, the metainfo)
//         @EXTENSIONS@    jpg jpeg gif ...                  (the shell completions)
//         @MIME_TYPES@    image/jpeg;image/gif;...;         (the desktop entry)
//   tavrel-format-lists rows
//       prints a line a row: its key and its usual extension ("jpeg jpg")
//   tavrel-format-lists key-of FILE...
//       prints a line a file: the key of the row its bytes start as, or
//       "-", and the file's name ("png photo.png")
//
// Exit status 0 on success, 1 when a file cannot be read or written or a
// template has a word of this kind that is none of these, 2 on a usage error.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "image/decoders/format_table.h"

namespace {

using tavrel::PictureFormat;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The loader looks at no more than this to recognise a picture.
constexpr std::size_t kSignatureBytes = 4096;

// "JPEG, GIF, BMP or PNG".
std::string NamesInProse() {
  std::string names;
  const auto formats = tavrel::PictureFormats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
    names += formats[i].name;
  }
  return names;
}

std::string Joined(const std::vector<std::string_view>& items, std::string_view between, std::string_view after) {
  std::string text;
  for (std::string_view item : items) {
    if (!text.empty()) text += between;
    text += item;
  }
  return items.empty() ? text : text + std::string(after);
}

const std::map<std::string, std::string>& Words() {
  static const std::map<std::string, std::string> words = {
      {"@FORMAT_NAMES@", NamesInProse()},
      {"@EXTENSIONS@", Joined(tavrel::PictureExtensions(), " ", "")},
      {"@MIME_TYPES@", Joined(tavrel::PictureMimeTypes(), ";", ";")},
  };
  return words;
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return std::nullopt;
  return text;
}

int Fill(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::optional<std::string> text = ReadText(from);
  if (!text) {
    std::cerr << "tavrel-format-lists: cannot read " << from << "\n";
    return kFailed;
  }
  // Every word of the kind is replaced or refused, so that a misspelt one
  // does not reach an installed file.
  static const std::regex kWord("@[A-Z_]+@");
  std::string filled;
  auto copied = text->cbegin();
  for (std::sregex_iterator word(text->cbegin(), text->cend(), kWord), end; word != end; ++word) {
    const auto known = Words().find(word->str());
    if (known == Words().end()) {
      std::cerr << "tavrel-format-lists: " << from << " has " << word->str() << ", which is no list of formats\n";
      return kFailed;
    }
    filled.append(copied, (*word)[0].first) += known->second;
    copied = (*word)[0].second;
  }
  filled.append(copied, text->cend());
  std::error_code ignored;
  std::filesystem::create_directories(to.parent_path(), ignored);
  std::ofstream out(to, std::ios::binary);
  out << filled;
  if (!out.flush()) {
    std::cerr << "tavrel-format-lists: cannot write " << to << "\n";
    return kFailed;
  }
  return 0;
}

int PrintRows() {
  for (const PictureFormat& format : tavrel::PictureFormats()) std::cout << format.key << " " << format.extensions[0] << "\n";
  return 0;
}

int PrintKeysOf(int count, char* paths[]) {
  for (int i = 0; i < count; ++i) {
    std::ifstream in(paths[i], std::ios::binary);
    std::vector<char> start(kSignatureBytes);
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (in.bad() || (!in && !in.eof())) {
      std::cerr << "tavrel-format-lists: cannot read " << paths[i] << "\n";
      return kFailed;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(start.data());
    const PictureFormat* format = tavrel::RecognisedFormat({bytes, static_cast<std::size_t>(in.gcount())});
    std::cout << (format ? format->key : "-") << " " << paths[i] << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "fill" && argc == 4) return Fill(argv[2], argv[3]);
  if (command == "rows" && argc == 2) return PrintRows();
  if (command == "key-of") return PrintKeysOf(argc - 2, argv + 2);
  std::cerr << "usage: tavrel-format-lists fill TEMPLATE OUTPUT | rows | key-of FILE...\n";
  return kUsage;
}
