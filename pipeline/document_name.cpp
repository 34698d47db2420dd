#include "pipeline/document_name.h"

#include <array>
#include <cstdint>

namespace tavrel {

namespace {

// Unicode of the Windows-1252 bytes 0x80 to 0x9F. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// control of the same number, so that every byte survives a round trip.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kMalformed = 0xFFFFFFFF;

// The code point that starts at text[pos], advancing pos past it; a
// malformed sequence (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short) yields kMalformed and advances by one byte only, so
// that each bad byte counts once.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length;
  char32_t value;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    ++pos;
    return kMalformed;
  }
  if (pos + length > text.size()) {
    ++pos;
    return kMalformed;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    const std::uint8_t lowest = i == 1 ? low : 0x80;
    const std::uint8_t highest = i == 1 ? high : 0xBF;
    if (next < lowest || next > highest) {
      ++pos;
      return kMalformed;
    }
    value = (value << 6) | (next & 0x3F);
  }
  pos += length;
  return value;
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// The Windows-1252 byte of a code point, or '?' when the code page has none.
char ToWindows1252Byte(char32_t value) {
  if (value < 0x80 || (value >= 0xA0 && value <= 0xFF)) return static_cast<char>(value);
  for (std::size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == value) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t value = DecodeUtf8(utf8, pos);
    out += value == kMalformed ? '?' : ToWindows1252Byte(value);
  }
  return out;
}

std::string FromWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t(byte));
  }
  return out;
}

std::string_view StripWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::string DocumentNameFromField(std::string_view utf8) {
  // Converting before cutting means the cut never splits a character.
  const std::string single = ToWindows1252(utf8);
  const std::string_view name = StripWhiteSpace(std::string_view(single).substr(0, kDocumentNameBytes));
  return name.empty() ? std::string(kUntitled) : std::string(name);
}

std::string_view FileNameWithoutExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A leading dot starts the extension too: ".jpg" has an empty name.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return name;
}

std::string FileStemOf(std::string_view path) {
  const std::string_view stem = FileNameWithoutExtension(path);
  return stem.empty() ? std::string(kUntitled) : std::string(stem);
}

std::string NumberedDocumentName(std::string_view name, unsigned number) {
  std::string suffix = std::to_string(number);
  suffix.insert(suffix.begin(), ' ');
  const std::size_t room = kDocumentNameBytes > suffix.size() ? kDocumentNameBytes - suffix.size() : 0;
  return std::string(StripWhiteSpace(name.substr(0, room))) + suffix;
}

std::string RepairedUtf8(std::string_view text, bool& wasValid) {
  constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(text.size());
  wasValid = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (DecodeUtf8(text, pos) == kMalformed) {
      out += kReplacement;
      wasValid = false;
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string_view FirstCharacters(std::string_view utf8, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t characters = 0; characters < count && pos < utf8.size(); ++characters) DecodeUtf8(utf8, pos);
  return utf8.substr(0, pos);
}

std::string ProposedName(std::string_view path) {
  return std::string(FirstCharacters(FileNameWithoutExtension(path), kProposedNameCharacters));
}

}  // namespace tavrel
