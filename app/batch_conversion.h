#pragma once
// Several pictures converted in one go from the window: each named after its
// file as the command line names it, run one after the other with a chance
// to stop between two, and summed up at the end. The window's own picture is
// not touched: the batch has a conversion state of its own.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "image/status.h"
#include "pipeline/conversion_state.h"

namespace tavrel {

struct BatchJob {
  QString picture;  // the picture's path
  QString target;   // where its document is written; empty when the writer decides
  QString failure;  // why it was not converted; empty while it was not refused
  bool done = false;
};

// Writes the document of `job` from a state holding its picture; failure
// says why it was not written or queued.
using BatchWriter = std::function<Status(const CConversionState& state, BatchJob& job)>;
// Told before each picture how many are behind it; false stops the batch.
using BatchProgress = std::function<bool(int finished, const QString& picture)>;

// Loads the picture at `path` into `state` as the window does, for one
// picture and for several: only a regular file (links followed) is read.
// A FIFO, a socket or a device is refused with "not a regular file" before
// it is opened, since opening or reading one would keep the window's only
// thread waiting for a writer; a folder or a missing file is left to the
// load, which says why. Otherwise LoadPicture's failure.
Status LoadPictureFile(CConversionState& state, const QString& path);

// The name the document of `picture` is given: its proposed name, as for
// one picture and on the command line.
std::string BatchDocumentName(const QString& picture);
// The file name of the document of `picture` without folder: the picture's
// name without its extension ("untitled" when nothing is left), and ".pdb".
QString BatchFileName(const QString& picture);

// One job per picture, each to `folder`/BatchFileName, planned as the
// command line plans (pipeline/output_plan.h): of two pictures that would
// write one file the later one fails, and so does one whose document would
// replace a picture of the batch, in the command line's words.
std::vector<BatchJob> PlanIntoFolder(const QStringList& pictures, const QString& folder);

// Converts every job not failed yet, in order: loads the picture, then
// writes it with `write`, recording each failure's reason (the core's
// words, as the command line prints them). False when `progress` stopped it.
bool RunBatch(std::vector<BatchJob>& jobs, const BatchWriter& write, const BatchProgress& progress);

// What the user is told at the end: how many of the pictures went `where`
// ("into /home/ann/Drawings", "for Ann's next HotSync"), and each failure.
struct BatchReport {
  QString text;
  bool allDone = false;
};
BatchReport ReportBatch(const std::vector<BatchJob>& jobs, const QString& where, bool cancelled);

}  // namespace tavrel
