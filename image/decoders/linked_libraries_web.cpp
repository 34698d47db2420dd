#include "image/decoders/linked_libraries.h"

#include <array>

#include "image/decoders/private/heif_library.h"
#include "image/decoders/private/jxl_library.h"

namespace tavrel {

namespace {

// The page has no threads (they need a cross-origin isolated page), so
// libjxl decodes on the calling thread: a pool of no workers.
size_t NoWorkerThreads() { return 0; }

#define TAVREL_LINKED(library, prefix, name) {library, #prefix #name, reinterpret_cast<void*>(&prefix##name)},
#define TAVREL_LINKED_HEIF(name) TAVREL_LINKED(TAVREL_HEIF_SONAME, heif_, name)
#define TAVREL_LINKED_JXL(name) TAVREL_LINKED(TAVREL_JXL_SONAME, Jxl, name)
#define TAVREL_LINKED_JXL_THREADS(name) TAVREL_LINKED(TAVREL_JXL_THREADS_SONAME, Jxl, name)
#define TAVREL_LINKED_DE265(name) TAVREL_LINKED(TAVREL_DE265_SONAME, de265_, name)
#define TAVREL_LINKED_DAV1D(name) TAVREL_LINKED(TAVREL_DAV1D_SONAME, dav1d_, name)

// The first entry of a name is the one found.
const LinkedFunction kLinkedFunctions[] = {
    {TAVREL_JXL_THREADS_SONAME, "JxlThreadParallelRunnerDefaultNumWorkerThreads",
     reinterpret_cast<void*>(&NoWorkerThreads)},
    TAVREL_HEIF_FUNCTIONS(TAVREL_LINKED_HEIF)
    TAVREL_JXL_DECODER_FUNCTIONS(TAVREL_LINKED_JXL)
    TAVREL_JXL_THREAD_FUNCTIONS(TAVREL_LINKED_JXL_THREADS)
    TAVREL_DE265_FUNCTIONS(TAVREL_LINKED_DE265)
    TAVREL_DAV1D_FUNCTIONS(TAVREL_LINKED_DAV1D)
};

#undef TAVREL_LINKED_DAV1D
#undef TAVREL_LINKED_DE265
#undef TAVREL_LINKED_JXL_THREADS
#undef TAVREL_LINKED_JXL
#undef TAVREL_LINKED_HEIF
#undef TAVREL_LINKED

}  // namespace

std::span<const LinkedFunction> LinkedFunctions() { return kLinkedFunctions; }

}  // namespace tavrel
