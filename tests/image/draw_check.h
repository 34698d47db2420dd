#pragma once
// For the decoder tests of Draw: a picture decoded whole, and Draw held to
// that picture and to putting each of its pixels once.

#include <cstdint>
#include <span>

#include "image/decoders/picture_decoder.h"
#include "image/pixel_image.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/sink_test_support.h"

namespace tavrel::test {

// Decodes `bytes` whole through the decoder their content picks; when that
// works, expects Draw to put the same pixels, each once, and gives the
// picture. Otherwise the status of the step that failed.
inline Status DecodeCheckingDraw(std::span<const std::uint8_t> bytes, RgbPicture& picture) {
  const std::unique_ptr<CPictureDecoder> decoder = MakePictureDecoder(bytes);
  if (!decoder) return Status::Unsupported("no decoder");
  const Result<PictureSize> size = decoder->ReadHeader();
  if (!size) return size.status();
  CPixelImage image;
  if (Status created = image.Create(size->width, size->height); !created) return created;
  if (Status decoded = decoder->Decode(image); !decoded) return decoded;
  ExpectDrawsEachPixelOnce(*decoder, image);
  picture = FromImage(image);
  return Status::Ok();
}

}  // namespace tavrel::test
