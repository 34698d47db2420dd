/*
 * Fills tables of function pointers for libheif, libde265 and dav1d from their shared libraries.
 * Each table has a Load function that returns the status and an accessor that returns the
 * functions, both through the same LoadOnce instantiation. The accessor carries no status, so
 * callers learn of a failed load from the Load function.
 */
#include "image/decoders/private/heif_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The libheif the program was built against, by the soname the build read
// from it.
Status LoadBuiltAgainst(HeifFunctions& functions) { return LoadHeifFunctions(TAVREL_HEIF_SONAME, functions); }

}  // namespace

Status LoadHeifFunctions(const char* soname, HeifFunctions& functions) {
  CSharedLibrary library(soname, "HEIF files");
// Runs once for each name in the list: an entry `foo` would look up "heif_foo" and pass
// functions.foo to receive it. The status is taken after the last lookup.
#define TAVREL_HEIF_FIND(name) library.Find("heif_" #name, functions.name);
  TAVREL_HEIF_FUNCTIONS(TAVREL_HEIF_FIND)
#undef TAVREL_HEIF_FIND
  return library.status();
}

Status LoadDe265Functions(De265Functions& functions) {
  CSharedLibrary library(TAVREL_DE265_SONAME, "HEIC files");
#define TAVREL_DE265_FIND(name) library.Find("de265_" #name, functions.name);
  TAVREL_DE265_FUNCTIONS(TAVREL_DE265_FIND)
#undef TAVREL_DE265_FIND
  return library.status();
}

Status LoadDav1dFunctions(Dav1dFunctions& functions) {
  CSharedLibrary library(TAVREL_DAV1D_SONAME, "AVIF files");
#define TAVREL_DAV1D_FIND(name) library.Find("dav1d_" #name, functions.name);
  TAVREL_DAV1D_FUNCTIONS(TAVREL_DAV1D_FIND)
#undef TAVREL_DAV1D_FIND
  return library.status();
}

Status LoadDe265() { return LoadOnce<De265Functions, LoadDe265Functions>().status; }
const De265Functions& De265() { return LoadOnce<De265Functions, LoadDe265Functions>().functions; }
Status LoadDav1d() { return LoadOnce<Dav1dFunctions, LoadDav1dFunctions>().status; }
const Dav1dFunctions& Dav1d() { return LoadOnce<Dav1dFunctions, LoadDav1dFunctions>().functions; }

Status LoadHeif() { return LoadOnce<HeifFunctions, LoadBuiltAgainst>().status; }

const HeifFunctions& Heif() { return LoadOnce<HeifFunctions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
