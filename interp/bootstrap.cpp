// The bootstrap VM built in-process: package inits in bootstrap mode, == and the start-up PostScript.
#include "interp/bootstrap.h"

#include <cstring>

#include "interp/access.h"
#include "interp/context.h"
#include "interp/control.h"
#include "interp/dicts.h"
#include "interp/errors.h"
#include "interp/exec.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/memory/vm.h"
#include "interp/memory/vmroot.h"
#include "interp/names.h"
#include "interp/objtext.h"
#include "interp/opsets.h"
#include "interp/packages.h"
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

// --- == over the object text form -------------------------------------------------------------

constexpr int32_t kTextDepth = 8;
constexpr uint32_t kTextBufferSize = 65536;

// ==: the object's text form on the standard output, without the form's
// final blank, and a new line.
void EqualsEqualsOperator() {
  PSObject o = TopOperand();
  auto* buffer = static_cast<uint8_t*>(VMAllocOrLimit(1, kTextBufferSize));
  StreamRecord* text = OpenBufferStream(buffer, static_cast<int32_t>(kTextBufferSize), 0);
  if (!text) {
    VMFreeBlock(buffer);
    RaiseLimitCheck();
  }
  RunGuarded([&] { WriteObjectText(o, kTextDepth, text); },
             [&] {
               text->procs->Close(text);
               VMFreeBlock(buffer);
             });
  int32_t n = static_cast<int32_t>(text->cursor - buffer);
  text->procs->Close(text);
  if (n > 0 && buffer[n - 1] == ' ') --n;
  if (StreamRecord* out = GetStdStream(StdStream::Output)) {
    for (int32_t i = 0; i < n; ++i) StreamPutChar(buffer[i], out);
    StreamPutChar('\n', out);
  }
  VMFreeBlock(buffer);
  PopOperand();
}

}  // namespace

void DefineObjectTextPrinter() { RegisterOperatorByName("==", EqualsEqualsOperator); }

int32_t StartBootstrapInterpreter(void (*openStreams)()) {
  *CurrentHandlerFrame() = nullptr;
  MemRangeReset();
  void* block = MemRangeTakeBlock(kStartMemoryBytes);
  if (!block || !StartMemory(block, kStartMemoryBytes)) return 1;
  InstallGrowMemory(GrowFromRange, nullptr);
  // As the start-up does: a global collection purges and compacts memory.
  PageArbiter()->EnableReclaim(PageArbiter());
  ResetParamSets();
  ResetStreams();
  if (openStreams) openStreams();
  InitVMPackage(0);
  InitLanguagePackage(0);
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
    DefineObjectTextPrinter();
    BeginDict(GlobalRootDictObject(static_cast<uint16_t>(GlobalRootDict::globaldict)));
    BeginDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)));
    InitVMPackage(2);
    InitLanguagePackage(2);
    ApplyUserParams();
  });
  SetOperatorBootstrap(false);
  if (!ok) return 1;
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
  // As from a VM image: what the start made is permanent, so the local root
  // dictionaries are copied into local VM at their first change.
  MakeVMPermanent(g_globalVM);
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
  if (StreamRecord* s = GetStdStream(StdStream::Output)) s->procs->Flush(s);
  return result;
}
