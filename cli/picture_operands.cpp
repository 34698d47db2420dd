#include "cli/picture_operands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <system_error>

#include "image/decoders/format_table.h"
#include "image/decoders/unread_formats.h"
#include "pipeline/file_writer.h"

namespace tavrel::cli {

namespace {

namespace fs = std::filesystem;

// Enough of a file for every format's signature test.
constexpr std::size_t kSignatureBytes = 4096;

// The first bytes of the file at `path`, as many as a signature needs.
Status ReadSignature(const std::string& path, std::vector<std::uint8_t>& head) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Status::SystemError(errno);
  head.resize(kSignatureBytes);
  head.resize(std::fread(head.data(), 1, head.size(), file.get()));
  return Status::Ok();
}

bool IsHidden(const fs::path& path) { return path.filename().string().starts_with("."); }

using Failures = std::vector<std::pair<std::string, std::string>>;

// Adds the pictures in `folder`, below the operand `root`, and those in
// its sub-folders to `pictures`; a sub-folder or file that cannot be read
// goes to `failures`, and the rest is still searched. False, with the
// system's reason, when `folder` itself cannot be read.
bool AddPicturesIn(const fs::path& root, const fs::path& folder, std::vector<PictureOperand>& pictures,
                   Failures& failures, std::string& reason) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    if (IsHidden(entry.path())) continue;
    std::error_code ignored;
    if (entry.is_directory(ignored)) {
      if (entry.is_symlink(ignored)) continue;  // a link to a folder is not followed
      if (std::string below; !AddPicturesIn(root, entry.path(), pictures, failures, below))
        failures.emplace_back(entry.path().string(), below);
      continue;
    }
    if (!entry.is_regular_file(ignored)) continue;
    std::string unreadable;
    if (!LooksLikePictureFile(entry.path().string(), unreadable)) {
      if (!unreadable.empty()) failures.emplace_back(entry.path().string(), unreadable);
      continue;
    }
    PictureOperand picture;
    picture.path = entry.path().string();
    picture.found = true;
    picture.relativeFolder = folder.lexically_relative(root).string();
    if (picture.relativeFolder == ".") picture.relativeFolder.clear();
    picture.ownFolder = folder.string();
    pictures.push_back(std::move(picture));
  }
  if (error) reason = error.message();
  return !error;
}

// The pictures below the folder operand `folder`, in path order, and what
// below it could not be read; false with the system's reason when the
// folder itself cannot be read.
bool FindPictures(const std::string& folder, std::vector<PictureOperand>& found, Failures& failures,
                  std::string& reason) {
  std::vector<PictureOperand> pictures;
  Failures unreadable;
  if (!AddPicturesIn(folder, folder, pictures, unreadable, reason)) return false;
  std::sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  std::sort(unreadable.begin(), unreadable.end());
  found.insert(found.end(), pictures.begin(), pictures.end());
  failures.insert(failures.end(), unreadable.begin(), unreadable.end());
  return true;
}

}  // namespace

bool LooksLikePictureFile(const std::string& path, std::string& unreadable) {
  std::vector<std::uint8_t> head;
  if (Status read = ReadSignature(path, head); !read) {
    unreadable = read.reason();
    return false;
  }
  return RecognisedFormat(head) || !UnreadFormatName(head).empty();
}

Status CheckPictureFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Status::SystemError(errno, "no such file") : Status::SystemError(errno);
  if (S_ISDIR(info.st_mode)) return Status::SystemError(EISDIR);
  if (!S_ISREG(info.st_mode)) return Status::Ok();
  std::vector<std::uint8_t> head;
  if (Status read = ReadSignature(path, head); !read) return read;
  return RecognisedFormat(head) ? Status::Ok() : RefuseUnrecognised(head);
}

std::vector<PictureOperand> ExpandPictureOperands(const std::vector<std::string>& operands, bool recursive,
                                                  std::vector<std::pair<std::string, std::string>>& failures) {
  std::vector<PictureOperand> pictures;
  for (const std::string& operand : operands) {
    if (!recursive || operand == "-" || !IsFolder(operand)) {
      pictures.push_back({operand, false, {}, {}});
      continue;
    }
    const std::size_t before = pictures.size();
    const std::size_t failedBefore = failures.size();
    std::string reason;
    if (!FindPictures(operand, pictures, failures, reason))
      failures.emplace_back(operand, reason);
    else if (pictures.size() == before && failures.size() == failedBefore)  // what failed says why
      failures.emplace_back(operand, "no pictures in this folder");
  }
  return pictures;
}

}  // namespace tavrel::cli
