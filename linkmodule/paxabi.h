// What passes between the link module and its host: the callback and
// pass-through blocks the module hands over, the host table it receives,
// the blocks of the host services. The layouts are the host's 32-bit ones
// with every field widened to a pointer slot: a field at byte offset N is
// slot N / 4. Lengths stay in the host's bytes (a table of 228 bytes has
// 57 slots), so the length tests read as the host states them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pax {

using Slot = intptr_t;

constexpr size_t SlotOf(size_t byteOffset) { return byteOffset / 4; }
// Slots a block of that many bytes takes (rounded up).
constexpr size_t SlotsFor(size_t bytes) { return (bytes + 3) / 4; }
constexpr size_t SlotBytes(size_t bytes) { return SlotsFor(bytes) * sizeof(Slot); }

// An item the host sends: three 32-bit words, passed to the services as
// three arguments in order.
struct Item {
  int32_t w0 = 0, w1 = 0, w2 = 0;
};

// --- the callback block (40 bytes) -----------------------------------------------------
constexpr int32_t kInterfaceVersion = 0x2000;
constexpr int32_t kCallbackBlockBytes = 40;
enum CallbackSlot : size_t {
  kCbVersion = 0,
  kCbSize = 1,
  kCbPassThrough = 2,
  kCbReserved = 3,
  kCbInit = 4,
  kCbTerm = 5,
  kCbInfo = 6,
  kCbSend = 7,
  kCbEmpty = 8,
  kCbSetupDlgProc = 9,
};
constexpr size_t kCallbackSlots = SlotsFor(kCallbackBlockBytes);

// The record the host passes back to the information callback and the
// dialog procedure: 12 bytes from HostServiceC4.
constexpr int32_t kInstanceRecordBytes = 12;
enum RecordSlot : size_t { kRecHandle = 1, kRecDisplayIcon = 2 };

using InitCallback = int32_t (*)(Slot instance);
using TermCallback = void (*)();
using InfoCallback = int32_t (*)(Slot unused, Slot* record, int32_t type, Slot* answer);
using SendCallback = int32_t (*)(Slot a, Slot b, const Item* items, int32_t count, Slot e);
using EmptyCallback = void (*)();
// window: the dialog's controls (DialogControls*); message: kWmInitDialog or kWmCommand.
using SetupDlgProc = int32_t (*)(Slot unused, Slot* record, Slot window, int32_t message, Slot param);
constexpr int32_t kWmInitDialog = 0x0110;
constexpr int32_t kWmCommand = 0x0111;
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;

// --- the pass-through block (44 bytes) -------------------------------------------------
constexpr int32_t kPassThroughBytes = 44;
constexpr size_t kPassThroughSlots = SlotsFor(kPassThroughBytes);
// Slot 2 + i of the block forwards to slot 2 + i of the host's second table.
constexpr int kForwardCount = 9;
constexpr int kForwardArgs[kForwardCount] = {1, 4, 5, 2, 2, 2, 2, 2, 7};

// --- the host table --------------------------------------------------------------------
constexpr int32_t kMinTableBytes = 228;
constexpr int32_t kTableStorageBytes = 464;
constexpr size_t kTableSlots = SlotsFor(kTableStorageBytes);
enum TableOffset : size_t {
  kTabLength = 0x04,
  kTabSecond = 0x08,
  kTabContextVar = 0x0C,
  kTabEnter = 0x14,
  kTabLeave = 0x18,
  kTabRegister = 0x24,
  kTabUnregister = 0x28,
  kTabGetCaps = 0x2C,
  kTabSend = 0x30,
  kTabGet = 0x34,
  kTabSetup = 0x38,
};
// The services, by their offset.
enum ServiceOffset : size_t {
  kSvc3C = 0x3C, kSvc40 = 0x40, kSvc44 = 0x44, kSvc50 = 0x50, kSvc54 = 0x54, kSvc58 = 0x58, kSvc5C = 0x5C,
  kSvc6C = 0x6C, kSvc78 = 0x78, kSvc80 = 0x80, kSvc84 = 0x84, kSvc88 = 0x88, kSvc90 = 0x90, kSvcAC = 0xAC,
  kSvcC4 = 0xC4, kSvcCC = 0xCC, kSvcD8 = 0xD8, kSvcDC = 0xDC, kSvcE4 = 0xE4, kSvc12C = 0x12C, kSvc178 = 0x178,
};

using EnterFn = Slot (*)(int32_t context);
using LeaveFn = void (*)(int32_t context, Slot saved);
using RegisterFn = int32_t (*)(int32_t context);
using GetCapsFn = int32_t (*)(int32_t context, Slot, Slot, Slot);
using SendFn = int32_t (*)(int32_t context, Slot, Slot, Slot, Slot, Slot, Slot, Slot);
using GetFn = int32_t (*)(int32_t context, Slot, Slot, Slot, Slot, Slot);
using SetupFn = int32_t (*)(int32_t context, Slot, Slot);

// The services' own forms (no context).
using Svc3C = int32_t (*)(int32_t version);
using Svc40 = Slot (*)(Slot* record);
using Svc44 = void (*)(Slot handle);
using Svc50 = int32_t (*)(int32_t what);
using Svc54 = int32_t (*)(int32_t, int32_t, int32_t);
using Svc58 = int32_t (*)(int32_t, int32_t, int32_t);
using Svc5C = Item (*)(int32_t, int32_t, int32_t, int32_t page);
using Svc6C = int32_t (*)(int32_t, int32_t, int32_t, Slot* description);
using Svc78 = Slot (*)(int32_t what);
using Svc80 = Slot (*)(Slot exportHandle);
using Svc84 = int32_t (*)(int32_t, int32_t, int32_t, const char* fileName, Slot exportHandle, Slot zero);
using Svc88 = int32_t (*)(int32_t, int32_t, int32_t, Slot exportHandle, Slot value, int32_t* zero);
using Svc90 = void (*)();
using SvcAC = const char* (*)();
using SvcC4 = Slot* (*)(int32_t bytes);
using SvcCC = void (*)(Slot* block);
using SvcD8 = int32_t (*)(int32_t kind, const char* title, const char* line1, const char* line2, int32_t percent);
using SvcDC = int32_t (*)(Slot handle, int32_t one);
using SvcE4 = const char* (*)(Slot value, int32_t one, int32_t zero);
using Svc12C = int32_t (*)(int32_t, int32_t, int32_t, int32_t zero, int32_t two, char* buffer, int32_t size);
// The band: a block the caller frees with free().
using Svc178 = Slot* (*)(int32_t, int32_t, int32_t, int32_t firstRow, int32_t rows, int32_t zero, Slot* request);

// --- the image description (HostService6C) ---------------------------------------------
constexpr size_t kDescriptionBytes = 0xAC;
enum DescriptionSlot : size_t {
  kDescWidth = SlotOf(0x00),
  kDescHeight = SlotOf(0x04),
  kDescResolution = SlotOf(0x08),
  kDescBitsPerPixel = SlotOf(0x18),
  kDescRowBytes = SlotOf(0xA8),
};

// --- the band request and answer (HostService178) --------------------------------------
constexpr int32_t kBandRequestBytes = 44;
enum BandRequestSlot : size_t { kReqSize = 0, kReqBits = 1, kReqBits2 = 2 };
// The answer: a 44-byte header in slots, the colour table (4 bytes a colour:
// blue, green, red, 0) after it, then the rows, top row first, each row
// padded to a multiple of 4 bytes.
constexpr int32_t kBandHeaderBytes = 44;
enum BandHeaderSlot : size_t { kBandWidth = SlotOf(0x04), kBandHeight = SlotOf(0x08), kBandColours = SlotOf(0x20) };
inline uint8_t* BandColourTable(Slot* band) {
  return reinterpret_cast<uint8_t*>(band) + SlotBytes(kBandHeaderBytes);
}
inline uint8_t* BandRows(Slot* band) { return BandColourTable(band) + 4 * band[kBandColours]; }

// The entry gate of the host library.
constexpr const char* kEntryGateName = "MaxLink_Entry_Gate";
using EntryGate = int32_t (*)(Slot moduleHandle, Slot* callbacks, Slot** table, int32_t* context);

}  // namespace pax
