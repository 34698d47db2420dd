#pragma once
// A JSON object or array written field by field: the few shapes the page
// reads from the module (web_api.cpp), without a JSON library in it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrel {

class CJsonText {
 public:
  enum Shape { kObject, kArray };
  explicit CJsonText(Shape shape = kObject) : m_shape(shape), m_text(shape == kObject ? "{" : "[") {}

  CJsonText& Text(std::string_view key, std::string_view value) { return Raw(key, Quoted(value)); }
  CJsonText& Number(std::string_view key, std::int64_t value) { return Raw(key, std::to_string(value)); }
  CJsonText& Numbers(std::string_view key, std::initializer_list<std::int64_t> values) {
    return Numbers<std::initializer_list<std::int64_t>>(key, values);
  }
  template <typename Range>
  CJsonText& Numbers(std::string_view key, const Range& values) {
    std::string list = "[";
    for (const auto value : values) list += (list.size() > 1 ? "," : "") + std::to_string(value);
    return Raw(key, list + "]");
  }
  // `json` is already JSON text.
  CJsonText& Raw(std::string_view key, std::string_view json) {
    Separate();
    m_text += Quoted(key);
    m_text += ':';
    m_text += json;
    return *this;
  }
  // An element of an array.
  CJsonText& Item(std::string_view json) {
    Separate();
    m_text += json;
    return *this;
  }
  std::string Close() { return m_text + (m_shape == kObject ? "}" : "]"); }

 private:
  void Separate() {
    if (m_text.size() > 1) m_text += ',';
  }
  // Control characters as \u escapes; everything else is UTF-8 already.
  static std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (byte < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      } else {
        out += c;
      }
    }
    return out + '"';
  }

  Shape m_shape;
  std::string m_text;
};

}  // namespace tavrel
