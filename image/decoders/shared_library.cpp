/*
 * Opens a library with dlopen and finds its functions with dlsym, keeping the first failure as the
 * status that stops later lookups.
 */
#include "image/decoders/private/shared_library.h"

#include <dlfcn.h>

#include "image/decoders/private/library_messages.h"

namespace tavrel {

namespace {

// What the dynamic loader said about its last failure.
std::string LoaderMessage() {
  // dlerror clears the error it reports, so a second call here would give null.
  const char* message = dlerror();
  return OneLine(message ? message : "");
}

}  // namespace

CSharedLibrary::CSharedLibrary(const char* soname, const char* user) : m_soname(soname), m_user(user) {
  m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!m_handle)
    m_status = Status::Unsupported(m_user + " need " + m_soname + ", which cannot be loaded (" +
                                   LoaderMessage() + ")");
}

void* CSharedLibrary::Symbol(const char* name) {
  // A failed dlopen leaves a null handle, which glibc's dlsym takes as RTLD_DEFAULT and would
  // search the program's global symbols.
  if (!m_status) return nullptr;
  void* address = dlsym(m_handle, name);
  if (!address)
    m_status = Status::Unsupported(m_user + " need " + name + " of " + m_soname + ", which it lacks");
  return address;
}

}  // namespace tavrel
