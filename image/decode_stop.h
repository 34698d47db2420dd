#pragma once
// A decode given up because the program was asked to stop (Ctrl-C, the
// session ending): the front end notes the signal, and every decode in
// progress ends at its next check instead of running to the end of the
// picture. The decoders look at DecodeStopRequested() where their
// libraries let them stop: libjpeg's progress monitor, the HEIF decoders'
// frames and tiles, libjxl's parallel runner, between the pieces of a file.

#include "image/status.h"

namespace tavrel {

// Asks every decode in progress, and every later one, to stop. Safe to
// call from a signal handler.
void RequestDecodeStop();

// True once RequestDecodeStop() was called.
bool DecodeStopRequested();

// The failure of a decode that stopped when asked: kFailed "stopped".
Status DecodeStopped();

}  // namespace tavrel
