#include "image/decoders/heif_library.h"

#include <mutex>

#include "image/decoders/shared_library.h"

namespace tavrel {

namespace {

struct LoadedHeif {
  HeifFunctions functions;
  Status status = Status::Ok();
};

const LoadedHeif& Loaded() {
  static LoadedHeif loaded;
  static std::once_flag once;
  // The soname of the libheif the program was built against, read from
  // that library by the build.
  std::call_once(once, [] { loaded.status = LoadHeifFunctions(TAVREL_HEIF_SONAME, loaded.functions); });
  return loaded;
}

}  // namespace

Status LoadHeifFunctions(const char* soname, HeifFunctions& functions) {
  CSharedLibrary library(soname, "HEIF");
#define TAVREL_HEIF_FIND(name) library.Find("heif_" #name, functions.name);
  TAVREL_HEIF_FUNCTIONS(TAVREL_HEIF_FIND)
#undef TAVREL_HEIF_FIND
  return library.status();
}

Status LoadHeif() { return Loaded().status; }

const HeifFunctions& Heif() { return Loaded().functions; }

}  // namespace tavrel
