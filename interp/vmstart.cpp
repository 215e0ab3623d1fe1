// Starting an interpreter from a VM image file and running jobs through its job server (tools and tests).
#include "interp/vmstart.h"

#include "interp/access.h"
#include "interp/bootstrap.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/errors.h"
#include "interp/fonts/fonts.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/memory/vm.h"
#include "interp/memory/vmfile.h"
#include "interp/memory/vmroot.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "platform/memrange.h"

namespace {

// Boots an interpreter from a saved VM image and then runs jobs in it. The start sets up memory
// and streams, runs the package inits for reason 0, loads the image and checks its version, then
// runs reasons 1 and 2 over a new local VM. A job relies on a start that answered 0. Steps that
// may raise an error run under RunProtected, which turns the error into result 1.
constexpr uint32_t kMemoryBytes = 32u << 20;
constexpr uint32_t kGrowBytes = 16u << 20;

// The enlarged size goes back through bytes, so the caller learns what it got: a request for 1 MiB
// becomes 16 MiB, one for 20 MiB stays.
void* GrowFromRange(uint32_t* bytes, void*) {
  if (*bytes < kGrowBytes) *bytes = kGrowBytes;
  return MemRangeTakeBlock(*bytes, 8);
}

}  // namespace

int32_t StartFromVMImageFile(const char* path) {
  *CurrentHandlerFrame() = nullptr;
  // What a previous start kept lives in the memory being dropped.
  ResetNamedCaches();
  ResetParamSets();
  MemRangeReset();
  void* block = MemRangeTakeBlock(kMemoryBytes);
  if (!block || !StartMemory(block, kMemoryBytes)) return 1;
  InstallGrowMemory(GrowFromRange, nullptr);
  PageArbiter()->EnableReclaim(PageArbiter());
  // The earlier call came before the old memory was dropped; this one runs with the new memory in
  // place.
  ResetParamSets();
  ResetStreams();
  OpenStdStreams();
  InitVMPackage(0);
  InitLanguagePackage(0);
  InitFonts(0);
  StreamRecord* image = OpenOSFileStream(path, "r");
  if (!image) {
    PrintfStderr("cannot open the VM image %s\n", path);
    return 1;
  }
  HandlerFrame f;
  int32_t loaded = 0;
  bool ok = RunProtected(f, [&] { loaded = LoadVMImage(image); });
  // Closed before the result is looked at, so a raised error and a load that answers 0 both
  // release the stream.
  image->procs->Close(image);
  if (!ok || !loaded) {
    PrintfStderr("Can't find a VM to restore!\n");
    return 1;
  }
  // The version check of the start-up.
  ++g_globalRoot->useCount;
  if (g_globalRoot->version != kRootVersion) {
    PrintfStderr("\a\n\a\nThe VM being restored is not compatible with this version of PS.\n");
    return 1;
  }
  ok = RunProtected(f, [] {
    VMRecord* local = CreateVM(false, true);
    InitLocalVMRoots(local);
    NewStaticsBlock();
    SetNameCacheContext(1);
    SelectAllocationVM(true);
    BeginDict(g_globalRoot->systemDict);
    InitVMPackage(1);
    InitLanguagePackage(1);
    InitFonts(1);
    // Operators the image names by name get their handlers again.
    DefineObjectTextPrinter();
    BeginDict(GlobalRootDictObject(static_cast<uint16_t>(GlobalRootDict::globaldict)));
    // Begun last, after systemdict and globaldict, so userdict is on top of the dictionary stack
    // when the reason 2 inits run.
    BeginDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)));
    InitVMPackage(2);
    InitLanguagePackage(2);
    InitFonts(2);
    ApplyUserParams();
    SelectAllocationVM(false);
    // Kept to the end so that the inits above still find systemdict with its full access.
    if (!(g_globalRoot->rootFlags & kRootSingleVM)) ReduceDictAccess(g_globalRoot->systemDict, 1 | 4);
  });
  if (!ok) {
    PrintfStderr("the package initialisation raised %d\n", f.code);
    return 1;
  }
  return 0;
}

int32_t RunImageJob(StreamRecord* input, StreamRecord* output) {
  const FileObjectProcs* fp = GetFileObjectProcs();
  if (!fp || !fp->makeFileObject) return 1;
  bool jobOk = false;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    PSObject in, out;
    fp->makeFileObject(input, true, &in);
    fp->makeFileObject(output, false, &out);
    PushOperand(MakeInteger(0));
    PushOperand(in);
    PushOperand(out);
    PushOperand(MakeInteger(0));
    if (RunString("/start load stopped {handleerror} if") != 0) return;
    // The if has already consumed the boolean of stopped. The top one left is the job's result;
    // the one below is popped only to clear it away.
    jobOk = PopBoolean();
    PopBoolean();
  });
  if (!ok) SetPendingInterrupt(0);
  if (StreamRecord* s = GetStdStream(StdStream::Output)) s->procs->Flush(s);
  return ok && jobOk ? 0 : 1;
}
