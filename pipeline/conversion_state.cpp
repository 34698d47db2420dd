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

CMemoryBudget& CConversionState::BudgetOf(const ConversionChoice& choice) {
  if (choice.budget) return *choice.budget;
  if (!m_budget) m_budget = std::make_unique<CMemoryBudget>();
  return *m_budget;
}

Status CConversionState::LoadPicture(const std::string& path, const ConversionChoice& choice) {
  // A pipe's bytes come out of the budget as they are read.
  CMemoryBudget& budget = BudgetOf(choice);
  CMemoryReservation reservation;
  const auto claim = [&](std::uint64_t bytes) { return budget.Grow(bytes, reservation, CMemoryBudget::Growth::kSoFar); };
  return LoadFrom(DecodePictureFile(path, claim), choice, reservation);
}

Status CConversionState::LoadPictureBytes(std::vector<std::uint8_t> bytes, const ConversionChoice& choice) {
  CMemoryReservation reservation;
  return LoadFrom(DecodePictureBytes(std::move(bytes)), choice, reservation);
}

Status CConversionState::LoadFrom(Result<CPictureFile> picture, const ConversionChoice& choice,
                                  CMemoryReservation& reservation) {
  if (!picture) return picture.status();
  const std::int32_t width = picture->PixelWidth(), height = picture->PixelHeight();
  // A crop box that does not fit is told before the picture is decoded.
  if (Result<PreviewCut> fits = PlanPreviewCut(choice.crop, width, height); !fits) return fits.status();
  // What the drawing holds comes out of the run's budget, waited for while
  // other pictures hold it; the bytes a pipe gave are in it already.
  CMemoryBudget& budget = BudgetOf(choice);
  const std::uint64_t need = picture->MemoryNeed(m_keep);
  if (Status reserved = reservation.Growing() ? budget.Grow(need, reservation, CMemoryBudget::Growth::kWhole)
                                              : budget.Reserve(need, reservation);
      !reserved)
    return reserved;
  picture->SetMemoryLimit(budget.PictureLimit(), m_keep);
  // The picture's rows go straight into the preview's sums; a kept picture
  // takes them on the way, and an attention crop's second pass reads it.
  CPixelImage full;
  const auto draw = [&](CPictureSink& sink) {
    if (!m_keep) return picture->Draw(sink);
    if (full.IsCreated()) {
      PutImage(full, sink);
      return Status::Ok();
    }
    if (!full.Create(width, height))
      return Status::OutOfMemory("out of memory for a " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixel picture");
    CTeeSink tee(full, sink);
    if (Status drawn = picture->Draw(tee); !drawn) return drawn;
    tee.Finish();
    return Status::Ok();
  };
  if (Status loaded = LoadDrawn(width, height, draw, &*picture, choice); !loaded) return loaded;
  m_keptPicture.Swap(full);
  m_keptFile = m_keep ? std::make_unique<CPictureFile>(std::move(*picture)) : nullptr;
  return Status::Ok();
}

Status CConversionState::LoadImage(const CPixelImage& full, const ConversionChoice& choice) {
  if (!full.IsCreated()) return Status::Empty("the picture is empty");
  CPixelImage copy;
  if (m_keep) {
    if (!copy.Create(full.width, full.height)) return Status::OutOfMemory();
    MoveBytes(copy.Pixels(), full.Pixels(), static_cast<std::size_t>(full.Stride()) * full.height);
  }
  const auto draw = [&full](CPictureSink& sink) {
    PutImage(full, sink);
    return Status::Ok();
  };
  if (Status loaded = LoadDrawn(full.width, full.height, draw, nullptr, choice); !loaded) return loaded;
  m_keptPicture.Swap(copy);
  m_keptFile.reset();
  return Status::Ok();
}

Status CConversionState::Rechoose(const ConversionChoice& choice) {
  if (!m_keptPicture.IsCreated()) return Status::Failure("no picture kept");
  const auto draw = [this](CPictureSink& sink) {
    PutImage(m_keptPicture, sink);
    return Status::Ok();
  };
  return LoadDrawn(m_keptPicture.width, m_keptPicture.height, draw, m_keptFile.get(), choice);
}

Status CConversionState::LoadDrawn(std::int32_t width, std::int32_t height,
                                   const std::function<Status(CPictureSink&)>& draw, const CPictureFile* colors,
                                   const ConversionChoice& choice) {
  CImageCanvas preview;
  if (!preview.Create(kPreviewWidth, kPreviewHeight)) return Status::OutOfMemory();
  // Colours are converted on the preview, where it costs almost nothing,
  // not on the full-size picture (image/color_profile.h says why), unless
  // the choice wants them exact.
  const CColorConversion* exact = colors && choice.color == ColorAccuracy::kExact &&
                                           colors->ColorConversion().ConvertsDrawnPixels()
                                       ? &colors->ColorConversion()
                                       : nullptr;
  const auto drawConverted = [&](CPictureSink& sink) {
    CSrgbSink converting(sink, *exact);
    return draw(converting);
  };
  const Result<PreviewCut> cut =
      StreamPreview(width, height, choice.crop, exact ? std::function(drawConverted) : draw, preview);
  if (!cut) return cut.status();
  if (colors && !exact) colors->ConvertToSrgb(preview);
  CImageCanvas thumbnail;
  if (!thumbnail.Create(kThumbnailSide, kThumbnailSide)) return Status::OutOfMemory();
  if (Status loaded = LoadPreview(preview, thumbnail, choice.dither); !loaded) return loaded;
  m_loadWarning = colors ? colors->ColorWarning() : std::string();
  m_cutDescription = DescribeCut(*cut, width, height);
  m_uprightCut = UprightCrop(*cut, height);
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
  if (Status made = MakeThumbnail(preview, thumbnail); !made) return made;
  CPixelImage thumbnailColors;
  std::unique_ptr<CColorPalette> palette;
  if (!dither) {
    palette = QuantizePreview(preview);
    if (!palette) return Status::OutOfMemory();
    SnapThumbnail(thumbnail);
  } else {
    // The palette is built from the same colours as without dithering.
    palette = BuildPreviewPalette(preview);
    if (!palette || !thumbnailColors.Create(thumbnail.width, thumbnail.height)) return Status::OutOfMemory();
    MoveBytes(thumbnailColors.Pixels(), thumbnail.Pixels(), static_cast<std::size_t>(thumbnail.Stride()) * thumbnail.height);
    DitherToPalette(preview, *palette);
    DitherToPalette(thumbnail, SystemPalette());
  }

  m_preview.Swap(preview);
  m_thumbnail.Swap(thumbnail);
  m_thumbnailColors.Swap(thumbnailColors);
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
  if (m_thumbnailColors.IsCreated()) document.thumbnailColors = &m_thumbnailColors;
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
