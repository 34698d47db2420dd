#pragma once
// Ending the window cleanly when the session ends: SIGTERM and SIGHUP
// (logout, a closed terminal) become a request to leave the event loops,
// so that the program ends through its normal path. A file being saved or
// sent is written whole first: the window writes between two events, and
// the request is seen only once the write has returned. The program then
// exits with 128 + the signal (143, 129), as if the signal had ended it.

#include <QObject>

class QSocketNotifier;

namespace tavrel {

class CTerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Catches the signals while the object lives (one at a time per
  // program). A signal ignored by whoever started the program (nohup)
  // stays ignored; when the handlers cannot be set up the signals keep
  // their plain effect.
  explicit CTerminationSignals(QObject* parent = nullptr);
  ~CTerminationSignals() override;
  CTerminationSignals(const CTerminationSignals&) = delete;
  CTerminationSignals& operator=(const CTerminationSignals&) = delete;

  // `status` when no signal came, else 128 + the first signal.
  int ExitStatus(int status) const;

 private:
  void OnSignalNoted();

  QSocketNotifier* m_notifier = nullptr;
  int m_signal = 0;
};

}  // namespace tavrel
