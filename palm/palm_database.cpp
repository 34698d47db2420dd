#include "palm/palm_database.h"

#include <cstring>

#include "image/byte_order.h"
#include "image/memory.h"

namespace tavrel {

namespace {
using namespace pdb;

// The name field always ends in at least one zero byte.
constexpr std::size_t kNameMaxLength = kNameSize - 1;
// The record count is a 16-bit field.
constexpr std::size_t kMaxRecords = 65535;
// Unique IDs are 24 bits wide.
constexpr std::uint32_t kUniqueIdMask = 0xFFFFFF;
}  // namespace

CPalmDatabase::CPalmDatabase(const CClock& clock) : m_clock(clock) {
  FillBytes(m_header, 0, kHeaderSize);
  // "Now" is read once, so the three dates are equal and record the moment
  // the database was made, not when it was written.
  const std::uint32_t now = PalmTimeFromUnix(m_clock.Now());
  SetCreationDate(now);
  SetModificationDate(now);
  SetBackupDate(now);
}

CPalmDatabase::~CPalmDatabase() {
  for (RecordEntry& record : m_records) FreeBlock(record.bytes);
}

void CPalmDatabase::SetName(const char* text) {
  FillBytes(m_header + kNameOffset, 0, kNameSize);
  if (!text) return;
  const std::size_t length = strnlen(text, kNameMaxLength);
  MoveBytes(m_header + kNameOffset, text, length);
}

void CPalmDatabase::SetType(std::uint32_t code) { WriteBig32(m_header + kTypeOffset, code); }
void CPalmDatabase::SetCreator(std::uint32_t code) { WriteBig32(m_header + kCreatorOffset, code); }
void CPalmDatabase::SetCreationDate(std::uint32_t palmTime) { WriteBig32(m_header + kCreationDateOffset, palmTime); }
void CPalmDatabase::SetModificationDate(std::uint32_t palmTime) {
  WriteBig32(m_header + kModificationDateOffset, palmTime);
}
void CPalmDatabase::SetBackupDate(std::uint32_t palmTime) { WriteBig32(m_header + kBackupDateOffset, palmTime); }

bool CPalmDatabase::AddRecord(const std::uint8_t* bytes, std::int32_t length) {
  if (length < 0 || m_records.size() >= kMaxRecords) return false;
  auto* copy = static_cast<std::uint8_t*>(AllocBlock(static_cast<std::size_t>(length)));
  if (!copy) return false;
  MoveBytes(copy, bytes, static_cast<std::size_t>(length));
  try {
    m_records.push_back({copy, length});
  } catch (...) {
    FreeBlock(copy);
    throw;
  }
  return true;
}

std::uint32_t CPalmDatabase::GetFileSize() const {
  std::uint32_t size = kHeaderSize + kRecordEntrySize * static_cast<std::uint32_t>(m_records.size()) + kGapSize;
  for (const RecordEntry& record : m_records) size += static_cast<std::uint32_t>(record.length);
  return size;
}

void CPalmDatabase::WriteTo(std::uint8_t* buffer) {
  const auto count = static_cast<std::uint32_t>(m_records.size());
  WriteBig16(m_header + kRecordCountOffset, static_cast<std::uint16_t>(count));

  std::uint32_t r;
  if (m_forcedDraw) {
    r = *m_forcedDraw;
  } else {
    // A generator of our own, seeded with the Unix seconds cut to 32 bits:
    // two writes within one second draw the same r.
    CRandomGenerator generator(static_cast<std::uint32_t>(m_clock.Now()));
    r = static_cast<std::uint32_t>(generator.Next());
  }
  WriteBig32(m_header + kSeedOffset, r);
  MoveBytes(buffer, m_header, kHeaderSize);

  const std::uint32_t base = ((r + 1) << 9) & kUniqueIdMask;
  std::uint32_t dataOffset = kHeaderSize + kRecordEntrySize * count + kGapSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* entry = buffer + kHeaderSize + kRecordEntrySize * i;
    WriteBig32(entry + kEntryOffsetField, dataOffset);
    // Attribute byte 0, then the 24-bit unique ID: one big-endian word whose
    // top byte is the attributes.
    static_assert(kEntryUniqueIdField == kEntryAttributesField + 1);
    WriteBig32(entry + kEntryAttributesField, (base + i + 1) & kUniqueIdMask);
    dataOffset += static_cast<std::uint32_t>(m_records[i].length);
  }
  std::uint8_t* data = buffer + kHeaderSize + kRecordEntrySize * count;
  FillBytes(data, 0, kGapSize);
  data += kGapSize;
  for (const RecordEntry& record : m_records) {
    MoveBytes(data, record.bytes, static_cast<std::size_t>(record.length));
    data += record.length;
  }
}

}  // namespace tavrel
