#include "app/batch_conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include <sys/stat.h>

#include "app/path_bytes.h"
#include "pipeline/document_name.h"

namespace tavrel {
namespace {

// A summary lists at most this many failures, so that its box fits a screen.
constexpr int kListedFailures = 15;

}  // namespace

Status LoadPictureFile(CConversionState& state, const QString& path) {
  const std::string bytes = PathBytesString(path);
  struct stat info;
  if (stat(bytes.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return Status::Failure("not a regular file");
  return state.LoadPicture(bytes);
}

std::string BatchDocumentName(const QString& picture) { return ProposedName(PathBytesString(picture)); }

QString BatchFileName(const QString& picture) {
  const std::string bytes = PathBytesString(picture);  // the view below points into it
  const std::string_view base = FileNameWithoutExtension(bytes);
  const QString name = base.empty() ? QStringLiteral("untitled") : PathFromBytes(QByteArrayView(base.data(), qsizetype(base.size())));
  return name + QStringLiteral(".pdb");
}

std::vector<BatchJob> PlanIntoFolder(const QStringList& pictures, const QString& folder) {
  std::vector<BatchJob> jobs;
  QSet<QString> targets;
  for (const QString& picture : pictures) {
    BatchJob job{picture, QDir(folder).filePath(BatchFileName(picture)), {}};
    if (targets.contains(job.target))
      job.failure = QStringLiteral("two pictures would be written to the same file: %1").arg(job.target);
    else if (QFileInfo(job.target).absoluteFilePath() == QFileInfo(picture).absoluteFilePath())
      job.failure = QStringLiteral("its document would replace the picture itself");
    targets.insert(job.target);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

bool RunBatch(std::vector<BatchJob>& jobs, const BatchWriter& write, const BatchProgress& progress) {
  CConversionState state;
  const bool ready = state.Create();
  int finished = 0;
  for (BatchJob& job : jobs) {
    if (!progress(finished, job.picture)) return false;
    ++finished;
    if (!job.failure.isEmpty()) continue;
    if (!ready) {
      job.failure = QString::fromStdString(Status::OutOfMemory().reason());
      continue;
    }
    if (Status loaded = LoadPictureFile(state, job.picture); !loaded) {
      job.failure = QString::fromStdString(loaded.reason());
      continue;
    }
    if (Status written = write(state, job); !written) {
      job.failure = QString::fromStdString(written.reason());
      continue;
    }
    job.done = true;
  }
  progress(finished, QString());
  return true;
}

BatchReport ReportBatch(const std::vector<BatchJob>& jobs, const QString& where, bool cancelled) {
  const int total = int(jobs.size());
  const int done = int(std::count_if(jobs.begin(), jobs.end(), [](const BatchJob& job) { return job.done; }));
  QStringList failures;
  int untouched = 0;
  for (const BatchJob& job : jobs) {
    if (!job.failure.isEmpty())
      failures << QStringLiteral("%1: %2").arg(ShownFileName(job.picture), job.failure);
    else if (!job.done)
      ++untouched;
  }

  QString text = done == total ? QStringLiteral("All %1 pictures went %2.").arg(total).arg(where)
                               : QStringLiteral("%1 of %2 pictures went %3.").arg(done).arg(total).arg(where);
  if (cancelled) text += QStringLiteral(" Stopped before the other %1.").arg(untouched);
  if (!failures.isEmpty()) {
    text += QStringLiteral("\n\nNot converted:\n") + failures.mid(0, kListedFailures).join(QLatin1Char('\n'));
    if (failures.size() > kListedFailures) text += QStringLiteral("\n... and %1 more.").arg(failures.size() - kListedFailures);
  }
  return {text, done == total};
}

}  // namespace tavrel
