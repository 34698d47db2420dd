#pragma once
// The libraries the core reads pictures and colour profiles with, each with
// the version it runs with: what `tavrel --version` lists. A library the
// core starts to use gets one line in library_versions.cpp.

#include <string>
#include <vector>

namespace tavrel {

// "libjpeg-turbo 2.1.5", "libpng 1.6.39", ..., in the format table's order.
std::vector<std::string> LibraryVersions();

}  // namespace tavrel
