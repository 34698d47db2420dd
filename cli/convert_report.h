#pragma once
// What a convert run tells as it goes, on standard error: each failure the
// moment it happens ("tavrel: PICTURE: reason"), on a terminal a progress
// line that counts the pictures converted and failed apart, with -v a line
// for each picture written, and a summary after a run of several pictures
// ("48 converted, 2 failed"). Any thread may report; lines never mix. Names
// are printed escaped (Shown), as a file name may hold any byte but '/'.

#include <cstddef>
#include <mutex>
#include <string>

namespace tavrel::cli {

class CRunReport {
 public:
  // `quiet`: no progress line and no summary (failures are still told).
  CRunReport(std::size_t total, bool quiet, bool verbose);

  // "PICTURE -> OUTPUTS" is shown with -v.
  void Converted(const std::string& picture, const std::string& outputs);
  void Skipped(const std::string& picture, const std::string& note);
  void Failed(const std::string& picture, const std::string& reason);
  // A line about a picture that changes no count (a warning).
  void Note(const std::string& picture, const std::string& text);
  // A line as it stands, but for its control characters.
  void Say(const std::string& line);
  // Clears the progress line and prints the summary.
  void Finish();

  std::size_t FailedCount() const { return m_failed; }

 private:
  void ClearProgress();
  void ShowProgress();

  std::mutex m_mutex;
  std::size_t m_total;
  bool m_quiet;
  bool m_verbose;
  bool m_progressShown;  // standard error is a terminal
  bool m_progressOnScreen = false;
  std::size_t m_converted = 0;
  std::size_t m_skipped = 0;
  std::size_t m_failed = 0;
};

}  // namespace tavrel::cli
