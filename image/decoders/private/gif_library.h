#pragma once
// giflib, loaded when the first GIF file is looked into (see
// image/decoders/private/shared_library.h for why not at start): the
// functions the GIF decoder calls, each typed by giflib's own declaration.
// A function the decoder starts to call gets one line in
// TAVREL_GIF_FUNCTIONS.

#include <gif_lib.h>

#include "image/status.h"

namespace tavrel {

// Each by its whole name: giflib's have no one prefix.
#define TAVREL_GIF_FUNCTIONS(X) \
  X(DGifOpen)                   \
  X(DGifCloseFile)              \
  X(DGifGetRecordType)          \
  X(DGifGetImageDesc)           \
  X(DGifGetLine)                \
  X(DGifGetExtension)           \
  X(DGifGetExtensionNext)       \
  X(DGifExtensionToGCB)         \
  X(GifErrorString)

struct GifFunctions {
#define TAVREL_GIF_POINTER(name) decltype(&::name) name = nullptr;
  TAVREL_GIF_FUNCTIONS(TAVREL_GIF_POINTER)
#undef TAVREL_GIF_POINTER
};

// Loaded as every such table is (image/decoders/private/shared_library.h):
// LoadGifFunctions from the sonames given, LoadGif() from those the
// program was built against, once; Giflib() after LoadGif() succeeded.
Status LoadGifFunctions(const char* soname, GifFunctions& functions);
Status LoadGif();
const GifFunctions& Giflib();

}  // namespace tavrel
