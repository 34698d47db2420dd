#pragma once
// libpng and zlib, loaded when the first PNG file is looked into or
// written (see image/decoders/private/shared_library.h for why not at
// start): the functions the PNG decoder and the PNG writer call, each
// typed by the library's own declaration. A function either starts to
// call gets one line in TAVREL_PNG_FUNCTIONS or TAVREL_ZLIB_FUNCTIONS.

#include <csetjmp>

#include <png.h>
#include <zlib.h>

#include "image/status.h"

namespace tavrel {

// Each as X(name without its "png_" prefix).
#define TAVREL_PNG_FUNCTIONS(X) \
  X(get_libpng_ver)             \
  X(create_read_struct)         \
  X(create_write_struct)        \
  X(create_info_struct)         \
  X(destroy_read_struct)        \
  X(destroy_write_struct)       \
  X(set_longjmp_fn)             \
  X(longjmp)                    \
  X(error)                      \
  X(get_error_ptr)              \
  X(get_io_ptr)                 \
  X(set_read_fn)                \
  X(set_write_fn)               \
  X(set_keep_unknown_chunks)    \
  X(set_chunk_malloc_max)       \
  X(set_user_limits)            \
  X(read_info)                  \
  X(read_update_info)           \
  X(read_row)                   \
  X(get_image_width)            \
  X(get_image_height)           \
  X(get_bit_depth)              \
  X(get_channels)               \
  X(get_color_type)             \
  X(get_interlace_type)         \
  X(set_expand)                 \
  X(set_strip_16)               \
  X(set_gray_to_rgb)            \
  X(set_bgr)                    \
  X(set_compression_level)      \
  X(set_IHDR)                   \
  X(set_PLTE)                   \
  X(set_iCCP)                   \
  X(set_tRNS)                   \
  X(write_info)                 \
  X(write_image)                \
  X(write_end)
// Each by its whole name.
#define TAVREL_ZLIB_FUNCTIONS(X) \
  X(inflateInit_)                \
  X(inflate)                     \
  X(inflateEnd)

struct PngFunctions {
#define TAVREL_PNG_POINTER(name) decltype(&png_##name) name = nullptr;
  TAVREL_PNG_FUNCTIONS(TAVREL_PNG_POINTER)
#undef TAVREL_PNG_POINTER
#define TAVREL_ZLIB_POINTER(name) decltype(&::name) name = nullptr;
  TAVREL_ZLIB_FUNCTIONS(TAVREL_ZLIB_POINTER)
#undef TAVREL_ZLIB_POINTER

  // What the headers' macros png_jmpbuf and inflateInit call.
  std::jmp_buf& JumpBuffer(png_structrp png) const { return *set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)); }
  int InflateInit(z_streamp stream) const { return inflateInit_(stream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))); }
};

// Loaded as every such table is (image/decoders/private/shared_library.h):
// LoadPngFunctions from the sonames given, LoadPng() from those the
// program was built against, once; Png() after LoadPng() succeeded.
Status LoadPngFunctions(const char* pngSoname, const char* zlibSoname, PngFunctions& functions);
Status LoadPng();
const PngFunctions& Png();

}  // namespace tavrel
