// Writes the desktop entry from its template, with the MIME types of every
// picture format the program reads in place of @MIME_TYPES@, so that file
// managers offer the program for exactly those. Run by the build:
//   tavrel-desktop-entry TEMPLATE OUTPUT
// Exit status 0 on success, 1 when a file cannot be read or written.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "image/decoders/format_table.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: tavrel-desktop-entry TEMPLATE OUTPUT\n";
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::cerr << "tavrel-desktop-entry: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string types;
  for (std::string_view type : tavrel::PictureMimeTypes()) (types += type) += ';';
  const std::string placeholder = "@MIME_TYPES@";
  if (const std::size_t at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), types);
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  if (!out.flush()) {
    std::cerr << "tavrel-desktop-entry: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
