/*
 * Turns pictures into PNG files held in memory, going through libpng's function table. A bottom-up
 * image first becomes a top-down RGB raster; the raster form of the encoder then only builds row
 * pointers and hands them to the general form, which does all the libpng work. The callbacks share
 * one sink per encode, through which file bytes and error text get back to the encoder.
 */
#include "pipeline/png_writer.h"

#include <csetjmp>
#include <string>

#include "image/decoders/private/png_library.h"

namespace tavrel {

namespace {

// Where libpng's errors and output go while one picture is encoded.
struct PngSink {
  std::vector<std::uint8_t>* bytes;
  std::string error;
};

void OnPngError(png_structp png, png_const_charp message) {
  // The text is copied before the jump, since libpng does not expect this callback to return.
  static_cast<PngSink*>(Png().get_error_ptr(png))->error = message;
  Png().longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(Png().get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}
void OnPngFlush(png_structp) {}

}  // namespace

RgbRaster RasterFromImage(const CPixelImage& image) {
  RgbRaster raster;
  raster.width = static_cast<std::uint32_t>(image.width);
  raster.height = static_cast<std::uint32_t>(image.height);
  // Widening 3 first keeps the product out of 32 bits: 40000 by 40000 pixels need 4,800,000,000
  // bytes.
  raster.rgb.resize(std::size_t(3) * raster.width * raster.height);
  std::uint8_t* out = raster.rgb.data();
  for (std::int32_t top = 0; top < image.height; ++top) {
    // In an image 40 rows high, top 0 reads row 39 and top 39 reads row 0.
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
  PngLayout layout;
  layout.width = raster.width;
  layout.height = raster.height;
  std::vector<const std::uint8_t*> rows;
  // A raster of height 0 gives no rows and is refused as empty by the call below.
  for (std::uint32_t y = 0; y < raster.height; ++y) rows.push_back(raster.rgb.data() + std::size_t(3) * raster.width * y);
  return EncodePng(layout, rows, bytes);
}

Status EncodePng(const PngLayout& layout, std::span<const std::uint8_t* const> rows, std::vector<std::uint8_t>& bytes) {
  if (layout.width == 0 || layout.height == 0) return Status::Empty("the picture is empty");
  // write_image takes no count and reads one pointer per row of the height, so a shorter list
  // would be read past its end.
  if (rows.size() != layout.height) return Status::Failure("cannot encode PNG: " + std::to_string(rows.size()) +
                                                           " rows for a picture " + std::to_string(layout.height) +
                                                           " rows high");
  if (Status loaded = LoadPng(); !loaded) return loaded;
  // Cleared only after the checks above, so a picture refused by them leaves the caller's bytes as
  // they were.
  bytes.clear();
  PngSink sink{&bytes, {}};
  png_structp png = Png().create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  if (!png) return Status::OutOfMemory();
  png_infop info = Png().create_info_struct(png);
  if (!info) {
    Png().destroy_write_struct(&png, nullptr);
    return Status::OutOfMemory();
  }
  // Errors raised by the libpng calls below land here, and the part already written is dropped.
  if (setjmp(Png().JumpBuffer(png))) {
    Png().destroy_write_struct(&png, &info);
    bytes.clear();
    return Status::Failure("cannot encode PNG: " + sink.error);
  }
  Png().set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
  if (layout.compressionLevel >= 0) Png().set_compression_level(png, layout.compressionLevel);
  Png().set_IHDR(png, info, layout.width, layout.height, layout.depth, static_cast<int>(layout.color),
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& [red, green, blue] : layout.palette) palette.push_back({red, green, blue});
  if (!palette.empty()) Png().set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!layout.iccProfile.empty())
    Png().set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, layout.iccProfile.data(),
                 static_cast<png_uint_32>(layout.iccProfile.size()));
  if (!layout.paletteAlpha.empty())
    Png().set_tRNS(png, info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()), nullptr);
  Png().write_info(png, info);
  // One call also serves interlaced pictures, as libpng makes the seven passes over the rows
  // itself.
  Png().write_image(png, const_cast<png_bytepp>(rows.data()));
  Png().write_end(png, nullptr);
  Png().destroy_write_struct(&png, &info);
  return Status::Ok();
}

}  // namespace tavrel
