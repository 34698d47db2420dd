#include "app/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP};
// The shell's convention for a program ended by a signal.
constexpr int kSignalExitBase = 128;

// The handler can only write to a descriptor; the event loop reads the
// other end. [0] is read, [1] written; -1 while nothing is caught.
int g_channel[2] = {-1, -1};

void OnTerminationSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (write(g_channel[1], &number, 1) < 0) { /* the channel is full: a signal is noted already */ }
  errno = saved;
}

}  // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {
  if (g_channel[0] >= 0) return;  // another object catches them
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_channel) != 0) {
    g_channel[0] = g_channel[1] = -1;
    return;
  }
  m_notifier = new QSocketNotifier(g_channel[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::OnSignalNoted);
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kTerminationSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

CTerminationSignals::~CTerminationSignals() {
  if (!m_notifier) return;
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (const int signal : kTerminationSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == OnTerminationSignal)
      sigaction(signal, &plain, nullptr);
  }
  delete m_notifier;
  close(g_channel[0]);
  close(g_channel[1]);
  g_channel[0] = g_channel[1] = -1;
}

int CTerminationSignals::ExitStatus(int status) const { return m_signal ? kSignalExitBase + m_signal : status; }

void CTerminationSignals::OnSignalNoted() {
  unsigned char number = 0;
  while (read(g_channel[0], &number, 1) == 1)
    if (!m_signal) m_signal = number;
  // Every event loop ends, the window's and those of its message boxes.
  if (m_signal) QCoreApplication::exit(kSignalExitBase + m_signal);
}

}  // namespace tavrel
