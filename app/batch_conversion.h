#pragma once
// Several pictures converted in one go from the window: each named after its
// file as the command line names it (two of one name numbered apart, in the
// order given, a picture that fails taking no name), run one after the
// other with a chance to stop between two, and summed up at the end. The
// window's own picture is not touched: the batch has a conversion state of
// its own.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "image/status.h"
#include "pipeline/conversion_state.h"
#include "pipeline/output_plan.h"

namespace tavrel {

struct BatchJob {
  QString picture;  // the picture's path
  QString target;   // where its document is written, as planned; final once it is converted
  QString failure;  // why it was not converted; empty while it was not refused
  bool done = false;
  std::string fileStem;   // the name of its file without extension (".pdb"), as `target`
  std::string name;       // what its document is named after, as `target`
  QString renamed;        // said when its name was numbered apart from another picture's
  OutputRequest request;  // what its files were planned from
};

// Writes the document of `job` from a state holding its picture, to its
// target (or its file stem in a HotSync folder) under its name; failure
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

// One job per picture, its document in `folder` named after the picture as
// on the command line ("x.pdb", "untitled.pdb" when its name is all
// extension) under its proposed name, planned as the command line plans
// (pipeline/output_plan.h): the second of one file name is numbered
// "x (2).pdb" and named "x 2"; one whose document would replace a picture
// of the batch fails, in the command line's words.
std::vector<BatchJob> PlanIntoFolder(const QStringList& pictures, const QString& folder);
// The same with each picture's document in a folder of its own, `folders`
// holding one for each picture (the sub-folders an output folder mirrors).
std::vector<BatchJob> PlanIntoFolders(const QStringList& pictures, const QStringList& folders);

// Converts every job not failed yet, in order: loads the picture, settles
// its file and name (a picture that failed before leaves its name to it),
// then writes it with `write`, recording each failure's reason (the core's
// words, as the command line prints them). A job failed before the run
// (kept as it is) keeps the file it was planned for. False when `progress`
// stopped it.
bool RunBatch(std::vector<BatchJob>& jobs, const BatchWriter& write, const BatchProgress& progress);

// What the user is told at the end: how many of the pictures went `where`
// ("into /home/ann/Drawings", "for Ann's next HotSync"), each failure and
// each name numbered apart.
struct BatchReport {
  QString text;
  bool allDone = false;
};
BatchReport ReportBatch(const std::vector<BatchJob>& jobs, const QString& where, bool cancelled);

}  // namespace tavrel
