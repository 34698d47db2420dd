/*
 * Records the first stop signal in one atomic flag, which the rest of the program polls and the
 * exit status is computed from.
 */
#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>

#include "image/decode_stop.h"

namespace tavrel::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, read by every thread.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

void OnStopSignal(int signal) {
  int none = 0;
  // Succeeds only while the flag is 0: SIGTERM followed by SIGINT leaves 15, so the status stays
  // 143.
  g_stopSignal.compare_exchange_strong(none, signal);
  RequestDecodeStop();
  if (signal == SIGINT) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGINT, &plain, nullptr);
  }
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // Interrupted system calls that can be restarted resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Keeps one stop signal from interrupting the handler of another on the same thread.
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int StopSignal() { return g_stopSignal.load(std::memory_order_relaxed); }

int StoppedExitStatus() { return kSignalExitBase + StopSignal(); }

}  // namespace tavrel::cli
