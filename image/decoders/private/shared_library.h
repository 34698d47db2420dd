#pragma once
// A library opened the first time a file needs it, not at the program's
// start. libheif and libjxl bring encoders, AV1 and HEVC decoders and
// vector code whose start-up work alone takes longer than converting a
// small JPEG; libtiff, libwebp, libpng, giflib and lcms2 take little each,
// but mapping them and the dozen objects they bring costs every run a
// millisecond; and most runs read none of their formats.
//
// The library is opened with RTLD_NOW | RTLD_LOCAL: every symbol it needs
// is bound at once, so a broken installation fails here and not in the
// middle of a decode, and its symbols stay out of the program's namespace.
// It is never closed: its functions end up in tables that live as long as
// the process. A library that cannot be opened, or lacks a function, makes
// a kUnsupported failure that names it.

#include <mutex>
#include <string>

#include "image/status.h"

namespace tavrel {

class CSharedLibrary {
 public:
  // Opens `soname` ("libheif.so.1"), needed by `user` ("HEIF files",
  // "colour profiles"), which the reason of a failure names.
  CSharedLibrary(const char* soname, const char* user);

  // Sets `function` to the library's function `name` ("heif_decode_image").
  // After a failure (this one or the opening) nothing more is looked up.
  template <typename Function>
  void Find(const char* name, Function& function) {
    function = reinterpret_cast<Function>(Symbol(name));
  }

  // Ok when the library is open and every function asked for was found;
  // otherwise the first failure.
  const Status& status() const { return m_status; }

 private:
  void* Symbol(const char* name);

  std::string m_soname;
  std::string m_user;
  void* m_handle = nullptr;
  Status m_status = Status::Ok();
};

// A table of a library's functions and how filling it went.
template <typename Functions>
struct LoadedFunctions {
  Functions functions;
  Status status = Status::Ok();
};

// The table `load` fills, filled at the first call (from any thread, the
// others waiting) and kept for the process: a library that failed to load
// is not tried again.
//
// Each library's header (tiff_library.h, ...) declares three functions
// over its table: Load<Library>Functions, which opens the libraries of the
// sonames it is given and fills a table (the tests give it other names),
// a kUnsupported failure naming the library or the missing function
// otherwise; Load<Library>(), the same for the libraries the program was
// built against, through LoadOnce; and the table itself, to be used once
// Load<Library>() has succeeded.
template <typename Functions, Status (*load)(Functions&)>
const LoadedFunctions<Functions>& LoadOnce() {
  static LoadedFunctions<Functions> loaded;
  static std::once_flag once;
  std::call_once(once, [] { loaded.status = load(loaded.functions); });
  return loaded;
}

}  // namespace tavrel
