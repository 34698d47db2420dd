/*
 * Turns a picture into rows of RGB and encodes them as a PNG in memory through libpng.
 * RasterFromImage reverses the row order and the colour channels; EncodePng drives libpng, whose
 * callbacks reach the caller's vector and the error text through one PngSink. An error inside
 * libpng jumps from OnPngError back to the setjmp in EncodePng, which frees the encoder's
 * structures and drops the partial output.
 */
#include "pipeline/png_writer.h"

#include <csetjmp>
#include <png.h>
#include <string>

namespace tavrel {

namespace {

// Where libpng's errors and output go while one picture is encoded.
struct PngSink {
  std::vector<std::uint8_t>* bytes;
  std::string error;
};

void OnPngError(png_structp png, png_const_charp message) {
  // The text is copied before the jump, since libpng does not let an error handler return.
  static_cast<PngSink*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}
void OnPngFlush(png_structp) {}

}  // namespace

RgbRaster RasterFromImage(const CPixelImage& image) {
  RgbRaster raster;
  raster.width = static_cast<std::uint32_t>(image.width);
  raster.height = static_cast<std::uint32_t>(image.height);
  // Starting from std::size_t keeps width times height from being multiplied in 32 bits.
  raster.rgb.resize(std::size_t(3) * raster.width * raster.height);
  std::uint8_t* out = raster.rgb.data();
  for (std::int32_t top = 0; top < image.height; ++top) {
    // For a height of 48, output row 0 reads stored row 47.
    const std::uint8_t* row = image.Row(image.height - 1 - top);
    for (std::int32_t x = 0; x < image.width; ++x, out += 3) {
      out[0] = row[3 * x + 2];
      out[1] = row[3 * x + 1];
      out[2] = row[3 * x + 0];
    }
  }
  return raster;
}

Status EncodePng(const RgbRaster& raster, std::vector<std::uint8_t>& bytes) {
  if (raster.width == 0 || raster.height == 0) return Status::Empty("the picture is empty");
  bytes.clear();
  PngSink sink{&bytes, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  if (!png) return Status::OutOfMemory();
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Status::OutOfMemory();
  }
  // Set before the writing calls, so that an error in one of them lands here with a nonzero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    bytes.clear();
    return Status::Failure("cannot encode PNG: " + sink.error);
  }
  png_set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, raster.width, raster.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < raster.height; ++y)
    png_write_row(png, raster.rgb.data() + std::size_t(3) * raster.width * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return Status::Ok();
}

}  // namespace tavrel
