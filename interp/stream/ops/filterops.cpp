// Filters at the PostScript level: the filter operator, "FilterDict", operand popping, file objects and codec reports.
#include "interp/stream/ops/filterops.h"

#include <cstdarg>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/stream/filters/dct_filters.h"
#include "interp/stream/filters/sources.h"
#include "interp/stream/format.h"
#include "interp/stream/ops/constructors.h"
#include "interp/stream/ops/files.h"
#include "interp/vm/gc.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

const char* const kFilterRootTexts[kFilterRootLength] = {
    ".filterkey0", ".filterkey1", ".filterkey2", "DCTFlags", "Colors", "ColorTransform", "Columns",
    "DCTReserved", ".filterkey8", "HuffTables", "HSamples", "DCTMarkers", "DCTNoAPP14", "DCTStrict",
    ".filterkey14", "QFactor", "QuantTables", "DCTExtended", "DCTRestartInterval", "Rows", "VSamples",
    "BlackIs1", "DamagedRowsBeforeError", "EncodedByteAlign", "EndOfBlock", "EndOfLine", "K", "Uncompressed",
    ".filterkey28", ".filterkey29", ".filterkey30", ".filterkey31", ".filterkey32", "BitsPerComponent",
    "EarlyChange", "InitialCodeTable", "Predictor", "KeepFullTable", "Effort",
    // Codec errors are ioerrors; the read that fails after one keeps its report.
    "ioerror",
};

namespace {

// Longest codec message.
constexpr int32_t kMaxFilterMessage = 65535;

const PSObject* g_filterRoot = nullptr;
PSObject g_filterDict = {0, 0};
uint32_t g_filterCount = 0;

// --- what the file layer and the execution loop give the filters ----------------------------

StreamRecord* FileStreamOf(const PSObject& file) { return FileNodeStream(file); }
void CloseFileOf(const PSObject& file, bool force) { CloseFileNode(file.tag, file.value, force); }
PSObject ClosedFile() { return ClosedFileObject(); }

const FilterFileProcs kFilterFileProcs = {FileStreamOf, CloseFileOf, ClosedFile};

// The operands the operator that called popped lie just above the stack top,
// where the procedure's pushes overwrite them; an error in that operator sets
// the stack back to its depth at the call and must find them there again.
class PoppedOperands {
 public:
  PoppedOperands() : depth_(StackDepth(g_operandStack)) {
    if (g_operatorStart <= static_cast<int32_t>(depth_)) return;
    uint32_t n = static_cast<uint32_t>(g_operatorStart) - depth_;
    if (n > kKept) n = kKept;
    SetStackDepth(g_operandStack, depth_ + n);
    count_ = StackDepth(g_operandStack) - depth_;
    for (uint32_t i = 0; i < count_; ++i) kept_[count_ - 1 - i] = *StackPositionOf(g_operandStack, static_cast<int32_t>(i));
    SetStackDepth(g_operandStack, depth_);
  }
  // Puts them back, unless the procedure left objects where they lay.
  ~PoppedOperands() {
    uint32_t now = StackDepth(g_operandStack);
    if (count_ == 0 || now > depth_) return;
    SetStackDepth(g_operandStack, depth_);
    if (StackDepth(g_operandStack) == depth_)
      for (uint32_t i = 0; i < count_ && PushUnlimited(g_operandStack, kept_[i]); ++i) {
      }
    SetStackDepth(g_operandStack, now);
  }
  PoppedOperands(const PoppedOperands&) = delete;
  PoppedOperands& operator=(const PoppedOperands&) = delete;

 private:
  static constexpr uint32_t kKept = 8;
  uint32_t depth_;
  uint32_t count_ = 0;
  PSObject kept_[kKept];
};

// Runs a data procedure one level down. An error inside it stays there: the
// stream that called fails instead, and what the procedure left above the
// stack it found is dropped, so that the code that wrote or read (a restore, a
// closefile at the job's end) finds its own operands again.
PSObject RunDataProcedure(const PSObject& proc, const PSObject* string, bool more) {
  PSObject result = MakeNull();
  uint32_t depth = StackDepth(g_operandStack);
  PoppedOperands popped;
  HandlerFrame f;
  RunProtected(f, [&] {
    if (string) {
      PushOperand(*string);
      PushOperand(MakeBool(more));
    }
    if (ExecuteObject(proc) != 0) {
      int32_t pending = PendingInterrupt();
      if (pending == kRaiseStop || pending == kRaiseExitNested) SetPendingInterrupt(0);
      return;
    }
    if (StackDepth(g_operandStack) == 0 || !IsType(TopOperand(), PSObjectType::String)) return;
    PSObject s;
    PopReadableString(&s);
    PersistScratchRegion(&s, nullptr);
    result = s;
  });
  if (IsType(result, PSObjectType::Null) && StackDepth(g_operandStack) > depth) SetStackDepth(g_operandStack, depth);
  return result;
}

bool DataInterruptPending() { return PendingInterrupt() != 0; }

PSObject EmptyDataString() { return MakeStringObj(0, 0, AllocIsGlobal(), g_allocStamp); }

const DataProcHooks kDataProcHooks = {RunDataProcedure, DataInterruptPending, EmptyDataString};

// --- operands ---------------------------------------------------------------------------------

void NeedAccess(bool granted) {
  if (!granted) CheckSuperExecAccess();
}

void CheckFilterOperand(const PSObject& o, bool decode) {
  switch (ObjType(o)) {
    case PSObjectType::String: NeedAccess(decode ? HasReadAccess(o) : HasWriteAccess(o)); return;
    case PSObjectType::File: {
      StreamRecord* s = FileNodeStream(o);
      NeedAccess((s->flags & (decode ? kStreamReadable : kStreamWritable)) != 0);
      return;
    }
    case PSObjectType::Array:
    case PSObjectType::PackedArray: CheckProcedure(o); return;
    default: RaiseTypeCheck();
  }
}

// Closes a filter while an error is on its way; what the close reports
// leaves the error being raised alone.
void CloseDuringError(StreamRecord* s) {
  PSObject raising = *ErrorNameSlot();
  s->procs->Close(s);
  *ErrorNameSlot() = raising;
}

// The stream's class name without its leading "!".
PSObject ClassNameString(StreamRecord* s) {
  const char* name = s && s->procs && s->procs->name ? s->procs->name : nullptr;
  if (!name) return MakeStringObject("(stream type unknown)", false);
  return MakeStringObject(name[0] == '!' ? name + 1 : name, false);
}

}  // namespace

// --- parameter names and the table ------------------------------------------------------------

PSObject FilterKeyName(uint32_t slot) {
  return g_filterRoot && slot < kFilterRootLength ? g_filterRoot[slot] : MakeNull();
}

void RegisterFilter(InitReason reason, const char* name, OperatorHandler constructor, void (*init)()) {
  if (reason == InitReason::RegisterOperators) {
    ++g_filterCount;
    return;
  }
  if (reason != InitReason::LateSetUp || !IsType(g_filterDict, PSObjectType::Dictionary)) return;
  PSObject key, known;
  NameFromText(name, static_cast<uint32_t>(StringLength(name)), &key);
  // A name registered before in this start keeps its first constructor; one
  // that comes with the VM image gets its handler again.
  if (DictFind(g_filterDict, key, &known) &&
      (!IsType(known, PSObjectType::Operator) || OperatorHandlerAt(LengthOrIndex(known.tag)) != DefaultOperatorHandler))
    return;
  if (init) init();
  BeginDict(g_filterDict);
  RunGuarded([&] { RegisterOperatorByName(name, constructor); }, [] { EndDict(); });
  EndDict();
}

void RegisterFilterTable(InitReason reason, const FilterTableEntry* table) {
  for (const FilterTableEntry* row = table; row->name; ++row) RegisterFilter(reason, row->name, row->constructor, row->init);
}

PSObject FilterDictObject() { return g_filterDict; }

void FilterOperator() {
  PSObject name = PopOperand();
  PSObject value;
  if (!IsType(g_filterDict, PSObjectType::Dictionary) || !DictFindChecked(g_filterDict, name, &value)) RaiseUndefined();
  if (IsType(value, PSObjectType::Operator) && IsExecutable(value)) {
    OperatorHandlerAt(LengthOrIndex(value.tag))();
    return;
  }
  PushExec(value);
}

// --- the constructor pattern ------------------------------------------------------------------

void PopFilterParams(PSObject* dict, bool decode) {
  *dict = MakeNull();
  PSObject o = PopOperand();
  if (IsType(o, PSObjectType::Dictionary)) {
    *dict = o;
    o = PopOperand();
    if (IsType(o, PSObjectType::Dictionary)) RaiseTypeCheck();
  }
  CheckFilterOperand(o, decode);
  PushOperand(o);
}

void PopFilterSource(PSObject* source, bool decode) {
  PSObject o = PopOperand();
  PersistScratchRegion(&o, nullptr);
  if (IsType(o, PSObjectType::File)) {
    *source = o;
    return;
  }
  StreamRecord* s = IsType(o, PSObjectType::String) ? OpenStringStream(o, decode)
                    : decode                         ? OpenProcReadStream(o)
                                                     : OpenProcWriteStream(o);
  if (!s) RaiseLimitCheck();
  // A local operand gets a local file object, so that its stream never
  // outlives what it reads or writes.
  RunGuarded(
      [&] {
        AllocationModeScope mode(AllocIsGlobal() && IsGlobalObj(o));
        MakeFileObject(s, false, source);
      },
      [&] { CloseDuringError(s); });
}

void PopFilterOperands(PSObject* source, bool decode, PSObject* dict) {
  PopFilterParams(dict, decode);
  PopFilterSource(source, decode);
}

void FinishFilter(StreamRecord* s, int32_t count) {
  FilterCommon* f = FilterOf(s);
  f->objectCount = static_cast<uint8_t>(count);
  bool global = true;
  for (int32_t i = 0; i < count; ++i)
    if (!IsGlobalObj(f->objects[i])) global = false;
  PSObject file;
  {
    AllocationModeScope mode(global);
    RunGuarded([&] { MakeFileObject(s, false, &file); }, [&] { CloseDuringError(s); });
  }
  PushOperand(file);
}

void FailFilterCreation(PSObject* source) {
  CloseFilterSource(source, false);
  RaiseLimitCheck();
}

void FilterFailAfterCreate(int32_t code, StreamRecord* s, const PSObject& extra) {
  PSObject className = MakeNull();
  bool withExtra = !IsType(extra, PSObjectType::Null);
  if (withExtra) {
    code = MapErrorCode(code, ErrorNameSlot());
    if (code == kRaisePSError) {
      HandlerFrame f;
      if (!RunProtected(f, [&] { className = ClassNameString(s); })) withExtra = false;
    }
  }
  CloseDuringError(s);
  if (withExtra && code == kRaisePSError) RaisePSErrorWithArgs(*ErrorNameSlot(), className, extra);
  RaiseError(code);
}

void RaiseFilterError(const PSObject& name, StreamRecord* s, const char* format, ...) {
  if (PendingInterrupt() != 0) RaisePSError(name);
  PSObject className = ClassNameString(s);
  char* text = static_cast<char*>(VMAllocOrLimit(1, kMaxFilterMessage + 1));
  StreamRecord* out = OpenBufferStream(reinterpret_cast<uint8_t*>(text), kMaxFilterMessage + 1, 0);
  if (!out) {
    VMFreeBlock(text);
    RaiseLimitCheck();
  }
  va_list args;
  va_start(args, format);
  int32_t n = StreamVPrintf(out, format, args);
  va_end(args);
  out->procs->Close(out);
  PSObject message;
  RunGuarded(
      [&] {
        if (n < 0 || n > kMaxFilterMessage) RaiseLimitCheck();
        NewString(static_cast<uint32_t>(n), &message);
        if (n) MoveBytes(text, RefTo<uint8_t>(message.value), n);
      },
      [&] { VMFreeBlock(text); });
  VMFreeBlock(text);
  // A new failure is reported even when the last error had the same name.
  PSObject* slot = ErrorNameSlot();
  if (IsType(*slot, PSObjectType::Name) && slot->value == name.value) *slot = MakeNull();
  RaisePSErrorWithArgs(name, className, message);
}

void MarkFilterSources(const PSObject& file, GCState* state) {
  // The node's stream whatever the object's generation: a node kept alive
  // keeps what its stream reads.
  StreamRecord* s = IsType(file, PSObjectType::File) ? RefTo<StreamRecord>(FileNodeOf(file.value)->stream) : nullptr;
  if (!IsFilterStream(s)) return;
  FilterCommon* f = FilterOf(s);
  for (int32_t i = 0; i < f->objectCount && i < kFilterObjects; ++i) GCMarkObject(state, f->objects[i]);
}

// --- package init -------------------------------------------------------------------------------

void InitFilters(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_filterCount = 0;
    g_filterRoot = nullptr;
    g_filterDict = MakeNull();
    ResetDCTPool();
    SetFilterFileProcs(&kFilterFileProcs);
    SetDataProcHooks(&kDataProcHooks);
  } else if (reason == InitReason::RegisterOperators) {
    RegisterOperatorByName("filter", FilterOperator);
    if (!g_filterRoot) g_filterRoot = GetPackageRoot(kFilterPackage, kFilterRootLength);
  } else if (reason == InitReason::LateSetUp) {
    {
      AllocationModeScope global(true);
      PSObject internal, key;
      GetInternalDict(&internal);
      NameFromText("FilterDict", 10, &key);
      // A VM image holds it already, with the constructors' operators.
      if (!DictFind(internal, key, &g_filterDict) || !IsType(g_filterDict, PSObjectType::Dictionary)) {
        NewDict(g_filterCount + 1, &g_filterDict);
        DictPutText(internal, "FilterDict", g_filterDict);
      }
    }
    AddGCStreamMarkProc(MarkFilterSources);
  }
  InitStorageClasses(nullptr);
  RegisterFilterTable(reason, kBuiltinFilterTable);
}
