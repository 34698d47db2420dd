#include "pipeline/file_writer.h"

#include <cerrno>

namespace tavrel {

// A page has no file system of the user's to write into: what it makes
// it offers as downloads (web/site/), so every write here is refused.

namespace {

Status NoFiles() { return Status::SystemError(ENOTSUP, "a web page writes no files; it offers them as downloads"); }

}  // namespace

CPendingFile::~CPendingFile() = default;
void CPendingFile::Discard() {}

Status CPendingFile::Prepare(const std::string&, std::span<const std::uint8_t>, LinkAtTarget) { return NoFiles(); }
Status CPendingFile::Place() { return NoFiles(); }
void CPendingFile::Settle() {}
void CPendingFile::TakeBack() {}
Status CPendingFile::Commit() { return NoFiles(); }

Status CommitTogether(std::span<CPendingFile* const> files, std::size_t& failed) {
  failed = 0;
  return files.empty() ? Status::Ok() : NoFiles();
}

Status WriteFileAtomically(const std::string&, std::span<const std::uint8_t>, LinkAtTarget) { return NoFiles(); }

bool IsFolder(const std::string&) { return false; }

}  // namespace tavrel
