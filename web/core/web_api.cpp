// What the page's worker calls in the WebAssembly module: the conversion
// state of one picture at a time, the name rules, and reading a document
// back. Plain C functions over a handle, so the JavaScript side needs no
// binding library; texts cross as UTF-8, pictures as RGBA.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/decoders/linked_libraries.h"
#include "image/thread_budget.h"
#include "palm/clock.h"
#include "palm/document_reader.h"
#include "pipeline/conversion_state.h"
#include "pipeline/document_name.h"
#include "pipeline/png_writer.h"
#include "web/core/json_text.h"

namespace tavrel {

namespace {

// One picture on the page: its state (once its crop changes, with the
// full-size picture kept, so that the next change needs no second decode),
// and what the last call left for the page to read.
struct WebPicture {
  CConversionState state;
  bool kept = false;  // the last load kept its picture: Rechoose works
  std::string text;  // the reason of a failure, or the JSON of a success
  CMemoryBlock document;
  std::vector<std::uint8_t> rgba;
};

// CropPlacement by the number the page sends (web/site/tavrel-api.js).
constexpr CropPlacement kPlacements[] = {CropPlacement::kCentre, CropPlacement::kTop,       CropPlacement::kBottom,
                                         CropPlacement::kLeft,   CropPlacement::kRight,     CropPlacement::kBox,
                                         CropPlacement::kAttention, CropPlacement::kFit};

ConversionChoice ChoiceOf(int placement, int x, int y, int width, int height, int dither) {
  ConversionChoice choice;
  const auto count = static_cast<int>(std::size(kPlacements));
  choice.crop.placement = kPlacements[std::clamp(placement, 0, count - 1)];
  choice.crop.box = {x, y, width, height};
  choice.dither = dither != 0;
  return choice;
}

// What the page shows of a loaded picture, as JSON.
std::string Described(const CConversionState& state) {
  const PixelRect& cut = state.UprightCut();
  CJsonText json;
  json.Number("width", state.PictureWidth())
      .Number("height", state.PictureHeight())
      .Text("cut", state.CutDescription())
      .Text("warning", state.LoadWarning())
      .Numbers("crop", {cut.x, cut.y, cut.width, cut.height});
  return json.Close();
}

// 0 when the load succeeded (`text` is then its description), else 1
// (`text` is the reason), or 2 when the picture needs a library this
// module lacks and should go to the module that links it.
int Finish(WebPicture& picture, const Status& status) {
  if (status) {
    picture.text = Described(picture.state);
    return 0;
  }
  picture.text = status.reason();
  return WantsUnlinkedLibrary(status) ? 2 : 1;
}

void FillRgba(const CPixelImage& image, std::vector<std::uint8_t>& rgba) {
  const RgbRaster raster = RasterFromImage(image);
  rgba.resize(std::size_t{raster.width} * raster.height * 4);
  for (std::size_t i = 0, j = 0; i < raster.rgb.size(); i += 3, j += 4) {
    rgba[j] = raster.rgb[i];
    rgba[j + 1] = raster.rgb[i + 1];
    rgba[j + 2] = raster.rgb[i + 2];
    rgba[j + 3] = 0xFF;
  }
}

std::string g_text;  // what the last call without a picture handle left to read
std::vector<std::uint8_t> g_bytes;

std::string ContentsJson(const DocumentContents& contents) {
  CJsonText thumbnails(CJsonText::kArray);
  for (const BitmapInfo& bitmap : contents.thumbnails) thumbnails.Item(
      CJsonText().Number("width", bitmap.width).Number("height", bitmap.height).Number("depth", bitmap.depth).Close());
  CJsonText records(CJsonText::kArray);
  for (const RecordInfo& record : contents.records)
    records.Item(CJsonText().Number("offset", record.offset).Number("size", record.size).Number("uniqueId", record.uniqueId).Close());
  const DatabaseHeader& header = contents.header;
  CJsonText json;
  json.Number("fileSize", contents.fileSize)
      .Text("databaseName", FromWindows1252(header.name))
      .Text("name", FromWindows1252(contents.documentName))
      .Number("created", header.creationDate)
      .Number("modified", header.modificationDate)
      .Number("backedUp", header.backupDate)
      .Number("uniqueIdSeed", header.uniqueIdSeed)
      .Raw("records", records.Close())
      .Numbers("parts", contents.partRecords)
      .Raw("thumbnails", thumbnails.Close())
      .Text("note", contents.note == " " ? std::string() : FromWindows1252(contents.note))
      .Number("colourTable", contents.colorTable.size())
      .Number("pictureWidth", contents.picture.width)
      .Number("pictureHeight", contents.picture.height)
      .Number("pictureDepth", contents.picture.depth)
      .Number("coloursUsed", contents.colorsUsed)
      .Number("layerWidth", contents.layer.width)
      .Number("layerHeight", contents.layer.height)
      .Number("layerHasInk", contents.layerHasInk);
  return json.Close();
}

}  // namespace

}  // namespace tavrel

using namespace tavrel;

extern "C" {

// A new picture slot; null when memory runs out.
EMSCRIPTEN_KEEPALIVE WebPicture* tavrel_picture_new() {
  // The page has no threads to start (they need a cross-origin isolated
  // site): the libraries decode on the worker's own.
  SetWorkerBudget(0);
  auto picture = std::make_unique<WebPicture>();
  if (!picture->state.Create()) return nullptr;
  return picture.release();
}

EMSCRIPTEN_KEEPALIVE void tavrel_picture_free(WebPicture* picture) { delete picture; }

// Reads the picture's bytes (taken over: the page allocated them with
// malloc) and makes its canvases as chosen; see Finish for the answer.
// With `keep` the full-size picture stays for tavrel_picture_rechoose; the
// page reads a picture first without (so it takes the memory, and is
// refused, exactly as `tavrel convert` would) and keeps it only once its
// crop is changed.
EMSCRIPTEN_KEEPALIVE int tavrel_picture_load(WebPicture* picture, std::uint8_t* bytes, std::size_t size, int keep,
                                             int placement, int x, int y, int width, int height, int dither) {
  std::vector<std::uint8_t> file(bytes, bytes + size);
  std::free(bytes);
  picture->state.KeepPicture(keep != 0);
  const Status loaded = picture->state.LoadPictureBytes(std::move(file), ChoiceOf(placement, x, y, width, height, dither));
  if (loaded) picture->kept = keep != 0;
  return Finish(*picture, loaded);
}

EMSCRIPTEN_KEEPALIVE int tavrel_picture_kept(WebPicture* picture) { return picture->kept; }

// The same canvases cut anew from the kept picture.
EMSCRIPTEN_KEEPALIVE int tavrel_picture_rechoose(WebPicture* picture, int placement, int x, int y, int width, int height,
                                                 int dither) {
  return Finish(*picture, picture->state.Rechoose(ChoiceOf(placement, x, y, width, height, dither)));
}

// Builds the document named after the name field's text; `epoch` is the
// Unix time stamped into it (the page passes its clock, tests a fixed one).
// 0 on success, when tavrel_picture_bytes/size give the file; else 1 with the reason.
EMSCRIPTEN_KEEPALIVE int tavrel_picture_document(WebPicture* picture, const char* nameField, double epoch) {
  const CFixedClock clock(static_cast<std::int64_t>(epoch));
  if (Status status = picture->state.BuildDrawingFile(nameField, picture->document, clock); !status) {
    picture->text = status.reason();
    return 1;
  }
  return 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavrel_picture_bytes(WebPicture* picture) { return picture->document.Data(); }
EMSCRIPTEN_KEEPALIVE std::size_t tavrel_picture_size(WebPicture* picture) { return picture->document.Size(); }
EMSCRIPTEN_KEEPALIVE const char* tavrel_picture_text(WebPicture* picture) { return picture->text.c_str(); }

// The preview (which = 0) or the thumbnail (1) as RGBA rows from the top,
// exactly the colours the document stores.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavrel_picture_canvas(WebPicture* picture, int which) {
  FillRgba(which == 0 ? picture->state.Preview() : picture->state.Thumbnail(), picture->rgba);
  return picture->rgba.data();
}

// The name the handheld will show for the field's text, and whether it
// was cut or lost characters, as JSON.
EMSCRIPTEN_KEEPALIVE const char* tavrel_name_note(const char* field) {
  const std::string typed(field);
  const std::string stored = ToWindows1252(typed);
  // Each character the code page lacks becomes one '?'.
  const bool lossy = std::count(stored.begin(), stored.end(), '?') > std::count(typed.begin(), typed.end(), '?');
  g_text = CJsonText()
               .Text("shown", FromWindows1252(DocumentNameFromField(typed)))
               .Number("empty", StripWhiteSpace(typed).empty())
               .Number("cut", stored.size() > kDocumentNameBytes)
               .Number("lossy", lossy)
               .Number("limit", kDocumentNameBytes)
               .Close();
  return g_text.c_str();
}

// The name proposed for a picture's file name.
EMSCRIPTEN_KEEPALIVE const char* tavrel_proposed_name(const char* fileName) {
  g_text = ProposedName(fileName);
  return g_text.c_str();
}

// Reads a .pdb back (bytes taken over, as for a picture): 0 with the JSON
// of its contents in tavrel_text, else 1 with the reason.
EMSCRIPTEN_KEEPALIVE int tavrel_inspect(std::uint8_t* bytes, std::size_t size) {
  std::vector<std::uint8_t> file(bytes, bytes + size);
  std::free(bytes);
  DocumentContents contents;
  if (Status status = ReadDrawingDocument(file, contents); !status) {
    g_text = status.reason();
    return 1;
  }
  g_text = ContentsJson(contents);
  return 0;
}

// The PNG of a .pdb's picture (with its drawing layer) or, with
// thumbnail != 0, its 8-bit thumbnail, as `tavrel export` writes them:
// 0 with tavrel_bytes/tavrel_size, else 1 with the reason in tavrel_text.
EMSCRIPTEN_KEEPALIVE int tavrel_export(std::uint8_t* bytes, std::size_t size, int thumbnail) {
  std::vector<std::uint8_t> file(bytes, bytes + size);
  std::free(bytes);
  DocumentContents contents;
  RgbRaster raster;
  Status status = ReadDrawingDocument(file, contents);
  if (status && thumbnail) status = RenderDocumentThumbnail(contents, raster);
  if (status && !thumbnail) raster = RenderDocumentPicture(contents, true);
  if (status) status = EncodePng(raster, g_bytes);
  if (!status) g_text = status.reason();
  return status ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* tavrel_text() { return g_text.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavrel_bytes() { return g_bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t tavrel_size() { return g_bytes.size(); }

}  // extern "C"
