#pragma once
// What the converter holds between loading a picture and writing it: the
// 40 x 40 thumbnail, the 160 x 140 preview, the adaptive palette and whether
// a picture has been loaded. The window and the command line each own one.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "color/palette.h"
#include "image/memory.h"
#include "image/pixel_image.h"
#include "image/status.h"
#include "palm/clock.h"

namespace tavrel {

class CPictureFile;

class CConversionState {
 public:
  CConversionState();
  virtual ~CConversionState();
  CConversionState(const CConversionState&) = delete;
  CConversionState& operator=(const CConversionState&) = delete;

  // Creates the two canvases; false when memory runs out. Nothing else may be
  // called before this succeeded.
  bool Create();

  // Decodes the picture, crops and scales it, builds its palette and snaps
  // both canvases. On failure (the decoder's reason, or "out of memory")
  // nothing of the state changes.
  Status LoadPicture(const std::string& path);
  Status LoadPictureBytes(std::vector<std::uint8_t> bytes);
  // The same from a picture already decoded onto a 24-bit image of its
  // natural size, which is only read.
  Status LoadImage(const CPixelImage& picture);

  // The whole drawing file in memory, exactly its size, for a document named
  // after `nameFieldText`. "no picture loaded" or "out of memory" on failure,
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

  bool IsLoaded() const { return m_loaded; }
  const CImageCanvas& Thumbnail() const { return m_thumbnail; }
  const CImageCanvas& Preview() const { return m_preview; }
  // Null until the first successful load.
  const CColorPalette* AdaptivePalette() const { return m_palette.get(); }

 private:
  Status LoadFrom(CPictureFile& picture);

  CImageCanvas m_thumbnail;
  CImageCanvas m_preview;
  std::unique_ptr<CColorPalette> m_palette;
  bool m_loaded = false;
};

}  // namespace tavrel
