/*
 * Turns a file's bytes into a picture object, handed out only once its header has been read, and
 * draws it on request. The in-memory entries store the bytes and look for a decoder, while the
 * piecewise entry brings its own. Both meet in Adopt, which reads the size and then plans the
 * colour conversion from what the header told. Drawing checks the target against that size before
 * the decoder runs.
 */
#include "image/decoded_picture.h"

#include <algorithm>

#include "image/decoders/unread_formats.h"

namespace tavrel {

Status CDecodedPicture::Recognise(std::vector<std::uint8_t> bytes, std::unique_ptr<CDecodedPicture>& picture) {
  std::unique_ptr<CDecodedPicture> made(new CDecodedPicture);
  made->m_vectorBytes = std::move(bytes);
  // Taken after the move, so the span shows the member's own storage, which stays put while the
  // picture changes hands by pointer.
  made->m_bytes = made->m_vectorBytes;
  return RecogniseBytes(std::move(made), picture);
}

Status CDecodedPicture::Recognise(std::unique_ptr<CMemoryBlock> block, std::size_t length,
                                  std::unique_ptr<CDecodedPicture>& picture) {
  std::unique_ptr<CDecodedPicture> made(new CDecodedPicture);
  // Must come before the block is moved from; a length beyond the block is cut to its size.
  made->m_bytes = {block->Data(), std::min(length, block->Size())};
  made->m_blockBytes = std::move(block);
  return RecogniseBytes(std::move(made), picture);
}

Status CDecodedPicture::Recognise(std::unique_ptr<CFileBytes> file, std::unique_ptr<CPictureDecoder> decoder,
                                  std::unique_ptr<CDecodedPicture>& picture) {
  picture.reset();
  std::unique_ptr<CDecodedPicture> made(new CDecodedPicture);
  made->m_file = std::move(file);
  made->m_decoder = std::move(decoder);
  return Adopt(std::move(made), picture);
}

Status CDecodedPicture::RecogniseBytes(std::unique_ptr<CDecodedPicture> made,
                                       std::unique_ptr<CDecodedPicture>& picture) {
  picture.reset();
  made->m_decoder = MakePictureDecoder(made->m_bytes);
  if (!made->m_decoder) return RefuseUnrecognised(made->m_bytes);
  return Adopt(std::move(made), picture);
}

Status CDecodedPicture::Adopt(std::unique_ptr<CDecodedPicture> made, std::unique_ptr<CDecodedPicture>& picture) {
  if (Status header = made->m_decoder->ReadHeader(made->m_size); !header) return header;
  made->m_colour = CColourConversion::Plan(made->m_decoder->Colour());
  picture = std::move(made);
  return Status::Ok();
}

std::uint64_t CDecodedPicture::MemoryNeed(bool intoImage) const {
  // Rows are padded to 4 bytes: 5 pixels need 15, and (15 + 3) / 4 * 4 gives 16.
  const std::uint64_t rowBytes = (3 * static_cast<std::uint64_t>(m_size.width) + 3) / 4 * 4;
  const std::uint64_t imageBytes = intoImage ? rowBytes * static_cast<std::uint64_t>(m_size.height) : 0;
  return m_bytes.size() + imageBytes + m_decoder->WorkingBytes();
}

Status CDecodedPicture::Draw(CPictureSink& sink) {
  if (sink.Width() != m_size.width || sink.Height() != m_size.height)
    return Status::Failure("the sink does not take the picture's size");
  m_decoder->SetColourConversion(&m_colour);
  Status drawn = m_decoder->Draw(sink);
  // Reached after a failed draw too, so the decoder holds the conversion only while drawing.
  m_decoder->SetColourConversion(nullptr);
  return drawn;
}

Status CDecodedPicture::Draw(CPixelImage& image, CRowsDrawnListener* listener) {
  if (!image.IsCreated() || image.bitsPerPixel != 24 || image.width != m_size.width || image.height != m_size.height)
    return Status::Failure("the image does not have the picture's size");
  CImageSink sink(image, listener);
  return Draw(sink);
}

}  // namespace tavrel
