// The text form of objects, written to a stream for diagnostic dumps (== and pstack).
#include "interp/objtext.h"

#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"

namespace {

// The test for the ellipsis uses the same limit, so a string of exactly 32 bytes is shown whole
// and one of 33 is cut.
constexpr uint32_t kStringShown = 32;               // bytes of a string shown

// An empty string or name writes nothing here, so WriteBlock is not called with a length of zero.
void PutBytes(const uint8_t* bytes, uint32_t length, StreamRecord* s) {
  if (length) s->procs->WriteBlock(bytes, 1, static_cast<int32_t>(length), s);
}

void PutNameText(Ref record, StreamRecord* s) {
  auto* n = RefTo<NameRecord>(record);
  PutBytes(NameText(n), NameLength(n), s);
}

// Walks a copy of the array object, because NextArrayElement shortens the object it is given; the
// caller's array keeps its length. The depth passed in is already the one for the elements.
void WriteElements(const PSObject& array, int32_t depth, StreamRecord* s) {
  PSObject rest = array;
  while (ObjLength(rest) > 0) {
    PSObject e;
    NextArrayElement(&rest, &e);
    WriteObjectText(e, depth, s);
  }
}

// Entries come out in slot order, not in the order they were defined, and slots without a key are
// skipped.
void WriteDictEntries(const PSObject& dict, int32_t depth, StreamRecord* s) {
  DictRecord* d = ResolveDict(dict);
  DictSlot* slots = DictSlots(d);
  for (uint32_t i = 0; i < d->tableSize; ++i) {
    if (!SlotHasKey(slots[i])) continue;
    // The pair is copied out first, so the value is still at hand after the key has been written,
    // whatever becomes of the slot pointer.
    DictSlot pair = slots[i];
    WriteObjectText(pair.key, depth, s);
    WriteObjectText(pair.value, depth, s);
    // Writing may not change the table, but read it afresh all the same.
    d = ResolveDict(dict);
    slots = DictSlots(d);
  }
}

void WriteExtended(const PSObject& o, StreamRecord* s) {
  switch (ObjSubtype(o)) {
    case ExtSubtype::Save: StreamPutString("--save-- ", s); break;
    case ExtSubtype::GState: StreamPutString("--gstate-- ", s); break;
    case ExtSubtype::Condition: StreamPutString("--condition-- ", s); break;
    case ExtSubtype::Lock: StreamPutString("--lock-- ", s); break;
    case ExtSubtype::OpSetNames: StreamPutString("--name array-- ", s); break;
    case ExtSubtype::Computed: StreamPutString("--magic-- ", s); break;
    default: StreamPutString("{", s); break;  // mark and any other subtype
  }
}

}  // namespace

// Recurses through WriteElements and WriteDictEntries, which get depth - 1. A dictionary holding
// /in with another dictionary gives "<</in --dict-- >> " at depth 1, and at depth 2 the inner one
// is opened too.
void WriteObjectText(const PSObject& o, int32_t depth, StreamRecord* s) {
  switch (ObjType(o)) {
    case PSObjectType::Null:
      StreamPutString("--null-- ", s);
      break;
    case PSObjectType::Integer:
      StreamPrintf(s, "%d ", ObjInt(o));
      break;
    case PSObjectType::Real:
      StreamPrintf(s, "%f ", static_cast<double>(ObjReal(o)));
      break;
    case PSObjectType::Boolean:
      StreamPutString(ObjBool(o) ? "true " : "false ", s);
      break;
    case PSObjectType::Name:
      if (!IsExecutable(o)) StreamPutChar('/', s);
      PutNameText(o.value, s);
      StreamPutChar(' ', s);
      break;
    case PSObjectType::Operator:
      // An operator whose name reference is zero is shown as the blank alone.
      if (o.value) PutNameText(o.value, s);
      StreamPutChar(' ', s);
      break;
    case PSObjectType::String: {
      uint32_t n = ObjLength(o);
      StreamPutChar('(', s);
      // The bytes go out as they are, without escapes, so parentheses or control bytes in the
      // string reach the dump unchanged. A 40-byte string gives its first 32 bytes and then the
      // dots.
      PutBytes(RefTo<const uint8_t>(o.value), n < kStringShown ? n : kStringShown, s);
      if (n > kStringShown) StreamPutString("...", s);
      StreamPutString(") ", s);
      break;
    }
    // A file object adds nothing to the dump, not even a blank.
    case PSObjectType::File:
      break;
    case PSObjectType::Dictionary:
      if (depth <= 0) {
        StreamPutString("--dict-- ", s);
        break;
      }
      StreamPutString("<<", s);
      WriteDictEntries(o, depth - 1, s);
      StreamPutString(">> ", s);
      break;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      bool packed = ObjType(o) == PSObjectType::PackedArray;
      if (depth <= 0) {
        StreamPutString(packed ? "--packed array-- " : "} ", s);
        break;
      }
      StreamPutChar(IsExecutable(o) ? '{' : '[', s);
      WriteElements(o, depth - 1, s);
      StreamPutString(IsExecutable(o) ? "} " : "] ", s);
      break;
    }
    case PSObjectType::FontId:
      StreamPutString("--font-- ", s);
      break;
    case PSObjectType::Extended:
      WriteExtended(o, s);
      break;
    // A tag with no case above means a damaged object, so the dump stops with a fatal error and
    // does not guess how to read the value.
    default:
      FatalSystemError(kFatalUnknownType);
  }
}
