#pragma once
// What every fuzz target asserts beyond "no crash": a failure is worded as
// the front ends expect, and a successful decode draws every pixel.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "image/decoders/picture_decoder.h"
#include "image/memory.h"
#include "image/pixel_image.h"

namespace tavrel::fuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

// True for a reason a picture may be refused with: one line, one of the
// known kinds; the kinds that end in a space carry a detail after it.
inline bool IsPictureReason(const std::string& reason) {
  static const char* const kKinds[] = {"truncated",          "corrupt: ",           "unsupported: ",
                                       "picture too large: ", "picture is empty: ", "out of memory",
                                       "out of memory for a ", "not a picture this program reads"};
  if (reason.find('\n') != std::string::npos) return false;
  for (std::string_view kind : kKinds) {
    const bool detailed = kind.back() == ' ';
    if (detailed ? reason.size() > kind.size() && reason.starts_with(kind) : reason == kind) return true;
  }
  return false;
}

inline void CheckPictureReason(const std::string& reason) {
  if (!IsPictureReason(reason)) Fail("reason of an unknown kind", reason);
}

// Pictures up to this many pixels are drawn twice over different fillings,
// which shows a pixel the decoder left undrawn. Larger ones once: the
// second pass would only make the fuzzer slower where little is new.
constexpr std::int64_t kTwiceUpToPixels = 1 << 20;

// Creates `image` at `size` (24-bit) with every byte `fill`; false when
// memory runs out, which the caller treats as a refused picture.
inline bool MakeFilledImage(CPixelImage& image, const PictureSize& size, int fill) {
  image.width = size.width;
  image.height = size.height;
  image.bitsPerPixel = 24;
  if (!image.Create()) return false;
  FillBytes(image.Pixels(), fill, static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.height));
  return true;
}

// Decodes with `decoder` after a successful ReadHeader; on success with a
// small picture, decodes once more over the opposite filling and requires
// the same pixels.
inline void DecodeAndCheck(CPictureDecoder& decoder, const PictureSize& size) {
  if (!CheckPictureSize(size.width, size.height))
    Fail("header size outside the limits", std::to_string(size.width) + " x " + std::to_string(size.height));
  CPixelImage first;
  if (!MakeFilledImage(first, size, 0x00)) return;
  const Status drawn = decoder.Decode(first);
  if (!drawn) {
    CheckPictureReason(drawn.reason());
    return;
  }
  if (std::int64_t{size.width} * size.height > kTwiceUpToPixels) return;
  CPixelImage second;
  if (!MakeFilledImage(second, size, 0xFF)) return;
  const Status again = decoder.Decode(second);
  if (!again) Fail("a second decode failed", again.reason());
  for (std::int32_t y = 0; y < size.height; ++y)
    if (std::memcmp(first.Row(y), second.Row(y), 3 * static_cast<std::size_t>(size.width)) != 0)
      Fail("pixels depend on what the image held before", "memory row " + std::to_string(y));
}

}  // namespace tavrel::fuzz
