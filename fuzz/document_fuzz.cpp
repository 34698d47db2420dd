// The drawing document reader behind `inspect` and `export` on any bytes;
// what it accepts must render without fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_checks.h"
#include "palm/document_reader.h"

namespace {

void CheckRaster(const tavrel::RgbRaster& raster, const char* what) {
  // Three bytes a pixel, rows packed without padding. The width is widened first, so the product
  // is computed in size_t.
  if (raster.rgb.size() != 3 * std::size_t{raster.width} * raster.height)
    tavrel::fuzz::Fail(what, "raster of the wrong size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrel::DocumentContents contents;
  const tavrel::Status read = tavrel::ReadDrawingDocument(std::span<const std::uint8_t>(data, size), contents);
  if (!read) {
    // A refusal needs a reason of one non-empty line; its kind is not looked at here, unlike in
    // CheckPictureFailure.
    if (read.reason().empty() || read.reason().find('\n') != std::string::npos)
      tavrel::fuzz::Fail("reader reason not one line", read.reason());
    return 0;
  }
  CheckRaster(tavrel::RenderDocumentPicture(contents, false), "picture");
  CheckRaster(tavrel::RenderDocumentPicture(contents, true), "picture with its layer");
  tavrel::RgbRaster thumbnail;
  // A false return is accepted as no thumbnail, so the raster is measured only when one was
  // rendered.
  if (tavrel::RenderDocumentThumbnail(contents, thumbnail)) CheckRaster(thumbnail, "thumbnail");
  return 0;
}
