#pragma once
// The browser's stand-in for the dynamic loader: a WebAssembly module
// cannot open a library at run time, so the libraries the page reads with
// are linked into a module, and a library counts as open when its
// functions are in one of that module's tables. Every module links the
// libraries of the core table (libtiff, libwebp, libpng, zlib, giflib,
// lcms2); the page starts with a module without libheif and libjxl (they
// are most of its size) and fetches the one with them when a picture needs
// them; see web/README.md.

#include <span>

#include "image/status.h"

namespace tavrel {

struct LinkedFunction {
  const char* library;  // soname, as the native program would open it
  const char* name;
  void* address;
};

// The functions of the libraries every module links.
std::span<const LinkedFunction> CoreLinkedFunctions();

// The functions of the libraries linked into this module beside those
// (none in the page's first module).
std::span<const LinkedFunction> LinkedFunctions();

// Whether `status` is the failure of a load that wanted a library this
// module lacks: the page then has the picture read by the other module.
// (The libraries' tables are filled once, so the failure is told by its
// words, which shared_library_web.cpp writes.)
bool WantsUnlinkedLibrary(const Status& status);

}  // namespace tavrel
