#include "image/decoders/private/shared_library.h"

#include <cstring>

#include "image/decoders/linked_libraries.h"

namespace tavrel {

namespace {

constexpr char kNotLinked[] = "not linked into this module";

bool IsLinked(const char* soname) {
  for (const LinkedFunction& function : LinkedFunctions())
    if (std::strcmp(function.library, soname) == 0) return true;
  return false;
}

}  // namespace

bool WantsUnlinkedLibrary(const Status& status) {
  return status.kind() == StatusKind::kUnsupported && status.reason().find(kNotLinked) != std::string::npos;
}

CSharedLibrary::CSharedLibrary(const char* soname, const char* user) : m_soname(soname), m_user(user) {
  if (IsLinked(soname)) {
    m_handle = this;  // open: the table is the library
    return;
  }
  m_status = Status::Unsupported(m_user + " need " + m_soname + ", which cannot be loaded (" + m_soname +
                                 ": " + kNotLinked + ")");
}

void* CSharedLibrary::Symbol(const char* name) {
  if (!m_status) return nullptr;
  for (const LinkedFunction& function : LinkedFunctions())
    if (std::strcmp(function.library, m_soname.c_str()) == 0 && std::strcmp(function.name, name) == 0)
      return function.address;
  m_status = Status::Unsupported(m_user + " need " + name + " of " + m_soname + ", which it lacks");
  return nullptr;
}

}  // namespace tavrel
