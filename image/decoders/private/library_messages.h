#pragma once
// What the decoding libraries say: their messages made into one line of a
// reason, and kept from stderr.
//
// libjxl prints the source line of every check that fails, libde265 and
// the AV1 decoders behind libheif print what they dislike in a bitstream;
// none offers a way to turn this off. The command line shows one line per
// failure and the window one message, both from the reason a decoder
// returns, so while any CQuietLibraries is alive (on any thread: the
// libraries print from their own threads) the formatted writes to stderr
// that shared libraries make (fprintf, vfprintf and their fortified forms)
// are dropped. This program's own messages are not affected: a write is
// dropped only when it comes from outside the program's own code.

#include <string>

namespace tavrel {

// `message` as one line: line breaks and other control characters become
// spaces, spaces at either end are dropped; "no details" when nothing is left.
std::string OneLine(const std::string& message);

class CQuietLibraries {
 public:
  CQuietLibraries();
  ~CQuietLibraries();
  CQuietLibraries(const CQuietLibraries&) = delete;
  CQuietLibraries& operator=(const CQuietLibraries&) = delete;
};

}  // namespace tavrel
