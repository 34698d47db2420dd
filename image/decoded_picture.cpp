#include "image/decoded_picture.h"

namespace tavrel {

std::unique_ptr<CDecodedPicture> CDecodedPicture::Recognise(std::vector<std::uint8_t> bytes, std::string& reason) {
  std::unique_ptr<CDecodedPicture> picture(new CDecodedPicture(std::move(bytes)));
  picture->m_decoder = MakePictureDecoder(picture->m_bytes);
  if (!picture->m_decoder) {
    reason = "not a picture this program reads";
    return nullptr;
  }
  if (Status header = picture->m_decoder->ReadHeader(picture->m_size); !header) {
    reason = header.reason();
    return nullptr;
  }
  reason.clear();
  return picture;
}

Status CDecodedPicture::Draw(CPixelImage& image) {
  if (!image.IsCreated() || image.bitsPerPixel != 24 || image.width != m_size.width || image.height != m_size.height)
    return Status::Failure("the image does not have the picture's size");
  return m_decoder->Decode(image);
}

}  // namespace tavrel
