#pragma once
// The "Send to HotSync" command without its window: from a HotSync user,
// already picked from CInstallAide::Users(), and the name field to a
// drawing document queued for the next HotSync. The desktop window and the
// command line both run it; each words the outcome in its own way.
//
//   user still there? -> file name from the field -> prepare the queue
//   -> build the document and write it aside in the queue folder
//   -> hold the queue (J-Pilot's list open and locked), rename the document
//      into place as <name>.pdb, queue it; a document the queue refuses
//      then is taken back: a file it replaced returns as it was

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/memory.h"
#include "image/status.h"
#include "pipeline/conversion_state.h"
#include "pipeline/install_aide.h"

namespace tavrel {

// Longest name the file system takes with ".pdb" after it (255 bytes).
inline constexpr std::size_t kHotSyncFileNameBytes = 251;

// How the command ended, and what the front end needs to say so.
struct HotSyncOutcome {
  enum class Kind {
    kQueued,           // written and queued; `path` is where it waits
    kUserGone,         // the user's folder is no longer there; nothing was written
    kNoFileName,       // the name field holds nothing but white space
    kFileNameTooLong,  // the stripped field is longer than kHotSyncFileNameBytes
    kNotWritten,       // `path` could not be written (or its folder made): `reason`
    kNotQueued,        // refused by the queue (`reason`); `path` is as it was before
  };
  Kind kind = Kind::kQueued;
  std::string path;    // the document's path in the queue folder; empty before it is known
  std::string reason;  // the system's or the queue's reason, for kNotWritten and kNotQueued
};

// Builds the whole drawing document into `file` (empty when called), named
// after the name field text; failure says why.
using DrawingFileBuilder = std::function<Status(std::string_view nameFieldText, CMemoryBlock& file)>;

// The builder of a loaded conversion state, borrowed for as long as the
// returned function lives.
DrawingFileBuilder BuilderOf(const CConversionState& state);

// The file name a name field gives: stripped of white space at both ends,
// each '/' and NUL replaced by '_', ".pdb" appended. Empty when the field
// gives none; HotSyncFileNameProblem then says why.
std::string HotSyncFileName(std::string_view nameFieldText);
// kNoFileName or kFileNameTooLong, or nothing when the field gives a name.
std::optional<HotSyncOutcome::Kind> HotSyncFileNameProblem(std::string_view nameFieldText);

// Runs the command for `user`: checks the user is still there, makes the
// file name, prepares the queue, writes what `build` gives into the user's
// queue folder, replacing whatever file or link is there (never what a
// link points to), and queues the document. Nothing is queued after a
// failed write, and a document the queue refuses does not stay behind: the
// folder is left as it was (except where the file replaced has several
// hard links and is written in place, past taking back). The document is
// named `fileName` in the queue folder when one is given (to take the place
// of a waiting document), HotSyncFileName otherwise.
HotSyncOutcome SendToHotSync(CInstallAide& aide, const HotSyncUser& user, std::string_view nameFieldText,
                             const DrawingFileBuilder& build, const std::string& fileName = {});

}  // namespace tavrel
