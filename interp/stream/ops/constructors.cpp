// Filter constructors: operands and parameter dictionaries of the built-in filters.
#include "interp/stream/ops/constructors.h"

#include <climits>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/entries.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/stream/filters/ascii.h"
#include "interp/stream/filters/ccitt.h"
#include "interp/stream/filters/dct_filters.h"
#include "interp/stream/filters/flate.h"
#include "interp/stream/filters/lzw.h"
#include "interp/stream/filters/predictors.h"
#include "interp/stream/filters/runlength.h"
#include "interp/stream/filters/sources.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

namespace {

// Turns the operands of a filter operator into an open filter stream. A constructor pops its own
// extra operands, then the parameter dictionary and the source or target, reads the dictionary
// into a parameter struct, has the struct checked as a whole and calls the codec's Open function.
// From the moment the source is popped, a failure must also close a source the filter owns, which
// is why parameter reading runs under ReadParams. The DCT constructors work the other way round:
// they create the filter first and read parameters into it, so their failures go through
// FilterFailAfterCreate. kBuiltinFilterTable at the end binds the constructors to their operator
// names.
inline PSObject Key(FilterKey k) { return FilterKeyName(k); }

// Reads parameters after the source was popped: an error closes an owned
// source and is raised again.
template <class Work>
void ReadParams(PSObject* source, Work&& work) {
  RunGuarded(work, [&] { CloseFilterSource(source, false); });
}

// The filter over the source, or a closed owned source and limitcheck.
void Finish(StreamRecord* s, PSObject* source) {
  // FailFilterCreation must not return: the next line uses s without another test.
  if (!s) FailFilterCreation(source);
  FinishFilter(s, 1);
}

// Without read access the decision lies with CheckSuperExecAccess. If that call returns, the
// caller goes on to read the bytes.
void NeedReadable(const PSObject& string) {
  if (!HasReadAccess(string)) CheckSuperExecAccess();
}

// --- ASCII, run-length, NullEncode --------------------------------------------------------

template <StreamRecord* (*Open)(const FilterLink&), bool Decode>
void PlainConstructor() {
  // These filters take no entries from the dictionary. It is popped with the other operands so
  // that the stack comes out right, and then left unread.
  PSObject source, dict;
  PopFilterOperands(&source, Decode, &dict);
  Finish(Open(LinkToObject(source)), &source);
}

void RunLengthEncodeConstructor() {
  // The record size lies above the dictionary and the target, so it must come off first. An error
  // here leaves the target on the stack, with nothing to close yet.
  uint16_t recordSize = PopUInt16();
  PSObject target, dict;
  PopFilterOperands(&target, false, &dict);
  Finish(OpenRunLengthEncode(LinkToObject(target), recordSize), &target);
}

// OpenNullEncode can answer the stream the target already has instead of a new one, so the result
// is compared with the target's own stream before it is finished.
void NullEncodeConstructor() {
  PSObject target, dict;
  PopFilterOperands(&target, false, &dict);
  StreamRecord* s = OpenNullEncode(LinkToObject(target));
  if (!s) FailFilterCreation(&target);
  // An owned string or procedure target is handed back itself.
  if (s == FileObjectStream(target)) {
    // FinishFilter is skipped because this stream already stands behind the target's file object;
    // pushing that object is enough.
    PushOperand(target);
    return;
  }
  FinishFilter(s, 1);
}

void SubFileDecodeConstructor() {
  PSObject eod;
  // The operands come off from the top: end string, then count, then dictionary and source. The
  // string and count are checked before the source is popped, so their errors need no closing of a
  // source.
  PopReadableString(&eod);
  // Must come before the address of the bytes is taken below. The filter goes on comparing with
  // the string after this operator has returned, when scratch space may be reused.
  PersistScratchRegion(&eod, nullptr);
  // Zero is allowed and a negative count is refused.
  int32_t count = CheckIntegerRange(PopOperand(), 0, INT32_MAX);
  PSObject source, dict;
  PopFilterOperands(&source, true, &dict);
  int32_t n = ObjLength(eod);
  // An empty end string gives a null pointer together with n = 0.
  const uint8_t* bytes = n ? RefTo<uint8_t>(eod.value) : nullptr;
  StreamRecord* s = OpenSubFileDecode(LinkToObject(source), count, bytes, n, eod);
  if (!s) FailFilterCreation(&source);
  FinishFilter(s, 2);
}

// --- LZW and Flate -------------------------------------------------------------------------

void ReadLZWParams(const PSObject& dict, LZWParams* p) {
  // The three numbers after the key are lowest value, highest value and default, here and in the
  // other readers.
  p->earlyChange = GetIntEntryOrDefault(dict, Key(kKeyEarlyChange), 0, 1, 1);
  p->keepFullTable = GetBoolEntryOrDefault(dict, Key(kKeyKeepFullTable), false);
  p->predictor = GetIntEntryOrDefault(dict, Key(kKeyPredictor), 1, 2, 1);
  p->bitsPerComponent = GetIntEntryOrDefault(dict, Key(kKeyBitsPerComponent), 1, 8, 8);
  p->colors = GetIntEntryOrDefault(dict, Key(kKeyColors), 1, 4, 1);
  p->columns = GetIntEntryOrDefault(dict, Key(kKeyColumns), 1, 25000, 1);
  PSObject table;
  // Without this entry the table fields keep what DefaultLZWParams gave them.
  if (LookupDictEntry(dict, Key(kKeyInitialCodeTable), &table)) {
    if (!IsType(table, PSObjectType::String)) RaiseTypeCheck();
    NeedReadable(table);
    p->initialTable = ObjLength(table) ? RefTo<uint8_t>(table.value) : reinterpret_cast<const uint8_t*>("");
    p->initialTableLength = ObjLength(table);
  }
  // The calls above bound each value alone. This check sees the finished set, so it has to stay
  // last.
  if (CheckLZWParams(p) != 0) RaiseRangeCheck();
}

template <bool Decode>
void LZWConstructor() {
  PSObject source, dict;
  PopFilterOperands(&source, Decode, &dict);
  LZWParams p;
  DefaultLZWParams(&p);
  // The lambda fills p in place. If an entry is bad, ReadParams closes an owned source before the
  // error goes on, and no filter has been opened yet.
  ReadParams(&source, [&] { ReadLZWParams(dict, &p); });
  Finish(Decode ? OpenLZWDecode(LinkToObject(source), &p) : OpenLZWEncode(LinkToObject(source), &p), &source);
}

// Shared by FlateDecode and FlateEncode, so a change to a range or default here affects both
// directions.
void ReadPredictorParams(const PSObject& dict, PredictorParams* p) {
  p->predictor = GetIntEntryOrDefault(dict, Key(kKeyPredictor), 1, 20, 1);
  p->bitsPerComponent = GetIntEntryOrDefault(dict, Key(kKeyBitsPerComponent), 1, 16, 8);
  p->colors = GetIntEntryOrDefault(dict, Key(kKeyColors), 1, 16384, 1);
  p->columns = GetIntEntryOrDefault(dict, Key(kKeyColumns), 1, 62000, 1);
  if (CheckFlateParams(p) != 0) RaiseRangeCheck();
}

void FlateDecodeConstructor() {
  PSObject source, dict;
  PopFilterOperands(&source, true, &dict);
  PredictorParams p;
  DefaultPredictorParams(&p);
  ReadParams(&source, [&] { ReadPredictorParams(dict, &p); });
  Finish(OpenFlateDecode(LinkToObject(source), &p), &source);
}

void FlateEncodeConstructor() {
  PSObject target, dict;
  PopFilterOperands(&target, false, &dict);
  PredictorParams p;
  DefaultPredictorParams(&p);
  // -1 is both the lowest value accepted and the default, so a missing Effort and an explicit -1
  // reach the encoder alike.
  int32_t effort = -1;
  ReadParams(&target, [&] {
    ReadPredictorParams(dict, &p);
    // Read inside the guarded work, so that a bad Effort closes an owned target just as a bad
    // predictor entry does.
    effort = GetIntEntryOrDefault(dict, Key(kKeyEffort), -1, 9, -1);
  });
  Finish(OpenFlateEncode(LinkToObject(target), &p, effort), &target);
}

// --- CCITT fax -------------------------------------------------------------------------------

template <bool Decode>
void CCITTFaxConstructor() {
  PSObject dict;
  // Only the dictionary is taken here and the source stays on the stack while parameters are read.
  // That is why this constructor needs no ReadParams: an error up to the range check has no popped
  // source to close.
  PopFilterParams(&dict, Decode);
  CCITTParams p;
  DefaultCCITTParams(&p);
  // The bounds span all of int32, so negative values of K pass as well.
  p.k = GetIntEntryOrDefault(dict, Key(kKeyK), INT32_MIN, INT32_MAX, 0);
  p.endOfLine = GetBoolEntryOrDefault(dict, Key(kKeyEndOfLine), false);
  p.encodedByteAlign = GetBoolEntryOrDefault(dict, Key(kKeyEncodedByteAlign), false);
  p.columns = GetIntEntryOrDefault(dict, Key(kKeyColumns), 1, 62000, 1728);
  p.rows = GetIntEntryOrDefault(dict, Key(kKeyRows), 0, 1000000, 0);
  p.endOfBlock = GetBoolEntryOrDefault(dict, Key(kKeyEndOfBlock), true);
  p.blackIs1 = GetBoolEntryOrDefault(dict, Key(kKeyBlackIs1), false);
  p.damagedRowsBeforeError = GetIntEntryOrDefault(dict, Key(kKeyDamagedRowsBeforeError), 0, 1000000, 0);
  p.uncompressed = GetBoolEntryOrDefault(dict, Key(kKeyUncompressed), false);
  if (CheckCCITTParams(&p) != 0) RaiseRangeCheck();
  PSObject source;
  // Popped last, once the parameters are known to be good. From here on Finish handles a failed
  // open and closes the source.
  PopFilterSource(&source, Decode);
  Finish(Decode ? OpenCCITTFaxDecode(LinkToObject(source), &p) : OpenCCITTFaxEncode(LinkToObject(source), &p),
         &source);
}

// --- DCT -------------------------------------------------------------------------------------------

// Raises the codec's error: its message under the DCT error name or the
// error it names, or that error alone when it has no message.
[[noreturn]] void RaiseDCTError(const DCTError* error, StreamRecord* s) {
  int32_t code = error->code;
  PSObject name;
  // Three cases: the DCT error name, a code that maps to a PostScript error, and any other code,
  // which is raised unchanged and without the codec's text.
  if (code == kDCTErrorName) {
    name = FilterKeyName(kKeyDCTError);
  } else if (PSErrorOfCode(code) >= 0) {
    name = ErrorNameObject(static_cast<PSError>(PSErrorOfCode(code)));
  } else {
    RaiseError(code);
  }
  if (error->text[0] == 0) RaisePSError(name);
  RaiseFilterError(name, s, "%s", error->text);
}

// The DCTDecode row's init: the codecs' memory client, and the report of
// failures met while a DCT filter reads or writes.
void DCTFiltersInit() {
  // Set up once from the DCTDecode row, yet it serves DCTEncode too, whose row has no init.
  DCTPoolInit();
  SetDCTFailureReport(RaiseDCTError);
}

void ReadDCTCommonParams(const PSObject& dict, DCTCommonParams* p) {
  // A missing entry yields kColorTransformUnset, which lets the codec tell "not given" from an
  // explicit 0.
  p->colorTransform = GetIntEntryOrDefault(dict, Key(kKeyColorTransform), 0, 16383, kColorTransformUnset);
  p->dctFlags = GetIntEntryOrDefault(dict, Key(kKeyDCTFlags), 0, 65535, 0);
  p->dctExtended = GetIntEntryOrDefault(dict, Key(kKeyDCTExtended), 0, 2, 0);
  p->dctStrict = GetIntEntryOrDefault(dict, Key(kKeyDCTStrict), 0, 1, 0);
}

void DCTDecodeConstructor() {
  PSObject source, dict;
  PopFilterOperands(&source, true, &dict);
  // Created before the parameters are read, because StartDCTDecode puts them into an existing
  // filter and the codec's error text is fetched from it.
  StreamRecord* s = NewDCTDecodeFilter(LinkToObject(source));
  if (!s) FailFilterCreation(&source);
  HandlerFrame f;
  // RunProtected answers false when the body raised, with the code in f. The half-built filter is
  // then taken down by FilterFailAfterCreate instead of being left open.
  if (!RunProtected(f, [&] {
        DCTCommonParams p;
        ReadDCTCommonParams(dict, &p);
        if (StartDCTDecode(s, &p) < 0) RaiseDCTError(DCTFilterError(s), s);
      }))
    FilterFailAfterCreate(f.code, s, MakeNull());
  // Slot 1 is filled only after a successful start, and the 2 given to FinishFilter goes with it.
  // DCTEncode passes 3 when it fills slot 2 as well.
  FilterOf(s)->objects[1] = dict;
  FinishFilter(s, 2);
}


// The same PostScript object: one table number.
inline bool SameObject(const PSObject& a, const PSObject& b) {
  // Compares address and length, not contents. Two arrays with equal numbers at different
  // addresses count as two tables; one array listed twice counts as one.
  return ObjType(a) == ObjType(b) && a.value == b.value && ObjLength(a) == ObjLength(b);
}

// Element i of a string (its byte) or of an array of numbers (truncated).
int32_t IntElement(const PSObject& table, uint32_t i) {
  // No bounds test for a string here: CheckTableObject must have run with a count above i.
  if (IsType(table, PSObjectType::String)) return RefTo<uint8_t>(table.value)[i];
  PSObject e;
  ArrayGet(table, i, &e);
  if (!IsType(e, PSObjectType::Integer) && !IsType(e, PSObjectType::Real)) RaiseTypeCheck();
  return ObjectIntValue(e);
}

// A string or an array of numbers of at least n elements.
void CheckTableObject(const PSObject& table, uint32_t n) {
  if (IsType(table, PSObjectType::String))
    NeedReadable(table);
  else if (!IsArrayLike(table))
    RaiseTypeCheck();
  // Longer tables pass, and the elements beyond n are ignored.
  if (ObjLength(table) < n) RaiseRangeCheck();
}

// Reads one factor per color: with 3 colors, [2 1 1] stores 2, 1, 1. If the key is absent, out is
// left as it was.
void ReadSampling(const PSObject& dict, FilterKey key, int32_t colors, int32_t* out) {
  PSObject v;
  if (!LookupDictEntry(dict, Key(key), &v)) return;
  CheckTableObject(v, static_cast<uint32_t>(colors));
  for (int32_t c = 0; c < colors; ++c) out[c] = IntElement(v, static_cast<uint32_t>(c));
}

// Stores each distinct table once and gives every color an index to it. With 3 colors and the
// array [A B B], A becomes table 0 and B table 1, quantOf is 0, 1, 1 and quantCount is 2.
void ReadQuantTables(const PSObject& dict, DCTEncodeParams* p) {
  PSObject v;
  if (!LookupDictEntry(dict, Key(kKeyQuantTables), &v)) return;
  if (!IsArrayLike(v)) RaiseTypeCheck();
  if (ObjLength(v) < p->colors) RaiseRangeCheck();
  // Four places suffice because colors was limited to 1 through 4 before this call.
  PSObject seen[4];
  int32_t n = 0;
  for (int32_t c = 0; c < p->colors; ++c) {
    PSObject t;
    ArrayGet(v, static_cast<uint32_t>(c), &t);
    int32_t j = 0;
    while (j < n && !SameObject(seen[j], t)) ++j;
    // j == n means that no earlier color used this object, so it is checked and copied as table n.
    // Otherwise j is already the index of the stored copy.
    if (j == n) {
      CheckTableObject(t, 64);
      for (uint32_t k = 0; k < 64; ++k) {
        if (IsType(t, PSObjectType::String)) {
          p->quantTables[n][k] = RefTo<uint8_t>(t.value)[k];
          continue;
        }
        PSObject e;
        ArrayGet(t, k, &e);
        if (IsType(e, PSObjectType::Integer))
          p->quantTables[n][k] = ObjInt(e);
        else if (IsType(e, PSObjectType::Real))
          p->quantTables[n][k] = ObjReal(e);
        else
          RaiseTypeCheck();
      }
      seen[n++] = t;
    }
    p->quantOf[c] = static_cast<uint8_t>(j);
  }
  p->quantCount = n;
}

// Room for the Huffman tables the parameters give: 16 counts and up to 256 values.
constexpr int32_t kHuffSpecMax = 16 + 256;
// Backing memory for the DCTHuffSpec entries, which point into it. It must therefore live until
// StartDCTEncode is done with the parameters. Four rows per class cover the case that no color
// shares a table.
struct DCTHuffStore {
  int32_t dc[4][kHuffSpecMax];
  int32_t ac[4][kHuffSpecMax];
};

// Answers how many values were stored. Values past 272 are dropped: an array of 300 gives 272.
// Unlike the quantization tables, an array here may hold integers only.
int32_t ReadHuffTable(const PSObject& t, int32_t* out) {
  if (IsType(t, PSObjectType::String))
    NeedReadable(t);
  else if (!IsArrayLike(t))
    RaiseTypeCheck();
  int32_t n = ObjLength(t) < kHuffSpecMax ? ObjLength(t) : kHuffSpecMax;
  for (int32_t i = 0; i < n; ++i) {
    if (IsType(t, PSObjectType::String)) {
      out[i] = RefTo<uint8_t>(t.value)[i];
      continue;
    }
    PSObject e;
    ArrayGet(t, static_cast<uint32_t>(i), &e);
    if (!IsType(e, PSObjectType::Integer)) RaiseTypeCheck();
    out[i] = ObjInt(e);
  }
  return n;
}

// The array alternates DC and AC tables by color, and each class is numbered on its own. With 3
// colors, [D0 A0 D1 A1 D1 A1] gives dcCount 2, acCount 2 and the indices 0, 1, 1 in both dcOf and
// acOf.
void ReadHuffTables(const PSObject& dict, DCTEncodeParams* p, DCTHuffStore* store) {
  PSObject v;
  if (!LookupDictEntry(dict, Key(kKeyHuffTables), &v)) return;
  if (!IsArrayLike(v)) RaiseTypeCheck();
  if (ObjLength(v) < 2 * p->colors) RaiseRangeCheck();
  PSObject seen[2][4];
  int32_t count[2] = {0, 0};
  for (int32_t c = 0; c < p->colors; ++c) {
    for (int32_t cls = 0; cls < 2; ++cls) {
      PSObject t;
      // cls is 0 for DC and 1 for AC, so color 2 finds its tables at elements 4 and 5.
      ArrayGet(v, static_cast<uint32_t>(2 * c + cls), &t);
      // A reference, so the n++ below advances the count of this class.
      int32_t& n = count[cls];
      int32_t j = 0;
      while (j < n && !SameObject(seen[cls][j], t)) ++j;
      if (j == n) {
        int32_t* data = cls ? store->ac[n] : store->dc[n];
        DCTHuffSpec spec{data, ReadHuffTable(t, data)};
        (cls ? p->acTables : p->dcTables)[n] = spec;
        seen[cls][n++] = t;
      }
      (cls ? p->acOf : p->dcOf)[c] = static_cast<uint8_t>(j);
    }
  }
  p->dcCount = count[0];
  p->acCount = count[1];
}

// Besides filling p, keeps *key on the table entry being read, so that an error raised midway can
// be reported with the right key. It is null outside the two table reads.
void ReadDCTEncodeParams(const PSObject& dict, DCTEncodeParams* p, DCTHuffStore* store, PSObject* key,
                         PSObject* markers) {
  ReadDCTCommonParams(dict, &p->common);
  // Must precede the sampling and table readers: they loop up to p->colors, and the limit of 4
  // keeps them inside their arrays.
  p->colors = RequireIntEntry(dict, Key(kKeyColors), 1, 4);
  p->rows = RequireIntEntry(dict, Key(kKeyRows), 1, 65535);
  p->columns = RequireIntEntry(dict, Key(kKeyColumns), 1, 65535);
  p->qFactor = GetRealEntryOrDefault(dict, Key(kKeyQFactor), 0, 983040, 1.0f);
  ReadSampling(dict, kKeyHSamples, p->colors, p->hSamples);
  ReadSampling(dict, kKeyVSamples, p->colors, p->vSamples);
  *key = Key(kKeyQuantTables);
  ReadQuantTables(dict, p);
  *key = Key(kKeyHuffTables);
  ReadHuffTables(dict, p, store);
  *key = MakeNull();
  PSObject m;
  if (LookupDictEntry(dict, Key(kKeyDCTMarkers), &m)) {
    if (!IsType(m, PSObjectType::String)) RaiseTypeCheck();
    NeedReadable(m);
    // The address below is taken after this call, since the call gets m by pointer and can change
    // it.
    PersistScratchRegion(&m, nullptr);
    p->markers = ObjLength(m) ? RefTo<uint8_t>(m.value) : nullptr;
    p->markersLength = ObjLength(m);
    *markers = m;
  }
  p->noAPP14 = GetBoolEntryOrDefault(dict, Key(kKeyDCTNoAPP14), false);
  p->restartInterval = GetIntEntryOrDefault(dict, Key(kKeyDCTRestartInterval), 0, 65535, 0);
  // Both bounds are 0, so zero is the only value in range.
  p->reserved = GetIntEntryOrDefault(dict, Key(kKeyDCTReserved), 0, 0, 0);
}

void DCTEncodeConstructor() {
  PSObject target, dict;
  PopFilterOperands(&target, false, &dict);
  StreamRecord* s = NewDCTEncodeFilter(LinkToObject(target));
  if (!s) FailFilterCreation(&target);
  PSObject key = MakeNull();
  PSObject markers = MakeNull();
  HandlerFrame f;
  // key and markers live outside the protected body because they are needed after it: key for the
  // failure report, markers for the filter's object slots.
  if (!RunProtected(f, [&] {
        DCTEncodeParams p;
        DCTHuffStore store;
        ReadDCTEncodeParams(dict, &p, &store, &key, &markers);
        // Lets the codec name the table it refused. Reading has finished by then and left key
        // null, so key is set again from this value.
        int32_t failedKey = kDCTKeyNone;
        if (StartDCTEncode(s, &p, &failedKey) < 0) {
          key = failedKey == kDCTKeyQuantTables ? Key(kKeyQuantTables)
                : failedKey == kDCTKeyHuffTables ? Key(kKeyHuffTables)
                                                 : MakeNull();
          RaiseDCTError(DCTFilterError(s), s);
        }
      }))
    FilterFailAfterCreate(f.code, s, key);
  FilterCommon* fc = FilterOf(s);
  fc->objects[1] = dict;
  // The codec was given an address inside this string, so the filter holds on to the string object
  // as well. Without markers the slot gets null and only 2 is passed on.
  fc->objects[2] = markers;
  FinishFilter(s, IsType(markers, PSObjectType::String) ? 3 : 2);
}

}  // namespace

// Each row holds the operator name, its constructor and an optional init. The template flag must
// agree with the direction of the Open function beside it, because it tells the operand code
// whether to expect a source or a target.
const FilterTableEntry kBuiltinFilterTable[] = {
    {"ASCIIHexEncode", PlainConstructor<OpenASCIIHexEncode, false>, nullptr},
    {"ASCII85Encode", PlainConstructor<OpenASCII85Encode, false>, nullptr},
    {"CCITTFaxEncode", CCITTFaxConstructor<false>, nullptr},
    {"LZWEncode", LZWConstructor<false>, nullptr},
    {"FlateEncode", FlateEncodeConstructor, nullptr},
    {"RunLengthEncode", RunLengthEncodeConstructor, nullptr},
    {"DCTEncode", DCTEncodeConstructor, nullptr},
    {"NullEncode", NullEncodeConstructor, nullptr},
    {"ASCIIHexDecode", PlainConstructor<OpenASCIIHexDecode, true>, nullptr},
    {"ASCII85Decode", PlainConstructor<OpenASCII85Decode, true>, nullptr},
    {"CCITTFaxDecode", CCITTFaxConstructor<true>, nullptr},
    {"LZWDecode", LZWConstructor<true>, nullptr},
    {"FlateDecode", FlateDecodeConstructor, nullptr},
    {"RunLengthDecode", PlainConstructor<OpenRunLengthDecode, true>, nullptr},
    {"DCTDecode", DCTDecodeConstructor, DCTFiltersInit},
    {"SubFileDecode", SubFileDecodeConstructor, nullptr},
    {nullptr, nullptr, nullptr},
};
