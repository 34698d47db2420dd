#include "pipeline/hotsync_command.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "palm/database_layout.h"

#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"

namespace tavrel {

namespace {

// The name a database file gives itself, up to its first zero byte; empty
// for a file that cannot be read (or a pipe, which is not waited on).
std::string DatabaseNameOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  char name[pdb::kNameSize] = {};
  const ssize_t n = pread(fd, name, sizeof name, pdb::kNameOffset);
  close(fd);
  if (n <= 0) return {};
  return std::string(name, strnlen(name, std::size_t(n)));
}

}  // namespace

DrawingFileBuilder BuilderOf(const CConversionState& state) {
  return [&state](std::string_view nameFieldText, CMemoryBlock& file) {
    return state.BuildDrawingFile(nameFieldText, file);
  };
}

std::optional<HotSyncOutcome::Kind> HotSyncFileNameProblem(std::string_view nameFieldText) {
  const std::string_view name = StripWhiteSpace(nameFieldText);
  if (name.empty()) return HotSyncOutcome::Kind::kNoFileName;
  if (name.size() > kHotSyncFileNameBytes) return HotSyncOutcome::Kind::kFileNameTooLong;
  return std::nullopt;
}

std::string HotSyncFileName(std::string_view nameFieldText) {
  if (HotSyncFileNameProblem(nameFieldText)) return {};
  std::string name(StripWhiteSpace(nameFieldText));
  // The name becomes part of a path: a '/' would lead out of the user's
  // folder and a NUL would cut the path short.
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  return name + ".pdb";
}

std::string WaitingDocumentPath(const CInstallAide& aide, const HotSyncUser& user, std::string_view documentName,
                                const std::string& preferred) {
  std::error_code error;
  std::vector<std::string> waiting;
  for (std::filesystem::directory_iterator entries(user.queueFolder, error), end; !error && entries != end;
       entries.increment(error)) {
    const std::string path = entries->path().string();
    if (entries->path().extension() == ".pdb" && DatabaseNameOf(path) == documentName && aide.IsQueued(user, path))
      waiting.push_back(path);
  }
  if (std::find(waiting.begin(), waiting.end(), preferred) != waiting.end()) return preferred;
  return waiting.empty() ? std::string() : *std::min_element(waiting.begin(), waiting.end());
}

HotSyncOutcome SendToHotSync(CInstallAide& aide, const HotSyncUser& user, std::string_view nameFieldText,
                             const DrawingFileBuilder& build, const std::string& fileName) {
  using Kind = HotSyncOutcome::Kind;
  // The user may have gone since the list was read; the user comes before
  // the name field, as in the window the user is chosen first.
  if (!aide.IsPresent(user)) return {Kind::kUserGone, {}, {}};
  if (const std::optional<Kind> problem = HotSyncFileNameProblem(nameFieldText)) return {*problem, {}, {}};
  const std::string queuedName = fileName.empty() ? HotSyncFileName(nameFieldText) : fileName;
  const std::string path = (std::filesystem::path(user.queueFolder) / queuedName).string();

  if (Status prepared = aide.PrepareInstall(user, queuedName); !prepared)
    return {Kind::kNotWritten, path, prepared.reason()};
  CMemoryBlock bytes;
  if (Status built = build(nameFieldText, bytes); !built) return {Kind::kNotWritten, path, built.reason()};
  CPendingFile file;
  // The queue folder is ours to fill: a link found there is an old entry.
  if (Status written = file.Prepare(path, {bytes.Data(), bytes.Size()}, LinkAtTarget::kReplace); !written)
    return {Kind::kNotWritten, path, written.reason()};

  bool placed = false;
  Status placing = Status::Ok();
  const Status queued = aide.QueueInstall(user, path, [&] {
    placing = file.Place();
    placed = bool(placing);
    return placing;
  });
  if (!placing) return {Kind::kNotWritten, path, placing.reason()};
  if (!queued) {
    // Left in J-Pilot's folder it would look sent and never be installed;
    // an earlier document of that name, still listed, comes back.
    if (placed) file.TakeBack();
    return {Kind::kNotQueued, path, queued.reason()};
  }
  file.Settle();
  return {Kind::kQueued, path, {}};
}

}  // namespace tavrel
