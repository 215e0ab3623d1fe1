// CHAR_REJECTER and the reject table: four hashed dictionaries read from
// the member "reject.db" of the data archive, mapping a key of a
// character's shape to the classes such a shape may be. The table is
// loaded once and shared as blackboard resource 3; every CHAR_REJECTER
// copies its pointers. The knowledge source's runs do nothing of their own.
//
// "reject.db": four records, each 4 reserved bytes, hashSize, hashFactor
// and classBytes (int16), classBytes bytes of class lists, slotCount and
// that many int16 slots, listStartCount and that many int16 list starts;
// little-endian, without header or checksum.
#pragma once
#include <cstdint>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ks.h"

constexpr int32_t kCharRejecterId = 50;
constexpr int16_t kRejectDictionaries = 4;

class kwRejectTable : public kwBBResource {
 public:
  kwRejectTable() : kwBBResource(3) {}
  // The twelve arrays go with it.
  ~kwRejectTable() override;
  kwRejectTable(const kwRejectTable&) = delete;
  kwRejectTable& operator=(const kwRejectTable&) = delete;

  int16_t hashSize[kRejectDictionaries] = {};
  int16_t hashFactor[kRejectDictionaries] = {};
  int16_t classBytes[kRejectDictionaries] = {};
  uint8_t* classLists[kRejectDictionaries] = {};
  int16_t slotCount[kRejectDictionaries] = {};
  int16_t* slots[kRejectDictionaries] = {};
  int16_t listStartCount[kRejectDictionaries] = {};
  int16_t* listStarts[kRejectDictionaries] = {};
  int32_t lastSerial = -1;
};

class kwCharRejecterKS : public kwKS {
 public:
  // Takes resource 3, loading "reject.db" of the data folder when it is
  // missing; a failure goes to the construction status (the accessor's
  // status, 9014 a negative count, 9011) and nothing is registered.
  explicit kwCharRejecterKS(int32_t id = kCharRejecterId);
  // Lets go of its copies; the table stays the blackboard's.
  ~kwCharRejecterKS() override;

  int16_t groupCount = 4;
  int16_t hashSize[kRejectDictionaries] = {};
  int16_t hashFactor[kRejectDictionaries] = {};
  int16_t* slots[kRejectDictionaries] = {};
  int16_t* listStarts[kRejectDictionaries] = {};
  uint8_t* classLists[kRejectDictionaries] = {};
};

// The table read from the archive member at path: -100 and the table, or the first failure and none.
Status LoadRejectTable(const char* path, kwRejectTable** table);
