#include "image/decoders/picture_decoder.h"

#include <algorithm>
#include <array>

#include "image/decoders/formats.h"
#include "image/memory.h"

namespace tavrel {

namespace {

std::string SizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

struct PictureFormat {
  bool (*looksLike)(std::span<const std::uint8_t>);
  std::unique_ptr<CPictureDecoder> (*make)(std::span<const std::uint8_t>);
};

// The signatures do not overlap, so the order only saves a few compares for
// the formats met most.
constexpr std::array<PictureFormat, 5> kFormats = {{
    {LooksLikeJpeg, MakeJpegDecoder},
    {LooksLikePng, MakePngDecoder},
    {LooksLikeGif, MakeGifDecoder},
    {LooksLikeWebp, MakeWebpDecoder},
    {LooksLikeBmp, MakeBmpDecoder},
}};

}  // namespace

Status CheckPictureSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return Status::Failure("picture is empty: " + SizeText(width, height));
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    return Status::Failure("picture too large: " + SizeText(width, height) + " (the limit is " +
                           std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels and " +
                           std::to_string(kMaxPictureSide) + " pixels a side)");
  return Status::Ok();
}

std::size_t WorkingBytesBeside(const CPixelImage& image) {
  const std::size_t imageBytes = static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.height);
  return kMaxDecodeBytes - std::min(imageBytes, kMaxDecodeBytes);
}

Status TruncatedPicture() { return Status::Failure("truncated"); }
Status CorruptPicture(const std::string& what) { return Status::Failure("corrupt: " + what); }
Status UnsupportedPicture(const std::string& what) { return Status::Failure("unsupported: " + what); }

void FillWhite(std::uint8_t* pixels, std::size_t count) { FillBytes(pixels, 0xFF, 3 * count); }

void FillWhite(CPixelImage& image) {
  // The filler bytes at the row ends may be white too: nothing reads them.
  FillBytes(image.Pixels(), 0xFF, static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.height));
}

std::unique_ptr<CPictureDecoder> MakePictureDecoder(std::span<const std::uint8_t> bytes) {
  for (const PictureFormat& format : kFormats)
    if (format.looksLike(bytes)) return format.make(bytes);
  return nullptr;
}

}  // namespace tavrel
