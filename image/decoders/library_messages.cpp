#include "image/decoders/private/library_messages.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace tavrel {

namespace {

std::atomic<int> g_quietScopes{0};

// Whether code at `address` belongs to a shared library rather than to the
// program itself.
bool InLibrary(const void* address) {
  Dl_info caller{}, program{};
  if (!dladdr(address, &caller) || !dladdr(reinterpret_cast<const void*>(&InLibrary), &program)) return false;
  return caller.dli_fbase != program.dli_fbase;
}

bool Dropped(FILE* stream, const void* caller) {
  return stream == stderr && g_quietScopes.load(std::memory_order_relaxed) > 0 && InLibrary(caller);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

CQuietLibraries::CQuietLibraries() { g_quietScopes.fetch_add(1); }
CQuietLibraries::~CQuietLibraries() { g_quietScopes.fetch_sub(1); }

}  // namespace tavrel

// The entry points the libraries print through, passed on to the C
// library unless a quiet scope is alive and a library is the caller.
// Defined in the program, they take the place of the C library's for the
// shared libraries as well.
namespace {
using VprintfFunction = int (*)(FILE*, const char*, va_list);
using VprintfChkFunction = int (*)(FILE*, int, const char*, va_list);
VprintfFunction NextVfprintf() {
  static const auto next = tavrel::Next<VprintfFunction>("vfprintf");
  return next;
}
VprintfChkFunction NextVfprintfChk() {
  static const auto next = tavrel::Next<VprintfChkFunction>("__vfprintf_chk");
  return next;
}
}  // namespace

extern "C" int vfprintf(FILE* stream, const char* format, va_list args) {
  if (tavrel::Dropped(stream, __builtin_return_address(0))) return 0;
  const VprintfFunction next = NextVfprintf();
  return next ? next(stream, format, args) : -1;
}

extern "C" int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list args) {
  if (tavrel::Dropped(stream, __builtin_return_address(0))) return 0;
  const VprintfChkFunction next = NextVfprintfChk();
  return next ? next(stream, flag, format, args) : -1;
}

extern "C" int fprintf(FILE* stream, const char* format, ...) {
  if (tavrel::Dropped(stream, __builtin_return_address(0))) return 0;
  const VprintfFunction next = NextVfprintf();
  va_list args;
  va_start(args, format);
  const int written = next ? next(stream, format, args) : -1;
  va_end(args);
  return written;
}

extern "C" int __fprintf_chk(FILE* stream, int flag, const char* format, ...) {
  if (tavrel::Dropped(stream, __builtin_return_address(0))) return 0;
  const VprintfChkFunction next = NextVfprintfChk();
  va_list args;
  va_start(args, format);
  const int written = next ? next(stream, flag, format, args) : -1;
  va_end(args);
  return written;
}
