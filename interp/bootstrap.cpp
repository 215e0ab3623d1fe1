// The bootstrap VM built in-process: package inits in bootstrap mode, stand-in operators and the start-up PostScript.
#include "interp/bootstrap.h"

#include <cstring>

#include "interp/access.h"
#include "interp/context.h"
#include "interp/control.h"
#include "interp/dicts.h"
#include "interp/errors.h"
#include "interp/exec.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/memory/vm.h"
#include "interp/memory/vmroot.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/stream/filters/filterops.h"
#include "interp/stacks.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "platform/memrange.h"

namespace {

constexpr uint32_t kStartMemoryBytes = 32u << 20;
constexpr uint32_t kGrowMemoryBytes = 16u << 20;

void* GrowFromRange(uint32_t* bytes, void*) {
  if (*bytes < kGrowMemoryBytes) *bytes = kGrowMemoryBytes;
  return MemRangeTakeBlock(*bytes, 8);
}

// --- stand-in text forms -------------------------------------------------------------------------

StreamRecord* Out() { return GetStdStream(StdStream::Output); }

void PutText(const char* text) {
  if (StreamRecord* s = Out()) StreamPutString(text, s);
}

void PutBytes(const uint8_t* bytes, uint32_t n) {
  StreamRecord* s = Out();
  if (!s) return;
  for (uint32_t i = 0; i < n; ++i) StreamPutChar(bytes[i], s);
}

void PutReal(float f) {
  char buf[40];
  SPrintf(buf, sizeof buf, "%g", static_cast<double>(f));
  PutText(buf);
  if (!std::strpbrk(buf, ".eEn")) PutText(".0");
}

void PutNameText(const PSObject& o) {
  NameRecord* n = NameOf(o);
  if (n) PutBytes(NameText(n), NameLength(n));
}

// The text of =: the string or name text itself, numbers and booleans as
// text, anything else as --nostringval--.
void PutPlainText(const PSObject& o) {
  char buf[16];
  switch (ObjType(o)) {
    case PSObjectType::Integer: SPrintf(buf, sizeof buf, "%d", ObjInt(o)); PutText(buf); return;
    case PSObjectType::Real: PutReal(ObjReal(o)); return;
    case PSObjectType::Boolean: PutText(ObjBool(o) ? "true" : "false"); return;
    case PSObjectType::String:
      if (!HasReadAccess(o)) CheckSuperExecAccess();
      PutBytes(RefTo<const uint8_t>(o.value), ObjLength(o));
      return;
    case PSObjectType::Name:
    case PSObjectType::Operator: PutNameText(o); return;
    default: PutText("--nostringval--"); return;
  }
}

// The text of ==: the syntax the object would be written in.
void PutSyntaxText(const PSObject& o, int32_t depth) {
  switch (ObjType(o)) {
    case PSObjectType::Null: PutText("null"); return;
    case PSObjectType::Name:
      if (!IsExecutable(o)) PutText("/");
      PutNameText(o);
      return;
    case PSObjectType::Operator:
      PutText("--");
      PutNameText(o);
      PutText("--");
      return;
    case PSObjectType::String: {
      if (!HasReadAccess(o)) {
        PutText("-string-");
        return;
      }
      PutText("(");
      const uint8_t* b = RefTo<const uint8_t>(o.value);
      for (uint32_t i = 0; i < ObjLength(o); ++i) {
        uint8_t c = b[i];
        char esc[8];
        if (c == '(' || c == ')' || c == '\\') {
          esc[0] = '\\';
          esc[1] = static_cast<char>(c);
          esc[2] = 0;
        } else if (c == '\n') {
          std::strcpy(esc, "\\n");
        } else if (c < 32 || c >= 127) {
          SPrintf(esc, sizeof esc, "\\%03o", c);
        } else {
          esc[0] = static_cast<char>(c);
          esc[1] = 0;
        }
        PutText(esc);
      }
      PutText(")");
      return;
    }
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      if (!HasReadAccess(o) || depth > 8) {
        PutText(ObjType(o) == PSObjectType::Array ? "-array-" : "-packedarray-");
        return;
      }
      bool exec = IsExecutable(o);
      PutText(exec ? "{" : "[");
      PSObject rest = o;
      for (uint32_t i = 0, n = ObjLength(o); i < n; ++i) {
        PSObject e;
        NextArrayElement(&rest, &e);
        if (i) PutText(" ");
        PutSyntaxText(e, depth + 1);
      }
      PutText(exec ? "}" : "]");
      return;
    }
    case PSObjectType::Dictionary: PutText("-dict-"); return;
    case PSObjectType::File: PutText("-file-"); return;
    case PSObjectType::FontId: PutText("-fontID-"); return;
    case PSObjectType::Extended:
      switch (ObjSubtype(o)) {
        case ExtSubtype::Mark: PutText("-mark-"); return;
        case ExtSubtype::Save: PutText("-save-"); return;
        case ExtSubtype::GState: PutText("-gstate-"); return;
        default: PutText("-extended-"); return;
      }
    default: PutPlainText(o); return;
  }
}

void EqualsPrintOperator() {
  PSObject o = TopOperand();
  PutPlainText(o);
  PopOperand();
}

void EqualsOperator() {
  EqualsPrintOperator();
  PutText("\n");
}

void EqualsEqualsOperator() {
  PSObject o = TopOperand();
  PutSyntaxText(o, 0);
  PutText("\n");
  PopOperand();
}

void PrintOperator() {
  PSObject s;
  PopReadableString(&s);
  PutBytes(RefTo<const uint8_t>(s.value), ObjLength(s));
}

// Defines the stand-in unless the name already has a definition of its own.
void DefineStandIn(const char* text, OperatorHandler handler) {
  PSObject name, value;
  NameFromTerminatedText(text, &name);
  SetExecutable(name, false);
  if (LookupName(name, &value)) {
    if (ObjType(value) != PSObjectType::Operator) return;
    if (OperatorHandlerAt(value.tag >> 16) != DefaultOperatorHandler) return;
  }
  RegisterOperatorByName(text, handler);
}

}  // namespace

void DefineOutputStandIns() {
  DefineStandIn("=print", EqualsPrintOperator);
  DefineStandIn("=", EqualsOperator);
  DefineStandIn("==", EqualsEqualsOperator);
  DefineStandIn("print", PrintOperator);
}

int32_t StartBootstrapInterpreter(StreamRecord* out) {
  *CurrentHandlerFrame() = nullptr;
  MemRangeReset();
  void* block = MemRangeTakeBlock(kStartMemoryBytes);
  if (!block || !StartMemory(block, kStartMemoryBytes)) return 1;
  InstallGrowMemory(GrowFromRange, nullptr);
  ResetParamSets();
  InitVMPackage(0);
  InitLanguagePackage(0);
  InitFilters(0);
  SetOperatorBootstrap(true);
  HandlerFrame f;
  bool ok = RunProtected(f, [] {
    CreateBootstrapVM();
    VMRecord* local = CreateVM(false, true);
    InitLocalVMRoots(local);
    NewStaticsBlock();
    SetNameCacheContext(1);
    SelectAllocationVM(true);
    BeginDict(g_globalRoot->systemDict);
    InitVMPackage(1);
    InitLanguagePackage(1);
    InitFilters(1);
    PSObject sd = g_globalRoot->systemDict;
    DictPutText(sd, "null", MakeNull());
    DictPutText(sd, "true", MakeBool(true));
    DictPutText(sd, "false", MakeBool(false));
    DefineOutputStandIns();
    BeginDict(GlobalRootDictObject(static_cast<uint16_t>(GlobalRootDict::globaldict)));
    BeginDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)));
    InitVMPackage(2);
    InitLanguagePackage(2);
    InitFilters(2);
    ApplyUserParams();
  });
  SetOperatorBootstrap(false);
  if (!ok) return 1;
  SetStdStream(StdStream::Output, out);
  // Text runs only through the scanner.
  const ScannerProcs* scanner = GetScannerProcs();
  if (!scanner || !scanner->scanTokenFromString) {
    PrintfStderr("no scanner: the start-up PostScript cannot run\n");
    return 1;
  }
  // The start-up PostScript runs with global allocation, as the image's would.
  SelectAllocationVM(true);
  int32_t r = 1;
  ok = RunProtected(f, [&] { r = RunString(kBootstrapPostScript); });
  SelectAllocationVM(false);
  if (!ok || r != 0) return 1;
  if (StackDepth(g_operandStack) != 0) return 1;
  return 0;
}

int32_t RunBootstrapJob(const PSObject& job) {
  PSObject stopped, handleerror, newerror;
  HandlerFrame f;
  int32_t result = 1;
  bool ok = RunProtected(f, [&] {
    NameFromTerminatedText("stopped", &stopped);
    NameFromTerminatedText("handleerror", &handleerror);
    PushOperand(job);
    if (ExecuteObject(stopped) != 0) return;
    if (!PopBoolean()) {
      result = 0;
      return;
    }
    PSObject key;
    NameFromTerminatedText("newerror", &key);
    SetExecutable(key, false);
    if (!DictFindNoCheck(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::dollarError)), key, &newerror) ||
        !IsType(newerror, PSObjectType::Boolean) || !ObjBool(newerror)) {
      result = 0;  // a stop without an error
      return;
    }
    ExecuteObject(handleerror);
  });
  if (!ok) result = 1;
  if (StreamRecord* s = Out()) s->procs->Flush(s);
  return result;
}
