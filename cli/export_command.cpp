// tavrel export [--thumbnail] [--no-layer] [--force] FILE.pdb... -o OUTPUT
//
// Gets a drawing back off the handheld: the picture through the document's
// own colour table with the drawing layer's ink in black on top, or the
// 8-bit thumbnail through the system palette. One document goes to the PNG
// file named (or standard output), several into a folder.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

#include "cli/common.h"
#include "palm/document_reader.h"
#include "pipeline/document_name.h"
#include "pipeline/file_writer.h"
#include "pipeline/output_plan.h"
#include "pipeline/png_writer.h"

namespace tavrel::cli {

namespace {

struct ExportOptions {
  std::vector<std::string> files;
  std::string output;
  bool thumbnail = false;
  bool noLayer = false;
};

bool EndsInPng(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// The PNG of one document, encoded.
Status RenderPng(const ExportOptions& options, const DocumentContents& contents, std::vector<std::uint8_t>& png) {
  RgbRaster raster;
  if (options.thumbnail) {
    if (Status status = RenderDocumentThumbnail(contents, raster); !status) return status;
  } else {
    raster = RenderDocumentPicture(contents, !options.noLayer);
  }
  return EncodePng(raster, png);
}

// Exports document `index` of the run to the file the plan gives it once
// it is read: a document that cannot be read takes no name. A folder
// OUTPUT/ is made when missing. False after reporting why it failed.
bool ExportOne(const ExportOptions& options, std::size_t index, COutputPlan& plan, bool intoFolder) {
  const std::string& file = options.files[index];
  DocumentContents contents;
  std::vector<std::uint8_t> png;
  Status status = ReadDocument(file, contents);
  if (status) status = RenderPng(options, contents, png);
  const PlannedOutputs planned = plan.Settle(index, status.ok());
  if (status && planned.kind == PlannedOutputs::Kind::kRefuse) status = Status::Failure(planned.reason);
  if (!status) {
    ReportFailure(file, status.reason());
    return false;
  }
  const std::string& output = planned.document;
  if (intoFolder) {
    std::error_code ignored;  // a folder that cannot be made fails the write, with its reason
    std::filesystem::create_directories(options.output, ignored);
  }
  const Status written = IsStreamTarget(output) ? WriteToStream(output, png) : WriteFileAtomically(output, png);
  if (!written) ReportFailure(output == kStandardStream ? "standard output" : output, written.reason());
  return written.ok();
}

// Where each document's PNG goes: OUTPUT itself for one document, else
// "<document's file name>.png" (or "-thumbnail.png") in the folder OUTPUT,
// numbered apart when two documents have one name. Refused: a document
// given twice, or one whose PNG would replace one of the documents.
std::unique_ptr<COutputPlan> PlanOutputs(const ExportOptions& options, bool intoFolder, bool toStream) {
  std::vector<OutputRequest> requests;
  for (const std::string& file : options.files) {
    OutputRequest& request = requests.emplace_back();
    request.picture = file == kStandardStream ? std::string() : file;
    request.stem = FileStemOf(request.picture);
    if (intoFolder)
      request.document = OutputFile::InFolder(options.output, options.thumbnail ? "-thumbnail" : "", ".png");
    else
      request.document = OutputFile::Outright(options.output, toStream);
  }
  PlanRules rules;
  rules.input = "document";
  return std::make_unique<COutputPlan>(std::move(requests), rules);
}

int RunExport(const ExportOptions& options, bool force) {
  const bool toStream = IsStreamTarget(options.output);
  const bool intoFolder = !toStream && (IsFolder(options.output) || options.output.ends_with('/'));
  if (SpeltAsFolderButIsNot(options.output))
    return ReportUsageError("OUTPUT " + options.output + " ends in /, but it is a file, not a folder");
  if (options.files.size() > 1 && !intoFolder)
    return ReportUsageError("with several documents, -o/--output must name a folder (end it in / to have it made): " +
                            options.output);
  if (!intoFolder && !toStream) {
    if (!force && !EndsInPng(options.output))
      return ReportUsageError("OUTPUT " + options.output + " does not end in .png, but export writes PNG; use -o " +
                              std::filesystem::path(options.output).replace_extension(".png").string() +
                              " (or --force)");
    if (IdentifyFile(options.output) == IdentifyFile(options.files[0]))
      return ReportUsageError("OUTPUT is the document itself: " + options.output);
  }

  const std::unique_ptr<COutputPlan> plan = PlanOutputs(options, intoFolder, toStream);
  int exitCode = kExitOk;
  for (std::size_t i = 0; i < options.files.size(); ++i)
    if (!ExportOne(options, i, *plan, intoFolder)) exitCode = kExitFailed;
  return exitCode;
}

}  // namespace

Command ExportCommand() {
  CommandSpec spec;
  spec.name = "export";
  spec.operands = "FILE.pdb... -o OUTPUT";
  spec.summary = "Write the pictures of drawing documents as PNG.";
  spec.description =
      "Writes each document's picture through its own colour table, with the drawing layer's ink in black on "
      "top. '-' reads a document from standard input.";
  spec.options = {
      {'o', "output", "OUTPUT",
       "The PNG file for one document ('-': standard output), or a folder for the PNGs of one or several "
       "documents, each named after its document (harbour.pdb gives harbour.png, a second harbour.pdb "
       "harbour (2).png); a folder whose name ends in / is made when missing"},
      {0, "thumbnail", nullptr,
       "Write the 40 x 40 thumbnail (8 bits, system palette) instead (harbour-thumbnail.png in a folder)"},
      {0, "no-layer", nullptr, "Leave out the drawing layer's ink"},
      {0, "force", nullptr, "Write OUTPUT even when its name does not end in .png"},
  };
  spec.minOperands = 1;
  spec.tooFewOperands = "no FILE.pdb given";
  return {spec, [](const CArguments& arguments) {
            ExportOptions options;
            options.files = arguments.Operands();
            options.output = arguments.ValueOr("output");
            options.thumbnail = arguments.Has("thumbnail");
            options.noLayer = arguments.Has("no-layer");
            if (!arguments.Has("output")) return ReportUsageError("no OUTPUT given: name it with -o OUTPUT");
            if (std::string error; !StandardInputAtMostOnce(options.files, error)) return ReportUsageError(error);
            return RunExport(options, arguments.Has("force"));
          }};
}

}  // namespace tavrel::cli
