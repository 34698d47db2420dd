/*
 * Makes a message one trimmed line, control characters becoming spaces.
 */
#include "image/decoders/private/library_messages.h"

namespace tavrel {

std::string OneLine(const std::string& message) {
  std::string line;
  // Without the cast, UTF-8 bytes would be blanked where char is signed.
  for (char c : message) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "no details";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

}  // namespace tavrel
