/*
 * Gathers one version string per library wrapper into a new vector, asking the wrappers again on
 * each call.
 */
#include "image/library_versions.h"

#include "image/colour_profile.h"
#include "image/decoders/formats.h"

namespace tavrel {

std::vector<std::string> LibraryVersions() {
  return {JpegLibraryVersion(), GifLibraryVersion(), PngLibraryVersion(), WebpLibraryVersion(),
          HeifLibraryVersion(), TiffLibraryVersion(), JxlLibraryVersion(), ColourLibraryVersion()};
}

}  // namespace tavrel
