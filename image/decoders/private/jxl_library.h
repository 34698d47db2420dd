#pragma once
// libjxl and its thread pool (libjxl_threads), loaded when the first JPEG
// XL file is decoded (see image/decoders/shared_library.h for why not at
// start): the functions the JPEG XL decoder calls, each typed by libjxl's
// own declaration. A function the decoder starts to call gets one line in
// TAVREL_JXL_DECODER_FUNCTIONS or TAVREL_JXL_THREAD_FUNCTIONS.

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include "image/status.h"

namespace tavrel {

// Each as X(name without its "Jxl" prefix): those of libjxl, then those of
// libjxl_threads.
#define TAVREL_JXL_DECODER_FUNCTIONS(X) \
  X(DecoderVersion)                \
  X(DecoderCreate)                 \
  X(DecoderDestroy)                \
  X(DecoderSetParallelRunner)      \
  X(DecoderSubscribeEvents)        \
  X(DecoderSetUnpremultiplyAlpha)  \
  X(DecoderSetCoalescing)          \
  X(DecoderGetFrameHeader)         \
  X(DecoderSetInput)               \
  X(DecoderReleaseInput)           \
  X(DecoderProcessInput)           \
  X(DecoderSetImageOutCallback)    \
  X(DecoderGetBasicInfo)           \
  X(DecoderGetICCProfileSize)      \
  X(DecoderGetColorAsICCProfile)   \
  X(DecoderGetColorAsEncodedProfile) \
  X(DecoderSetPreferredColorProfile)
#define TAVREL_JXL_THREAD_FUNCTIONS(X)            \
  X(ThreadParallelRunner)                         \
  X(ThreadParallelRunnerCreate)                   \
  X(ThreadParallelRunnerDestroy)                  \
  X(ThreadParallelRunnerDefaultNumWorkerThreads)

struct JxlFunctions {
#define TAVREL_JXL_POINTER(name) decltype(&Jxl##name) name = nullptr;
  TAVREL_JXL_DECODER_FUNCTIONS(TAVREL_JXL_POINTER)
  TAVREL_JXL_THREAD_FUNCTIONS(TAVREL_JXL_POINTER)
#undef TAVREL_JXL_POINTER
};

// Opens libjxl by `decoderSoname` and libjxl_threads by `threadsSoname`
// and fills `functions`; a kUnsupported failure naming the library or the
// missing function otherwise. The program loads through LoadJxl(); tests
// point this at other names.
Status LoadJxlFunctions(const char* decoderSoname, const char* threadsSoname, JxlFunctions& functions);

// libjxl and libjxl_threads by the sonames of those the program was built
// against, loaded at the first call from any thread; every later call gives
// the same outcome without trying again.
Status LoadJxl();

// The functions, once LoadJxl() has succeeded.
const JxlFunctions& Jxl();

}  // namespace tavrel
