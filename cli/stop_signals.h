#pragma once
// Stopping cleanly when asked to: SIGINT (Ctrl-C), SIGTERM and SIGHUP (the
// session ends) only note the signal. The commands start no new work once
// one came, finish or roll back what they are writing, so that no temporary
// file is left and no picture has only some of its files, and exit with
// 128 + the signal: 130, 143 or 129. A decode in progress is given up at
// its next check (image/decode_stop.h), within a fraction of a second. A
// second Ctrl-C ends the program at once, for when something hangs.

namespace tavrel::cli {

// Installs the handlers; signals ignored by whoever started the program
// (nohup) stay ignored. Call before any work starts.
void CatchStopSignals();

// The first signal that asked the program to stop, or 0.
int StopSignal();

// The shell's convention for a program ended by a signal: the exit status
// is this plus the signal.
inline constexpr int kSignalExitBase = 128;

// The exit status of a run stopped by StopSignal(): 128 + the signal.
int StoppedExitStatus();

}  // namespace tavrel::cli
