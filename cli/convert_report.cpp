/*
 * Writes a convert run's messages to standard error around one progress line that is redrawn in
 * place. Each reporting method locks m_mutex, raises its count if it has one, takes the progress
 * line off before it prints a line of its own, and then draws it again, so messages scroll past
 * above it. ClearProgress and ShowProgress take no lock themselves: their callers hold the mutex,
 * which is not recursive.
 */
#include "cli/convert_report.h"

#include <cstdio>
#include <unistd.h>

#include "cli/command.h"
#include "cli/common.h"

namespace tavrel::cli {

CRunReport::CRunReport(std::size_t total, bool quiet, bool verbose)
    : m_total(total), m_quiet(quiet), m_verbose(verbose), m_progressShown(!quiet && isatty(STDERR_FILENO)) {}

void CRunReport::Converted(const std::string& picture, const std::string& outputs) {
  std::lock_guard lock(m_mutex);
  ++m_converted;
  if (m_verbose) {
    ClearProgress();
    std::fprintf(stderr, "%s -> %s\n", Shown(picture).c_str(), Shown(outputs).c_str());
  }
  // Without -v nothing was cleared, and the new line simply overwrites the old one: counts only
  // grow, so it is never shorter and leaves no remains.
  ShowProgress();
}

void CRunReport::Skipped(const std::string& picture, const std::string& note) {
  std::lock_guard lock(m_mutex);
  ++m_skipped;
  ClearProgress();
  ReportFailure(picture, note);
  ShowProgress();
}

void CRunReport::Failed(const std::string& picture, const std::string& reason) {
  std::lock_guard lock(m_mutex);
  ++m_failed;
  ClearProgress();
  ReportFailure(picture, reason);
  ShowProgress();
}

void CRunReport::Note(const std::string& picture, const std::string& text) {
  std::lock_guard lock(m_mutex);
  ClearProgress();
  ReportFailure(picture, text);
  ShowProgress();
}

void CRunReport::Say(const std::string& line) {
  std::lock_guard lock(m_mutex);
  ClearProgress();
  std::fprintf(stderr, "%s\n", Shown(line).c_str());
  ShowProgress();
}

void CRunReport::Finish() {
  std::lock_guard lock(m_mutex);
  ClearProgress();
  if (m_quiet || m_total < 2) return;
  std::string summary = std::to_string(m_converted) + " converted";
  if (m_skipped) summary += ", " + std::to_string(m_skipped) + " skipped";
  if (m_failed) summary += ", " + std::to_string(m_failed) + " failed";
  std::fprintf(stderr, "tavrel: %s\n", summary.c_str());
}

void CRunReport::ClearProgress() {
  if (!m_progressOnScreen) return;
  // The progress line has no line break, so the cursor is still on it: return to its start and
  // erase to the end.
  std::fputs("\r\033[K", stderr);
  m_progressOnScreen = false;
}

void CRunReport::ShowProgress() {
  if (!m_progressShown) return;
  std::fprintf(stderr, "\rtavrel: %zu of %zu pictures converted", m_converted, m_total);
  if (m_skipped) std::fprintf(stderr, ", %zu skipped", m_skipped);
  if (m_failed) std::fprintf(stderr, ", %zu failed", m_failed);
  std::fflush(stderr);
  m_progressOnScreen = true;
}

}  // namespace tavrel::cli
