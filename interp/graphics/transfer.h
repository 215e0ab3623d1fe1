// Transfer, black generation and undercolor removal: the records that hold their procedures, the rendered record sampled into tables, and their operators.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct TransferTables;

// An extra colorant's transfer (type 5 halftones).
struct TransferExtra {
  PSObject procedure;
  uint8_t deviceComponent;
};

struct TransferRecord {
  uint32_t flags;  // bit 0 pinned (rendered and current); bits 1-15 the extra count
  uint32_t refCount;
  uint32_t id;
  TransferTables* tables;
  PSObject defaultProc;  // the halftone's Default component; null unless rendered
  PSObject gray, red, green, blue;
  PSObject undercolorRemoval, blackGeneration;
  TransferExtra* extra;
  TransferRecord* older;  // the rendered list, oldest first
  TransferRecord* newer;
  bool listed;
};
constexpr uint32_t kTransferInstalled = 0x1;
constexpr uint32_t kTransferExtraShift = 1;
constexpr uint32_t kTransferExtraMask = 0x7FFFu << kTransferExtraShift;
inline int32_t TransferExtraCount(const TransferRecord* t) {
  return static_cast<int32_t>((t->flags & kTransferExtraMask) >> kTransferExtraShift);
}

// A record with every procedure the default one (field 5 null), count 1;
// limitcheck when none can be had.
TransferRecord* NewTransferRecord();
// Renders the operators' record (or none) into the state's rendered record,
// with the current halftone's transfer functions folded in.
void RenderTransfer(TransferRecord* operators);
// Drops a reference; at zero the record and its tables go.
void ReleaseTransfer(TransferRecord* transfer);
// The same record, or both present with equal procedures.
bool TransferRecordsEqual(const TransferRecord* a, const TransferRecord* b);

// What a table holds: a transfer, undercolor removal (16-bit, -255 to 255)
// or black generation (255 minus the value).
enum class TransferTableKind { Transfer, UndercolorRemoval, BlackGeneration };
// Samples the procedure at the 256 inputs i/255 into the table (256 bytes, or
// 256 int16 for undercolor removal); an empty procedure is the identity. The
// procedure's error is raised again.
void SampleTransferTable(const PSObject& proc, TransferTableKind kind, void* table);

// The set of records that hold tables, oldest first (for the tests).
int32_t RenderedTransferCount();

// settransfer, currenttransfer and the rest.
void SetTransferOperator();
void CurrentTransferOperator();
void SetColorTransferOperator();
void CurrentColorTransferOperator();
void SetBlackGenerationOperator();
void CurrentBlackGenerationOperator();
void SetUndercolorRemovalOperator();
void CurrentUndercolorRemovalOperator();

// Reason 0: the pool, the rendered list and the identifiers.
void InitTransfer(InitReason reason);
