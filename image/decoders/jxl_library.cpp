#include "image/decoders/jxl_library.h"

#include <mutex>

#include "image/decoders/shared_library.h"

namespace tavrel {

namespace {

struct LoadedJxl {
  JxlFunctions functions;
  Status status = Status::Ok();
};

const LoadedJxl& Loaded() {
  static LoadedJxl loaded;
  static std::once_flag once;
  // The sonames of the libraries the program was built against, read from
  // those libraries by the build.
  std::call_once(once, [] {
    loaded.status = LoadJxlFunctions(TAVREL_JXL_SONAME, TAVREL_JXL_THREADS_SONAME, loaded.functions);
  });
  return loaded;
}

}  // namespace

Status LoadJxlFunctions(const char* decoderSoname, const char* threadsSoname, JxlFunctions& functions) {
#define TAVREL_JXL_FIND(name) library.Find("Jxl" #name, functions.name);
  {
    CSharedLibrary library(decoderSoname, "JPEG XL");
    TAVREL_JXL_DECODER_FUNCTIONS(TAVREL_JXL_FIND)
    if (!library.status()) return library.status();
  }
  CSharedLibrary library(threadsSoname, "JPEG XL");
  TAVREL_JXL_THREAD_FUNCTIONS(TAVREL_JXL_FIND)
#undef TAVREL_JXL_FIND
  return library.status();
}

Status LoadJxl() { return Loaded().status; }

const JxlFunctions& Jxl() { return Loaded().functions; }

}  // namespace tavrel
