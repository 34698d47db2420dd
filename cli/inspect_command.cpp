// tavrel inspect [--json] FILE.pdb...
//
// Prints what a drawing document holds: the database header, the record
// list and what each record is, for each document in turn. Refuses, with
// the reader's reason, anything that is not a well-formed drawing document.

#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/common.h"
#include "palm/clock.h"
#include "palm/document_reader.h"
#include "pipeline/document_name.h"

namespace tavrel::cli {

namespace {

struct InspectOptions {
  std::vector<std::string> files;
  bool json = false;
};

// Notes longer than this are shortened in the text listing (not in JSON).
constexpr std::size_t kNoteCharactersShown = 60;

// A Palm time as a UTC date, or "never" for 0 (how the handheld marks a
// database that was never backed up).
std::string FormatPalmTime(std::uint32_t palmTime, bool iso) {
  // Without this early return, 0 would be formatted as a real date, the first second of the Palm
  // epoch.
  if (palmTime == 0) return "never";
  // The time is widened to 64 bits before the subtraction, so that a value below the offset
  // becomes a negative time, a date before 1970, and does not wrap around as an unsigned 32-bit
  // number.
  const std::time_t unix = static_cast<std::time_t>(std::int64_t(palmTime) - kPalmEpochOffset);
  std::tm utc{};
  gmtime_r(&unix, &utc);
  // The longer form, "YYYY-MM-DD HH:MM:SS UTC", takes 23 characters and the terminating null; a
  // 32-bit count of seconds cannot reach a five-digit year.
  char text[40];
  std::strftime(text, sizeof text, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string CodeString(std::uint32_t code) {
  // The highest byte comes first, as the four characters are stored in the file: 0x44415441 gives
  // "DATA".
  return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

const char* CompressionName(BitmapCompression compression) {
  switch (compression) {
    case BitmapCompression::kScanLine: return "scan line";
    case BitmapCompression::kRle: return "RLE";
    case BitmapCompression::kPackBits: return "PackBits";
    // Leaves the switch for the "none" below, which also answers for a value outside the
    // enumerators. There is no default case, so a compiler can warn when a new compression has no
    // name here.
    case BitmapCompression::kNone: break;
  }
  return "none";
}

// Gives, for example, "160 x 160 at 1 bit" or "160 x 160 at 8 bits (RLE)". An uncompressed bitmap
// gets no bracket, whereas BitmapJson writes "none" for it.
std::string BitmapSummary(const BitmapInfo& bitmap) {
  std::string text = std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) + " at " +
                     std::to_string(bitmap.depth) + (bitmap.depth == 1 ? " bit" : " bits");
  if (bitmap.compression != BitmapCompression::kNone) text += std::string(" (") + CompressionName(bitmap.compression) + ")";
  return text;
}

// The text quoted for the listing: a quote or backslash in it after a
// backslash, so that where it ends is never in doubt, and its control
// characters escaped as for a file name, so that a note cannot break a line.
std::string Quoted(const std::string& utf8) {
  std::string out;
  for (const char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return "\"" + Shown(out) + "\"";
}

// A note of a single space counts as empty too. RecordSummary and ContentsJson both ask here, so
// the listing and the JSON agree on which notes are empty.
bool NoteIsEmpty(const std::string& note) { return note.empty() || note == " "; }

// What record `index` is to the document, in one line.
std::string RecordSummary(const DocumentContents& contents, std::size_t index) {
  // Record 0 is taken as the header without consulting partRecords. Any later record is identified
  // by comparing its index with the record number of each part. The name here is the document's
  // own, which is held apart from the database name in contents.header.
  if (index == 0) return "header: name " + Quoted(FromWindows1252(contents.documentName));
  const auto& parts = contents.partRecords;
  if (index == parts[kThumbnailPart]) {
    std::string text = "thumbnail:";
    // One record holds all the thumbnails, so they share a line: "thumbnail: 80 x 80 at 1 bit, 80
    // x 80 at 8 bits".
    for (std::size_t i = 0; i < contents.thumbnails.size(); ++i)
      text += (i ? ", " : " ") + BitmapSummary(contents.thumbnails[i]);
    return text;
  }
  if (index == parts[kNotePart]) {
    if (NoteIsEmpty(contents.note)) return "note: empty";
    // The converted text needs a variable of its own, because the shortened text is only a view
    // and owns no characters.
    const std::string note = FromWindows1252(contents.note);
    const std::string_view shown = FirstCharacters(note, kNoteCharactersShown);
    // The byte count is that of the stored Windows-1252 note, where an accented letter is one
    // byte, not of its UTF-8 form. The two sizes compared are both UTF-8, so the dots appear
    // exactly when something was cut off; they stand outside the quotes so as not to look like
    // part of the note.
    return "note: " + std::to_string(contents.note.size()) + " bytes, " + Quoted(std::string(shown)) + (shown.size() < note.size() ? "..." : "");
  }
  if (index == parts[kColorTablePart]) return "colour table: " + std::to_string(contents.colorTable.size()) + " entries";
  if (index == parts[kPicturePart])
    return "picture: " + BitmapSummary(contents.picture) + ", " + std::to_string(contents.colorsUsed) + " colours used";
  if (index == parts[kLayerPart])
    return "drawing layer: " + BitmapSummary(contents.layer) + (contents.layerHasInk ? ", has ink" : ", no ink");
  // Reached by a record that is in the database but that no part refers to; it still gets its line
  // in the list.
  return "not part of the document";
}

// Holds the members that thumbnails, picture and layer have in common; ContentsJson adds what only
// the picture or the layer has.
nlohmann::ordered_json BitmapJson(const BitmapInfo& bitmap) {
  return {{"offset", bitmap.offset},
          {"size", bitmap.size},
          {"width", bitmap.width},
          {"height", bitmap.height},
          {"depth", bitmap.depth},
          {"rowBytes", bitmap.rowBytes},
          {"version", bitmap.version},
          {"flags", bitmap.flags},
          {"compression", CompressionName(bitmap.compression)}};
}

nlohmann::ordered_json DateJson(std::uint32_t palmTime) {
  // The raw number stays beside the date. For 0 the date is a JSON null, not the word "never", so
  // a program reading it needs no special string. Both branches are spelled as JSON values because
  // the conditional operator needs one common type.
  return {{"palmTime", palmTime}, {"utc", palmTime ? nlohmann::ordered_json(FormatPalmTime(palmTime, true)) : nlohmann::ordered_json()}};
}

nlohmann::ordered_json ContentsJson(const std::string& file, const DocumentContents& contents) {
  const DatabaseHeader& header = contents.header;
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < contents.records.size(); ++i) {
    const RecordInfo& record = contents.records[i];
    records.push_back({{"index", i},
                       {"offset", record.offset},
                       {"size", record.size},
                       {"attributes", record.attributes},
                       {"uniqueId", record.uniqueId},
                       {"holds", RecordSummary(contents, i)}});
  }
  nlohmann::ordered_json thumbnails = nlohmann::ordered_json::array();
  for (const BitmapInfo& bitmap : contents.thumbnails) thumbnails.push_back(BitmapJson(bitmap));
  nlohmann::ordered_json picture = BitmapJson(contents.picture);
  picture["colorsUsed"] = contents.colorsUsed;
  nlohmann::ordered_json layer = BitmapJson(contents.layer);
  layer["hasInk"] = contents.layerHasInk;
  const auto& parts = contents.partRecords;
  nlohmann::ordered_json object;
  AddTextMember(object, "file", file);
  object.update(nlohmann::ordered_json{
      {"fileSize", contents.fileSize},
      {"database",
       {{"name", FromWindows1252(header.name)},
        {"type", CodeString(header.type)},
        {"creator", CodeString(header.creator)},
        {"attributes", header.attributes},
        {"version", header.version},
        {"created", DateJson(header.creationDate)},
        {"modified", DateJson(header.modificationDate)},
        {"backedUp", DateJson(header.backupDate)},
        {"modificationNumber", header.modificationNumber},
        {"appInfoOffset", header.appInfoOffset},
        {"sortInfoOffset", header.sortInfoOffset},
        {"uniqueIdSeed", header.uniqueIdSeed},
        {"recordCount", header.recordCount}}},
      {"records", records},
      {"document",
       {{"name", FromWindows1252(contents.documentName)},
        {"records",
         {{"thumbnail", parts[kThumbnailPart]},
          {"note", parts[kNotePart]},
          {"colorTable", parts[kColorTablePart]},
          {"picture", parts[kPicturePart]},
          {"layer", parts[kLayerPart]}}},
        {"thumbnails", thumbnails},
        {"note", NoteIsEmpty(contents.note) ? std::string() : FromWindows1252(contents.note)},
        {"colorTableEntries", contents.colorTable.size()},
        {"picture", picture},
        {"layer", layer}}}});
  return object;
}

// What stands in the JSON for a file that is not a readable document: its
// name and the reason the text listing gives on standard error.
nlohmann::ordered_json FailureJson(const std::string& file, const std::string& reason) {
  nlohmann::ordered_json object;
  AddTextMember(object, "file", file);
  AddTextMember(object, "error", reason);
  return object;
}

void PrintText(const std::string& file, const DocumentContents& contents) {
  const DatabaseHeader& header = contents.header;
  std::printf("file                 %s, %u bytes\n", Shown(file).c_str(), contents.fileSize);
  std::printf("name                 %s\n", Quoted(FromWindows1252(header.name)).c_str());
  std::printf("type, creator        %s, %s\n", CodeString(header.type).c_str(), CodeString(header.creator).c_str());
  std::printf("attributes, version  0x%04X, %u\n", header.attributes, header.version);
  std::printf("created              %s\n", FormatPalmTime(header.creationDate, false).c_str());
  std::printf("modified             %s\n", FormatPalmTime(header.modificationDate, false).c_str());
  std::printf("backed up            %s\n", FormatPalmTime(header.backupDate, false).c_str());
  std::printf("modification number  %u\n", header.modificationNumber);
  // An offset of 0 means that the database has no such block, and the line is left out. The JSON
  // always has the member, with 0 in it.
  if (header.appInfoOffset) std::printf("application info     at byte %u\n", header.appInfoOffset);
  if (header.sortInfoOffset) std::printf("sort info            at byte %u\n", header.sortInfoOffset);
  std::printf("unique-ID seed       %u\n", header.uniqueIdSeed);
  std::printf("records              %u\n\n", header.recordCount);
  std::printf("record   offset   size  attr  unique ID  holds\n");
  for (std::size_t i = 0; i < contents.records.size(); ++i) {
    const RecordInfo& record = contents.records[i];
    // The column widths follow the heading printed above. A record entry has one byte of
    // attributes and a 24-bit unique ID, hence two and six hex digits.
    std::printf("%6zu %8u %6u  0x%02X   0x%06X  %s\n", i, record.offset, record.size, record.attributes,
                record.uniqueId, RecordSummary(contents, i).c_str());
  }
}

int RunInspect(const InspectOptions& options) {
  // Each document is read and shown in turn; one that cannot be read is
  // reported where it comes and the others are still shown.
  int exitCode = kExitOk;
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  bool first = true;
  for (const std::string& file : options.files) {
    DocumentContents contents;
    if (Status status = ReadDocument(file, contents); !status) {
      std::fflush(stdout);  // what was shown comes before the failure
      ReportFailure(file, status.reason());
      exitCode = kExitFailed;
      if (options.json) array.push_back(FailureJson(file, status.reason()));
      continue;
    }
    if (options.json) {
      array.push_back(ContentsJson(file, contents));
      continue;
    }
    if (!first) std::printf("\n");
    first = false;
    PrintText(file, contents);
  }
  if (options.json) {
    // One document gives one object, several an array of them, one entry
    // per operand in their order, whether it could be read or not.
    const nlohmann::ordered_json& shown = options.files.size() == 1 ? array[0] : array;
    std::printf("%s\n", shown.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  }
  const int flushed = FlushStandardOutput();
  return exitCode != kExitOk ? exitCode : flushed;
}

}  // namespace

Command InspectCommand() {
  CommandSpec spec;
  spec.name = "inspect";
  spec.operands = "FILE.pdb...";
  spec.summary = "Show what drawing documents hold, and check that they are well-formed.";
  spec.description =
      "Prints each document's database header, its record list and what each record holds, one block per "
      "document. '-' reads a document from standard input.";
  spec.options = {
      {0, "json", nullptr,
       "Print the same as JSON: one object for one document, an array of them for several; a file that is not a "
       "readable document is an object with its file and the error"},
  };
  spec.minOperands = 1;
  spec.tooFewOperands = "no FILE.pdb given";
  return {spec, [](const CArguments& arguments) {
            InspectOptions options;
            options.files = arguments.Operands();
            options.json = arguments.Has("json");
            if (std::string error; !StandardInputAtMostOnce(options.files, error)) return ReportUsageError(error);
            return RunInspect(options);
          }};
}

}  // namespace tavrel::cli
