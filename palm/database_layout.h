#pragma once
// The layout of a Palm OS record database (.pdb), shared by the writer
// (palm_database.h) and the reader (document_reader.h).
//
//   offset  size  field (big-endian)
//        0    32  name, zero-filled, at most 31 bytes
//       32     2  attributes            34  2  version
//       36     4  creation date         40  4  modification date
//       44     4  last backup date      48  4  modification number
//       52     4  app-info ID           56  4  sort-info ID
//       60     4  type                  64  4  creator
//       68     4  unique-ID seed        72  4  next record list
//       76     2  number of records n
//       78    8n  record list: data offset (4), attributes (1), unique ID (3)
//   78+8n      2  zero gap
//   80+8n          record bytes back to back

#include <cstdint>

namespace tavrel::pdb {

constexpr std::uint32_t kNameOffset = 0;
constexpr std::uint32_t kNameSize = 32;
constexpr std::uint32_t kAttributesOffset = 32;
constexpr std::uint32_t kVersionOffset = 34;
constexpr std::uint32_t kCreationDateOffset = 36;
constexpr std::uint32_t kModificationDateOffset = 40;
constexpr std::uint32_t kBackupDateOffset = 44;
constexpr std::uint32_t kModificationNumberOffset = 48;
constexpr std::uint32_t kAppInfoOffset = 52;
constexpr std::uint32_t kSortInfoOffset = 56;
constexpr std::uint32_t kTypeOffset = 60;
constexpr std::uint32_t kCreatorOffset = 64;
constexpr std::uint32_t kSeedOffset = 68;
constexpr std::uint32_t kNextRecordListOffset = 72;
constexpr std::uint32_t kRecordCountOffset = 76;
constexpr std::uint32_t kHeaderSize = 78;

// One entry of the record list.
constexpr std::uint32_t kRecordEntrySize = 8;
constexpr std::uint32_t kEntryOffsetField = 0;      // 4 bytes
constexpr std::uint32_t kEntryAttributesField = 4;  // 1 byte
constexpr std::uint32_t kEntryUniqueIdField = 5;    // 3 bytes

// The two zero bytes between the record list and the first record.
constexpr std::uint32_t kGapSize = 2;

}  // namespace tavrel::pdb
