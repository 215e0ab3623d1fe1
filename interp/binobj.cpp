// Binary object sequences: reading them from a stream into objects, writing objects as sequences, and the object format.
#include "interp/binobj.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/fatalids.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream/format.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/sysnames.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Binary types of object records.
enum : uint8_t {
  kBinNull = 0,
  kBinInteger = 1,
  kBinReal = 2,
  kBinName = 3,
  kBinBoolean = 4,
  kBinString = 5,
  kBinEvalName = 6,
  kBinArray = 9,
  kBinMark = 10,
};
// Top bit of a record's first byte; the low seven bits are the type.
constexpr uint8_t kBinExecutable = 0x80;

// Tag bytes by binary type, literal and executable (0: not a type).
uint8_t g_literalTags[16];
// An entry is the low tag byte only, so the global bit is not in it. A literal null therefore has
// entry 0 too, and ConvertRecord has to exempt it from the "0: not a type" test.
uint8_t g_executableTags[16];

constexpr int32_t kRealFormatSize = 32;
char g_realFormat[kRealFormatSize];

// --- byte order ---------------------------------------------------------------------------------

inline uint32_t Swap32(uint32_t v) {
  // Reverses the four bytes: 0x12345678 becomes 0x78563412.
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Copied with memcpy because p is a plain byte pointer with no promise of alignment.
inline uint32_t Get32(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? Swap32(v) : v;
}
inline uint16_t Get16(const uint8_t* p, bool swap) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return swap ? Swap16(v) : v;
}
inline void Put32(uint8_t* p, uint32_t v, bool swap) {
  if (swap) v = Swap32(v);
  std::memcpy(p, &v, 4);
}
// Keeps the low 16 bits of v; WriteBinObjSeq refuses sequences over 0xFFFF bytes before anything
// is written, so the lengths fit.
inline void Put16(uint8_t* p, uint32_t v, bool swap) {
  uint16_t h = static_cast<uint16_t>(v);
  if (swap) h = Swap16(h);
  std::memcpy(p, &h, 2);
}

// --- reading -----------------------------------------------------------------------------------

[[noreturn]] void BinSeqError(const char* text) {
  // Lets RaiseSyntaxError fail inside a protected frame to obtain its error code, then raises that
  // code again with the text attached. The pointer travels as an integer, so text must outlive the
  // unwinding; the callers here pass string literals.
  HandlerFrame f;
  RunProtected(f, [] { RaiseSyntaxError(); });
  RaiseError(f.code, reinterpret_cast<intptr_t>(text));
}

// Reports an index without a name by pushing a made-up literal name, such as "user12" for prefix
// "user" and index 12, and then raising undefined.
[[noreturn]] void MissingName(const char* prefix, uint32_t index) {
  char text[32];
  SPrintf(text, sizeof text, "%s%u", prefix, index);
  PushOperand(LiteralNameFromText(text));
  if (g_contextState) g_contextState->pushOffending = 0;
  RaiseUndefined();
}

// A count of zero or less succeeds without touching the stream; a short read counts as failure.
bool ReadExactly(StreamRecord* s, void* buffer, int32_t n) {
  return n <= 0 || s->procs->ReadBlock(buffer, 1, n, s) == n;
}

// What the conversion of one sequence works with.
struct SequenceArea {
  // During conversion recordEnd <= textStart <= size holds: arrays may push recordEnd up and texts
  // may pull textStart down, but neither may cross the other. This keeps text bytes from being
  // converted as records.
  uint8_t* base;      // the object area
  Ref ref;            // its VM address
  uint32_t size;      // bytes
  uint32_t recordEnd; // end of the record region, grown by arrays
  uint32_t textStart; // the lowest text offset seen
  bool swap;
  uint32_t compositeBits;  // global, scratch and save stamp of the area's objects
  uint32_t markBit;        // the collector's sense for new objects
};

// The offset is compared with the size first, so the subtraction cannot wrap. With size 40 and
// offset 36, a length of 4 fits and 5 does not.
bool TextInBounds(const SequenceArea& a, uint32_t offset, uint32_t length) {
  return offset >= a.recordEnd && offset <= a.size && length <= a.size - offset;
}

PSObject ConvertName(SequenceArea& a, const uint8_t* r, bool executable) {
  // The length is read as signed because it also selects the kind of name: positive means text in
  // the area, 0 an index into the user name table, -1 an index into the system names. Other
  // negative values are errors.
  int16_t length = static_cast<int16_t>(Get16(r + 2, a.swap));
  uint32_t value = Get32(r + 4, a.swap);
  PSObject n;
  if (length > 0) {
    if (length > static_cast<int16_t>(kMaxNameLength)) RaiseLimitCheck();
    if (!TextInBounds(a, value, static_cast<uint32_t>(length))) BinSeqError("name string out of bounds");
    // Lowering textStart stops later arrays from claiming these bytes as element records.
    if (value < a.textStart) a.textStart = value;
    LookupNameText(a.base + value, static_cast<uint32_t>(length), &n, true);
  } else if (length == -1) {
    if (!SystemNameAt(value, &n)) MissingName("system", value);
  } else if (length == 0) {
    PSObject table = g_userNameTable;
    n = MakeNull();
    // An index past the table, or no table at all, leaves n null, so it ends in the same undefined
    // error as an entry that is not a name.
    if (ObjType(table) == PSObjectType::Array && value < ObjLength(table)) n = RefTo<PSObject>(table.value)[value];
    if (ObjType(n) != PSObjectType::Name) MissingName("user", value);
  } else {
    BinSeqError("bad name length");
  }
  // The record decides whether the name is executable, whatever the lookup delivered.
  SetExecutable(n, executable);
  return n;
}

// Turns one 8-byte record into an object without changing the record. Arrays are not followed
// here: their elements are only brought into the record region, and the loop in ReadBinObjSeq
// reaches them later.
PSObject ConvertRecord(SequenceArea& a, uint8_t* r) {
  uint8_t type = r[0] & 0x7F;
  bool executable = (r[0] & kBinExecutable) != 0;
  if (r[1] != 0) BinSeqError("non-zero unused field");
  // The type < 16 test must come first, since it guards the table index.
  if (type >= 16 || (type != kBinNull && (executable ? g_executableTags : g_literalTags)[type] == 0))
    BinSeqError("bad type");
  uint16_t length = Get16(r + 2, a.swap);
  uint32_t value = Get32(r + 4, a.swap);
  PSObject o;
  switch (type) {
    case kBinNull:
      if (length != 0 || value != 0) BinSeqError("non-zero unused field");
      o = MakeNull();
      break;
    case kBinInteger:
      if (length != 0) BinSeqError("non-zero unused field");
      o = MakeInteger(static_cast<int32_t>(value));
      break;
    case kBinReal:
      if (length != 0) {
        if (length > 31) BinSeqError("bad fixed scale");
        // A non-zero length marks a fixed-point number with that many fraction bits: value 384
        // with length 8 gives 384 / 256 = 1.5.
        o = MakeReal(static_cast<float>(std::ldexp(static_cast<double>(static_cast<int32_t>(value)), -length)));
      } else {
        // An exponent of all ones is an infinity or a NaN, which is refused; other bit patterns
        // are taken over unchanged.
        if ((value & 0x7F800000u) == 0x7F800000u) RaiseUndefinedResult();
        o = {MakeTag(PSObjectType::Real, kTagGlobal), value};
      }
      break;
    case kBinName:
      o = ConvertName(a, r, executable);
      break;
    case kBinEvalName: {
      // The name is replaced at read time by the value it has now, so the finished array holds the
      // value and not the name.
      PSObject n = ConvertName(a, r, false);
      if (!LookupName(n, &o)) {
        PushOperand(n);
        if (g_contextState) g_contextState->pushOffending = 0;
        RaiseUndefined();
      }
      break;
    }
    case kBinBoolean:
      if (length != 0) BinSeqError("non-zero unused field");
      if (value > 1) BinSeqError("bad boolean value");
      o = MakeBool(value != 0);
      break;
    case kBinString:
      // For an empty string the offset is ignored and the value set to 0, as MakeStringObj does.
      if (length == 0) {
        o = {MakeTag(PSObjectType::String, kTagUnlimited), 0};
      } else {
        if (!TextInBounds(a, value, length)) BinSeqError("string out of bounds");
        if (value < a.textStart) a.textStart = value;
        // The string points straight into the area; its text is not copied again.
        o = {MakeTag(PSObjectType::String, kTagUnlimited, length), a.ref + value};
      }
      o.tag |= a.compositeBits;
      SetExecutable(o, executable);
      break;
    case kBinArray:
      if (length == 0) {
        o = {MakeTag(PSObjectType::Array, kTagUnlimited), 0};
      } else {
        // Summed in 64 bits: offset 0xFFFFFFF8 with one element ends at 0x100000000, which would
        // wrap to 0 in 32 bits and pass the bounds test.
        uint64_t end = static_cast<uint64_t>(value) + 8ull * length;
        // Offsets must be multiples of 8 because the conversion loop steps through the area in
        // 8-byte records from 0.
        if (value % 8 != 0 || end > 0xFFFFFFFFull) BinSeqError("bad array offset");
        if (end > a.textStart) BinSeqError("array out of bounds");
        // Growing the region is what gets the elements converted. If the array starts beyond the
        // old end, the records in between are converted and checked as well.
        if (end > a.recordEnd) a.recordEnd = static_cast<uint32_t>(end);
        o = {MakeTag(PSObjectType::Array, kTagUnlimited, length), a.ref + value};
      }
      o.tag |= a.compositeBits;
      SetExecutable(o, executable);
      break;
    case kBinMark:
      if (length != 0 || value != 0) BinSeqError("non-zero unused field");
      o = MakeMark();
      break;
    default:
      BinSeqError("bad type");
  }
  // An evaluated name keeps the executable attribute of the value found; the other types take it
  // from the record.
  if (type != kBinEvalName) SetExecutable(o, executable);
  // Gives the object the mark state that ReadBinObjSeq worked out for new objects, overriding what
  // a maker or a looked-up value brought along.
  o.tag = (o.tag & ~kTagGCMark) | a.markBit;
  return o;
}

// --- writing -----------------------------------------------------------------------------------

struct SequenceSizes {
  // Both sizes are in bytes.
  uint32_t records = 0;  // element records below the top-level one
  uint32_t text = 0;
};

// Without read access the object is accepted only if CheckSuperExecAccess returns.
void CheckReadable(const PSObject& o) {
  if (!HasReadAccess(o)) CheckSuperExecAccess();
}

// Sizes of the array's element records and texts, nested arrays included.
void MeasureArray(const PSObject& array, uint32_t depth, SequenceSizes* out) {
  // Also ends the walk of an array that contains itself, which would otherwise recurse without
  // limit.
  if (depth > kMaxBinObjSeqDepth) RaiseLimitCheck();
  uint32_t n = ObjLength(array);
  const PSObject* e = n ? RefTo<const PSObject>(array.value) : nullptr;
  out->records += 8 * n;
  for (uint32_t i = 0; i < n; ++i) {
    switch (ObjType(e[i])) {
      case PSObjectType::Null:
      case PSObjectType::Integer:
      case PSObjectType::Real:
      case PSObjectType::Boolean: break;
      case PSObjectType::Name: out->text += NameLength(NameOf(e[i])); break;
      case PSObjectType::String:
        CheckReadable(e[i]);
        out->text += ObjLength(e[i]);
        break;
      case PSObjectType::Array:
        CheckReadable(e[i]);
        MeasureArray(e[i], depth + 1, out);
        break;
      default:
        // Marks need a record but no text. Other types, packed arrays and dictionaries among them,
        // cannot be written.
        if (IsMark(e[i])) break;
        RaiseTypeCheck();
    }
    // Tested after each element, so an oversized array is given up early and not walked to its
    // end.
    if (out->records + out->text > 0xFFFF) RaiseLimitCheck();
  }
}

// Buffered output of one sequence.
struct SequenceWriter {
  StreamRecord* s;
  bool swap;
  uint8_t buffer[512];
  int32_t used = 0;

  // The result of the write is not looked at here; WriteBinObjSeq tests the stream's flags once
  // after the last flush.
  void Flush() {
    if (used > 0) s->procs->WriteBlock(buffer, 1, used, s);
    used = 0;
  }
  // Splits data over buffer fills: with 500 bytes used, 20 more go in as 12, a flush, then 8. A
  // full buffer is flushed only when more data comes, so the writer must call Flush at the end.
  void Put(const void* bytes, uint32_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
      if (used == static_cast<int32_t>(sizeof buffer)) Flush();
      uint32_t k = MinOf(static_cast<int32_t>(n), static_cast<int32_t>(sizeof buffer) - used);
      std::memcpy(buffer + used, p, k);
      used += static_cast<int32_t>(k);
      p += k;
      n -= k;
    }
  }
  // The offset is used only for names, strings and arrays; callers may pass a running text offset
  // for simple values, and it is dropped.
  void Record(const PSObject& o, uint8_t tag, uint32_t offset) {
    uint8_t r[8];
    uint8_t type = kBinNull;
    uint32_t length = 0;
    uint32_t value = 0;
    switch (ObjType(o)) {
      case PSObjectType::Null: break;
      case PSObjectType::Integer:
        type = kBinInteger;
        value = o.value;
        break;
      case PSObjectType::Real:
        type = kBinReal;
        value = o.value;
        break;
      case PSObjectType::Boolean:
        type = kBinBoolean;
        value = o.value ? 1 : 0;
        break;
      case PSObjectType::Name:
        type = kBinName;
        length = NameLength(NameOf(o));
        value = offset;
        break;
      case PSObjectType::String:
        type = kBinString;
        length = ObjLength(o);
        value = offset;
        break;
      case PSObjectType::Array:
        type = kBinArray;
        length = ObjLength(o);
        value = offset;
        break;
      // Only marks are expected here, since the measuring step has already refused the other
      // types.
      default: type = kBinMark; break;
    }
    if (IsExecutable(o)) type |= kBinExecutable;
    r[0] = type;
    r[1] = tag;
    Put16(r + 2, length, swap);
    Put32(r + 4, value, swap);
    Put(r, 8);
  }
  // Must be called in the order in which WriteArrayRecords numbered the texts, because the records
  // already written hold those offsets.
  void Text(const PSObject& o) {
    if (ObjType(o) == PSObjectType::Name) {
      NameRecord* n = NameOf(o);
      Put(NameText(n), NameLength(n));
    } else if (ObjType(o) == PSObjectType::String && ObjLength(o)) {
      Put(RefToPtr(o.value), ObjLength(o));
    }
  }
};

uint32_t TextLengthOf(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Name) return NameLength(NameOf(o));
  return ObjType(o) == PSObjectType::String ? ObjLength(o) : 0;
}

// The element records of an array at recordOffset, then the records of each
// nested array; texts are numbered from textOffset in depth-first order.
void WriteArrayRecords(SequenceWriter& w, const PSObject& array, uint32_t recordOffset, uint32_t textOffset) {
  uint32_t n = ObjLength(array);
  const PSObject* e = n ? RefTo<const PSObject>(array.value) : nullptr;
  // Nested element records start right after this array's own. For [[1 2] 3] at offset 8 the two
  // own records end at 24, so the inner array gets offset 24 and its elements end at 40.
  uint32_t nextRecords = recordOffset + 8 * n;
  uint32_t text = textOffset;
  for (uint32_t i = 0; i < n; ++i) {
    if (ObjType(e[i]) == PSObjectType::Array) {
      SequenceSizes sub;
      // The sizes cover the whole subtree, so the next nested array is placed after everything
      // below this one. The enclosing array has passed the limits already, hence depth starts
      // again at 0.
      MeasureArray(e[i], 0, &sub);
      w.Record(e[i], 0, ObjLength(e[i]) ? nextRecords : 0);
      nextRecords += sub.records;
      text += sub.text;
    } else {
      w.Record(e[i], 0, text);
      text += TextLengthOf(e[i]);
    }
  }
  // The second pass starts from the same offsets and advances them in the same way, so nested
  // records land where the first pass said they would. Recursing in the first pass would put them
  // between this array's own records.
  nextRecords = recordOffset + 8 * n;
  text = textOffset;
  for (uint32_t i = 0; i < n; ++i) {
    if (ObjType(e[i]) == PSObjectType::Array) {
      SequenceSizes sub;
      MeasureArray(e[i], 0, &sub);
      WriteArrayRecords(w, e[i], nextRecords, text);
      nextRecords += sub.records;
      text += sub.text;
    } else {
      text += TextLengthOf(e[i]);
    }
  }
}

void WriteArrayTexts(SequenceWriter& w, const PSObject& array) {
  uint32_t n = ObjLength(array);
  const PSObject* e = n ? RefTo<const PSObject>(array.value) : nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    // Goes into a nested array at its place among the elements, which gives the depth-first order
    // the text offsets rely on.
    if (ObjType(e[i]) == PSObjectType::Array)
      WriteArrayTexts(w, e[i]);
    else
      w.Text(e[i]);
  }
}

// --- parameters and init --------------------------------------------------------------------------

void RealFormatProc(const ParamDescriptor*, const char*, int32_t op, ParamValue* v, intptr_t) {
  // Hands out the static buffer itself, and answers reads only.
  if (op == kParamRead) v->text = g_realFormat;
}

void ByteOrderProc(const ParamDescriptor*, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead) v->boolean = g_vmFormat.byteOrder ? 1 : 0;
}

const ParamDescriptor kBinaryTable[] = {
    {"RealFormat", kParamString, 0, "", RealFormatProc, 0},
    {"ByteOrder", kParamBoolean, 0, nullptr, ByteOrderProc, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

void FillTypeTables() {
  std::memset(g_literalTags, 0, sizeof g_literalTags);
  std::memset(g_executableTags, 0, sizeof g_executableTags);
  const struct {
    uint8_t binary;
    PSObject object;
  } templates[] = {
      {kBinNull, MakeNull()},
      {kBinInteger, MakeInteger(0)},
      {kBinReal, MakeReal(0)},
      {kBinName, {MakeTag(PSObjectType::Name), 0}},
      {kBinBoolean, MakeBool(false)},
      {kBinString, {MakeTag(PSObjectType::String, kTagUnlimited), 0}},
      {kBinEvalName, {MakeTag(PSObjectType::Name), 0}},
      {kBinArray, {MakeTag(PSObjectType::Array, kTagUnlimited), 0}},
      {kBinMark, MakeMark()},
  };
  for (const auto& t : templates) {
    // The cast keeps type, access and the executable bit: a string gives 0x5E literal and 0x5F
    // executable. Types without a template stay 0 and are refused by ConvertRecord.
    g_literalTags[t.binary] = static_cast<uint8_t>(t.object.tag);
    g_executableTags[t.binary] = static_cast<uint8_t>(t.object.tag | kTagExec);
  }
}

// Reason 2: RealFormat's text, statusdict's byte order and BuildTime.
void TakeImageSettings() {
  PSObject status = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::statusdict));
  PSObject key = LanguageRootEntry(kLangRealFormat);
  PSObject value;
  // A root entry that is not a name means the setting is skipped, here and for the two keys below.
  if (ObjType(key) == PSObjectType::Name) {
    SetExecutable(key, false);
    if (DictFindNoCheck(status, key, &value)) {
      if (ObjType(value) != PSObjectType::String) FatalSystemError(kFatalRealFormat);
      // At most 31 bytes are taken, which leaves room for the terminating zero; longer text is
      // cut.
      int32_t n = MinOf(ObjLength(value), kRealFormatSize - 1);
      if (n) MoveBytes(RefToPtr(value.value), g_realFormat, n);
      g_realFormat[n] = 0;
    }
  }
  key = LanguageRootEntry(kLangByteOrder);
  if (ObjType(key) == PSObjectType::Name) {
    SetExecutable(key, false);
    // This setting goes the other way: the byte order of the VM format is stored into statusdict,
    // not read from it.
    PSObject order = MakeBool(g_vmFormat.byteOrder != 0);
    DictPut(status, &key, &order);
  }
  key = LanguageRootEntry(kLangBuildTime);
  if (ObjType(key) == PSObjectType::Name && ObjType(g_globalRoot->internalDict) == PSObjectType::Dictionary) {
    SetExecutable(key, false);
    if (DictFindNoCheck(g_globalRoot->internalDict, key, &value) && ObjType(value) == PSObjectType::Integer) {
      ParamPair p{"BuildTime", {}};
      p.value.integer = ObjInt(value);
      SetParam("system", &p, 1, 0);
    }
  }
}

const NamedHandler kBinaryHandlers[] = {
    {"currentobjectformat", CurrentObjectFormatOperator},
    {"printobject", PrintObjectOperator},
    {"setobjectformat", SetObjectFormatOperator},
    {"writeobject", WriteObjectOperator},
};

}  // namespace

// Expects the first four header bytes to be read already, in a buffer with room for eight. The
// area read from the stream becomes the memory of the result: records are converted in place, and
// strings and nested arrays point into it.
void ReadBinObjSeq(StreamRecord* s, uint8_t header[8], PSObject* out) {
  uint8_t type = header[0];
  if (type < 128 || type > 131) FatalSystemError(kFatalSequenceType);
  // Types 128 and 130 carry numbers in the reverse of the host's byte order.
  bool swap = type == 128 || type == 130;
  uint32_t count, total, headerSize;
  // A non-zero second byte is the element count of a short header with a 16-bit total. Zero
  // announces the 8-byte header, with a 16-bit count and a 32-bit total.
  if (header[1] != 0) {
    count = header[1];
    total = Get16(header + 2, swap);
    headerSize = 4;
  } else {
    count = Get16(header + 2, swap);
    if (!ReadExactly(s, header + 4, 4)) BinSeqError("premature end");
    total = Get32(header + 4, swap);
    headerSize = 8;
  }
  // The total includes the header, so this test also keeps the subtraction below from wrapping.
  if (total < headerSize + 8) BinSeqError("sequence too short");
  uint32_t size = total - headerSize;
  if (size < 8 * count) BinSeqError("array too long");
  if (size > kMaxBinObjSeqArea) BinSeqError("bin obj seq length too long");

  Ref area = VMAlloc(size);
  SequenceArea a{};
  a.base = RefTo<uint8_t>(area);
  a.ref = area;
  a.size = size;
  if (!ReadExactly(s, a.base, static_cast<int32_t>(size))) BinSeqError("premature end");
  bool global = AllocIsGlobal();
  PSObject result = MakeArrayObj(area, static_cast<uint16_t>(count), global, g_allocStamp, true);
  if (InScratchRegion(ScratchOf(g_allocVM), area)) result.tag |= kTagScratch;
  // Strings and nested arrays share the area, so they take its global, scratch and save level bits
  // from the outer array.
  a.compositeBits = result.tag & (kTagGlobal | kTagScratch | kTagLevelMask);
  a.markBit = (g_allocVM->flags & kVMMarkSense) ? 0 : kTagGCMark;
  a.swap = swap;
  a.recordEnd = 8 * count;
  a.textStart = size;
  // The bound moves while the loop runs. With one top-level record that describes two elements at
  // offset 8, recordEnd grows from 8 to 24 and two more passes follow.
  for (uint32_t offset = 0; offset < a.recordEnd; offset += 8) {
    PSObject o = ConvertRecord(a, a.base + offset);
    // Object and record are both 8 bytes, and ConvertRecord has finished reading the record by
    // now.
    std::memcpy(a.base + offset, &o, sizeof o);
  }
  *out = result;
}

// A null stream means that the file is a third operand, below the object and the tag. The object
// is measured completely before output starts, because the header holds the total length and the
// records hold offsets of texts that come later.
void WriteBinObjSeq(StreamRecord* s) {
  uint32_t format = g_contextState ? g_contextState->objectFormat : 0;
  if (format == 0) RaiseUndefined();
  uint16_t tag = PopUInt16();
  if (tag > 255) RaiseRangeCheck();
  PSObject o = PopOperand();
  if (!s) {
    PSObject file;
    PopFile(&file);
    if (!HasWriteAccess(file)) CheckSuperExecAccess();
    s = FileObjectStream(file);
  }
  SequenceSizes sizes;
  switch (ObjType(o)) {
    case PSObjectType::Null:
    case PSObjectType::Integer:
    case PSObjectType::Real:
    case PSObjectType::Boolean: break;
    case PSObjectType::Name: sizes.text = NameLength(NameOf(o)); break;
    case PSObjectType::String:
      CheckReadable(o);
      sizes.text = ObjLength(o);
      break;
    case PSObjectType::Array:
      CheckReadable(o);
      MeasureArray(o, 1, &sizes);
      break;
    default:
      if (!IsMark(o)) RaiseTypeCheck();
  }
  // 12 is the 4-byte header plus the top-level record; a five-byte string thus makes a sequence of
  // 17 bytes.
  uint32_t n = 12 + sizes.records + sizes.text;
  if (n > 0xFFFF) RaiseLimitCheck();
  bool swap = format == 1 || format == 3;
  SequenceWriter w{s, swap, {}, 0};
  // Formats 1 to 4 become types 128 to 131, and the count is one top-level object.
  uint8_t h[4] = {static_cast<uint8_t>(127 + format), 1, 0, 0};
  Put16(h + 2, n, swap);
  w.Put(h, 4);
  // Offsets count from the end of the 4-byte header, which is why 4 is taken off.
  uint32_t textStart = n - sizes.text - 4;
  bool composite = ObjType(o) == PSObjectType::Name || ObjType(o) == PSObjectType::String ||
                   ObjType(o) == PSObjectType::Array;
  // The single top-level record fills offsets 0 to 7, so its text or its elements begin at 8.
  w.Record(o, static_cast<uint8_t>(tag), composite ? 8 : 0);
  if (ObjType(o) == PSObjectType::Array) {
    WriteArrayRecords(w, o, 8, textStart);
    WriteArrayTexts(w, o);
  } else {
    w.Text(o);
  }
  w.Flush();
  if (s->flags & (kStreamEOF | kStreamError)) RaiseStreamError(s);
}

void PrintObjectOperator() {
  StreamRecord* out = GetStdStream(StdStream::Output);
  // A null stream would make WriteBinObjSeq pop a file operand, so the closed stream stands in for
  // a missing output.
  if (!out) out = GetClosedStream();
  WriteBinObjSeq(out);
}

void WriteObjectOperator() { WriteBinObjSeq(nullptr); }

void SetObjectFormatOperator() {
  uint32_t format = PopUInt16();
  // Format 0 is accepted, but makes WriteBinObjSeq raise undefined.
  if (format > 4) RaiseRangeCheck();
  if (g_contextState) AddRestoreAction(&g_contextState->objectFormat, &format, sizeof format, nullptr);
}

void CurrentObjectFormatOperator() {
  PushOperand(MakeInteger(g_contextState ? static_cast<int32_t>(g_contextState->objectFormat) : 0));
}

void InitBinaryObjects(InitReason reason) {
  switch (reason) {
    case InitReason::ResetStatics:
      // The tables must be filled before a sequence is read; while they are zero, ConvertRecord
      // refuses every type but null.
      FillTypeTables();
      g_realFormat[0] = 0;
      SetBinObjSeqReader(ReadBinObjSeq);
      RegisterParams("system", nullptr, kBinaryTable, nullptr);
      break;
    case InitReason::RegisterOperators:
      InstallSetHandlers(kOpSetLanguageLevel2, kBinaryHandlers, sizeof kBinaryHandlers / sizeof kBinaryHandlers[0]);
      break;
    // Until this step RealFormat reads as the empty text set by ResetStatics.
    case InitReason::LateSetUp: TakeImageSettings(); break;
    case InitReason::ShutDown: UnregisterParams("system", kBinaryTable); break;
    default: break;
  }
}
