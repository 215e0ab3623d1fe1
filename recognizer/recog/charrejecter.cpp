// The reject table and CHAR_REJECTER.
#include "recognizer/recog/charrejecter.h"

#include <cstdio>

#include "recognizer/framework/dataarchive.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"

namespace {

Pool* TablePool() { return PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool(); }

// Puts the value together byte by byte, low byte first, so the host's byte order does not matter:
// FF FF becomes -1. On a failed read *v keeps its old value.
Status ReadI16(kwDataArchive& a, int16_t* v) {
  uint8_t b[2];
  Status s = a.Read(b, 1, 2);
  if (s == kStatusOk) *v = static_cast<int16_t>(b[0] | (b[1] << 8));
  return s;
}

// A count, then that many elements of the given size into a new array.
template <class T>
Status ReadArray(kwDataArchive& a, int16_t* count, T** array) {
  Status s = ReadI16(a, count);
  if (s != kStatusOk) return s;
  // Without this check a negative count would pass as an empty list, since the loop below would
  // not run.
  if (*count < 0) return kStatusBadFormat;
  *array = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(*count > 0 ? *count : 1), 0, TablePool()));
  // An empty list still gets room for one element, so a null pointer here means lack of memory and
  // nothing else.
  if (!*array) return kStatusNoMemory;
  for (int16_t i = 0; i < *count; ++i) {
    if constexpr (sizeof(T) == 1) {
      s = a.Read(&(*array)[i], 1, 1);
    } else {
      int16_t v = 0;
      s = ReadI16(a, &v);
      (*array)[i] = v;
    }
    // The unfinished array already belongs to the table, whose destructor frees it.
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// The reads must keep the record's order, as the archive is read straight through; the first
// failure skips the rest.
Status ReadDictionary(kwDataArchive& a, kwRejectTable& t, int16_t d) {
  uint8_t reserved[4];
  Status s = a.Read(reserved, 1, 4);
  if (s == kStatusOk) s = ReadI16(a, &t.hashSize[d]);
  if (s == kStatusOk) s = ReadI16(a, &t.hashFactor[d]);
  if (s == kStatusOk) s = ReadArray(a, &t.classBytes[d], &t.classLists[d]);
  if (s == kStatusOk) s = ReadArray(a, &t.slotCount[d], &t.slots[d]);
  if (s == kStatusOk) s = ReadArray(a, &t.listStartCount[d], &t.listStarts[d]);
  return s;
}

}  // namespace

kwRejectTable::~kwRejectTable() {
  for (int16_t d = 0; d < kRejectDictionaries; ++d) {
    PoolFree(classLists[d]);
    PoolFree(slots[d]);
    PoolFree(listStarts[d]);
  }
}

Status LoadRejectTable(const char* path, kwRejectTable** table) {
  *table = nullptr;
  kwDataArchive* archive = new (PoolGlobals().ksPool ? PoolGlobals().ksPool : GetDefaultPool()) kwDataArchive;
  if (!archive) return kStatusNoMemory;
  archive->Open(path);
  // Open's outcome is picked up from the construction status.
  Status s = TakeConstructionStatus();
  kwRejectTable* t = nullptr;
  if (s == kStatusOk) {
    t = new (TablePool()) kwRejectTable;
    if (!t) s = kStatusNoMemory;
  }
  for (int16_t d = 0; s == kStatusOk && d < kRejectDictionaries; ++d) s = ReadDictionary(*archive, *t, d);
  // The archive goes on success and failure alike; the table holds copies, not pointers into it.
  PoolDelete(archive);
  if (s != kStatusOk) {
    // A partly read table is neither registered nor kept.
    delete static_cast<kwBBResource*>(t);
    return s;
  }
  *table = t;
  return kStatusOk;
}

kwCharRejecterKS::kwCharRejecterKS(int32_t id) : kwKS(id) {
  kwBlackboard& bb = TheBlackboard();
  auto* table = dynamic_cast<kwRejectTable*>(bb.GetResource(3));
  if (!table) {
    char path[kHostPathChars];
    int n = std::snprintf(path, sizeof path, "%s/reject.db", GetModuleFolderText());
    // snprintf returns the length it needed, so a value of sizeof path or more means a cut path,
    // which must not be opened.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
      ConstructionStatus() = kStatusWrongObject;
      return;
    }
    Status s = LoadRejectTable(path, &table);
    if (s == kStatusOk) {
      // Once registered, the table belongs to the blackboard; if that fails it has to be deleted
      // here.
      s = bb.RegisterResource(table);
      if (s != kStatusOk) {
        delete static_cast<kwBBResource*>(table);
        table = nullptr;
      }
    }
    if (s != kStatusOk) {
      ConstructionStatus() = s;
      return;
    }
  }
  for (int16_t d = 0; d < kRejectDictionaries; ++d) {
    hashSize[d] = table->hashSize[d];
    hashFactor[d] = table->hashFactor[d];
    slots[d] = table->slots[d];
    listStarts[d] = table->listStarts[d];
    classLists[d] = table->classLists[d];
  }
  // The table is shared, so a new knowledge source resets this for the others too.
  table->lastSerial = -1;
}

kwCharRejecterKS::~kwCharRejecterKS() { hashSize[0] = 0; }
