#include "image/library_versions.h"

#include <algorithm>

#include "image/color_profile.h"
#include "image/decoders/format_table.h"

namespace tavrel {

std::vector<std::string> LibraryVersions() {
  // One line a library, in the table's order; formats that share a
  // library (HEIC and AVIF) share its line.
  std::vector<std::string> versions;
  for (const PictureFormat& format : PictureFormats()) {
    if (format.libraryVersion == ReadByOwnCode) continue;
    std::string version = format.libraryVersion();
    if (std::find(versions.begin(), versions.end(), version) == versions.end()) versions.push_back(std::move(version));
  }
  versions.push_back(ColorLibraryVersion());
  return versions;
}

}  // namespace tavrel
