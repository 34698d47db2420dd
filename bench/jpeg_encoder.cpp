/*
 * Compresses the rows a callback supplies into a JPEG in memory, holding one uncompressed row at a
 * time; libjpeg's standard error manager ends the process on a fatal error.
 */
#include "bench/jpeg_encoder.h"

#include <cstdlib>

namespace tavrel::bench {

std::vector<std::uint8_t> EncodeJpeg(std::int32_t width, std::int32_t height, int components, J_COLOR_SPACE space,
                                     const std::function<void(jpeg_compress_struct&)>& setUp,
                                     const std::function<void(std::int32_t, std::uint8_t*)>& fillRow,
                                     const std::vector<std::uint8_t>& iccProfile) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  // Picks the file's colour space from in_color_space, so that must be set before, and setUp must
  // come after or its settings would be overwritten.
  jpeg_set_defaults(&info);
  setUp(info);
  jpeg_start_compress(&info, TRUE);
  // libjpeg takes the profile's markers only between the start of compression and the first
  // scanline.
  if (!iccProfile.empty())
    jpeg_write_icc_profile(&info, iccProfile.data(), static_cast<unsigned>(iccProfile.size()));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
  for (std::int32_t top = 0; top < height; ++top) {
    fillRow(top, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The buffer comes from malloc and outlives the compressor, hence the copy and the free.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace tavrel::bench
