#pragma once
// A Palm OS record database (.pdb), built in memory and serialised in one
// pass; the layout is drawn in database_layout.h. This writer fills in the
// name, the three dates, type, creator, the unique-ID seed r and the record
// list; every other field is 0, as is every record's attributes byte.
//
// Unique IDs are base + 1 .. base + n with base = ((r + 1) << 9) & 0xFFFFFF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "palm/clock.h"
#include "palm/database_layout.h"

namespace tavrel {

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
  // 32 bits), unless SetRandomDraw fixed it.
  void WriteTo(std::uint8_t* buffer);

  // For tests: the value r that WriteTo would otherwise draw.
  void SetRandomDraw(std::uint16_t r) { m_forcedDraw = r; }

  const std::uint8_t* Header() const { return m_header; }
  const std::vector<RecordEntry>& Records() const { return m_records; }

 private:
  const CClock& m_clock;
  std::vector<RecordEntry> m_records;
  std::uint8_t m_header[pdb::kHeaderSize];
  std::optional<std::uint16_t> m_forcedDraw;
};

}  // namespace tavrel
