// tavrel convert [-o OUTPUT | --hotsync USER] [-n NAME] [--preview PNG] [--thumbnail PNG] [-j N] [-q] PICTURE...
//
// Every picture becomes one drawing document. Where each file goes is
// settled before any conversion starts, so that collisions are found in
// the order the pictures were given; then the pictures are converted in
// parallel, each thread with its own state, sharing only the job list.
// With --hotsync the documents go into the user's folder and are queued
// by the same command the desktop window runs, one picture at a time.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/common.h"
#include "cli/hotsync_command.h"
#include "cli/png_writer.h"
#include "pipeline/conversion_state.h"
#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"
#include "pipeline/hotsync_command.h"
#include "pipeline/install_aide.h"

namespace tavrel::cli {

namespace {

constexpr char kDocumentExtension[] = ".pdb";

struct ConvertOptions {
  std::vector<std::string> pictures;
  std::string output;
  std::optional<std::string> hotsync;  // the user, by name or index
  std::optional<std::string> name;
  std::string preview;
  std::string thumbnail;
  unsigned jobs = 0;  // 0: one per processor
  bool quiet = false;
};

// One picture of the run and the files it is to write.
struct ConversionJob {
  std::string picture;
  std::string documentPath;
  std::string previewPath;    // empty: none
  std::string thumbnailPath;  // empty: none
  std::string failure;        // empty while nothing went wrong
  std::string queuedPath;     // with --hotsync: where the document waits for the HotSync
};

// The HotSync user the documents are sent to, shared by the threads; its
// queue is changed by one picture at a time.
struct HotSyncTarget {
  CInstallAide aide;
  std::int32_t user = 0;
  std::mutex mutex;
};

// A message of the HotSync command as the reason of a failure line:
// "The file name is too long." -> "the file name is too long".
std::string AsReason(std::string message) {
  if (!message.empty() && message.back() == '.') message.pop_back();
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] = char(message[0] - 'A' + 'a');
  return message;
}

// "photo" for "pics/photo.jpg"; a picture whose name is all extension
// (".jpg") gets the name its document would get.
std::string DocumentBaseName(const std::string& picture) {
  const std::string_view base = FileNameWithoutExtension(picture);
  return base.empty() ? std::string("untitled") : std::string(base);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// Counts pictures done on a terminal, on one line that the next count
// overwrites; silent elsewhere or when asked to be quiet.
class CProgressLine {
 public:
  CProgressLine(std::size_t total, bool enabled) : m_total(total), m_enabled(enabled) {}

  void Step() {
    if (!m_enabled) return;
    std::lock_guard lock(m_mutex);
    ++m_done;
    std::fprintf(stderr, "\rtavrel: %zu of %zu pictures done", m_done, m_total);
    std::fflush(stderr);
  }

  void Finish() {
    if (m_enabled && m_done > 0) std::fputs("\r\033[K", stderr);
  }

 private:
  std::mutex m_mutex;
  std::size_t m_total;
  std::size_t m_done = 0;
  bool m_enabled;
};

Status PrepareRaster(CPendingFile& file, const std::string& path, const CPixelImage& image) {
  std::vector<std::uint8_t> png;
  if (Status status = EncodePng(RasterFromImage(image), png); !status) return status;
  return file.Prepare(path, png);
}

// Converts one picture and writes its files: all of them, or (as far as
// the file system allows) none. With a HotSync target the document is
// sent there, its files written when the command writes the document.
void RunJob(ConversionJob& job, const std::optional<std::string>& name, const CClock& clock,
            HotSyncTarget* hotsync) {
  CConversionState state;
  if (Status status = state.LoadPicture(job.picture); !status) {
    job.failure = status.reason();
    return;
  }
  CMemoryBlock document;
  if (Status status = state.BuildDrawingFile(name ? *name : ProposedName(job.picture), document, clock); !status) {
    job.failure = status.reason();
    return;
  }

  // Every file is written aside first and put in place only when all of them were.
  std::vector<std::pair<std::string, std::unique_ptr<CPendingFile>>> outputs;
  const auto prepare = [&](const std::string& path, auto&& write) {
    if (path.empty() || !job.failure.empty()) return;
    auto file = std::make_unique<CPendingFile>();
    if (Status status = write(*file); !status) job.failure = "cannot write " + path + ": " + status.reason();
    outputs.emplace_back(path, std::move(file));
  };
  const auto prepareDocument = [&](const std::string& path) {
    prepare(path, [&](CPendingFile& file) { return file.Prepare(path, {document.Data(), document.Size()}); });
  };
  const auto commit = [&]() {
    if (!job.failure.empty()) return;  // the prepared files are removed with `outputs`
    for (auto& [path, file] : outputs) {
      if (Status status = file->Commit(); !status) {
        job.failure = "cannot write " + path + ": " + status.reason();
        return;
      }
    }
  };
  prepare(job.previewPath, [&](CPendingFile& file) { return PrepareRaster(file, job.previewPath, state.Preview()); });
  prepare(job.thumbnailPath, [&](CPendingFile& file) { return PrepareRaster(file, job.thumbnailPath, state.Thumbnail()); });
  if (!hotsync) {
    prepareDocument(job.documentPath);
    commit();
    return;
  }
  if (!job.failure.empty()) return;

  // The command names the file after the "name field" it is given, the
  // picture's name here, as planned; the document inside is named as
  // without --hotsync.
  const std::string fileField = DocumentBaseName(job.picture);
  const auto write = [&](const std::string& path, std::string_view) {
    prepareDocument(path);
    commit();
    return job.failure.empty() ? Status::Ok() : Status::Failure(job.failure);
  };
  std::lock_guard lock(hotsync->mutex);
  const HotSyncOutcome outcome = SendToHotSync(hotsync->aide, hotsync->user, fileField, write);
  if (outcome.kind == HotSyncOutcome::Kind::Success)
    job.queuedPath = outcome.queuedPath;
  else if (job.failure.empty())  // else the writer's own reason stands
    job.failure = AsReason(outcome.text);
}

// Where a PNG of each picture goes: the file named, or, for a folder,
// "<document name>-<suffix>.png" in it. Empty when not asked for.
std::string PicturePath(const std::string& option, bool optionIsFolder, const std::string& documentPath,
                        const char* suffix) {
  if (option.empty()) return {};
  if (!optionIsFolder) return option;
  const std::string stem = std::filesystem::path(documentPath).stem().string();
  return InFolder(option, stem + "-" + suffix + ".png");
}

int RunConvert(const ConvertOptions& options) {
  std::optional<std::int64_t> epoch;
  std::string epochError;
  if (!ReproducibleTime(epoch, epochError)) return ReportUsageError(epochError);

  // The user is looked up once; the command asks again for each picture,
  // as a user can go away while the pictures are converted.
  std::unique_ptr<HotSyncTarget> hotsync;
  std::string hotsyncFolder;
  if (options.hotsync) {
    hotsync = std::make_unique<HotSyncTarget>();
    const std::vector<HotSyncUser> users = hotsync->aide.Users();
    const std::optional<std::int32_t> user = FindHotSyncUser(users, *options.hotsync);
    if (!user) return ReportUsageError(UnknownHotSyncUser(users, *options.hotsync));
    hotsync->user = *user;
    hotsyncFolder = hotsync->aide.UserFolder(users[std::size_t(*user)].name);
  }

  const std::size_t count = options.pictures.size();
  const bool outputIsFolder = !options.output.empty() && IsFolder(options.output);
  const bool previewIsFolder = !options.preview.empty() && IsFolder(options.preview);
  const bool thumbnailIsFolder = !options.thumbnail.empty() && IsFolder(options.thumbnail);
  if (count > 1) {
    if (!options.output.empty() && !outputIsFolder)
      return ReportUsageError("with several pictures, -o must name an existing folder: " + options.output);
    if (!options.preview.empty() && !previewIsFolder)
      return ReportUsageError("with several pictures, --preview must name an existing folder: " + options.preview);
    if (!options.thumbnail.empty() && !thumbnailIsFolder)
      return ReportUsageError("with several pictures, --thumbnail must name an existing folder: " + options.thumbnail);
  }

  std::vector<FileIdentity> pictures;
  for (const std::string& picture : options.pictures) pictures.push_back(IdentifyFile(picture));
  const auto isPicture = [&](const std::string& path) {
    return std::find(pictures.begin(), pictures.end(), IdentifyFile(path)) != pictures.end();
  };

  // Files named on the command line may not be a picture, nor each other.
  std::vector<std::pair<std::string, std::string>> named;
  if (!options.output.empty() && !outputIsFolder) named.emplace_back("OUTPUT", options.output);
  if (!options.preview.empty() && !previewIsFolder) named.emplace_back("--preview", options.preview);
  if (!options.thumbnail.empty() && !thumbnailIsFolder) named.emplace_back("--thumbnail", options.thumbnail);
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (isPicture(named[i].second)) return ReportUsageError(named[i].first + " is one of the pictures: " + named[i].second);
    for (std::size_t j = 0; j < i; ++j)
      if (IdentifyFile(named[i].second) == IdentifyFile(named[j].second))
        return ReportUsageError(named[j].first + " and " + named[i].first + " name the same file: " + named[i].second);
  }

  // Plan every file, in the order the pictures were given: a later picture
  // that would write where an earlier one writes, or over a picture of the
  // run, fails without being converted.
  std::vector<ConversionJob> jobs(count);
  std::vector<std::pair<FileIdentity, std::size_t>> taken;  // and the picture that writes it
  for (std::size_t i = 0; i < count; ++i) {
    ConversionJob& job = jobs[i];
    job.picture = options.pictures[i];
    const std::string fileName = hotsync ? HotSyncFileName(DocumentBaseName(job.picture))
                                         : DocumentBaseName(job.picture) + kDocumentExtension;
    if (fileName.empty()) {
      job.failure = AsReason(kFileNameTooLongMessage);
      continue;
    }
    job.documentPath = hotsync                ? InFolder(hotsyncFolder, fileName)
                       : options.output.empty() ? fileName
                       : outputIsFolder         ? InFolder(options.output, fileName)
                                                : options.output;
    job.previewPath = PicturePath(options.preview, previewIsFolder, job.documentPath, "preview");
    job.thumbnailPath = PicturePath(options.thumbnail, thumbnailIsFolder, job.documentPath, "thumbnail");
    for (const std::string* path : {&job.documentPath, &job.previewPath, &job.thumbnailPath}) {
      if (path->empty() || !job.failure.empty()) continue;
      const FileIdentity identity = IdentifyFile(*path);
      const auto owner = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == identity; });
      if (owner != taken.end())
        job.failure = owner->second == i ? "two of its files would be " + *path
                                         : "another picture of this run is written to " + *path;
      else if (isPicture(*path))
        job.failure = "its output " + *path + " is one of the pictures of this run";
      taken.emplace_back(identity, i);
    }
  }

  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threadCount = std::min<std::size_t>(options.jobs ? options.jobs : processors, count);
  CProgressLine progress(count, !options.quiet && isatty(STDERR_FILENO));
  std::atomic<std::size_t> next{0};
  const auto work = [&]() {
    const CFixedClock fixed(epoch.value_or(0));
    const CClock& clock = epoch ? static_cast<const CClock&>(fixed) : SystemClock();
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      if (jobs[i].failure.empty()) RunJob(jobs[i], options.name, clock, hotsync.get());
      progress.Step();
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < threadCount; ++t) threads.emplace_back(work);
    work();
  }
  progress.Finish();

  int exitCode = kExitOk;
  bool queued = false;
  for (const ConversionJob& job : jobs) {
    if (job.failure.empty()) {
      if (hotsync) {
        std::printf("%s -> %s\n", job.picture.c_str(), job.queuedPath.c_str());
        queued = true;
      }
      continue;
    }
    ReportFailure(job.picture, job.failure);
    exitCode = kExitFailed;
  }
  if (queued) std::printf("%s\n", kHotSyncSuccessMessage);
  const int flushed = FlushStandardOutput();
  return exitCode != kExitOk ? exitCode : flushed;
}

}  // namespace

void AddConvertCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand("convert", "Convert pictures (JPEG, GIF, BMP, PNG, WebP) into drawing documents.");
  command->add_option("PICTURE", options->pictures, "Pictures to convert")->required()->type_name("");
  command
      ->add_option("-o,--output", options->output,
                   "Output file for one picture, or an existing folder for the documents "
                   "(default: PICTURE's name with .pdb, in the current folder)")
      ->type_name("OUTPUT");
  command
      ->add_option("--hotsync", options->hotsync,
                   "Send the documents to this HotSync user (a name or an index from 'tavrel hotsync users'): "
                   "write them into the user's folder and queue them for the next HotSync")
      ->type_name("USER")
      ->excludes("--output");
  command
      ->add_option("-n,--name", options->name,
                   "Document name shown on the handheld (default: PICTURE's file name without extension; "
                   "at most 30 Windows-1252 characters are kept)")
      ->type_name("NAME");
  command
      ->add_option("--preview", options->preview,
                   "Also write the stored 160 x 140 picture as PNG (a file, or a folder for several pictures)")
      ->type_name("PNG");
  command
      ->add_option("--thumbnail", options->thumbnail,
                   "Also write the stored 40 x 40 thumbnail as PNG (a file, or a folder for several pictures)")
      ->type_name("PNG");
  command->add_option("-j,--jobs", options->jobs, "Pictures converted at once (default: one per processor)")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  command->add_flag("-q,--quiet", options->quiet, "Do not show the progress line");
  command->footer(
      "When SOURCE_DATE_EPOCH is set, it is the time stamped into the documents, so the same picture and\n"
      "name give the same bytes. Nothing is overwritten by accident: a picture whose file another picture\n"
      "of the run writes fails, and no file is left behind for a picture that failed.");
  command->callback([options, &run]() { run = [options]() { return RunConvert(*options); }; });
}

}  // namespace tavrel::cli
