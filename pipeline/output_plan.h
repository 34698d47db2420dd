#pragma once
// Where the files of a run of pictures go and what the handheld calls each
// document, settled one way for the command line and the window's batch:
// in the order the pictures were given, every file told apart from the
// others by what it is (file_identity.h), never by how its path is spelt.
//
//   IMG_1.HEIC  ->  IMG_1.pdb        named "IMG_1"
//   IMG_1.JPG   ->  IMG_1 (2).pdb    named "IMG_1 2"
//
// A file named in a folder after its picture takes the first of
// "IMG_1.pdb", "IMG_1 (2).pdb", ... that no earlier picture of the run
// writes; a document name an earlier document of the run has is numbered
// " 2", " 3", ... within its 30 bytes, since the handheld keeps one
// database per name. A picture takes its names only once it is converted:
// one that fails leaves them to the next picture of that name. So a
// picture's names are final when it is settled, after the pictures before
// it whose names it could take.
//
// Refused: a picture given twice; a file that is one of the pictures of
// the run (but a picture found by a folder search that another picture's
// file replaces is left out of the run instead: that file came from an
// earlier run); a document name already waiting in the HotSync queue,
// unless it is to be replaced.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/file_identity.h"

namespace tavrel {

// One file a picture writes: named outright, or named in a folder after the
// document: "<stem><suffix><extension>", "<stem><suffix> (2)<extension>"...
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
  bool found = false;   // found by a folder search, not named by the user
  // The document file's name without extension, before numbering
  // ("IMG_1"), also when it is named outright: the files named in a
  // folder are named after it.
  std::string stem;
  // The document's name as a name field holds it (UTF-8); none for a file
  // that is not a document.
  std::optional<std::string> nameField;
  OutputFile document, preview, thumbnail;
  std::string refusal;  // why the front end refuses it before planning; empty: it does not
};

// How the run treats what is there already.
struct PlanRules {
  std::string input = "picture";  // what the run converts, as refusals name it ("document" for export)
  bool keepExisting = false;      // a picture whose file exists is kept, not converted
  // The drawings waiting in the HotSync queue the documents go to: path by
  // document name (Windows-1252), and whose queue it is.
  std::map<std::string, std::string> waiting;
  std::string queueOwner;
  bool replaceWaiting = false;  // a waiting drawing of a document's name is written over, not refused
};

// Where one picture's files go.
struct PlannedOutputs {
  enum class Kind {
    kWrite,   // convert it and write its files
    kKeep,    // keepExisting and a file of it exists: `reason` says which; its names are taken all the same
    kRefuse,  // `reason` says why; it takes no name
  };
  Kind kind = Kind::kWrite;
  std::string reason;
  bool waiting = false;  // refused for a name waiting in the HotSync queue, which replaceWaiting would replace
  std::string document, preview, thumbnail;  // the paths; empty for what is not wanted
  std::string fileStem;                      // the document file's name without extension, as numbered
  std::string nameField;                     // the name to build the document with, numbered when needed
  // When the name was numbered: what to tell ("named "Walk 2" on the
  // handheld, as another picture of this run is named "Walk"").
  std::string renamed;
};

class COutputPlan {
 public:
  COutputPlan(std::vector<OutputRequest> requests, PlanRules rules);
  COutputPlan(const COutputPlan&) = delete;
  COutputPlan& operator=(const COutputPlan&) = delete;

  std::size_t Size() const { return m_requests.size(); }
  // A picture found by a folder search that is a file of another picture
  // of the run: it is not converted, not even told.
  bool LeftOut(std::size_t job) const { return m_leftOut[job]; }
  // What the picture writes when every picture before it is converted
  // (what --dry-run shows, and the files the window asks about replacing).
  const PlannedOutputs& Expected(std::size_t job) const { return m_expected[job]; }
  // True when no other picture of the run could take its names: its
  // Expected() is final, and it may be settled at once.
  bool StandsAlone(std::size_t job) const;

  // The picture's final files and name, once it is known whether it takes
  // its names (it was converted, or it is kept as it is). Waits until the
  // pictures before it that could take its names are settled; each picture
  // must be settled once, in any thread, unless the run is given up. A
  // picture settled already gets its outcome again.
  PlannedOutputs Settle(std::size_t job, bool takesNames);

 private:
  // Keys of files and names: "c:" + canonical path, "i:" + device and
  // inode of an existing file, "n:" + document name.
  using Keys = std::set<std::string>;
  // What a picture looked at while its names were chosen: every key, and
  // the found pictures its files replace.
  struct Looked {
    Keys keys;
    Keys chosen;                      // of the files and the name it takes
    std::set<std::size_t> replaced;
  };

  // The outcome of `job` beside the names in `claims`.
  PlannedOutputs Choose(std::size_t job, const Keys& claims, Looked& looked) const;
  // The first free path for `file` of `job`; empty with `refusal` set when
  // its file is a picture of the run or another picture's.
  std::string ChooseFile(std::size_t job, const OutputFile& file, const std::string& stem, const Keys& claims,
                         Looked& looked, std::string& chosenStem, std::string& refusal) const;
  // The document name `job` takes (Windows-1252); sets the name field.
  std::string ChooseName(std::size_t job, const Keys& claims, Looked& looked, PlannedOutputs& planned) const;
  // A drawing of that name waiting in the HotSync queue: refused, or its
  // file written over.
  void CheckWaiting(const std::string& name, const Keys& claims, Looked& looked, PlannedOutputs& planned) const;
  // Why `job` is refused whatever the others do; empty when it is not.
  std::string StaticRefusal(std::size_t job) const;
  // The first picture of the run that `identity` is, or none.
  std::optional<std::size_t> PictureAt(const FileIdentity& identity) const;
  // The pictures not left out by their keys, for PictureAt.
  void IndexPictures();
  // Expected() of every picture with the pictures left out so far; what
  // each looked at.
  std::vector<Looked> PlanExpected();
  void GroupBySharedKeys(const std::vector<Looked>& looked);

  std::vector<OutputRequest> m_requests;
  PlanRules m_rules;
  std::vector<FileIdentity> m_pictures;  // of each request; none for standard input
  std::vector<bool> m_leftOut;
  std::map<std::string, std::size_t> m_pictureAt;  // the first picture of each key
  std::vector<PlannedOutputs> m_expected;

  // Pictures that could take each other's names, in order, and how far
  // each group is settled.
  std::vector<std::size_t> m_group;                 // by job
  std::vector<std::vector<std::size_t>> m_members;  // by group
  std::vector<std::size_t> m_nextMember;            // by group

  std::mutex m_mutex;
  std::condition_variable m_settledOne;
  Keys m_claims;
  std::vector<std::optional<PlannedOutputs>> m_settled;
};

}  // namespace tavrel
