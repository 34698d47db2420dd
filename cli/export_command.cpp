// tavrel export [--thumbnail] [--no-layer] [--force] FILE.pdb... -o OUTPUT
//
// Gets a drawing back off the handheld: the picture through the document's
// own colour table with the drawing layer's ink in black on top, or the
// 8-bit thumbnail through the system palette. One document goes to the PNG
// file named (or standard output), several into a folder.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <strings.h>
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

// Exports one document; false after reporting why it failed.
bool ExportOne(const ExportOptions& options, const std::string& file, const std::string& output) {
  DocumentContents contents;
  std::vector<std::uint8_t> png;
  if (Status status = ReadDocument(file, contents); !status) {
    ReportFailure(file, status.reason());
    return false;
  }
  if (Status status = RenderPng(options, contents, png); !status) {
    ReportFailure(file, status.reason());
    return false;
  }
  const Status written = IsStreamTarget(output) ? WriteToStream(output, png) : WriteFileAtomically(output, png);
  if (!written) ReportFailure(output == kStandardStream ? "standard output" : output, written.reason());
  return written.ok();
}

// Where each document's PNG goes: OUTPUT itself for one document, else
// "<document's file name>.png" (or "-thumbnail.png") in the folder OUTPUT.
// Refused: a document whose PNG another one of the run already takes, or
// that would replace one of the documents.
COutputPlan PlanOutputs(const ExportOptions& options, bool intoFolder, bool toStream) {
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
  return COutputPlan(std::move(requests), rules);
}

int RunExport(const ExportOptions& options, bool force) {
  const bool toStream = IsStreamTarget(options.output);
  const bool intoFolder = !toStream && IsFolder(options.output);
  if (options.files.size() > 1 && !intoFolder)
    return ReportUsageError("with several documents, -o/--output must name an existing folder: " + options.output);
  if (!intoFolder && !toStream) {
    if (!force && !EndsInPng(options.output))
      return ReportUsageError("OUTPUT " + options.output + " does not end in .png, but export writes PNG; use -o " +
                              std::filesystem::path(options.output).replace_extension(".png").string() +
                              " (or --force)");
    if (IdentifyFile(options.output) == IdentifyFile(options.files[0]))
      return ReportUsageError("OUTPUT is the document itself: " + options.output);
  }

  const COutputPlan plan = PlanOutputs(options, intoFolder, toStream);
  int exitCode = kExitOk;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const PlannedOutputs& planned = plan.Planned(i);
    if (planned.kind == PlannedOutputs::Kind::kRefuse) {
      ReportFailure(options.files[i], planned.reason);
      exitCode = kExitFailed;
    } else if (!ExportOne(options, options.files[i], planned.document)) {
      exitCode = kExitFailed;
    }
  }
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
       "The PNG file for one document ('-': standard output), or an existing folder for the PNGs of one or "
       "several documents, each named after its document (harbour.pdb gives harbour.png)"},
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
