#include "image/decoders/private/color_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The lcms2 the program was built against, by the soname the build read
// from it.
Status LoadBuiltAgainst(Lcms2Functions& functions) { return LoadLcms2Functions(TAVREL_LCMS2_SONAME, functions); }

}  // namespace

Status LoadLcms2Functions(const char* soname, Lcms2Functions& functions) {
  CSharedLibrary library(soname, "colour profiles");
#define TAVREL_LCMS2_FIND(name) library.Find("cms" #name, functions.name);
  TAVREL_LCMS2_FUNCTIONS(TAVREL_LCMS2_FIND)
#undef TAVREL_LCMS2_FIND
  return library.status();
}

Status LoadLcms2() { return LoadOnce<Lcms2Functions, LoadBuiltAgainst>().status; }

const Lcms2Functions& Lcms2() { return LoadOnce<Lcms2Functions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
