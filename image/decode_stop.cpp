#include "image/decode_stop.h"

#include <atomic>

namespace tavrel {

namespace {

// Written by a signal handler, read by every thread.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free flag");

}  // namespace

void RequestDecodeStop() { g_stopRequested.store(true, std::memory_order_relaxed); }

bool DecodeStopRequested() { return g_stopRequested.load(std::memory_order_relaxed); }

Status DecodeStopped() { return Status::Failure("stopped"); }

}  // namespace tavrel
