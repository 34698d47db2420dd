/*
 * Plans, runs and reports the conversion of several pictures. The planning functions turn each
 * picture into a job with an expected target, and RunBatch then builds a second plan from the same
 * requests and settles it job by job, because a picture that fails to load can change the names of
 * those after it. A job carries its outcome in `failure` and `done`, which ReportBatch counts at
 * the end. Jobs must therefore go through planning, running and reporting in that order.
 */
#include "app/batch_conversion.h"

#include <QFile>
#include <algorithm>

#include <sys/stat.h>

#include "app/path_bytes.h"
#include "pipeline/document_name.h"
#include "pipeline/output_plan.h"

namespace tavrel {
namespace {

// A summary lists at most this many lines of a kind, so that its box fits a screen.
constexpr int kListedLines = 15;

// "Title:" and the lines under it, as many as are listed.
QString Listed(const QString& title, const QStringList& lines) {
  if (lines.isEmpty()) return {};
  // Of 18 lines, 15 are listed and the text ends with "... and 3 more."
  QString text = QStringLiteral("\n\n%1:\n").arg(title) + lines.mid(0, kListedLines).join(QLatin1Char('\n'));
  if (lines.size() > kListedLines) text += QStringLiteral("\n... and %1 more.").arg(lines.size() - kListedLines);
  return text;
}

// What the job is to write, as `planned` says.
void TakePlanned(BatchJob& job, const PlannedOutputs& planned) {
  job.target = PathFromBytes(QByteArrayView(planned.document.data(), qsizetype(planned.document.size())));
  job.fileStem = planned.fileStem;
  job.name = planned.nameField;
  job.renamed = QString::fromStdString(planned.renamed);
  // Only a refusal writes the failure; otherwise the job's present one is left alone.
  if (planned.kind == PlannedOutputs::Kind::kRefuse) job.failure = QString::fromStdString(planned.reason);
}

std::vector<OutputRequest> RequestsOf(const std::vector<BatchJob>& jobs) {
  std::vector<OutputRequest> requests;
  for (const BatchJob& job : jobs) requests.push_back(job.request);
  return requests;
}

}  // namespace

Status LoadPictureFile(CConversionState& state, const QString& path) {
  const std::string bytes = PathBytesString(path);
  struct stat info;
  if (stat(bytes.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return Status::Failure("not a regular file");
  return state.LoadPicture(bytes);
}

std::vector<BatchJob> PlanIntoFolder(const QStringList& pictures, const QString& folder) {
  QStringList folders;
  for (qsizetype i = 0; i < pictures.size(); ++i) folders << folder;
  return PlanIntoFolders(pictures, folders);
}

// `folders` must have an entry for each picture, as it is read by the picture's index. The plan is
// made only after all requests are gathered, since names are told apart across the whole batch.
std::vector<BatchJob> PlanIntoFolders(const QStringList& pictures, const QStringList& folders) {
  std::vector<BatchJob> jobs;
  for (qsizetype i = 0; i < pictures.size(); ++i) {
    // This reference holds only until the next emplace_back, which may move the jobs.
    BatchJob& job = jobs.emplace_back();
    job.picture = pictures[i];
    job.request.picture = PathBytesString(pictures[i]);
    job.request.stem = FileStemOf(job.request.picture);
    job.request.nameField = ProposedName(job.request.picture);
    job.request.document = OutputFile::InFolder(PathBytesString(folders[i]), "", ".pdb");
  }
  const COutputPlan plan(RequestsOf(jobs), PlanRules());
  for (std::size_t i = 0; i < jobs.size(); ++i) TakePlanned(jobs[i], plan.Expected(i));
  return jobs;
}

bool RunBatch(std::vector<BatchJob>& jobs, const BatchWriter& write, const BatchProgress& progress) {
  CConversionState state;
  // A state that cannot be created does not end the run: each job still open gets the reason, so
  // the report can list it.
  const bool ready = state.Create();
  COutputPlan plan(RequestsOf(jobs), PlanRules());
  int finished = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    BatchJob& job = jobs[i];
    // Failed jobs count as finished too. With three jobs the calls carry 0, 1 and 2, and the
    // closing one 3.
    if (!progress(finished, job.picture)) return false;
    ++finished;
    if (!job.failure.isEmpty()) {
      plan.Settle(i, true);
      continue;
    }
    if (!ready) {
      job.failure = QString::fromStdString(Status::OutOfMemory().reason());
      plan.Settle(i, false);
      continue;
    }
    const Status loaded = LoadPictureFile(state, job.picture);
    // Settled before the write, since the target and name may now differ from those first planned.
    TakePlanned(job, plan.Settle(i, loaded.ok()));
    if (!loaded) {
      // The load's reason replaces one the plan may just have given.
      job.failure = QString::fromStdString(loaded.reason());
      continue;
    }
    if (!job.failure.isEmpty()) continue;
    if (Status written = write(state, job); !written) {
      job.failure = QString::fromStdString(written.reason());
      continue;
    }
    job.done = true;
  }
  // The empty path marks the end; the answer no longer matters.
  progress(finished, QString());
  return true;
}

// A job neither failed nor done was never reached. Of 5 jobs with 2 done, 1 failed and 2
// untouched, a cancelled run reads "2 of 5 pictures went ..." and "Stopped before the other 2."
BatchReport ReportBatch(const std::vector<BatchJob>& jobs, const QString& where, bool cancelled) {
  const int total = int(jobs.size());
  const int done = int(std::count_if(jobs.begin(), jobs.end(), [](const BatchJob& job) { return job.done; }));
  QStringList failures, renamed;
  int untouched = 0;
  for (const BatchJob& job : jobs) {
    if (!job.failure.isEmpty())
      failures << QStringLiteral("%1: %2").arg(ShownFileName(job.picture), job.failure);
    else if (!job.done)
      ++untouched;
    if (job.done && !job.renamed.isEmpty()) renamed << QStringLiteral("%1: %2").arg(ShownFileName(job.picture), job.renamed);
  }

  // `where` is filled in last, so a "%1" inside a folder's name is not taken for a place to fill.
  QString text = done == total ? QStringLiteral("All %1 pictures went %2.").arg(total).arg(where)
                               : QStringLiteral("%1 of %2 pictures went %3.").arg(done).arg(total).arg(where);
  if (cancelled) text += QStringLiteral(" Stopped before the other %1.").arg(untouched);
  text += Listed(QStringLiteral("Not converted"), failures) + Listed(QStringLiteral("Named apart"), renamed);
  return {text, done == total};
}

}  // namespace tavrel
