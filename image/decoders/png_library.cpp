/*
 * Fills one table of function pointers from two shared libraries, libpng and then zlib, and gives
 * out the load's status and the table through separate calls.
 */
#include "image/decoders/private/png_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The libraries the program was built against, by the sonames the build
// read from them.
Status LoadBuiltAgainst(PngFunctions& functions) {
  return LoadPngFunctions(TAVREL_PNG_SONAME, TAVREL_ZLIB_SONAME, functions);
}

}  // namespace

Status LoadPngFunctions(const char* pngSoname, const char* zlibSoname, PngFunctions& functions) {
  {
    CSharedLibrary library(pngSoname, "PNG files");
// The literals join, so an entry read_info would look up "png_read_info" and fill
// functions.read_info; zlib's entries below are looked up unprefixed.
#define TAVREL_PNG_FIND(name) library.Find("png_" #name, functions.name);
    TAVREL_PNG_FUNCTIONS(TAVREL_PNG_FIND)
#undef TAVREL_PNG_FIND
    if (!library.status()) return library.status();
  }
  CSharedLibrary library(zlibSoname, "PNG files");
#define TAVREL_ZLIB_FIND(name) library.Find(#name, functions.name);
  TAVREL_ZLIB_FUNCTIONS(TAVREL_ZLIB_FIND)
#undef TAVREL_ZLIB_FIND
  return library.status();
}

Status LoadPng() { return LoadOnce<PngFunctions, LoadBuiltAgainst>().status; }

// Names the same LoadOnce instantiation as LoadPng(), but drops the status, so callers must have
// seen LoadPng() succeed first.
const PngFunctions& Png() { return LoadOnce<PngFunctions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
