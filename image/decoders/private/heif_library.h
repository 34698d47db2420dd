#pragma once
// libheif, loaded when the first HEIF file is looked into (see
// image/decoders/shared_library.h for why not at start): the functions the
// HEIF decoder calls, each typed by libheif's own declaration. A function
// the decoder starts to call gets one line in TAVREL_HEIF_FUNCTIONS.

#include <dav1d/dav1d.h>
#include <libde265/de265.h>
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
  X(image_get_bits_per_pixel_range)           \
  X(context_set_max_decoding_threads)         \
  X(register_decoder)                         \
  X(image_create)                             \
  X(image_add_plane)                          \
  X(image_get_plane)                          \
  X(image_set_nclx_color_profile)             \
  X(nclx_color_profile_alloc)                 \
  X(nclx_color_profile_set_color_primaries)   \
  X(nclx_color_profile_set_transfer_characteristics) \
  X(nclx_color_profile_set_matrix_coefficients)

struct HeifFunctions {
#define TAVREL_HEIF_POINTER(name) decltype(&heif_##name) name = nullptr;
  TAVREL_HEIF_FUNCTIONS(TAVREL_HEIF_POINTER)
#undef TAVREL_HEIF_POINTER
};

// The HEVC and AV1 decoders libheif decodes with, opened again to decode
// through them with the threads and the stops this program sets
// (image/decoders/private/heif_codecs.h): each as X(name without its "de265_" or
// "dav1d_" prefix).
#define TAVREL_DE265_FUNCTIONS(X)  \
  X(init)                          \
  X(new_decoder)                   \
  X(free_decoder)                  \
  X(start_worker_threads)          \
  X(push_NAL)                      \
  X(flush_data)                    \
  X(decode)                        \
  X(get_next_picture)              \
  X(release_next_picture)          \
  X(get_chroma_format)             \
  X(get_image_width)               \
  X(get_image_height)              \
  X(get_bits_per_pixel)            \
  X(get_image_plane)               \
  X(get_image_colour_primaries)    \
  X(get_image_transfer_characteristics) \
  X(get_image_matrix_coefficients) \
  X(get_image_full_range_flag)
#define TAVREL_DAV1D_FUNCTIONS(X) \
  X(default_settings)             \
  X(open)                         \
  X(close)                        \
  X(data_create)                  \
  X(data_unref)                   \
  X(send_data)                    \
  X(get_picture)                  \
  X(picture_unref)

struct De265Functions {
#define TAVREL_DE265_POINTER(name) decltype(&de265_##name) name = nullptr;
  TAVREL_DE265_FUNCTIONS(TAVREL_DE265_POINTER)
#undef TAVREL_DE265_POINTER
};
struct Dav1dFunctions {
#define TAVREL_DAV1D_POINTER(name) decltype(&dav1d_##name) name = nullptr;
  TAVREL_DAV1D_FUNCTIONS(TAVREL_DAV1D_POINTER)
#undef TAVREL_DAV1D_POINTER
};

// libde265 and libdav1d by the sonames of those the program was built
// against, loaded at the first call; a failure leaves libheif to its own
// decoders.
Status LoadDe265();
const De265Functions& De265();
Status LoadDav1d();
const Dav1dFunctions& Dav1d();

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
