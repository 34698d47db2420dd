// tavrel convert [-o OUTPUT | --hotsync USER | --hotsync-index N] [-n NAME] [--preview PNG] [--thumbnail PNG] [--crop WHERE | --fit] [--dither] [--colour HOW] [-j N] [-q] PICTURE...
//
// Every picture becomes one drawing document. Where each file goes is
// planned before any conversion starts (pipeline/output_plan.h), in the
// order the pictures were given; then the pictures are converted in
// parallel, each thread with its own state, sharing only the job list and
// the plan. A picture that could take the names of earlier ones has its
// names settled once those are converted or have failed.
// With --hotsync the documents go into the user's queue folder and are
// queued by the same command the desktop window runs, one picture at a time.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <system_error>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/common.h"
#include "cli/convert_report.h"
#include "cli/crop_option.h"
#include "cli/hotsync_users.h"
#include "cli/picture_operands.h"
#include "cli/stop_signals.h"
#include "image/decoders/format_table.h"
#include "image/thread_budget.h"
#include "pipeline/conversion_state.h"
#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"
#include "pipeline/hotsync_command.h"
#include "pipeline/install_aide.h"
#include "pipeline/memory_budget.h"
#include "pipeline/output_plan.h"
#include "pipeline/png_writer.h"
#include "pipeline/waiting_drawings.h"

namespace tavrel::cli {

namespace {

constexpr char kDocumentExtension[] = ".pdb";

// More threads than this only cost memory: each holds a whole picture.
constexpr unsigned kMaxJobs = 1024;
// --memory-limit in megabytes: at least one, at most a terabyte.
constexpr unsigned kMaxMemoryLimitMegabytes = 1u << 20;
// Put after a refusal for memory.
constexpr char kRaiseMemoryLimit[] = "raise it with --memory-limit MB";
static_assert(CMemoryBudget::kDefaultPictureLimit >> 20 == 636, "--memory-limit's help names the default");
// The user count of the install layer is a 16-bit number.
constexpr unsigned kMaxHotSyncIndex = 32766;

struct ConvertOptions {
  std::vector<std::string> pictures;
  bool recursive = false;
  std::string output;                     // "-": standard output
  std::optional<std::string> hotsync;     // the user, by name
  std::optional<unsigned> hotsyncIndex;   // or by its place in the list
  std::optional<std::string> name;
  std::string preview;
  std::string thumbnail;
  unsigned jobs = 0;  // 0: one per processor
  bool quiet = false;
  bool verbose = false;
  bool noClobber = false;
  bool dryRun = false;
  bool force = false;
  ConversionChoice choice;  // --crop, --fit, --dither, --colour; the run's budget of --memory-limit
  std::optional<std::uint64_t> memoryLimit;  // for the run and for one picture; none: the defaults
};

// One picture of the run and the files it is to write.
struct ConversionJob {
  std::size_t index = 0;      // in the plan
  std::string picture;
  bool settled = false;       // its files and name below are final
  std::string documentPath;   // "-": standard output
  std::string previewPath;    // empty: none
  std::string thumbnailPath;  // empty: none
  std::string fileStem;       // with --hotsync: the name its queued file is given
  std::string nameField;      // what its document is named after
  std::string renamed;        // the warning when its name was numbered apart from another of the run
  std::string failure;        // empty while nothing went wrong
  std::string skipped;        // with --no-clobber: why it is left alone
  std::vector<std::string> folders;  // its output folders, made when missing
  bool documentToStream = false;  // standard output or a pipe, written straight (IsStreamTarget)
  std::string colorWarning;  // why the picture's colour profile was ignored; empty: nothing to say
  std::string queuedPath;     // with --hotsync: where the document waits for the HotSync
  std::string cut;            // how the picture was cut, for -v: "crop 0,0,3024,4032"
  bool written = false;       // all its files are in place
};

// The HotSync user the documents are sent to, shared by the threads; its
// queue is changed by one picture at a time.
struct HotSyncTarget {
  CInstallAide aide;
  HotSyncUser user;
  std::mutex mutex;
};

// The reason of a failure line for a picture that could not be sent.
std::string HotSyncFailure(const HotSyncOutcome& outcome, const HotSyncUser& user) {
  switch (outcome.kind) {
    using enum HotSyncOutcome::Kind;
    case kQueued: break;
    case kUserGone: return "the HotSync user '" + user.name + "' is no longer set up";
    case kNoFileName: return "there is no file name";
    case kFileNameTooLong: return "the file name is too long";
    case kNotWritten: return "cannot write " + outcome.path + ": " + outcome.reason;
    case kNotQueued: return "cannot queue for HotSync: " + outcome.reason;
  }
  return {};
}

// The files a job writes, as -v and --dry-run show them: "x.pdb, x-preview.png".
std::string OutputList(const ConversionJob& job) {
  std::string list = job.documentPath == kStandardStream ? "standard output" : job.documentPath;
  for (const std::string* path : {&job.previewPath, &job.thumbnailPath})
    if (!path->empty()) list += ", " + *path;
  return list;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

Status PrepareRaster(CPendingFile& file, const std::string& path, const CPixelImage& image) {
  std::vector<std::uint8_t> png;
  if (Status status = EncodePng(RasterFromImage(image), png); !status) return status;
  return file.Prepare(path, png);
}

// Takes the final files and name of a picture into its job: false when
// they leave it nothing to write (refused, or left alone with --no-clobber).
bool TakePlanned(ConversionJob& job, const PlannedOutputs& planned) {
  job.settled = true;
  job.documentPath = planned.document;
  job.previewPath = planned.preview;
  job.thumbnailPath = planned.thumbnail;
  job.fileStem = planned.fileStem;
  job.nameField = planned.nameField;
  if (!planned.renamed.empty()) job.renamed = "warning: " + planned.renamed;
  if (planned.kind == PlannedOutputs::Kind::kRefuse)
    job.failure = planned.reason + (planned.waiting ? "; --force replaces it" : "");
  if (planned.kind == PlannedOutputs::Kind::kKeep) job.skipped = planned.reason + " (--no-clobber)";
  return planned.kind == PlannedOutputs::Kind::kWrite;
}

// Settles a picture's names once it is converted, or as failed on any way
// out before that, so that the pictures after it never wait for it.
class CSettling {
 public:
  CSettling(COutputPlan& plan, ConversionJob& job) : m_plan(plan), m_job(job) {}
  ~CSettling() {
    if (!m_job.settled) m_plan.Settle(m_job.index, false);
  }
  CSettling(const CSettling&) = delete;
  CSettling& operator=(const CSettling&) = delete;

  // The picture is converted: false when its names leave it nothing to write.
  bool Converted() { return m_job.settled || TakePlanned(m_job, m_plan.Settle(m_job.index, true)); }

 private:
  COutputPlan& m_plan;
  ConversionJob& m_job;
};

// Converts one picture and writes its files: all of them, or (as far as
// the file system allows) none. With a HotSync target the document is
// sent there, its files written when the command writes the document.
// Asked to stop, it writes nothing unless its files are being put in place.
void RunJob(ConversionJob& job, COutputPlan& plan, const ConvertOptions& options, const CClock& clock,
            HotSyncTarget* hotsync) {
  CSettling settling(plan, job);
  CConversionState state;
  const std::string source = job.picture == kStandardStream ? "/dev/stdin" : job.picture;
  if (Status status = state.LoadPicture(source, options.choice); !status) {
    if (StopSignal()) return;  // given up when asked to stop: not converted, not failed
    job.failure = status.reason();
    return;
  }
  job.colorWarning = state.LoadWarning();
  job.cut = state.CutDescription();
  if (StopSignal() || !settling.Converted()) return;
  for (const std::string& folder : job.folders) {
    std::error_code ignored;  // a folder that cannot be made fails the write, with its reason
    std::filesystem::create_directories(folder, ignored);
  }
  CMemoryBlock document;
  if (Status status = state.BuildDrawingFile(job.nameField, document, clock); !status) {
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
    std::vector<CPendingFile*> files;
    for (auto& output : outputs) files.push_back(output.second.get());
    std::size_t failed = 0;
    if (Status status = CommitTogether(files, failed); !status)
      job.failure = "cannot write " + outputs[failed].first + ": " + status.reason();
    job.written = job.failure.empty();
  };
  prepare(job.previewPath, [&](CPendingFile& file) { return PrepareRaster(file, job.previewPath, state.Preview()); });
  prepare(job.thumbnailPath, [&](CPendingFile& file) { return PrepareRaster(file, job.thumbnailPath, state.Thumbnail()); });
  if (!hotsync && job.documentToStream) {
    if (StopSignal()) return;
    commit();
    if (!job.failure.empty()) return;
    if (Status status = WriteToStream(job.documentPath, {document.Data(), document.Size()}); !status)
      job.failure = "cannot write " + (job.documentPath == kStandardStream ? "standard output" : job.documentPath) +
                    ": " + status.reason();
    job.written = job.failure.empty();
    return;
  }
  if (!hotsync) {
    prepareDocument(job.documentPath);
    if (!StopSignal()) commit();
    return;
  }
  if (!job.failure.empty() || StopSignal()) return;

  // The command names the file after the "name field" it is given, the
  // picture's file name here, as planned; the document inside is named as
  // without --hotsync. The pictures are put in place once the document is
  // queued: with a document the queue refuses they are not written either.
  const std::string& fileField = job.fileStem;
  const auto build = [&](std::string_view, CMemoryBlock& file) {
    if (!file.Allocate(document.Size())) return Status::OutOfMemory();
    std::memcpy(file.Data(), document.Data(), document.Size());
    return Status::Ok();
  };
  std::lock_guard lock(hotsync->mutex);
  if (StopSignal()) return;
  const HotSyncOutcome outcome = SendToHotSync(hotsync->aide, hotsync->user, fileField, build);
  if (outcome.kind != HotSyncOutcome::Kind::kQueued) {
    job.failure = HotSyncFailure(outcome, hotsync->user);
    return;
  }
  job.queuedPath = outcome.path;
  commit();
}

// True when `path` ends in the extension of a picture format (".png", ".JPG").
// The extension of `path` in lower case, without its dot ("" for none).
std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.empty()) return extension;
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension.substr(1);
}

bool HasPictureExtension(const std::string& path) {
  const std::string extension = LowerExtension(path);
  const std::vector<std::string_view> known = PictureExtensions();
  return !extension.empty() && std::find(known.begin(), known.end(), extension) != known.end();
}

// What the planning of each picture's files starts from.
struct OutputPlaces {
  bool outputIsFolder = false;
  bool previewIsFolder = false;
  bool thumbnailIsFolder = false;
  const HotSyncUser* hotsync = nullptr;  // with --hotsync: the user the documents go to
  std::vector<FileIdentity> pictures;

  bool IsPicture(const FileIdentity& file) const {
    return std::find(pictures.begin(), pictures.end(), file) != pictures.end();
  }
};

// Everything a run needs, planned before any picture is converted.
struct ConvertPlan {
  std::vector<PictureOperand> pictures;  // the operands, folders expanded with -r
  std::vector<std::pair<std::string, std::string>> failedOperands;  // folders that gave no pictures
  std::optional<std::int64_t> epoch;
  std::unique_ptr<HotSyncTarget> hotsync;
  std::unique_ptr<COutputPlan> outputs;
  std::vector<ConversionJob> jobs;  // but for the pictures the plan leaves out
};

// The users are read once and every picture goes to the one picked here;
// the command checks for each picture that the user is still there. The
// usage error, or empty; with no user at all `plan.hotsync` stays null.
std::string FindHotSyncTarget(const ConvertOptions& options, ConvertPlan& plan) {
  auto target = std::make_unique<HotSyncTarget>();
  const std::vector<HotSyncUser> users = target->aide.Users();
  if (users.empty()) return {};
  std::string error;
  const std::optional<std::size_t> user = options.hotsync ? FindHotSyncUser(users, *options.hotsync, error)
                                                          : HotSyncUserAt(users, *options.hotsyncIndex, error);
  if (!user) return error;
  target->user = users[*user];
  plan.hotsync = std::move(target);
  return {};
}

// True when an output option names a folder: an existing one, or one
// spelt with a "/" at its end, made when missing.
bool NamesFolder(const std::string& option) { return !option.empty() && (IsFolder(option) || option.ends_with('/')); }

// Files named on the command line must be folders for several pictures,
// and may not be a picture, nor each other. The usage error, or empty.
std::string CheckOutputOptions(const ConvertOptions& options, std::size_t pictureCount, OutputPlaces& outputs) {
  outputs.outputIsFolder = NamesFolder(options.output);
  outputs.previewIsFolder = NamesFolder(options.preview);
  outputs.thumbnailIsFolder = NamesFolder(options.thumbnail);
  struct NamedFile {
    std::string option, label, path;
  };
  const NamedFile given[] = {{"-o", "OUTPUT", options.output},
                             {"--preview", "--preview", options.preview},
                             {"--thumbnail", "--thumbnail", options.thumbnail}};
  for (const NamedFile& file : given)
    if (SpeltAsFolderButIsNot(file.path))
      return file.label + " " + file.path + " ends in /, but it is a file, not a folder";
  std::vector<NamedFile> named;
  for (const NamedFile& file : given)
    if (!file.path.empty() && !NamesFolder(file.path)) named.push_back(file);
  if (pictureCount > 1 && !named.empty())
    return "with several pictures, " + named[0].option + " must name a folder (end it in / to have it made): " +
           named[0].path;
  if (options.output == kStandardStream && isatty(STDOUT_FILENO))
    return "standard output is a terminal; a document is written to it only through a pipe or a redirection";
  for (std::size_t i = 0; i < named.size(); ++i) {
    const FileIdentity identity = IdentifyFile(named[i].path);
    if (outputs.IsPicture(identity)) return named[i].label + " is one of the pictures: " + named[i].path;
    for (std::size_t j = 0; j < i; ++j)
      if (identity == IdentifyFile(named[j].path))
        return named[j].label + " and " + named[i].label + " name the same file: " + named[i].path;
  }
  return {};
}

// One file of `picture` as its option names it: that file, or for a
// folder a name in it (in the mirror of the picture's folder below it,
// for a picture found by -r). Nothing when the option is not given.
OutputFile FileFor(const std::string& option, bool isFolder, const PictureOperand& picture, const char* suffix,
                   const char* extension) {
  if (option.empty()) return {};
  if (!isFolder) return OutputFile::Outright(option, IsStreamTarget(option));
  return OutputFile::InFolder(InFolder(option, picture.relativeFolder), suffix, extension);
}

// What the plan is asked for `picture`. A picture found by -r writes its
// document beside itself, or into the mirror of its folder below an
// output folder; standard input and a name of only an extension write
// untitled.pdb; the PNGs in a folder are named after the document.
OutputRequest RequestFor(const ConvertOptions& options, const OutputPlaces& outputs, const PictureOperand& picture) {
  OutputRequest request;
  request.picture = picture.path == kStandardStream ? std::string() : picture.path;
  request.found = picture.found;
  request.stem = FileStemOf(request.picture);
  request.nameField = options.name ? *options.name : ProposedName(request.picture);
  if (outputs.hotsync) {
    if (const std::optional<HotSyncOutcome::Kind> problem = HotSyncFileNameProblem(request.stem))
      request.refusal = HotSyncFailure({*problem, {}, {}}, *outputs.hotsync);
    request.stem = std::string(StripWhiteSpace(request.stem));  // as the command names the file
    request.document = OutputFile::InFolder(outputs.hotsync->queueFolder, "", kDocumentExtension);
  } else if (options.output.empty()) {
    request.document = OutputFile::InFolder(picture.found ? picture.ownFolder : std::string(), "", kDocumentExtension);
  } else {
    request.document = FileFor(options.output, outputs.outputIsFolder, picture, "", kDocumentExtension);
    if (!outputs.outputIsFolder)
      request.stem = options.output == kStandardStream ? std::string(kUntitled) : FileStemOf(options.output);
  }
  request.preview = FileFor(options.preview, outputs.previewIsFolder, picture, "-preview", ".png");
  request.thumbnail = FileFor(options.thumbnail, outputs.thumbnailIsFolder, picture, "-thumbnail", ".png");
  return request;
}

// What a run with --no-clobber or --hotsync finds in place.
PlanRules RulesFor(const ConvertOptions& options, const HotSyncTarget* hotsync) {
  PlanRules rules;
  rules.keepExisting = options.noClobber && !hotsync;
  if (hotsync) {
    rules.waiting = WaitingDrawings(hotsync->aide, hotsync->user);
    rules.queueOwner = hotsync->user.name;
    rules.replaceWaiting = options.force;
  }
  return rules;
}

// A job for each picture, with what stays as planned: where its document
// is streamed, the folders it writes into (made when missing; the HotSync
// queue folder is the command's to make).
std::vector<ConversionJob> JobsFor(const ConvertPlan& plan, const std::vector<OutputRequest>& requests) {
  std::vector<ConversionJob> jobs(requests.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const OutputRequest& request = requests[i];
    jobs[i].index = i;
    jobs[i].picture = plan.pictures[i].path;
    jobs[i].documentToStream = !plan.hotsync && request.document.stream;
    for (const OutputFile* file : {&request.document, &request.preview, &request.thumbnail})
      if (file->path.empty() && !file->folder.empty() && !(plan.hotsync && file == &request.document))
        jobs[i].folders.push_back(file->folder);
  }
  return jobs;
}

// Settles the time, the HotSync user and the files of every picture, in
// the order the pictures were given. A picture whose names no other could
// take is settled at once: one refused (it would write over a picture of
// the run, or under a name waiting for the HotSync) fails without being
// converted. With --dry-run every picture is settled, and one that is
// missing or no picture fails and takes no name. The usage error, or empty.
std::string PlanConvert(const ConvertOptions& options, ConvertPlan& plan) {
  std::string error;
  if (!ReproducibleTime(plan.epoch, error)) return error;
  if (options.hotsync || options.hotsyncIndex) {
    if (error = FindHotSyncTarget(options, plan); !error.empty()) return error;
  }
  OutputPlaces outputs;
  if (plan.hotsync) outputs.hotsync = &plan.hotsync->user;
  plan.pictures = ExpandPictureOperands(options.pictures, options.recursive, plan.failedOperands);
  for (const PictureOperand& picture : plan.pictures)
    if (picture.path != kStandardStream) outputs.pictures.push_back(IdentifyFile(picture.path));
  const bool foundBelowFolders = std::any_of(plan.pictures.begin(), plan.pictures.end(), [](const auto& p) { return p.found; });
  if (error = CheckOutputOptions(options, foundBelowFolders ? 2 : plan.pictures.size(), outputs); !error.empty())
    return error;

  std::vector<OutputRequest> requests;
  for (const PictureOperand& picture : plan.pictures) requests.push_back(RequestFor(options, outputs, picture));
  std::vector<ConversionJob> jobs = JobsFor(plan, requests);
  plan.outputs = std::make_unique<COutputPlan>(std::move(requests), RulesFor(options, plan.hotsync.get()));
  for (ConversionJob& job : jobs) {
    if (plan.outputs->LeftOut(job.index)) continue;
    if (options.dryRun) {
      const Status picture = job.picture == kStandardStream ? Status::Ok() : CheckPictureFile(job.picture);
      TakePlanned(job, plan.outputs->Settle(job.index, picture.ok()));
      if (!picture) {
        job.failure = picture.reason();
        job.skipped.clear();
      }
    } else if (plan.outputs->StandsAlone(job.index)) {
      TakePlanned(job, plan.outputs->Settle(job.index, true));
    }
    plan.jobs.push_back(std::move(job));
  }
  return {};
}

// Starts `work` on up to `count` - 1 more threads; when the system will
// not start them all, says once how many run and goes on with those.
std::vector<std::jthread> StartWorkers(std::size_t count, const std::function<void()>& work) {
  std::vector<std::jthread> threads;
  threads.reserve(count);
  for (std::size_t t = 1; t < count; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error& error) {
      std::fprintf(stderr, "tavrel: only %zu of %zu threads could be started (%s); going on with %zu\n",
                   threads.size() + 1, count, error.code().message().c_str(), threads.size() + 1);
      break;
    }
  }
  return threads;
}

// Converts the planned pictures, `jobs` at once (0: one per processor),
// each thread with its own state, sharing only the job list. Once asked
// to stop, no thread starts another picture.
void RunJobs(ConvertPlan& plan, const ConvertOptions& options, CRunReport& report) {
  const CFolderSyncs folderSyncs;  // each folder written into synced once, when the run ends
  const std::size_t count = plan.jobs.size();
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threadCount = std::min<std::size_t>(options.jobs ? options.jobs : processors, count);
  SetConcurrentDecodes(static_cast<unsigned>(threadCount));  // the decoders' workers are shared among them
  std::atomic<std::size_t> next{0};
  const auto work = [&]() {
    const CFixedClock fixed(plan.epoch.value_or(0));
    const CClock& clock = plan.epoch ? static_cast<const CClock&>(fixed) : SystemClock();
    for (std::size_t i; !StopSignal() && (i = next.fetch_add(1)) < count;) {
      ConversionJob& job = plan.jobs[i];
      if (!job.failure.empty() || !job.skipped.empty()) continue;  // told before the run
      RunJob(job, *plan.outputs, options, clock, plan.hotsync.get());
      if (!job.colorWarning.empty())
        report.Note(job.picture, "warning: colour profile ignored (" + job.colorWarning + "), colours read as sRGB");
      if (!job.renamed.empty() && job.written) report.Note(job.picture, job.renamed);
      if (!job.failure.empty())
        report.Failed(job.picture, job.failure);
      else if (!job.skipped.empty())
        report.Skipped(job.picture, job.skipped);
      else if (job.written)
        report.Converted(job.picture, OutputList(job) + " (" + job.cut + ")");
    }
  };
  {
    // The workers wait until the threads are counted, so that the count is
    // said before any progress.
    std::latch counted(1);
    const std::vector<std::jthread> threads = StartWorkers(threadCount, [&]() {
      counted.wait();
      work();
    });
    counted.count_down();
    work();
  }
}

// What planning found before any conversion: folders without pictures,
// pictures refused, with --no-clobber those left alone; with --dry-run,
// also what each of the others would write.
void ReportPlan(const ConvertPlan& plan, const ConvertOptions& options, CRunReport& report) {
  for (const auto& [folder, reason] : plan.failedOperands) report.Failed(folder, reason);
  for (const ConversionJob& job : plan.jobs) {
    if (!job.failure.empty()) {
      report.Failed(job.picture, job.failure);
    } else if (!job.skipped.empty()) {
      report.Skipped(job.picture, job.skipped);
    } else if (options.dryRun) {
      if (!job.renamed.empty()) report.Note(job.picture, job.renamed);
      std::printf("%s -> %s\n", Shown(job.picture).c_str(), Shown(OutputList(job)).c_str());
    }
  }
}

// With --hotsync, unless quiet, where each document waits; the summary;
// then a reminder to perform the HotSync; how many were left when the run
// was stopped. The exit status.
int ReportConvert(const ConvertPlan& plan, CRunReport& report, bool quiet) {
  std::size_t queued = 0;
  std::size_t left = 0;
  for (const ConversionJob& job : plan.jobs) {
    if (!job.failure.empty() || !job.skipped.empty()) continue;
    left += !job.written;
    if (plan.hotsync && job.written) {
      ++queued;
      if (!quiet) report.Say(job.picture + " -> " + job.queuedPath);  // in the order the pictures were given
    }
  }
  report.Finish();
  if (queued > 0 && !quiet)
    std::fprintf(stderr, "Please perform a HotSync to upload the installed %s to the Palm.\n",
                 queued == 1 ? "file" : "files");
  const int stopped = StopSignal();
  if (stopped)
    std::fprintf(stderr, "tavrel: stopped by SIG%s; %zu of %zu pictures were not converted\n", sigabbrev_np(stopped),
                 left, plan.jobs.size());
  const int flushed = FlushStandardOutput();
  if (stopped) return kSignalExitBase + stopped;
  return report.FailedCount() > 0 ? kExitFailed : flushed;
}

// The names given for the files written: a document is not written into a
// file named like a picture (photo.png) unless forced, and the PNGs go to
// files, never to standard output. False with the usage error.
bool CheckOutputNames(const ConvertOptions& options, bool force, std::string& error) {
  if (!force && !options.output.empty() && !IsStreamTarget(options.output) && HasPictureExtension(options.output) &&
      !NamesFolder(options.output)) {
    const std::string extension = std::filesystem::path(options.output).extension().string();
    error = "OUTPUT " + options.output + " ends in " + extension + ", but convert writes a .pdb document; use -o " +
            std::filesystem::path(options.output).replace_extension(kDocumentExtension).string() + " (or --force)";
    return false;
  }
  for (const auto& [option, path] : {std::pair{"--preview", &options.preview}, std::pair{"--thumbnail", &options.thumbnail}}) {
    if (*path == kStandardStream) {
      error = std::string(option) + " writes a PNG file, not standard output";
      return false;
    }
    // A PNG under another format's name (p.jpg) would be read as that format.
    if (!force && HasPictureExtension(*path) && LowerExtension(*path) != "png" && !NamesFolder(*path)) {
      error = std::string(option) + " " + Shown(*path) + " ends in " + std::filesystem::path(*path).extension().string() +
              ", but " + option + " writes a PNG; use " + option + " " +
              Shown(std::filesystem::path(*path).replace_extension(".png").string()) + " (or --force)";
      return false;
    }
  }
  return true;
}

int RunConvert(ConvertOptions& options) {
  // Shared by the run's jobs. Given a limit, one picture may take all of
  // it: the user vouches for the pictures.
  CMemoryBudget budget(options.memoryLimit.value_or(CMemoryBudget::DefaultLimit()),
                       options.memoryLimit.value_or(CMemoryBudget::kDefaultPictureLimit), kRaiseMemoryLimit);
  options.choice.budget = &budget;
  ConvertPlan plan;
  if (const std::string error = PlanConvert(options, plan); !error.empty()) return ReportUsageError(error);
  if ((options.hotsync || options.hotsyncIndex) && !plan.hotsync) {
    // The command line is right; the computer has no user yet.
    std::fprintf(stderr, "tavrel: %s\n", kNoHotSyncUserMessage);
    return kExitFailed;
  }
  CRunReport report(plan.jobs.size() + plan.failedOperands.size(), options.quiet || options.dryRun, options.verbose);
  ReportPlan(plan, options, report);
  if (options.dryRun) {
    const int flushed = FlushStandardOutput();
    return report.FailedCount() > 0 ? kExitFailed : flushed;
  }
  RunJobs(plan, options, report);
  return ReportConvert(plan, report, options.quiet);
}

}  // namespace

Command ConvertCommand() {
  CommandSpec spec;
  spec.name = "convert";
  spec.operands = "PICTURE...";
  spec.summary = "Convert pictures (" + PictureFormatNames() + ") into drawing documents.";
  spec.description =
      "Each PICTURE becomes one drawing document, by default PICTURE's name with .pdb in the current folder. "
      "A picture's format is told from its contents, not its name. '-' reads a picture from standard input "
      "(its document is named untitled unless -n says otherwise).";
  spec.options = {
      {'o', "output", "OUTPUT",
       "The document for one picture ('-': standard output), or a folder for the documents of one or several "
       "pictures; a folder whose name ends in / is made when missing, with its parents"},
      {0, "hotsync", "USER",
       "Send the documents to this HotSync user, a name as 'tavrel hotsync users' lists it (in any case when only "
       "one user matches): write them into the user's queue folder and queue them for the next HotSync; not with -o"},
      {0, "hotsync-index", "N",
       "Send the documents to the HotSync user at index N of 'tavrel hotsync users'; indices move when users are "
       "added or removed, so scripts should use --hotsync USER"},
      {'n', "name", "NAME",
       "The name the handheld shows (default: PICTURE's file name without extension; at most 30 bytes, in "
       "Windows-1252, are kept)"},
      {0, "preview", "PNG",
       "Also write the stored 160 x 140 picture as PNG (a file, or a folder for several pictures, made when its "
       "name ends in /)"},
      {0, "thumbnail", "PNG",
       "Also write the stored 40 x 40 thumbnail as PNG (a file, or a folder for several pictures, made when its "
       "name ends in /)"},
      {0, "crop", "WHERE",
       "Which part of each picture the handheld shows: centre (the default: the largest 8:7 part, centred), top, "
       "bottom, left or right (the same part moved to that edge), attention (where the picture is most "
       "interesting), or X,Y,W,H (a box in picture pixels from the top-left corner, taken as the picture, so "
       "the largest 8:7 part of it)"},
      {0, "fit", nullptr, "Show the whole picture, on white where it does not fill the 8:7 screen; not with --crop"},
      {0, "dither", nullptr,
       "Dither the colours (the picture onto its 240 colours, the thumbnail onto its grey levels and 256 colours) "
       "instead of taking the nearest"},
      {0, "colour", "HOW",
       "How a picture with a colour profile is turned into sRGB: fast (the default: the scaled 160 x 140 picture, "
       "off by up to tens of levels on saturated edges and fine saturated texture) or exact (every pixel before "
       "scaling; slower)"},
      {'j', "jobs", "N", "Convert N pictures at once, 1 to 1024 (default: one per processor)"},
      {0, "memory-limit", "MB",
       "Let the pictures converted at once hold at most MB megabytes in all, and one picture all of it, 1 to "
       "1048576 (default: half the physical memory, at most 4096, and 636 for one picture): a picture waits "
       "while others hold what it needs, and one needing more than MB alone fails"},
      {'r', "recursive", nullptr,
       "Convert every picture below a PICTURE that is a folder (hidden files and folders left out, links to "
       "folders not followed, and a PNG that this run would write itself left out: an earlier run's), each "
       "document beside its picture or, with -o FOLDER, in the same place below FOLDER"},
      {0, "no-clobber", nullptr, "Leave a picture alone, with a note, when one of its files exists already"},
      {0, "dry-run", nullptr,
       "Only show what would be written, one PICTURE -> OUTPUT line each, after checking that each PICTURE is a "
       "picture this program reads; write nothing"},
      {0, "force", nullptr,
       "Write OUTPUT even when its name ends in a picture format's extension (.png, .jpg, ...), and a --preview or "
       "--thumbnail PNG under another format's name; with --hotsync, "
       "replace a drawing of the same name already waiting for the HotSync"},
      {'q', "quiet", nullptr, "Show neither the progress line nor the summary, nor where HotSync documents went"},
      {'v', "verbose", nullptr,
       "Show a PICTURE -> OUTPUT line for each picture written, with the part of the picture used: "
       "(crop X,Y,W,H) in its pixels, as --crop takes it, or (fit WxH, picture at X,Y) for the canvas of --fit"},
  };
  // Counted in the command, after the options' values: "--crop photo.jpg"
  // takes the picture as its value, and that is what must be told.
  spec.tooFewOperands = "no PICTURE given";
  spec.notes =
      "An existing file is replaced, unless --no-clobber is given, and no file is left behind for a picture "
      "that failed. Of two pictures of one name in a folder (IMG_1.HEIC and IMG_1.JPG), the second is written "
      "as 'IMG_1 (2).pdb', in the order given; a picture that fails leaves its name to the next. A document "
      "named as an earlier one of the run is named with \" 2\", \" 3\", ... within the 30 bytes, with a warning, "
      "since the handheld keeps one database per name; with --hotsync a name already waiting for the HotSync "
      "is refused unless --force. Failures are told as they happen, and a run of several pictures ends with a "
      "summary on standard error (\"48 converted, 2 failed\").\n\n"
      "When SOURCE_DATE_EPOCH is set, it is the time stamped into the documents, so the same picture and name "
      "give the same bytes.";
  return {spec, [spec](const CArguments& arguments) {
            ConvertOptions options;
            options.pictures = arguments.Operands();
            options.output = arguments.ValueOr("output");
            options.hotsync = arguments.OptionalValue("hotsync");
            options.name = arguments.OptionalValue("name");
            options.preview = arguments.ValueOr("preview");
            options.thumbnail = arguments.ValueOr("thumbnail");
            options.quiet = arguments.Has("quiet");
            options.recursive = arguments.Has("recursive");
            options.verbose = arguments.Has("verbose");
            options.noClobber = arguments.Has("no-clobber");
            options.dryRun = arguments.Has("dry-run");
            options.force = arguments.Has("force");
            std::string error;
            if (!StandardInputAtMostOnce(options.pictures, error)) return ReportUsageError(error);
            if (const std::string* jobs = arguments.Value("jobs");
                jobs && !ParseWholeNumber(spec, "jobs", *jobs, 1, kMaxJobs, options.jobs, error))
              return ReportUsageError(error);
            unsigned memoryLimit = 0;
            if (const std::string* limit = arguments.Value("memory-limit"); limit) {
              if (!ParseWholeNumber(spec, "memory-limit", *limit, 1, kMaxMemoryLimitMegabytes, memoryLimit, error))
                return ReportUsageError(error);
              options.memoryLimit = std::uint64_t{memoryLimit} << 20;
            }
            if (const std::string* index = arguments.Value("hotsync-index");
                index && !ParseWholeNumber(spec, "hotsync-index", *index, 0, kMaxHotSyncIndex, options.hotsyncIndex.emplace(), error))
              return ReportUsageError(error);
            if (options.hotsync && options.hotsyncIndex)
              return ReportUsageError("--hotsync and --hotsync-index cannot be used together");
            if ((options.hotsync || options.hotsyncIndex) && arguments.Has("output"))
              return ReportUsageError(std::string("-o/--output and ") + (options.hotsync ? "--hotsync" : "--hotsync-index") +
                                      " cannot be used together");
            if (!CheckOutputNames(options, options.force, error)) return ReportUsageError(error);
            if (arguments.Has("crop") && arguments.Has("fit"))
              return ReportUsageError("--crop and --fit cannot be used together");
            if (const std::string* crop = arguments.Value("crop");
                crop && !ParseCropOption(*crop, options.choice.crop, error))
              return ReportUsageError(error);
            if (const std::string* color = arguments.Value("colour"); color) {
              if (*color != "fast" && *color != "exact")
                return ReportUsageError("--colour takes fast or exact, not '" + *color + "'");
              options.choice.color = *color == "exact" ? ColorAccuracy::kExact : ColorAccuracy::kFast;
            }
            if (options.pictures.empty()) return ReportUsageError(spec.tooFewOperands);
            if (arguments.Has("fit")) options.choice.crop.placement = CropPlacement::kFit;
            options.choice.dither = arguments.Has("dither");
            return RunConvert(options);
          }};
}

}  // namespace tavrel::cli
