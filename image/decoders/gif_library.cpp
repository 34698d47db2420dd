#include "image/decoders/private/gif_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The giflib the program was built against, by the soname the build read
// from it.
Status LoadBuiltAgainst(GifFunctions& functions) { return LoadGifFunctions(TAVREL_GIF_SONAME, functions); }

}  // namespace

Status LoadGifFunctions(const char* soname, GifFunctions& functions) {
  CSharedLibrary library(soname, "GIF files");
#define TAVREL_GIF_FIND(name) library.Find(#name, functions.name);
  TAVREL_GIF_FUNCTIONS(TAVREL_GIF_FIND)
#undef TAVREL_GIF_FIND
  return library.status();
}

Status LoadGif() { return LoadOnce<GifFunctions, LoadBuiltAgainst>().status; }

const GifFunctions& Giflib() { return LoadOnce<GifFunctions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
