#pragma once
// A Palm OS record database (.pdb), built in memory and serialised in one pass.
//
//   offset  size  field (big-endian)
//        0    32  name, zero-filled, at most 31 bytes
//       32     2  attributes 0          34  2  version 0
//       36     4  creation date         40  4  modification date
//       44     4  last backup date      48  4  modification number 0
//       52     4  app-info ID 0         56  4  sort-info ID 0
//       60     4  type ("Show")         64  4  creator ("ZKPR")
//       68     4  unique-ID seed r      72  4  next record list 0
//       76     2  number of records n
//       78    8n  record list: data offset (4), attributes 0 (1), unique ID (3)
//   78+8n      2  zero gap
//   80+8n          record bytes back to back
//
// Unique IDs are base + 1 .. base + n with base = ((r + 1) << 9) & 0xFFFFFF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "palm/clock.h"

namespace tavrel {

constexpr std::uint32_t kHeaderSize = 78;

// A four-character code as a number whose most significant byte is the first character.
constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

struct RecordEntry {
  std::uint8_t* bytes;  // owned by the database, from AllocBlock
  std::int32_t length;
};

class CPalmDatabase {
 public:
  // Stamps the three dates with the clock's "now".
  explicit CPalmDatabase(const CClock& clock = SystemClock());
  // The clock is read again by WriteTo, so it must outlive the database.
  explicit CPalmDatabase(const CClock&& clock) = delete;
  ~CPalmDatabase();
  CPalmDatabase(const CPalmDatabase&) = delete;
  CPalmDatabase& operator=(const CPalmDatabase&) = delete;

  // Keeps the first 31 bytes of the zero-terminated text; null clears the name.
  void SetName(const char* text);
  void SetType(std::uint32_t code);
  void SetCreator(std::uint32_t code);
  void SetCreationDate(std::uint32_t palmTime);
  void SetModificationDate(std::uint32_t palmTime);
  void SetBackupDate(std::uint32_t palmTime);

  // Appends a copy of the bytes; false, changing nothing, when the copy cannot
  // be allocated, the length is negative or the database already holds 65535
  // records.
  bool AddRecord(const std::uint8_t* bytes, std::int32_t length);

  std::uint32_t GetFileSize() const;
  // Writes the whole file into at least GetFileSize() bytes. The unique-ID
  // seed r is drawn from a generator seeded with the clock's "now" (cut to
  // 32 bits), unless SetRandomDraw fixed it. Always true.
  bool WriteTo(std::uint8_t* buffer);

  // For tests: the value r that WriteTo would otherwise draw.
  void SetRandomDraw(std::uint16_t r) { m_forcedDraw = r; }

  const std::uint8_t* Header() const { return m_header; }
  const std::vector<RecordEntry>& Records() const { return m_records; }

 private:
  const CClock& m_clock;
  std::vector<RecordEntry> m_records;
  std::uint8_t m_header[kHeaderSize];
  std::optional<std::uint16_t> m_forcedDraw;
};

}  // namespace tavrel
