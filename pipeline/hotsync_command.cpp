#include "pipeline/hotsync_command.h"

#include <filesystem>
#include <utility>

#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"

namespace tavrel {

namespace {

HotSyncOutcome ErrorOutcome(std::string text, std::string writtenPath = {}) {
  return {HotSyncOutcome::Kind::Error, std::move(text), kErrorCaption, std::move(writtenPath), {}};
}

}  // namespace

std::vector<std::string> HotSyncUserNames(const CInstallAide& aide, std::int16_t count) {
  std::vector<std::string> names;
  for (std::int16_t i = 0; i < count; ++i) names.push_back(aide.UserName(i));
  return names;
}

std::string HotSyncFileName(std::string_view nameFieldText) {
  std::string name(StripWhiteSpace(nameFieldText));
  if (name.empty() || name.size() > kHotSyncFileNameBytes) return {};
  // The name becomes part of a path: a '/' would lead out of the user's
  // folder and a NUL would cut the path short.
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  return name + ".pdb";
}

HotSyncOutcome SendToHotSync(CInstallAide& aide, std::int32_t userIndex, std::string_view nameFieldText,
                             const DrawingFileWriter& write) {
  // The user may have gone since the menu was made: without a name or an
  // existing folder the path would point at the root of the file system.
  const std::string user = aide.UserName(userIndex);
  const std::string folder = user.empty() ? std::string() : aide.UserFolder(user);
  if (folder.empty() || !IsFolder(folder)) return ErrorOutcome(kNoUserFolderMessage);

  if (StripWhiteSpace(nameFieldText).empty()) return ErrorOutcome(kNoFileNameMessage);
  const std::string fileName = HotSyncFileName(nameFieldText);
  if (fileName.empty()) return ErrorOutcome(kFileNameTooLongMessage);
  const std::string path = (std::filesystem::path(folder) / fileName).string();

  // Its outcome shows in the queueing, which needs what it prepares.
  (void)aide.PrepareInstall(user, fileName);

  if (Status written = write(path, nameFieldText); !written)
    return ErrorOutcome("The file could not be written: " + written.reason() + ".");
  if (Status queued = aide.QueueInstall(user, path); !queued)
    return ErrorOutcome("The file could not be queued for HotSync: " + queued.reason() + ".", path);
  return {HotSyncOutcome::Kind::Success, kHotSyncSuccessMessage, kSuccessCaption, path,
          aide.QueuedPath(user, path)};
}

}  // namespace tavrel
