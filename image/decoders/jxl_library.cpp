/*
 * Fills one table of libjxl functions from two shared libraries, the decoder and its thread
 * runner. LoadJxl gives the outcome and Jxl the table, both from the same LoadOnce instantiation.
 */
#include "image/decoders/private/jxl_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The libraries the program was built against, by the sonames the build
// read from them.
Status LoadBuiltAgainst(JxlFunctions& functions) {
  return LoadJxlFunctions(TAVREL_JXL_SONAME, TAVREL_JXL_THREADS_SONAME, functions);
}

}  // namespace

Status LoadJxlFunctions(const char* decoderSoname, const char* threadsSoname, JxlFunctions& functions) {
// Uses whichever variable named library is in scope, hence the block around the first one.
#define TAVREL_JXL_FIND(name) library.Find("Jxl" #name, functions.name);
  {
    CSharedLibrary library(decoderSoname, "JPEG XL files");
    TAVREL_JXL_DECODER_FUNCTIONS(TAVREL_JXL_FIND)
    if (!library.status()) return library.status();
  }
  // Not reached when the decoder library failed, so that failure is the one reported.
  CSharedLibrary library(threadsSoname, "JPEG XL files");
  TAVREL_JXL_THREAD_FUNCTIONS(TAVREL_JXL_FIND)
#undef TAVREL_JXL_FIND
  return library.status();
}

Status LoadJxl() { return LoadOnce<JxlFunctions, LoadBuiltAgainst>().status; }

const JxlFunctions& Jxl() { return LoadOnce<JxlFunctions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
