// The limits every fuzz target runs under, whoever starts it: libFuzzer's
// memory limits and timeout go in front of the command line (so the command
// line can still override them), the sanitizers' settings are their defaults.

#include <cstddef>
#include <string>
#include <vector>

#include "image/decoders/picture_decoder.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// One decode holds at most kMaxDecodeBytes. Under the address sanitizer
// what it touches has a shadow an eighth of its size, and libFuzzer keeps
// its own tables, the corpus and the sanitizer's quarantine besides.
constexpr std::size_t kDecodeMb = tavrel::kMaxDecodeBytes / kMiB;
constexpr std::size_t kRssLimitMb = kDecodeMb + kDecodeMb / 8 + 192;
// A single allocation larger than all a decode may hold is a fault by itself.
constexpr std::size_t kMallocLimitMb = kDecodeMb;
// A picture at the limit takes a few seconds under the sanitizers; an input
// that takes much longer counts as a hang.
constexpr int kTimeoutSeconds = 30;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static const std::string defaults[] = {
      "-rss_limit_mb=" + std::to_string(kRssLimitMb),
      "-malloc_limit_mb=" + std::to_string(kMallocLimitMb),
      "-timeout=" + std::to_string(kTimeoutSeconds),
  };
  static std::vector<char*> arguments;
  arguments.push_back((*argv)[0]);
  for (const std::string& flag : defaults) arguments.push_back(const_cast<char*>(flag.c_str()));
  for (int i = 1; i < *argc; ++i) arguments.push_back((*argv)[i]);
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
  return 0;
}

// Out of memory is a result the decoders report, so the allocator returns
// null instead of ending the run; a small quarantine keeps the resident
// memory near what the code itself holds.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:quarantine_size_mb=64:detect_leaks=1";
}

// libheif's AV1 decoding through dav1d keeps a small block when a damaged
// picture fails; not ours to free (tests/lsan.supp says the same).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
