#pragma once
// What the converter holds between loading a picture and writing it: the
// 40 x 40 thumbnail, the 160 x 140 preview, the adaptive palette and whether
// a picture has been loaded. The window and the command line each own one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "color/palette.h"
#include "image/crop_choice.h"
#include "image/memory.h"
#include "image/picture_sink.h"
#include "image/pixel_image.h"
#include "image/status.h"
#include "palm/clock.h"

namespace tavrel {

class CMemoryBudget;
class CMemoryReservation;
class CPictureFile;

// Where a picture whose colour profile says it is not sRGB is turned into
// sRGB (image/color_profile.h).
enum class ColorAccuracy {
  kFast,   // the 160 x 140 preview, after scaling: 0.3 ms, off by tens of levels on saturated edges
  kExact,  // every pixel as it is decoded, before scaling: 12 ns a pixel
};

// What the user chose for a conversion, handed from the front end through
// the state to the sinks that make the preview: where the preview is cut
// (image/crop_choice.h, --crop and --fit), whether the colours are
// dithered (the preview onto its adaptive palette, the thumbnail onto its
// three depths; the palette is the same either way), where the colours
// are converted (--colour), and the run's memory budget
// (pipeline/memory_budget.h, --memory-limit) that a load reserves what it
// holds from. The default is the usual conversion, its memory reserved
// from a budget of the state's own at the default limits.
struct ConversionChoice {
  CropChoice crop;
  bool dither = false;
  ColorAccuracy color = ColorAccuracy::kFast;
  CMemoryBudget* budget = nullptr;  // borrowed; null: the state's own

  bool operator==(const ConversionChoice&) const = default;
};

class CConversionState {
 public:
  CConversionState();
  ~CConversionState();
  CConversionState(const CConversionState&) = delete;
  CConversionState& operator=(const CConversionState&) = delete;

  // Creates the two canvases; false when memory runs out. Nothing else may be
  // called before this succeeded.
  bool Create();

  // Decodes the picture, crops and scales it as `choice` says, builds its
  // palette and snaps (or dithers) both canvases. On failure (the Status of
  // the failed load: a missing file's kSystemError, kNotAPicture, a
  // decoder's kTruncated, kCorrupt, ..., kOutOfMemory, kTooLarge for more
  // than the memory budget holds, or kFailed for a crop box outside the
  // picture, found before the picture is decoded) nothing of the state
  // changes.
  Status LoadPicture(const std::string& path, const ConversionChoice& choice = {});
  Status LoadPictureBytes(std::vector<std::uint8_t> bytes, const ConversionChoice& choice = {});
  // The same from a picture already decoded onto a 24-bit image of its
  // natural size, which is only read.
  Status LoadImage(const CPixelImage& picture, const ConversionChoice& choice = {});

  // Whether a load keeps the upright picture at its full size, so that
  // Rechoose can cut it anew without decoding it again (the window does;
  // off by default, since the memory is the picture's). Turning it off
  // gives the kept picture back at the next load.
  void KeepPicture(bool keep) { m_keep = keep; }
  // Cuts the kept picture anew as `choice` says: the same canvases, palette
  // and document as loading the picture with that choice. Its budget is not
  // asked: the kept picture holds its memory already. kFailed "no
  // picture kept" without one, PlanPreviewCut's failure for a box outside
  // it, kOutOfMemory; on failure nothing changes.
  Status Rechoose(const ConversionChoice& choice);
  // The choice the canvases were made with, and the upright size of the
  // picture they were made from (0 x 0 before a load).
  const ConversionChoice& Choice() const { return m_choice; }
  std::int32_t PictureWidth() const { return m_pictureWidth; }
  std::int32_t PictureHeight() const { return m_pictureHeight; }

  // The whole drawing file in memory, exactly its size, for a document named
  // after `nameFieldText`. kFailed "no picture loaded" or kOutOfMemory on failure,
  // when `file` is left empty.
  Status BuildDrawingFile(std::string_view nameFieldText, CMemoryBlock& file,
                          const CClock& clock = SystemClock()) const;

  // Writes the drawing document to `path`, the document named after
  // `nameFieldText` (UTF-8, as typed). Writes a temporary file next to the
  // target and renames it over the target, so a failure leaves an existing
  // file untouched and no partial file behind. Needs a loaded picture. On
  // failure the reason: BuildDrawingFile's, or the file system's
  // ("No space left on device").
  Status WriteDrawingFile(const std::string& path, std::string_view nameFieldText,
                          const CClock& clock = SystemClock()) const;

  // Why the colour profile of the picture last loaded was ignored (its
  // colours were kept as drawn); empty when there was nothing to say.
  const std::string& LoadWarning() const { return m_loadWarning; }

  // How the picture last loaded was cut, in its upright pixels, as -v
  // shows it: "crop 0,0,3024,4032", the box as --crop takes it (crop_choice.h); empty before a load.
  const std::string& CutDescription() const { return m_cutDescription; }
  // The crop of the picture last loaded, upright in its pixels (for a
  // fitted picture the canvas's crop, reaching past the picture).
  const PixelRect& UprightCut() const { return m_uprightCut; }

  bool IsLoaded() const { return m_loaded; }
  const CImageCanvas& Thumbnail() const { return m_thumbnail; }
  const CImageCanvas& Preview() const { return m_preview; }
  // Null until the first successful load.
  const CColorPalette* AdaptivePalette() const { return m_palette.get(); }

 private:
  // The budget `choice` names, or the state's own.
  CMemoryBudget& BudgetOf(const ConversionChoice& choice);
  // The load of a picture recognised, into `reservation` (holding the
  // bytes of a pipe as they were read, or nothing).
  Status LoadFrom(Result<CPictureFile> picture, const ConversionChoice& choice, CMemoryReservation& reservation);
  // The preview of a w x h picture that `draw` puts into a sink, as
  // `choice` cuts it, and the rest of the load: the preview's colours by
  // the picture's profile (`colours`, may be null), then LoadPreview and
  // what the state says of the load.
  Status LoadDrawn(std::int32_t width, std::int32_t height, const std::function<Status(CPictureSink&)>& draw,
                   const CPictureFile* colors, const ConversionChoice& choice);
  // Thumbnail, palette, snapping or dithering; then everything is swapped in.
  Status LoadPreview(CImageCanvas& preview, CImageCanvas& thumbnail, bool dither);

  CImageCanvas m_thumbnail;
  CPixelImage m_thumbnailColors;  // dithered only: the thumbnail before its colours were reduced
  std::string m_cutDescription;
  PixelRect m_uprightCut;
  ConversionChoice m_choice;
  std::int32_t m_pictureWidth = 0, m_pictureHeight = 0;
  bool m_keep = false;
  CPixelImage m_keptPicture;                 // with m_keep: the last picture loaded, upright, full size
  std::unique_ptr<CPictureFile> m_keptFile;  // and its colour profile (null for LoadImage)
  std::unique_ptr<CMemoryBudget> m_budget;   // for the loads whose choice names none
  CImageCanvas m_preview;
  std::unique_ptr<CColorPalette> m_palette;
  bool m_loaded = false;
  std::string m_loadWarning;
};

}  // namespace tavrel
