#pragma once
// libtiff, loaded when the first TIFF file is looked into (see
// image/decoders/private/shared_library.h for why not at start): the
// functions the TIFF decoder calls, each typed by libtiff's own
// declaration. A function the decoder starts to call gets one line in
// TAVREL_TIFF_FUNCTIONS.

#include <tiffio.h>

#include "image/status.h"

namespace tavrel {

// Each as X(name without its "TIFF" prefix).
#define TAVREL_TIFF_FUNCTIONS(X)          \
  X(GetVersion)                           \
  X(OpenOptionsAlloc)                     \
  X(OpenOptionsFree)                      \
  X(OpenOptionsSetMaxSingleMemAlloc)      \
  X(OpenOptionsSetErrorHandlerExtR)       \
  X(OpenOptionsSetWarningHandlerExtR)     \
  X(ClientOpenExt)                        \
  X(Close)                                \
  X(GetField)                             \
  X(GetFieldDefaulted)                    \
  X(IsTiled)                              \
  X(IsCODECConfigured)                    \
  X(FindCODEC)                            \
  X(NumberOfStrips)                       \
  X(NumberOfTiles)                        \
  X(GetStrileByteCount)                   \
  X(StripSize)                            \
  X(StripSize64)                          \
  X(TileSize)                             \
  X(TileSize64)                           \
  X(TileRowSize64)                        \
  X(ScanlineSize64)                       \
  X(ReadBufferSetup)                      \
  X(ReadEncodedStrip)                     \
  X(ReadScanline)                         \
  X(ReadTile)                             \
  X(RGBAImageBegin)                       \
  X(RGBAImageGet)                         \
  X(RGBAImageEnd)

struct TiffFunctions {
#define TAVREL_TIFF_POINTER(name) decltype(&TIFF##name) name = nullptr;
  TAVREL_TIFF_FUNCTIONS(TAVREL_TIFF_POINTER)
#undef TAVREL_TIFF_POINTER
};

// Loaded as every such table is (image/decoders/private/shared_library.h):
// LoadTiffFunctions from the sonames given, LoadTiff() from those the
// program was built against, once; Tiff() after LoadTiff() succeeded.
Status LoadTiffFunctions(const char* soname, TiffFunctions& functions);
Status LoadTiff();
const TiffFunctions& Tiff();

}  // namespace tavrel
