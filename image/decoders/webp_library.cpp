/*
 * Fills a table of WebP functions from two shared libraries, the decoder's and then the demuxer's,
 * and returns at the first one whose status is a failure. LoadWebp and Webp go through the same
 * LoadOnce instantiation, one for its status and one for its functions.
 */
#include "image/decoders/private/webp_library.h"

#include "image/decoders/private/shared_library.h"

namespace tavrel {

namespace {

// The libraries the program was built against, by the sonames the build
// read from them.
Status LoadBuiltAgainst(WebpFunctions& functions) {
  return LoadWebpFunctions(TAVREL_WEBP_SONAME, TAVREL_WEBPDEMUX_SONAME, functions);
}

}  // namespace

Status LoadWebpFunctions(const char* decoderSoname, const char* demuxSoname, WebpFunctions& functions) {
// An entry Foo becomes library.Find("WebPFoo", functions.Foo), looked up in whichever variable
// named library is in scope.
#define TAVREL_WEBP_FIND(name) library.Find("WebP" #name, functions.name);
  {
    CSharedLibrary library(decoderSoname, "WebP files");
    TAVREL_WEBP_DECODER_FUNCTIONS(TAVREL_WEBP_FIND)
    if (!library.status()) return library.status();
  }
  CSharedLibrary library(demuxSoname, "WebP files");
  TAVREL_WEBP_DEMUX_FUNCTIONS(TAVREL_WEBP_FIND)
#undef TAVREL_WEBP_FIND
  return library.status();
}

Status LoadWebp() { return LoadOnce<WebpFunctions, LoadBuiltAgainst>().status; }

const WebpFunctions& Webp() { return LoadOnce<WebpFunctions, LoadBuiltAgainst>().functions; }

}  // namespace tavrel
