#include "image/decoders/private/shared_library.h"

#include <cstring>

#include "image/decoders/linked_libraries.h"

namespace tavrel {

namespace {

constexpr char kNotLinked[] = "not linked into this module";

// The entry of `name` of `soname` (any entry of it when `name` is null);
// null when no table has it.
const LinkedFunction* FindLinked(const char* soname, const char* name) {
  for (std::span<const LinkedFunction> table : {CoreLinkedFunctions(), LinkedFunctions()})
    for (const LinkedFunction& function : table)
      if (std::strcmp(function.library, soname) == 0 && (!name || std::strcmp(function.name, name) == 0))
        return &function;
  return nullptr;
}

}  // namespace

bool WantsUnlinkedLibrary(const Status& status) {
  return status.kind() == StatusKind::kUnsupported && status.reason().find(kNotLinked) != std::string::npos;
}

CSharedLibrary::CSharedLibrary(const char* soname, const char* user) : m_soname(soname), m_user(user) {
  if (FindLinked(soname, nullptr)) {
    m_handle = this;  // open: the table is the library
    return;
  }
  m_status = Status::Unsupported(m_user + " need " + m_soname + ", which cannot be loaded (" + m_soname +
                                 ": " + kNotLinked + ")");
}

void* CSharedLibrary::Symbol(const char* name) {
  if (!m_status) return nullptr;
  if (const LinkedFunction* function = FindLinked(m_soname.c_str(), name)) return function->address;
  m_status = Status::Unsupported(m_user + " need " + name + " of " + m_soname + ", which it lacks");
  return nullptr;
}

}  // namespace tavrel
