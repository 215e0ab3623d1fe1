// The sampled transfer tables a device's colour procedure receives: transfer, undercolor removal and black generation as 256-entry tables.
#pragma once
#include <cstdint>

// Which tables a record gets (each only when its procedure exists).
constexpr uint32_t kTableTransfer = 0x01;
constexpr uint32_t kTableGray = 0x02;
constexpr uint32_t kTableRed = 0x04;
constexpr uint32_t kTableGreen = 0x08;
constexpr uint32_t kTableBlue = 0x10;
constexpr uint32_t kTableUndercolorRemoval = 0x20;
constexpr uint32_t kTableBlackGeneration = 0x40;

struct TransferTables {
  int32_t mark;  // the entry count, or a mark word
  uint8_t* transfer;
  uint8_t* gray;
  uint8_t* red;
  uint8_t* green;
  uint8_t* blue;
  int16_t* undercolorRemoval;
  uint8_t* blackGeneration;
  int32_t extraCount;
  uint8_t* extra;  // extraCount x (a key byte and 256 bytes)
  uint32_t id;     // the transfer record's identifier
};

// A record with the tables the flags ask for and count extra tables; null
// when any part cannot be had (nothing is kept then).
TransferTables* NewTransferTables(uint32_t flags, int32_t extraCount);
// With the mark word 0 the record and its tables are freed; otherwise the
// mark word is negated.
void ReleaseTransferTables(TransferTables* t);
// The most records that may live at once (-1: no bound): one more is refused
// as when memory runs out, so that tests can reach the eviction of tables.
void SetTransferTablesBound(int32_t records);
int32_t LiveTransferTables();
// Forgets the record pool (a new memory start; the device module's reason 0).
void ResetTransferTables();
