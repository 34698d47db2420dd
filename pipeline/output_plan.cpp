/*
 * Decides which files and handheld name each job of a run gets, so that two jobs do not end up
 * with the same one. Files and names become string keys, and a job's choice is checked against the
 * keys claimed by jobs before it. The constructor plans the whole run as if every job will
 * succeed, then groups jobs that looked at a common key. Settle gives the final answer: at once
 * for a job alone in its group, otherwise by choosing again in job order against what earlier
 * members really took.
 */
#include "pipeline/output_plan.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "pipeline/document_name.h"

namespace tavrel {

namespace {

// The prefixes keep paths, inodes and handheld names apart, as all three kinds go into the same
// sets. Device 8, inode 42 becomes "i:8:42".
std::string CanonicalKey(const FileIdentity& identity) { return "c:" + identity.canonical; }
std::string InodeKey(const FileIdentity& identity) {
  return "i:" + std::to_string(identity.device) + ":" + std::to_string(identity.inode);
}
std::string NameKey(const std::string& name) { return "n:" + name; }

// Both keys of a file, so that a file written by the run since it was
// first looked at (it has an inode now) is still known by its path.
std::vector<std::string> FileKeys(const FileIdentity& identity) {
  std::vector<std::string> keys{CanonicalKey(identity)};
  if (identity.exists) keys.push_back(InodeKey(identity));
  return keys;
}

bool AnyIn(const std::vector<std::string>& keys, const std::set<std::string>& set) {
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return set.count(key) > 0; });
}

// "IMG_1", then "IMG_1 (2)", "IMG_1 (3)", ...
std::string Numbered(const std::string& stem, unsigned number) {
  return number == 1 ? stem : stem + " (" + std::to_string(number) + ")";
}

// The root of `job` in a union-find forest.
std::size_t Root(std::vector<std::size_t>& parent, std::size_t job) {
  while (parent[job] != job) job = parent[job] = parent[parent[job]];
  return job;
}

}  // namespace

COutputPlan::COutputPlan(std::vector<OutputRequest> requests, PlanRules rules)
    : m_requests(std::move(requests)), m_rules(std::move(rules)) {
  const std::size_t count = m_requests.size();
  for (const OutputRequest& request : m_requests)
    m_pictures.push_back(request.picture.empty() ? FileIdentity{} : IdentifyFile(request.picture));
  // Sized before the first planning round, which already reads it.
  m_leftOut.assign(count, false);
  // Leaving a picture out frees the names its own files took, so the rest
  // is planned again until no more are left out.
  std::vector<Looked> looked;
  // Each further round needs at least one newly left out picture, and none is ever put back, so
  // the loop ends.
  for (bool leftOutMore = true; leftOutMore;) {
    looked = PlanExpected();
    leftOutMore = false;
    for (std::size_t job = 0; job < count; ++job)
      for (const std::size_t replaced : looked[job].replaced)
        if (!m_leftOut[replaced]) m_leftOut[replaced] = leftOutMore = true;
  }
  // Left out and statically refused jobs take no names, so their answer is final now. This has to
  // precede the grouping, which keeps settled jobs out of the queues.
  m_settled.resize(count);
  for (std::size_t job = 0; job < count; ++job)
    if (m_leftOut[job] || !StaticRefusal(job).empty()) m_settled[job] = m_expected[job];
  GroupBySharedKeys(looked);
}

// emplace keeps the first entry for a key, so a picture given twice is found under its lowest job
// number. Left out pictures are not indexed, so their files no longer count as pictures of the
// run.
void COutputPlan::IndexPictures() {
  m_pictureAt.clear();
  for (std::size_t job = 0; job < m_requests.size(); ++job) {
    if (m_leftOut[job] || m_requests[job].picture.empty()) continue;
    for (const std::string& key : FileKeys(m_pictures[job])) m_pictureAt.emplace(key, job);
  }
}

// Refusals that do not depend on claimed names. If jobs 0 and 2 have the same picture, PictureAt
// gives 0 for both: job 0 passes and job 2 is refused.
std::string COutputPlan::StaticRefusal(std::size_t job) const {
  if (!m_requests[job].refusal.empty()) return m_requests[job].refusal;
  if (m_requests[job].picture.empty()) return {};
  if (const std::optional<std::size_t> first = PictureAt(m_pictures[job]); first && *first < job)
    return "given more than once in this run";
  return {};
}

// The two keys can lead to different jobs. With hard links a.jpg (job 0) and b.jpg (job 1), b's
// path gives 1 but its inode gives 0, and the lower one wins.
std::optional<std::size_t> COutputPlan::PictureAt(const FileIdentity& identity) const {
  std::optional<std::size_t> first;
  for (const std::string& key : FileKeys(identity))
    if (const auto picture = m_pictureAt.find(key); picture != m_pictureAt.end())
      first = std::min(first.value_or(picture->second), picture->second);
  return first;
}

std::string COutputPlan::ChooseFile(std::size_t job, const OutputFile& file, const std::string& stem,
                                    const Keys& claims, Looked& looked, std::string& chosenStem,
                                    std::string& refusal) const {
  // A stream given by path gets no keys, so it neither claims anything nor collides with another
  // job.
  if (!file.Wanted() || (!file.path.empty() && file.stream)) return file.path;
  // The job's own earlier choices count too, so that its preview cannot land on its document.
  const auto taken = [&](const std::vector<std::string>& keys) { return AnyIn(keys, claims) || AnyIn(keys, looked.chosen); };
  std::string path = file.path;
  FileIdentity identity;
  std::vector<std::string> keys;
  for (unsigned number = 1;; ++number) {
    // The number follows the suffix in the file name but not in the stem handed back: stem "IMG_1"
    // with suffix "-small" gives "IMG_1-small (2)" and a chosenStem of "IMG_1 (2)".
    if (file.path.empty()) {
      chosenStem = Numbered(stem, number);
      path = (std::filesystem::path(file.folder) / (Numbered(stem + file.suffix, number) + file.extension)).string();
    }
    identity = IdentifyFile(path);
    keys = FileKeys(identity);
    // Keys that turn out to be taken are recorded as well: should their owner not use them, this
    // job's choice would change, so the two belong in one group.
    looked.keys.insert(keys.begin(), keys.end());
    // Only claims of this run lead to a new number; a file that merely exists on disk does not.
    if (!taken(keys)) break;
    // A path given outright cannot be numbered, so a clash is a refusal.
    if (!file.path.empty()) {
      refusal = "another " + m_rules.input + " of this run is written to " + path;
      return {};
    }
  }
  // Writing over the job's own picture is refused. Another job's found picture may be replaced,
  // and the constructor then leaves that job out.
  if (const std::optional<std::size_t> picture = PictureAt(identity)) {
    if (*picture == job || !m_requests[*picture].found) {
      refusal = "its output " + path + " is one of the " + m_rules.input + "s of this run";
      return {};
    }
    looked.replaced.insert(*picture);
  }
  looked.chosen.insert(keys.begin(), keys.end());
  return path;
}

// Needs nameField to be set. The first candidate keeps the field's own text; a numbered one is
// converted back from the handheld's encoding.
std::string COutputPlan::ChooseName(std::size_t job, const Keys& claims, Looked& looked,
                                    PlannedOutputs& planned) const {
  const std::string& field = *m_requests[job].nameField;
  const std::string name = DocumentNameFromField(field);
  for (unsigned number = 1;; ++number) {
    const std::string candidate = number == 1 ? name : NumberedDocumentName(name, number);
    const std::string key = NameKey(candidate);
    looked.keys.insert(key);
    if (claims.count(key)) continue;
    looked.chosen.insert(key);
    planned.nameField = number == 1 ? field : FromWindows1252(candidate);
    if (number > 1)
      planned.renamed = "named \"" + FromWindows1252(candidate) + "\" on the handheld, as another " + m_rules.input +
                        " of this run is named \"" + FromWindows1252(name) + "\"";
    return candidate;
  }
}

// Handles a document already queued under the chosen name. It either refuses the job or points its
// document at the waiting file, so that one name does not end up in the queue twice.
void COutputPlan::CheckWaiting(const std::string& name, const Keys& claims, Looked& looked,
                               PlannedOutputs& planned) const {
  const auto waiting = m_rules.waiting.find(name);
  if (waiting == m_rules.waiting.end()) return;
  const FileIdentity ours = IdentifyFile(planned.document);
  const FileIdentity theirs = IdentifyFile(waiting->second);
  if (ours == theirs) return;  // replaced as any file of that name is
  if (!m_rules.replaceWaiting) {
    planned.kind = PlannedOutputs::Kind::kRefuse;
    planned.waiting = true;
    planned.reason = "a drawing named \"" + FromWindows1252(name) + "\" is already waiting for HotSync for " +
                     m_rules.queueOwner;
    return;
  }
  const std::vector<std::string> keys = FileKeys(theirs);
  // Recorded before the claim check, so that two jobs after the same waiting file share a group.
  looked.keys.insert(keys.begin(), keys.end());
  if (AnyIn(keys, claims)) {
    planned.kind = PlannedOutputs::Kind::kRefuse;
    planned.reason = "another " + m_rules.input + " of this run is written to " + waiting->second;
    return;
  }
  // Nothing will be written to the path first chosen, so its claim is dropped and a later job may
  // have it.
  for (const std::string& key : FileKeys(ours)) looked.chosen.erase(key);
  looked.chosen.insert(keys.begin(), keys.end());
  planned.document = waiting->second;
  planned.fileStem = std::string(FileNameWithoutExtension(waiting->second));
}

// The document goes first because its stem, number included, names the pictures. A refusal can
// leave keys in looked.chosen, so callers must claim them only when the kind is not kRefuse.
PlannedOutputs COutputPlan::Choose(std::size_t job, const Keys& claims, Looked& looked) const {
  PlannedOutputs planned;
  const auto refuse = [&](std::string reason) {
    planned.kind = PlannedOutputs::Kind::kRefuse;
    planned.reason = std::move(reason);
    return planned;
  };
  if (std::string refusal = StaticRefusal(job); !refusal.empty()) return refuse(std::move(refusal));
  const OutputRequest& request = m_requests[job];
  std::string refusal;
  planned.fileStem = request.stem;
  planned.document = ChooseFile(job, request.document, request.stem, claims, looked, planned.fileStem, refusal);
  if (!refusal.empty()) return refuse(std::move(refusal));
  // The pictures are named after the document as it is called.
  const std::string& documentStem = request.document.path.empty() ? planned.fileStem : request.stem;
  std::string unused;
  planned.preview = ChooseFile(job, request.preview, documentStem, claims, looked, unused, refusal);
  if (refusal.empty())
    planned.thumbnail = ChooseFile(job, request.thumbnail, documentStem, claims, looked, unused, refusal);
  if (!refusal.empty()) return refuse(std::move(refusal));
  if (request.nameField) {
    const std::string name = ChooseName(job, claims, looked, planned);
    CheckWaiting(name, claims, looked, planned);
    if (planned.kind == PlannedOutputs::Kind::kRefuse) return planned;
  }
  // Comes last because CheckWaiting may have moved the document. One existing file is enough to
  // keep the whole job from writing, yet its names stay claimed, as kKeep is not a refusal.
  if (m_rules.keepExisting) {
    for (const auto& [path, file] : {std::pair{&planned.document, &request.document},
                                     std::pair{&planned.preview, &request.preview},
                                     std::pair{&planned.thumbnail, &request.thumbnail}}) {
      if (path->empty() || (!file->path.empty() && file->stream) || !IdentifyFile(*path).exists) continue;
      planned.kind = PlannedOutputs::Kind::kKeep;
      planned.reason = "left alone: " + *path + " exists";
      break;
    }
  }
  return planned;
}

// Two jobs with stem "IMG_1" in one folder get "IMG_1" and "IMG_1 (2)"; were the first refused,
// the second would get "IMG_1". The index is rebuilt each time because m_leftOut may have changed.
std::vector<COutputPlan::Looked> COutputPlan::PlanExpected() {
  IndexPictures();
  std::vector<Looked> looked(m_requests.size());
  m_expected.assign(m_requests.size(), {});
  Keys claims;
  for (std::size_t job = 0; job < m_requests.size(); ++job) {
    if (m_leftOut[job]) {
      m_expected[job].kind = PlannedOutputs::Kind::kRefuse;
      m_expected[job].reason = "left out: a file of another " + m_rules.input + " of this run";
      continue;
    }
    m_expected[job] = Choose(job, claims, looked[job]);
    if (m_expected[job].kind != PlannedOutputs::Kind::kRefuse) claims.insert(looked[job].chosen.begin(), looked[job].chosen.end());
  }
  return looked;
}

// Sharing carries over: if jobs 0 and 1 looked at one key, and 1 and 2 at another, all three form
// one group even though 0 and 2 share nothing.
void COutputPlan::GroupBySharedKeys(const std::vector<Looked>& looked) {
  const std::size_t count = m_requests.size();
  std::vector<std::size_t> parent(count);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  std::map<std::string, std::size_t> firstToLook;
  for (std::size_t job = 0; job < count; ++job) {
    for (const std::string& key : looked[job].keys) {
      const auto [first, isNew] = firstToLook.emplace(key, job);
      if (!isNew) parent[Root(parent, job)] = Root(parent, first->second);
    }
  }
  m_group.assign(count, 0);
  std::map<std::size_t, std::size_t> groupOfRoot;
  for (std::size_t job = 0; job < count; ++job) {
    const auto [group, isNew] = groupOfRoot.emplace(Root(parent, job), m_members.size());
    if (isNew) m_members.emplace_back();
    m_group[job] = group->second;
    // Members are added in ascending job order, which is the order Settle serves them in. A
    // settled job must stay out, as Settle returns for it without advancing the queue and those
    // behind it would be stuck.
    if (!m_settled[job]) m_members[group->second].push_back(job);
  }
  m_nextMember.assign(m_members.size(), 0);
}

bool COutputPlan::StandsAlone(std::size_t job) const { return m_members[m_group[job]].size() <= 1; }

// Every unsettled member of a group has to be settled, with takesNames false if it will write
// nothing, because later members wait for it. If job 0 expected "IMG_1" and settles that way, job
// 1 gets "IMG_1" instead of "IMG_1 (2)".
PlannedOutputs COutputPlan::Settle(std::size_t job, bool takesNames) {
  std::unique_lock lock(m_mutex);
  if (m_settled[job]) return *m_settled[job];
  if (StandsAlone(job)) return *(m_settled[job] = m_expected[job]);  // no other picture changes its names
  const std::size_t group = m_group[job];
  m_settledOne.wait(lock, [&] { return m_members[group][m_nextMember[group]] == job; });
  Looked looked;
  // Chosen under the lock, so that reading the claims and adding to them is one step.
  PlannedOutputs planned = Choose(job, m_claims, looked);
  if (takesNames && planned.kind != PlannedOutputs::Kind::kRefuse)
    m_claims.insert(looked.chosen.begin(), looked.chosen.end());
  m_settled[job] = planned;
  ++m_nextMember[group];
  // Waiters of all groups share this condition variable, so waking just one could pick a job whose
  // turn has not come.
  m_settledOne.notify_all();
  return planned;
}

}  // namespace tavrel
