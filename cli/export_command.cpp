// tavrel export FILE.pdb -o OUT.png [--thumbnail] [--no-layer]
//
// Gets a drawing back off the handheld: the picture through the document's
// own colour table with the drawing layer's ink in black on top, or the
// 8-bit thumbnail through the system palette.

#include <memory>
#include <string>
#include <vector>

#include "cli/common.h"
#include "cli/png_writer.h"
#include "palm/document_reader.h"
#include "pipeline/file_writer.h"

namespace tavrel::cli {

namespace {

struct ExportOptions {
  std::string file;
  std::string output;
  bool thumbnail = false;
  bool noLayer = false;
};

int RunExport(const ExportOptions& options) {
  if (IdentifyFile(options.output) == IdentifyFile(options.file))
    return ReportUsageError("OUT.png is the document itself: " + options.output);

  DocumentContents contents;
  if (Status status = ReadDrawingDocumentFile(options.file, contents); !status) {
    ReportFailure(options.file, status.reason());
    return kExitFailed;
  }
  RgbRaster raster;
  if (options.thumbnail) {
    if (Status status = RenderDocumentThumbnail(contents, raster); !status) {
      ReportFailure(options.file, status.reason());
      return kExitFailed;
    }
  } else {
    raster = RenderDocumentPicture(contents, !options.noLayer);
  }
  std::vector<std::uint8_t> png;
  Status status = EncodePng(raster, png);
  if (status) status = WriteFileAtomically(options.output, png);
  if (!status) {
    ReportFailure(options.output, status.reason());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

void AddExportCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand("export", "Write the picture of a drawing document as PNG.");
  command->add_option("FILE", options->file, "Drawing document (.pdb)")->required()->type_name("");
  command->add_option("-o,--output", options->output, "PNG file to write")->required()->type_name("OUT.png");
  command->add_flag("--thumbnail", options->thumbnail, "Write the 40 x 40 thumbnail (8 bits, system palette) instead");
  command->add_flag("--no-layer", options->noLayer, "Leave out the drawing layer's ink");
  command->callback([options, &run]() { run = [options]() { return RunExport(*options); }; });
}

}  // namespace tavrel::cli
