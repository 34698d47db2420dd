#pragma once
// libheif's HEVC and AV1 decoders replaced, for the contexts of this
// program, by decoders of its own over the same libraries (libde265,
// libdav1d) that hand libheif the same planes, so that the threads they
// start come from the run's budget (image/thread_budget.h), a stop asked
// for ends them (image/decode_stop.h), and a thread the system will not
// start neither hangs nor fails the decode:
//
//   libde265   no worker threads: libheif 1.15 starts one for each decoder,
//              and libde265 then waits forever for a worker it could not
//              start. The tiles of a grid are decoded in parallel instead.
//   libdav1d   as many threads as the decode was given, fewer when they
//              cannot be started (libheif's own decoder asks for one per
//              core and fails when one is refused).
//
// A library that cannot be loaded leaves libheif to its own decoder.

#include <libheif/heif.h>

namespace tavrel {

// Registers the decoders with `context`, ahead of libheif's own.
void UseOwnHeifCodecs(heif_context* context);

// While alive, an AV1 decoder started on this thread may run on `threads`
// threads (at least one: the calling thread alone); elsewhere, on one.
class CCodecThreads {
 public:
  explicit CCodecThreads(unsigned threads);
  ~CCodecThreads();
  CCodecThreads(const CCodecThreads&) = delete;
  CCodecThreads& operator=(const CCodecThreads&) = delete;

 private:
  unsigned m_previous;
};

}  // namespace tavrel
