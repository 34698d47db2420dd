#include "pipeline/conversion_state.h"

#include <utility>

#include "color/octree.h"
#include "color/system_palette.h"
#include "image/memory.h"
#include "image/picture_file.h"
#include "image/resample.h"
#include "palm/drawing_document.h"
#include "palm/palm_database.h"
#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"

namespace tavrel {

namespace {

constexpr char kOutOfMemory[] = "out of memory";

bool CreateCanvas(CImageCanvas& canvas, std::int32_t width, std::int32_t height) {
  canvas.width = width;
  canvas.height = height;
  return canvas.Create();
}

}  // namespace

CConversionState::CConversionState() = default;
CConversionState::~CConversionState() = default;

bool CConversionState::Create() {
  if (m_preview.IsCreated()) return true;
  return CreateCanvas(m_thumbnail, kThumbnailSide, kThumbnailSide) &&
         CreateCanvas(m_preview, kPreviewWidth, kPreviewHeight);
}

Status CConversionState::LoadPicture(const std::string& path) {
  CPictureFile picture;
  if (!picture.Load(path)) return Status::Failure(picture.Error());
  return LoadFrom(picture);
}

Status CConversionState::LoadPictureBytes(std::vector<std::uint8_t> bytes) {
  CPictureFile picture;
  if (!picture.LoadBytes(std::move(bytes))) return Status::Failure(picture.Error());
  return LoadFrom(picture);
}

Status CConversionState::LoadFrom(CPictureFile& picture) {
  CPixelImage full;
  if (!picture.RenderToImage(full)) return Status::Failure(picture.Error());
  return LoadImage(full);
}

Status CConversionState::LoadImage(const CPixelImage& full) {
  if (!full.IsCreated()) return Status::Failure("the picture is empty");
  // Everything is built aside and swapped in at the end, so that running out
  // of memory at any step (the palette included) leaves the previous picture
  // whole and still savable.
  CImageCanvas preview;
  CImageCanvas thumbnail;
  if (!CreateCanvas(preview, kPreviewWidth, kPreviewHeight) ||
      !CreateCanvas(thumbnail, kThumbnailSide, kThumbnailSide))
    return Status::Failure(kOutOfMemory);
  MakePreview(full, preview);
  // Made from the preview before its colours are reduced.
  MakeThumbnail(preview, thumbnail);
  std::unique_ptr<CColorPalette> palette = QuantizePreview(preview);
  if (!palette) return Status::Failure(kOutOfMemory);
  SnapThumbnail(thumbnail);

  m_preview.Swap(preview);
  m_thumbnail.Swap(thumbnail);
  m_palette = std::move(palette);
  m_loaded = true;
  return Status::Ok();
}

Status CConversionState::BuildDrawingFile(std::string_view nameFieldText, CMemoryBlock& file,
                                          const CClock& clock) const {
  if (!m_loaded) return Status::Failure("no picture loaded");
  const std::string name = DocumentNameFromField(nameFieldText);

  CDrawingDocument document;
  document.name = name;
  document.thumbnail = &m_thumbnail;
  document.preview = &m_preview;
  document.palette = m_palette.get();

  CPalmDatabase database(clock);
  database.SetCreator(kDocumentCreator);
  database.SetType(kDocumentType);
  database.SetName(name.c_str());
  if (!document.AddRecords(database)) return Status::Failure(kOutOfMemory);

  file.Free();
  if (!file.Allocate(database.GetFileSize())) return Status::Failure(kOutOfMemory);
  database.WriteTo(file.Data());
  return Status::Ok();
}

Status CConversionState::WriteDrawingFile(const std::string& path, std::string_view nameFieldText,
                                          const CClock& clock) const {
  CMemoryBlock file;
  if (Status status = BuildDrawingFile(nameFieldText, file, clock); !status) return status;
  return WriteFileAtomically(path, {file.Data(), file.Size()});
}

}  // namespace tavrel
