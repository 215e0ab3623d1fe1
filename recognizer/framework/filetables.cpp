// File-kind tables in utilPool.
#include "recognizer/framework/filetables.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/kwstring.h"

// One row of a table. Rows are allocated ahead by BuildFileTables and filled later by
// AddFileTableEntry.
struct FileTableEntry {
  int16_t value = 0;
  kwString pattern;
  kwString description;
};

FileTableState& FileTableGlobals() {
  static FileTableState state;
  return state;
}

void ResetFileTableState() { FileTableGlobals() = FileTableState(); }

Status BuildFileTables() {
  FileTableState& g = FileTableGlobals();
  // A second build starts by deleting the old entries, whose pointers would otherwise be
  // overwritten.
  if (g.built) FreeFileTables();
  for (int16_t k = 0; k < kFileKinds; ++k) {
    g.counts[k] = 0;
    for (int16_t i = 0; i < kFileKindEntries; ++i) {
      FileTableEntry* e = new (PoolGlobals().utilPool) FileTableEntry();
      // The allocation can succeed while a string inside the entry fails, so both are checked.
      if (!e || TakeConstructionStatus() != kStatusOk) {
        // This entry is not in the table yet, so FreeFileTables would not reach it.
        PoolDelete(e);
        FreeFileTables();
        return RecordError(kStatusNoMemory);
      }
      g.entries[k][i] = e;
    }
  }
  g.built = true;
  return kStatusOk;
}

Status FreeFileTables() {
  FileTableState& g = FileTableGlobals();
  for (int16_t k = 0; k < kFileKinds; ++k) {
    for (int16_t i = 0; i < kFileKindEntries; ++i) {
      PoolDelete(g.entries[k][i]);
      // Clearing the pointer keeps a repeated call from deleting the entry twice.
      g.entries[k][i] = nullptr;
    }
    g.counts[k] = 0;
  }
  g.built = false;
  return kStatusOk;
}

int16_t GetFileTableCount(int16_t kind) {
  if (kind < 0 || kind >= kFileKinds) return 0;
  return FileTableGlobals().counts[kind];
}

Status AddFileTableEntry(int16_t kind, const char* pattern, const char* description, int16_t value) {
  FileTableState& g = FileTableGlobals();
  if (kind < 0 || kind >= kFileKinds) return kStatusBadArgument;
  if (g.counts[kind] >= kFileKindEntries) return kStatusLimit;
  // The count doubles as the index of the next unused row: with 2 rows filled, row 2 is taken.
  FileTableEntry* e = g.entries[kind][g.counts[kind]];
  if (!e) return kStatusNoMemory;
  e->pattern.AssignText(pattern);
  e->description.AssignText(description);
  e->value = value;
  // The count grows only after this check, so a row whose texts failed stays hidden and the next
  // add fills it again.
  if (TakeConstructionStatus() != kStatusOk) return kStatusNoMemory;
  ++g.counts[kind];
  return kStatusOk;
}

namespace {

const FileTableEntry* TableEntry(int16_t kind, int16_t n) {
  // The limit is the count of filled rows, not the capacity, so rows allocated but unused are
  // never returned.
  if (kind < 0 || kind >= kFileKinds || n < 0 || n >= FileTableGlobals().counts[kind]) return nullptr;
  return FileTableGlobals().entries[kind][n];
}

}  // namespace

const char* GetFileTableText(int16_t kind, int16_t n) {
  const FileTableEntry* e = TableEntry(kind, n);
  if (!e) return nullptr;
  FileTableState& g = FileTableGlobals();
  // The first two characters are skipped and the text is cut at the first semicolon:
  // "*.tif;*.tiff" gives "tif". A pattern shorter than two characters gives an empty text.
  const char* p = e->pattern.GetLength() >= 2 ? e->pattern.GetText() + 2 : "";
  // The result lives in one shared buffer, so the next successful call overwrites it; a longer
  // text is cut to fit.
  std::snprintf(g.text, sizeof g.text, "%s", p);
  if (char* semi = std::strchr(g.text, ';')) *semi = 0;
  return g.text;
}

const char* GetFileTableValueText(int16_t kind, int16_t n) {
  const FileTableEntry* e = TableEntry(kind, n);
  return e ? e->description.GetText() : nullptr;
}

int16_t GetFileTableValue(int16_t kind, int16_t n) {
  const FileTableEntry* e = TableEntry(kind, n);
  // 0 also stands for a row that does not exist, so callers that must tell them apart need
  // GetFileTableCount.
  return e ? e->value : 0;
}
