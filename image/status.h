#pragma once
// The outcome of an operation that can fail: success, or a one-line reason
// that the front ends show as it stands ("truncated", "No space left on device").

#include <string>
#include <utility>

namespace tavrel {

class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(std::string reason) { return Status(std::move(reason)); }

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  // Empty on success.
  const std::string& reason() const { return m_reason; }

 private:
  Status() = default;
  explicit Status(std::string reason) : m_failed(true), m_reason(std::move(reason)) {}

  bool m_failed = false;
  std::string m_reason;
};

}  // namespace tavrel
