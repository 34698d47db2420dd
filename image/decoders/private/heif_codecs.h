#pragma once
// libheif's HEVC and AV1 decoders replaced, for the contexts of this
// program, by decoders of its own over the same libraries (libde265,
// libdav1d) that hand libheif the same planes, so that the threads they
// start come from the run's budget (image/thread_budget.h), a stop asked
// for ends them (image/decode_stop.h), and a thread the system will not
// start neither hangs nor fails the decode:
//
//   libde265   as many worker threads as the decode was given, for the
//              rows of a wavefront stream or its tiles and for the filters
//              after them; the calling thread waits while they work.
//              libde265 1.0.11 says nothing of a worker it could not start
//              (its pool just has fewer) and, with none, waits forever for
//              the first: the decoder goes on with those it can be seen to
//              have, or is made again without any when none started.
//   libdav1d   as many threads as the decode was given, fewer when they
//              cannot be started (libheif's own decoder asks for one per
//              core and fails when one is refused).
//
// A library that cannot be loaded leaves libheif to its own decoder.

#include <libheif/heif.h>

namespace tavrel {

// Registers the decoders with `context`, ahead of libheif's own.
void UseOwnHeifCodecs(heif_context* context);

// While alive, an HEVC or AV1 decoder started on this thread may run on
// `threads` threads (at least one: the calling thread alone); elsewhere,
// on one. The threads are the decode's workers (image/thread_budget.h).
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
