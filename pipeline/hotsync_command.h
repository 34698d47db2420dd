#pragma once
// The "Send to HotSync" command without its window: from a chosen HotSync
// user and the name field to a drawing file queued for the next HotSync.
// The desktop window and the command line both run it and show its outcome;
// counting the users and letting the user pick one stays with them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/status.h"
#include "pipeline/conversion_state.h"
#include "pipeline/install_aide.h"

namespace tavrel {

// Longest name the file system takes with ".pdb" after it (255 bytes).
inline constexpr std::size_t kHotSyncFileNameBytes = 251;

inline constexpr const char* kNoUserFolderMessage = "The HotSync user's folder could not be found.";
inline constexpr const char* kNoFileNameMessage = "There is no file name";
inline constexpr const char* kFileNameTooLongMessage = "The file name is too long";
inline constexpr const char* kHotSyncSuccessMessage =
    "Please perform a HotSync to upload the installed file to the Palm.";
inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kSuccessCaption = "Success";

// What the front end shows after the command: nothing, or one message box
// with an OK button.
struct HotSyncOutcome {
  enum class Kind { Nothing, Error, Success };
  Kind kind = Kind::Nothing;
  std::string text;         // the message box text
  std::string caption;      // kErrorCaption or kSuccessCaption
  std::string writtenPath;  // where the file was written; empty when nothing was
  std::string queuedPath;   // where it waits for the HotSync; empty unless Success
};

// Writes the drawing document to `path`, named after the name field text;
// failure says why (CConversionState::WriteDrawingFile is the real one).
using DrawingFileWriter = std::function<Status(const std::string& path, std::string_view nameFieldText)>;

// The writer of a loaded conversion state, borrowed for as long as the
// returned function lives.
inline DrawingFileWriter WriterOf(const CConversionState& state) {
  return [&state](const std::string& path, std::string_view nameFieldText) {
    return state.WriteDrawingFile(path, nameFieldText);
  };
}

// The names of the user menu for the `count` users the command counted, in
// index order (item i carries id 1000 + i); a user gone since the count
// gives an empty name.
std::vector<std::string> HotSyncUserNames(const CInstallAide& aide, std::int16_t count);

// The file name a name field gives: stripped of white space at both ends,
// each '/' and NUL replaced by '_', ".pdb" appended. Empty when nothing is
// left after stripping or the name is longer than kHotSyncFileNameBytes.
std::string HotSyncFileName(std::string_view nameFieldText);

// Runs the command for user `userIndex` (already chosen): asks for the
// user's name and folder, makes the file name, prepares, writes through
// `write` into the user's folder and queues the file. Every failure comes
// back as an Error outcome with its message; nothing is queued after a
// failed write, and a file whose queueing fails stays where it was written.
HotSyncOutcome SendToHotSync(CInstallAide& aide, std::int32_t userIndex, std::string_view nameFieldText,
                             const DrawingFileWriter& write);

}  // namespace tavrel
