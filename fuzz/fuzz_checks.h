#pragma once
// What every fuzz target asserts beyond "no crash": a failure is of a kind
// the front ends expect, and a successful decode draws every pixel.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/decoders/picture_decoder.h"
#include "image/memory.h"
#include "image/pixel_image.h"

namespace tavrel::fuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

// True for a failure a picture may be refused with: one of the kinds of a
// picture that cannot be read, worded in one line.
inline bool IsPictureFailure(const Status& status) {
  switch (status.kind()) {
    case StatusKind::kTruncated:
    case StatusKind::kCorrupt:
    case StatusKind::kUnsupported:
    case StatusKind::kTooLarge:
    case StatusKind::kEmpty:
    case StatusKind::kOutOfMemory:
    case StatusKind::kNotAPicture:
      return !status.reason().empty() && status.reason().find('\n') == std::string::npos;
    default:
      return false;
  }
}

inline void CheckPictureFailure(const Status& status) {
  if (!IsPictureFailure(status))
    Fail("failure of another kind", std::string(KindName(status.kind())) + ": " + status.reason());
}

// Pictures up to this many pixels are drawn twice over different fillings,
// which shows a pixel the decoder left undrawn. Larger ones once: the
// second pass would only make the fuzzer slower where little is new.
constexpr std::int64_t kTwiceUpToPixels = 1 << 20;

// Creates `image` at `size` (24-bit) with every byte `fill`; false when
// memory runs out, which the caller treats as a refused picture.
inline bool MakeFilledImage(CPixelImage& image, const PictureSize& size, int fill) {
  if (!image.Create(size.width, size.height)) return false;
  FillBytes(image.Pixels(), fill, static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.height));
  return true;
}

// Decodes with `decoder` after a successful ReadHeader; on success with a
// small picture, decodes once more over the opposite filling and requires
// the same pixels.
// `libraryMayVary`: the library itself can give different pixels for the
// same damaged bytes (libde265 leaves what it cannot decode as its memory
// held), so the comparison would blame the decoder for the library.
inline void DecodeAndCheck(CPictureDecoder& decoder, const PictureSize& size, bool libraryMayVary = false) {
  if (!CheckPictureSize(size.width, size.height))
    Fail("header size outside the limits", std::to_string(size.width) + " x " + std::to_string(size.height));
  CPixelImage first;
  if (!MakeFilledImage(first, size, 0x00)) return;
  const Status drawn = decoder.Decode(first);
  if (!drawn) {
    CheckPictureFailure(drawn);
    return;
  }
  if (libraryMayVary || std::int64_t{size.width} * size.height > kTwiceUpToPixels) return;
  CPixelImage second;
  if (!MakeFilledImage(second, size, 0xFF)) return;
  const Status again = decoder.Decode(second);
  if (!again) Fail("a second decode failed", again.reason());
  for (std::int32_t y = 0; y < size.height; ++y)
    if (std::memcmp(first.Row(y), second.Row(y), 3 * static_cast<std::size_t>(size.width)) != 0)
      Fail("pixels depend on what the image held before", "memory row " + std::to_string(y));
}

}  // namespace tavrel::fuzz
