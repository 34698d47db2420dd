#pragma once
// libheif, loaded when the first HEIF file is looked into (see
// image/decoders/shared_library.h for why not at start): the functions the
// HEIF decoder calls, each typed by libheif's own declaration. A function
// the decoder starts to call gets one line in TAVREL_HEIF_FUNCTIONS.

#include <libheif/heif.h>

#include "image/status.h"

namespace tavrel {

// Each as X(name without its "heif_" prefix).
#define TAVREL_HEIF_FUNCTIONS(X)              \
  X(get_version)                              \
  X(check_filetype)                           \
  X(context_alloc)                            \
  X(context_free)                             \
  X(context_set_maximum_image_size_limit)     \
  X(context_read_from_memory_without_copy)    \
  X(context_read_from_reader)                 \
  X(context_get_primary_image_handle)         \
  X(image_handle_release)                     \
  X(image_handle_get_width)                   \
  X(image_handle_get_height)                  \
  X(image_handle_get_ispe_width)              \
  X(image_handle_get_ispe_height)             \
  X(image_handle_get_luma_bits_per_pixel)     \
  X(image_handle_has_alpha_channel)           \
  X(image_handle_is_premultiplied_alpha)      \
  X(image_handle_get_raw_color_profile_size)  \
  X(image_handle_get_raw_color_profile)       \
  X(image_handle_get_nclx_color_profile)      \
  X(nclx_color_profile_free)                  \
  X(decoding_options_alloc)                   \
  X(decoding_options_free)                    \
  X(decode_image)                             \
  X(image_release)                            \
  X(image_get_width)                          \
  X(image_get_height)                         \
  X(image_get_plane_readonly)                 \
  X(image_get_bits_per_pixel_range)

struct HeifFunctions {
#define TAVREL_HEIF_POINTER(name) decltype(&heif_##name) name = nullptr;
  TAVREL_HEIF_FUNCTIONS(TAVREL_HEIF_POINTER)
#undef TAVREL_HEIF_POINTER
};

// Opens libheif by `soname` and fills `functions`; a kUnsupported failure
// naming the library or the missing function otherwise. The program loads
// through LoadHeif(); tests point this at other names.
Status LoadHeifFunctions(const char* soname, HeifFunctions& functions);

// libheif by the soname of the one the program was built against, loaded
// at the first call from any thread; every later call gives the same
// outcome without trying again.
Status LoadHeif();

// The functions, once LoadHeif() has succeeded.
const HeifFunctions& Heif();

}  // namespace tavrel
