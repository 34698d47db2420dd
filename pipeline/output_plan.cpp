#include "pipeline/output_plan.h"

#include <algorithm>
#include <filesystem>

namespace tavrel {

namespace {

// Both keys of a file, so that a file written by the run since it was
// first looked at (it has an inode now) is still known by its path.
std::vector<std::string> FileKeys(const FileIdentity& identity) {
  std::vector<std::string> keys{"c:" + identity.canonical};
  if (identity.exists) keys.push_back("i:" + std::to_string(identity.device) + ":" + std::to_string(identity.inode));
  return keys;
}

bool AnyIn(const std::vector<std::string>& keys, const std::set<std::string>& set) {
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return set.count(key) > 0; });
}

}  // namespace

COutputPlan::COutputPlan(std::vector<OutputRequest> requests, PlanRules rules)
    : m_requests(std::move(requests)), m_rules(std::move(rules)) {
  for (const OutputRequest& request : m_requests)
    m_pictures.push_back(request.picture.empty() ? FileIdentity{} : IdentifyFile(request.picture));
  for (std::size_t job = 0; job < m_requests.size(); ++job) m_planned.push_back(Plan(job));
}

bool COutputPlan::IsPicture(const FileIdentity& identity) const {
  for (std::size_t job = 0; job < m_pictures.size(); ++job) {
    if (m_requests[job].picture.empty()) continue;
    const FileIdentity& picture = m_pictures[job];
    if (picture.canonical == identity.canonical || (picture.exists && picture == identity)) return true;
  }
  return false;
}

std::string COutputPlan::ChooseFile(const OutputFile& file, const std::string& stem, std::string& refusal) {
  if (!file.Wanted() || (!file.path.empty() && file.stream)) return file.path;
  const std::string path = !file.path.empty()
                               ? file.path
                               : (std::filesystem::path(file.folder) / (stem + file.suffix + file.extension)).string();
  const FileIdentity identity = IdentifyFile(path);
  const std::vector<std::string> keys = FileKeys(identity);
  if (AnyIn(keys, m_claims))
    refusal = "another " + m_rules.input + " of this run is written to " + path;
  else if (IsPicture(identity))
    refusal = "its output " + path + " is one of the " + m_rules.input + "s of this run";
  m_claims.insert(keys.begin(), keys.end());
  return path;
}

PlannedOutputs COutputPlan::Plan(std::size_t job) {
  const OutputRequest& request = m_requests[job];
  PlannedOutputs planned;
  std::string refusal = request.refusal;
  if (refusal.empty()) planned.document = ChooseFile(request.document, request.stem, refusal);
  if (refusal.empty()) planned.preview = ChooseFile(request.preview, request.stem, refusal);
  if (refusal.empty()) planned.thumbnail = ChooseFile(request.thumbnail, request.stem, refusal);
  if (!refusal.empty()) {
    planned.kind = PlannedOutputs::Kind::kRefuse;
    planned.reason = std::move(refusal);
    return planned;
  }
  if (!m_rules.keepExisting) return planned;
  for (const auto& [path, file] : {std::pair{&planned.document, &request.document},
                                   std::pair{&planned.preview, &request.preview},
                                   std::pair{&planned.thumbnail, &request.thumbnail}}) {
    if (path->empty() || (!file->path.empty() && file->stream) || !IdentifyFile(*path).exists) continue;
    planned.kind = PlannedOutputs::Kind::kKeep;
    planned.reason = "left alone: " + *path + " exists";
    break;
  }
  return planned;
}

}  // namespace tavrel
