#pragma once
// Where the files of a run of pictures go, planned one way for the command
// line and the window's batch: in the order the pictures were given, every
// file told apart from the others by what it is (file_identity.h), never
// by how its path is spelt.
//
//   photo.jpg      ->  out/photo.pdb, out/photo-preview.png
//   ./photo.jpg    ->  refused: another picture of this run is written to out/photo.pdb
//
// Refused: a picture whose file an earlier picture of the run writes, and
// one whose file is one of the pictures of the run.

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/file_identity.h"

namespace tavrel {

// One file a picture writes: named outright, or named in a folder after the
// document: "<stem><suffix><extension>".
struct OutputFile {
  std::string path;       // named outright
  bool stream = false;    // with `path`: written straight (standard output, a device), shared with nothing
  std::string folder;     // or: the folder it is named in ("" for the current one)
  std::string suffix;     // "-preview"; "" for the document itself
  std::string extension;  // ".pdb"

  static OutputFile Outright(std::string path, bool stream) { return {std::move(path), stream, {}, {}, {}}; }
  static OutputFile InFolder(std::string folder, std::string suffix, std::string extension) {
    return {{}, false, std::move(folder), std::move(suffix), std::move(extension)};
  }
  bool Wanted() const { return !path.empty() || !extension.empty(); }
};

// What a front end asks for one picture of the run.
struct OutputRequest {
  std::string picture;  // its path; empty for standard input
  // The document file's name without extension ("IMG_1"), also when it is
  // named outright: the files named in a folder are named after it.
  std::string stem;
  OutputFile document, preview, thumbnail;
  std::string refusal;  // why the front end refuses it before planning; empty: it does not
};

// How the run treats what is there already.
struct PlanRules {
  std::string input = "picture";  // what the run converts, as refusals name it ("document" for export)
  bool keepExisting = false;      // a picture whose file exists is kept, not converted
};

// Where one picture's files go.
struct PlannedOutputs {
  enum class Kind {
    kWrite,   // convert it and write its files
    kKeep,    // keepExisting and a file of it exists: `reason` says which
    kRefuse,  // `reason` says why
  };
  Kind kind = Kind::kWrite;
  std::string reason;
  std::string document, preview, thumbnail;  // the paths; empty for what is not wanted
};

class COutputPlan {
 public:
  COutputPlan(std::vector<OutputRequest> requests, PlanRules rules);

  std::size_t Size() const { return m_planned.size(); }
  const PlannedOutputs& Planned(std::size_t job) const { return m_planned[job]; }

 private:
  // Keys of files: "c:" + canonical path, "i:" + device and inode of an
  // existing file.
  using Keys = std::set<std::string>;

  PlannedOutputs Plan(std::size_t job);
  // The path of `file` of `job`; empty with `refusal` set when an earlier
  // picture writes it or it is a picture of the run.
  std::string ChooseFile(const OutputFile& file, const std::string& stem, std::string& refusal);
  bool IsPicture(const FileIdentity& identity) const;

  std::vector<OutputRequest> m_requests;
  PlanRules m_rules;
  std::vector<FileIdentity> m_pictures;  // of each request; none for standard input
  Keys m_claims;
  std::vector<PlannedOutputs> m_planned;
};

}  // namespace tavrel
