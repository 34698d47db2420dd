#include "image/decoded_picture.h"

#include <algorithm>

namespace tavrel {

std::unique_ptr<CDecodedPicture> CDecodedPicture::Recognise(std::vector<std::uint8_t> bytes, std::string& reason) {
  std::unique_ptr<CDecodedPicture> picture(new CDecodedPicture);
  picture->m_vectorBytes = std::move(bytes);
  picture->m_bytes = picture->m_vectorBytes;
  return RecogniseBytes(std::move(picture), reason);
}

std::unique_ptr<CDecodedPicture> CDecodedPicture::Recognise(std::unique_ptr<CMemoryBlock> block, std::size_t length,
                                                            std::string& reason) {
  std::unique_ptr<CDecodedPicture> picture(new CDecodedPicture);
  picture->m_bytes = {block->Data(), std::min(length, block->Size())};
  picture->m_blockBytes = std::move(block);
  return RecogniseBytes(std::move(picture), reason);
}

std::unique_ptr<CDecodedPicture> CDecodedPicture::RecogniseBytes(std::unique_ptr<CDecodedPicture> picture,
                                                                 std::string& reason) {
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

Status CDecodedPicture::Draw(CPixelImage& image, CRowsDrawnListener* listener) {
  if (!image.IsCreated() || image.bitsPerPixel != 24 || image.width != m_size.width || image.height != m_size.height)
    return Status::Failure("the image does not have the picture's size");
  m_decoder->SetRowsDrawnListener(listener);
  Status drawn = m_decoder->Decode(image);
  m_decoder->SetRowsDrawnListener(nullptr);
  return drawn;
}

}  // namespace tavrel
