#include "pipeline/hotsync_command.h"

#include <filesystem>
#include <utility>

#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"

namespace tavrel {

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
