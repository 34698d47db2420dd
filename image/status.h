#pragma once
// The outcome of an operation that can fail: success, or a failure of one
// kind with a one-line reason that the front ends show as it stands.
//
//   kind           reason (as the user reads it)
//   kTruncated     "truncated" or "truncated: <where>"  the bytes end before the data does
//   kCorrupt       "corrupt: <what is wrong>"          the bytes contradict the format
//   kUnsupported   "unsupported: <which variant>"      a valid variant this program does not read,
//                  "unsupported picture format: PSD (this program reads ...)"   a format it does not read
//   kTooLarge      "picture too large: ...", "file too large: ..."   beyond a named limit
//   kEmpty         "picture is empty: ..."             nothing to draw (a side of 0)
//   kOutOfMemory   "out of memory" (or a longer text saying for what)
//   kNotAPicture   "not a picture this program reads"  no format claims the bytes
//   kSystemError   strerror(errno), or the system's words for another number; errorNumber() says which
//   kFailed        anything else, worded by whoever failed ("no picture loaded")
//
// Code that reacts to a failure asks kind(); only the front ends show reason().
//
// An operation that makes something returns a Result<T>: the thing, or
// the Status of why there is none.

#include <optional>
#include <string>
#include <utility>

namespace tavrel {

enum class StatusKind {
  kOk,
  kTruncated,
  kCorrupt,
  kUnsupported,
  kTooLarge,
  kEmpty,
  kOutOfMemory,
  kNotAPicture,
  kSystemError,
  kFailed,
};

// The enumerator's name without its "k" ("Truncated"), for test messages.
const char* KindName(StatusKind kind);

class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  // A failure of kind kFailed, worded by the caller.
  static Status Failure(std::string reason) { return Status(StatusKind::kFailed, std::move(reason)); }
  static Status Truncated() { return Status(StatusKind::kTruncated, "truncated"); }
  // "truncated: " + what, for a reader that can say where the bytes ended.
  static Status Truncated(const std::string& what) { return Status(StatusKind::kTruncated, "truncated: " + what); }
  static Status Corrupt(const std::string& what) { return Status(StatusKind::kCorrupt, "corrupt: " + what); }
  static Status Unsupported(const std::string& what) {
    return Status(StatusKind::kUnsupported, "unsupported: " + what);
  }
  // A picture of a format not read at all; `reason` is the whole text
  // ("unsupported picture format: PSD (this program reads ...)").
  static Status UnsupportedFormat(std::string reason) { return Status(StatusKind::kUnsupported, std::move(reason)); }
  // `reason` is the whole text ("picture too large: 20000 x 10001 pixels ...").
  static Status TooLarge(std::string reason) { return Status(StatusKind::kTooLarge, std::move(reason)); }
  static Status Empty(std::string reason) { return Status(StatusKind::kEmpty, std::move(reason)); }
  static Status OutOfMemory() { return Status(StatusKind::kOutOfMemory, "out of memory"); }
  // "out of memory for a 2 x 1 pixel picture": says what could not be made.
  static Status OutOfMemory(std::string reason) { return Status(StatusKind::kOutOfMemory, std::move(reason)); }
  static Status NotAPicture() { return Status(StatusKind::kNotAPicture, "not a picture this program reads"); }
  // The system's words for `errorNumber` (an errno value), or `reason` in their place.
  static Status SystemError(int errorNumber);
  static Status SystemError(int errorNumber, std::string reason) {
    Status status(StatusKind::kSystemError, std::move(reason));
    status.m_errorNumber = errorNumber;
    return status;
  }

  bool ok() const { return m_kind == StatusKind::kOk; }
  explicit operator bool() const { return ok(); }
  StatusKind kind() const { return m_kind; }
  // Empty on success.
  const std::string& reason() const { return m_reason; }
  // The errno value of a kSystemError, 0 for every other kind.
  int errorNumber() const { return m_errorNumber; }

  // The same kind and error number with `prefix` put before the reason
  // ("row 3: " + "truncated"), for a caller that says where it happened.
  Status WithPrefix(const std::string& prefix) const {
    Status status = *this;
    if (!ok()) status.m_reason = prefix + m_reason;
    return status;
  }

 private:
  Status() = default;
  Status(StatusKind kind, std::string reason) : m_kind(kind), m_reason(std::move(reason)) {}

  StatusKind m_kind = StatusKind::kOk;
  std::string m_reason;
  int m_errorNumber = 0;
};

// A value, or the failure that left none. Converts from either, so that a
// function returns its value or any failing Status as it stands.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::move(value)) {}
  // `failure` must not be Ok: a Result holds a value or a reason.
  Result(Status failure) : m_status(std::move(failure)) {}

  bool ok() const { return m_value.has_value(); }
  explicit operator bool() const { return ok(); }
  // Ok when there is a value.
  const Status& status() const { return m_status; }

  // The value; only when ok().
  T& value() & { return *m_value; }
  const T& value() const& { return *m_value; }
  T&& value() && { return std::move(*m_value); }
  T& operator*() & { return *m_value; }
  const T& operator*() const& { return *m_value; }
  T* operator->() { return &*m_value; }
  const T* operator->() const { return &*m_value; }

 private:
  std::optional<T> m_value;
  Status m_status = Status::Ok();
};

}  // namespace tavrel
