// Filters at the PostScript level: the filter operator, "FilterDict", the filter table and the constructor pattern.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/opsets.h"
#include "interp/stream/filters/framework.h"

struct GCState;

// --- parameter names ---------------------------------------------------------------------

// The filter package's root array: the keys the constructors look up.
constexpr uint32_t kFilterPackage = 5;
constexpr uint32_t kFilterRootLength = 40;
enum FilterKey : uint32_t {
  kKeyDCTFlags = 3,
  kKeyColors = 4,
  kKeyColorTransform = 5,
  kKeyColumns = 6,
  kKeyDCTReserved = 7,
  kKeyHuffTables = 9,
  kKeyHSamples = 10,
  kKeyDCTMarkers = 11,
  kKeyDCTNoAPP14 = 12,
  kKeyDCTStrict = 13,
  kKeyQFactor = 15,
  kKeyQuantTables = 16,
  kKeyDCTExtended = 17,
  kKeyDCTRestartInterval = 18,
  kKeyRows = 19,
  kKeyVSamples = 20,
  kKeyBlackIs1 = 21,
  kKeyDamagedRowsBeforeError = 22,
  kKeyEncodedByteAlign = 23,
  kKeyEndOfBlock = 24,
  kKeyEndOfLine = 25,
  kKeyK = 26,
  kKeyUncompressed = 27,
  kKeyBitsPerComponent = 33,
  kKeyEarlyChange = 34,
  kKeyInitialCodeTable = 35,
  kKeyPredictor = 36,
  kKeyKeepFullTable = 37,
  kKeyEffort = 38,
  kKeyDCTError = 39,  // the name codec errors are raised with
};
// The texts that the bootstrap VM gives the root array.
extern const char* const kFilterRootTexts[kFilterRootLength];
// The literal name of a slot (null before init reason 1).
PSObject FilterKeyName(uint32_t slot);

// --- the filter table ------------------------------------------------------------------------

// One row of a table that ends with a row whose name is null. The
// constructor pops the filter's operands and pushes the new file object;
// init (or null) runs once, when the row is registered.
struct FilterTableEntry {
  const char* name;
  OperatorHandler constructor;
  void (*init)();
};

// Reason 1 counts the rows; reason 2 defines each constructor in
// "FilterDict" under its name unless the name is known there already (the
// first registration wins).
void RegisterFilterTable(InitReason reason, const FilterTableEntry* table);
void RegisterFilter(InitReason reason, const char* name, OperatorHandler constructor, void (*init)());

// "FilterDict" (null before init reason 2).
PSObject FilterDictObject();

// source [dict] operands... name filter → file: looks the name up in
// "FilterDict" (undefined when missing) and runs what it finds.
void FilterOperator();

// --- the constructor pattern ------------------------------------------------------------------

// Pops the parameter dictionary (null when none; a second one is a
// typecheck) and checks the operand below it, which stays on the stack: a
// readable (decode) or writable (encode) string or file, or a procedure.
void PopFilterParams(PSObject* dict, bool decode);
// Pops the checked operand: a file is used as it is; a string or a
// procedure becomes an owned stream with a file object of its own.
void PopFilterSource(PSObject* source, bool decode);
// PopFilterParams, then PopFilterSource.
void PopFilterOperands(PSObject* source, bool decode, PSObject* dict);
// Sets the object count and pushes a file object for the filter, made in
// global VM when every kept object is global; on an error the filter is
// closed and the error raised again.
void FinishFilter(StreamRecord* s, int32_t count);
// A filter could not be made: closes an owned source, raises limitcheck.
[[noreturn]] void FailFilterCreation(PSObject* source);
// Closes the filter made already and raises the caught error again; a
// PostScript error with a non-null extra object is raised with the class
// name string and the extra object as its error information.
[[noreturn]] void FilterFailAfterCreate(int32_t code, StreamRecord* s, const PSObject& extra);

// The report of a codec: raises name with the stream's class name (without
// its "!") and the formatted message as strings of the current VM; only the
// name while an interrupt is pending.
[[noreturn]] void RaiseFilterError(const PSObject& name, StreamRecord* s, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The collector's mark procedure for file objects: marks every object the
// stream of a filter-managed file keeps.
void MarkFilterSources(const PSObject& file, GCState* state);

// Package init, reasons 0 to 2.
void InitFilters(InitReason reason);
