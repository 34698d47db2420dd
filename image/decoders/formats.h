#pragma once
// The formats this program reads. Each recognises its own bytes (a cheap look
// at the signature, never the file name) and makes a decoder over them; the
// bytes must outlive the decoder. MakePictureDecoder asks them in turn.

#include <cstdint>
#include <memory>
#include <span>

#include "image/decoders/picture_decoder.h"

namespace tavrel {

bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeJpegDecoder(std::span<const std::uint8_t> bytes);

bool LooksLikeGif(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeGifDecoder(std::span<const std::uint8_t> bytes);

bool LooksLikeBmp(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeBmpDecoder(std::span<const std::uint8_t> bytes);

bool LooksLikePng(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakePngDecoder(std::span<const std::uint8_t> bytes);

bool LooksLikeWebp(std::span<const std::uint8_t> bytes);
std::unique_ptr<CPictureDecoder> MakeWebpDecoder(std::span<const std::uint8_t> bytes);

}  // namespace tavrel
