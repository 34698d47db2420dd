#include "image/decoders/private/heif_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The libheif the program was built against, by the soname the build read
// from it.
Status LoadBuiltAgainst(HeifFunctions& functions) { return LoadHeifFunctions(TAVREL_HEIF_SONAME, functions); }

}  // namespace

Status LoadHeifFunctions(const char* soname, HeifFunctions& functions) {
  CSharedLibrary library(soname, "HEIF");
#define TAVREL_HEIF_FIND(name) library.Find("heif_" #name, functions.name);
  TAVREL_HEIF_FUNCTIONS(TAVREL_HEIF_FIND)
#undef TAVREL_HEIF_FIND
  return library.status();
}

Status LoadHeif() { return LoadOnce<HeifFunctions, LoadBuiltAgainst>().status; }

const HeifFunctions& Heif() { return LoadOnce<HeifFunctions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
