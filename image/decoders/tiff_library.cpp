#include "image/decoders/private/tiff_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The libtiff the program was built against, by the soname the build read
// from it.
Status LoadBuiltAgainst(TiffFunctions& functions) { return LoadTiffFunctions(TAVREL_TIFF_SONAME, functions); }

}  // namespace

Status LoadTiffFunctions(const char* soname, TiffFunctions& functions) {
  CSharedLibrary library(soname, "TIFF files");
#define TAVREL_TIFF_FIND(name) library.Find("TIFF" #name, functions.name);
  TAVREL_TIFF_FUNCTIONS(TAVREL_TIFF_FIND)
#undef TAVREL_TIFF_FIND
  return library.status();
}

Status LoadTiff() { return LoadOnce<TiffFunctions, LoadBuiltAgainst>().status; }

const TiffFunctions& Tiff() { return LoadOnce<TiffFunctions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
