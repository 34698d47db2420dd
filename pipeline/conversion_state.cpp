#include "pipeline/conversion_state.h"

#include <memory>
#include <utility>

#include "color/dither.h"
#include "color/octree.h"
#include "color/system_palette.h"
#include "image/memory.h"
#include "image/picture_file.h"
#include "image/resample.h"
#include "palm/drawing_document.h"
#include "palm/palm_database.h"
#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"
#include "pipeline/memory_budget.h"

namespace tavrel {

namespace {

bool CreateCanvases(CImageCanvas& preview, CImageCanvas& thumbnail) {
  return preview.Create(kPreviewWidth, kPreviewHeight) && thumbnail.Create(kThumbnailSide, kThumbnailSide);
}

}  // namespace

CConversionState::CConversionState() = default;
CConversionState::~CConversionState() = default;

bool CConversionState::Create() {
  if (m_preview.IsCreated()) return true;
  return CreateCanvases(m_preview, m_thumbnail);
}

Status CConversionState::LoadPicture(const std::string& path, const ConversionChoice& choice) {
  auto picture = std::make_unique<CPictureFile>();
  if (Status loaded = picture->Load(path); !loaded) return loaded;
  return LoadFrom(std::move(picture), choice);
}

Status CConversionState::LoadPictureBytes(std::vector<std::uint8_t> bytes, const ConversionChoice& choice) {
  auto picture = std::make_unique<CPictureFile>();
  if (Status loaded = picture->LoadBytes(std::move(bytes)); !loaded) return loaded;
  return LoadFrom(std::move(picture), choice);
}

Status CConversionState::LoadFrom(std::unique_ptr<CPictureFile> picture, const ConversionChoice& choice) {
  // A crop box that does not fit is told before the picture is decoded.
  PreviewCut planned;
  if (Status fits = PlanPreviewCut(choice.crop, picture->PixelWidth(), picture->PixelHeight(), planned); !fits)
    return fits;
  // What the drawing holds comes out of the run's budget, waited for while
  // other pictures hold it.
  CMemoryReservation reservation;
  if (Status reserved = CMemoryBudget::Process().Reserve(picture->MemoryNeed(m_keep), reservation); !reserved)
    return reserved;
  CImageCanvas preview;
  if (!preview.Create(kPreviewWidth, kPreviewHeight)) return Status::OutOfMemory();
  if (!m_keep) return LoadStreamed(*picture, preview, choice);
  CPixelImage full;
  // The preview is made while the picture is drawn, each of its rows as soon
  // as the picture rows it averages are finished.
  CPreviewMaker maker(full, preview, choice.crop);
  if (Status drawn = picture->RenderToImage(full, &maker); !drawn) return drawn;
  if (Status made = maker.Finish(); !made) return made;
  if (Status loaded = FinishLoad(maker.Cut(), preview, full.width, full.height, picture.get(), choice); !loaded)
    return loaded;
  m_keptPicture.Swap(full);
  m_keptFile = std::move(picture);
  return Status::Ok();
}

Status CConversionState::LoadStreamed(CPictureFile& picture, CImageCanvas& preview, const ConversionChoice& choice) {
  // The picture's rows go straight into the preview's sums: the picture
  // itself is never held.
  PreviewCut cut;
  const auto draw = [&picture](CPictureSink& sink) { return picture.RenderToSink(sink); };
  if (Status made = StreamPreview(picture.PixelWidth(), picture.PixelHeight(), choice.crop, draw, preview, cut); !made)
    return made;
  if (Status loaded = FinishLoad(cut, preview, picture.PixelWidth(), picture.PixelHeight(), &picture, choice); !loaded)
    return loaded;
  CPixelImage previous;
  m_keptPicture.Swap(previous);
  m_keptFile.reset();
  return Status::Ok();
}

Status CConversionState::LoadImage(const CPixelImage& full, const ConversionChoice& choice) {
  if (!full.IsCreated()) return Status::Empty("the picture is empty");
  CPixelImage copy;
  if (m_keep) {
    if (!copy.Create(full.width, full.height)) return Status::OutOfMemory();
    MoveBytes(copy.Pixels(), full.Pixels(), static_cast<std::size_t>(full.Stride()) * full.height);
  }
  CImageCanvas preview;
  if (!preview.Create(kPreviewWidth, kPreviewHeight)) return Status::OutOfMemory();
  CPreviewMaker maker(full, preview, choice.crop);
  if (Status made = maker.Finish(); !made) return made;
  if (Status loaded = FinishLoad(maker.Cut(), preview, full.width, full.height, nullptr, choice); !loaded) return loaded;
  m_keptPicture.Swap(copy);
  m_keptFile.reset();
  return Status::Ok();
}

Status CConversionState::Rechoose(const ConversionChoice& choice) {
  if (!m_keptPicture.IsCreated()) return Status::Failure("no picture kept");
  CImageCanvas preview;
  if (!preview.Create(kPreviewWidth, kPreviewHeight)) return Status::OutOfMemory();
  CPreviewMaker maker(m_keptPicture, preview, choice.crop);
  if (Status made = maker.Finish(); !made) return made;
  return FinishLoad(maker.Cut(), preview, m_keptPicture.width, m_keptPicture.height, m_keptFile.get(), choice);
}

Status CConversionState::FinishLoad(const PreviewCut& cut, CImageCanvas& preview, std::int32_t width,
                                    std::int32_t height, const CPictureFile* colours, const ConversionChoice& choice) {
  // Colours are converted on the preview, where it costs almost nothing,
  // not on the full-size picture (image/colour_profile.h says why).
  if (colours) colours->ConvertToSrgb(preview);
  CImageCanvas thumbnail;
  if (!thumbnail.Create(kThumbnailSide, kThumbnailSide)) return Status::OutOfMemory();
  if (Status loaded = LoadPreview(preview, thumbnail, choice.dither); !loaded) return loaded;
  m_loadWarning = colours ? colours->ColourWarning() : std::string();
  m_cutDescription = DescribeCut(cut, width, height);
  m_uprightCut = UprightCrop(cut, height);
  m_choice = choice;
  m_pictureWidth = width;
  m_pictureHeight = height;
  return Status::Ok();
}

Status CConversionState::LoadPreview(CImageCanvas& preview, CImageCanvas& thumbnail, bool dither) {
  // Everything is built aside and swapped in at the end, so that running out
  // of memory at any step (the palette included) leaves the previous picture
  // whole and still savable.
  // The thumbnail is made from the preview before its colours are reduced.
  MakeThumbnail(preview, thumbnail);
  CPixelImage thumbnailColours;
  std::unique_ptr<CColorPalette> palette;
  if (!dither) {
    palette = QuantizePreview(preview);
    if (!palette) return Status::OutOfMemory();
    SnapThumbnail(thumbnail);
  } else {
    // The palette is built from the same colours as without dithering.
    palette = BuildPreviewPalette(preview);
    if (!palette || !thumbnailColours.Create(thumbnail.width, thumbnail.height)) return Status::OutOfMemory();
    MoveBytes(thumbnailColours.Pixels(), thumbnail.Pixels(), static_cast<std::size_t>(thumbnail.Stride()) * thumbnail.height);
    DitherToPalette(preview, *palette);
    DitherToPalette(thumbnail, SystemPalette());
  }

  m_preview.Swap(preview);
  m_thumbnail.Swap(thumbnail);
  m_thumbnailColours.Swap(thumbnailColours);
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
  if (m_thumbnailColours.IsCreated()) document.thumbnailColours = &m_thumbnailColours;
  document.preview = &m_preview;
  document.palette = m_palette.get();

  CPalmDatabase database(clock);
  database.SetCreator(kDocumentCreator);
  database.SetType(kDocumentType);
  database.SetName(name.c_str());
  if (!document.AddRecords(database)) return Status::OutOfMemory();

  file.Free();
  if (!file.Allocate(database.GetFileSize())) return Status::OutOfMemory();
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
