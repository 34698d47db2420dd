#pragma once
// The pictures below a folder, found one way for every front end: the
// command line's -r and a folder dropped on the window list the same
// pictures in the same order.
//
// A picture is a file whose first bytes a picture format claims (also one
// that is known but not read, so that its refusal says what it is);
// hidden files and folders (".name") are skipped, and symbolic links to
// folders are not followed. A folder or file below that cannot be read is
// listed with the system's reason, and the rest is still searched.

#include <string>
#include <utility>
#include <vector>

#include "image/status.h"

namespace tavrel {

struct FoundPicture {
  std::string path;
  // The folder it is in, relative to the folder searched ("" for that
  // folder itself), which an output folder mirrors.
  std::string relativeFolder;
  // The folder it is in, as a path.
  std::string ownFolder;
};

struct PictureSearch {
  std::vector<FoundPicture> pictures;  // in path order
  // What below the folder could not be read, as (path, reason), in path order.
  std::vector<std::pair<std::string, std::string>> unreadable;
};

// Searches `folder` and every folder below it. kSystemError with the
// system's reason when `folder` itself cannot be read; kFailed "no pictures
// in this folder" when it holds no picture and nothing unreadable says why.
Status FindPicturesBelow(const std::string& folder, PictureSearch& found);

// True when the first bytes of the file at `path` are those of a picture;
// false with `unreadable` set to the system's reason when the file cannot
// be opened.
bool LooksLikePictureFile(const std::string& path, std::string& unreadable);

}  // namespace tavrel
