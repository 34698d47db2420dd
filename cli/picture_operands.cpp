/*
 * Expands operands into one flat list of pictures, in operand order, and separately tests a single
 * path by its first bytes. Expansion gathers search problems in the caller's list and carries on,
 * while the check returns its one refusal as a Status.
 */
#include "cli/picture_operands.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "image/decoders/format_table.h"
#include "image/decoders/unread_formats.h"
#include "pipeline/file_writer.h"
#include "pipeline/picture_search.h"

namespace tavrel::cli {

namespace {

// Enough of a file for every format's signature test.
constexpr std::size_t kSignatureBytes = 4096;

// The first bytes of the file at `path`, as many as a signature needs.
Status ReadSignature(const std::string& path, std::vector<std::uint8_t>& head) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Status::SystemError(errno);
  head.resize(kSignatureBytes);
  // Cut to what was read, so a 10-byte file gives a head of 10 bytes, not one padded with zeros to
  // 4096.
  head.resize(std::fread(head.data(), 1, head.size(), file.get()));
  return Status::Ok();
}

}  // namespace

Status CheckPictureFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return errno == ENOTDIR ? Status::SystemError(errno, Status::SystemError(ENOENT).reason()) : Status::SystemError(errno);
  if (S_ISDIR(info.st_mode)) return Status::SystemError(EISDIR);
  // Bytes taken from a pipe here would be lost to the conversion that opens it later.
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
    PictureSearch search;
    const Status searched = FindPicturesBelow(operand, search);
    for (FoundPicture& found : search.pictures)
      pictures.push_back({std::move(found.path), true, std::move(found.relativeFolder), std::move(found.ownFolder)});
    failures.insert(failures.end(), search.unreadable.begin(), search.unreadable.end());
    // Comes after the pictures are added, so a search that fails still contributes whatever it
    // found.
    if (!searched) failures.emplace_back(operand, searched.reason());
  }
  return pictures;
}

}  // namespace tavrel::cli
