#include "pipeline/picture_search.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "image/decoders/format_table.h"
#include "image/decoders/unread_formats.h"

namespace tavrel {

namespace {

namespace fs = std::filesystem;

// Enough of a file for every format's signature test.
constexpr std::size_t kSignatureBytes = 4096;

bool IsHidden(const fs::path& path) { return path.filename().string().starts_with("."); }

// Adds the pictures in `folder`, below the searched `root`, and those in
// its sub-folders; a sub-folder or file that cannot be read is noted, and
// the rest is still searched. False, with the system's error, when
// `folder` itself cannot be read.
bool AddPicturesIn(const fs::path& root, const fs::path& folder, PictureSearch& found, std::error_code& error) {
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    if (IsHidden(entry.path())) continue;
    std::error_code ignored;
    if (entry.is_directory(ignored)) {
      if (entry.is_symlink(ignored)) continue;  // a link to a folder is not followed
      if (std::error_code below; !AddPicturesIn(root, entry.path(), found, below))
        found.unreadable.emplace_back(entry.path().string(), below.message());
      continue;
    }
    if (!entry.is_regular_file(ignored)) continue;
    std::string unreadable;
    if (!LooksLikePictureFile(entry.path().string(), unreadable)) {
      if (!unreadable.empty()) found.unreadable.emplace_back(entry.path().string(), unreadable);
      continue;
    }
    std::string relative = folder.lexically_relative(root).string();
    if (relative == ".") relative.clear();
    found.pictures.push_back({entry.path().string(), std::move(relative), folder.string()});
  }
  return !error;
}

}  // namespace

bool LooksLikePictureFile(const std::string& path, std::string& unreadable) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    unreadable = std::system_category().message(errno);
    return false;
  }
  std::vector<std::uint8_t> head(kSignatureBytes);
  head.resize(std::fread(head.data(), 1, head.size(), file.get()));
  return RecognisedFormat(head) || !UnreadFormatName(head).empty();
}

Status FindPicturesBelow(const std::string& folder, PictureSearch& found) {
  PictureSearch search;
  if (std::error_code error; !AddPicturesIn(folder, folder, search, error))
    return Status::SystemError(error.value(), error.message());
  std::sort(search.pictures.begin(), search.pictures.end(),
            [](const FoundPicture& a, const FoundPicture& b) { return a.path < b.path; });
  std::sort(search.unreadable.begin(), search.unreadable.end());
  found = std::move(search);
  // What could not be read says why nothing was found.
  if (found.pictures.empty() && found.unreadable.empty()) return Status::Failure("no pictures in this folder");
  return Status::Ok();
}

}  // namespace tavrel
