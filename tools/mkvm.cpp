// mkvm: builds the global VM from our bootstrap PostScript and writes it as the VM image.
// mkvm OUTPUT SOURCE.ps...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/startup.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/ops/filterops.h"
#include "interp/stream/stream.h"
#include "interp/sysparams.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmfile.h"
#include "interp/vm/vmroot.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/package.h"
#include "platform/memrange.h"

namespace {

constexpr uint32_t kMemoryBytes = 32u << 20;
constexpr uint32_t kGrowBytes = 16u << 20;

void* GrowFromRange(uint32_t* bytes, void*) {
  if (*bytes < kGrowBytes) *bytes = kGrowBytes;
  return MemRangeGrow(bytes, nullptr);
}

void FatalExit(uint32_t id) {
  std::fprintf(stderr, "mkvm: fatal system error 0x%08x\n", id);
  std::exit(1);
}

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string ErrorNameText() {
  // The name $error keeps is the first error's; the slot holds the last one raised.
  PSObject err, n = *ErrorNameSlot();
  if (LookupName(LiteralNameFromText("$error"), &err) && ObjType(err) == PSObjectType::Dictionary) {
    PSObject recorded;
    if (DictFindNoCheck(err, LiteralNameFromText("errorname"), &recorded) && ObjType(recorded) == PSObjectType::Name)
      n = recorded;
  }
  if (ObjType(n) != PSObjectType::Name) return "?";
  NameRecord* r = NameOf(n);
  return std::string(reinterpret_cast<const char*>(NameText(r)), NameLength(r));
}

// Package inits in bootstrap mode (every package, as the start-up runs them):
// every operator defined in systemdict by the names of the C++ tables.
bool BuildBootstrapVM() {
  MemRangeReset();
  void* block = MemRangeTakeBlock(kMemoryBytes);
  if (!block || !StartMemory(block, kMemoryBytes)) return false;
  InstallGrowMemory(GrowFromRange, nullptr);
  PageArbiter()->EnableReclaim(PageArbiter());
  ResetParamSets();
  ResetStreams();
  OpenStdStreams();
  // The start-up's parameters, whose values statusdict copies.
  RegisterHostParams("Quorinth", nullptr);
  InitPackages(InitReason::ResetStatics);
  // The PDF output's package 6: its name root and operator sets.
  OutputPackageInit(InitReason::ResetStatics);
  SetOperatorBootstrap(true);
  HandlerFrame f;
  bool ok = RunProtected(f, [] {
    CreateBootstrapVM();
    CreatePDFNameRoot();
    OpenBootstrapContext();
    OutputPackageInit(InitReason::RegisterOperators);
  });
  SetOperatorBootstrap(false);
  if (!ok) std::fprintf(stderr, "mkvm: the package initialisation raised %d\n", f.code);
  return ok;
}

// Runs one source file with global allocation; false on any error.
bool RunSource(const char* path) {
  std::vector<uint8_t> text;
  if (!ReadFile(path, &text)) {
    std::fprintf(stderr, "mkvm: cannot read %s\n", path);
    return false;
  }
  const FileObjectProcs* fp = GetFileObjectProcs();
  if (!fp || !fp->makeFileObject) {
    std::fprintf(stderr, "mkvm: no file objects to run %s\n", path);
    return false;
  }
  StreamRecord* in = OpenBufferStream(text.data(), static_cast<int32_t>(text.size()), 1);
  if (!in) return false;
  PSObject source;
  int32_t r = 1;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    // The source's file node stays out of the image: it is made in local VM.
    SelectAllocationVM(false);
    fp->makeFileObject(in, true, &source);
    SelectAllocationVM(true);
    r = ExecuteObject(source);
  });
  if (!ok || r != 0 || PendingInterrupt() != 0) {
    std::fprintf(stderr, "mkvm: %s failed with %s\n", path, ErrorNameText().c_str());
    return false;
  }
  if (StackDepth(g_operandStack) != 0) {
    std::fprintf(stderr, "mkvm: %s left %u objects on the operand stack\n", path, StackDepth(g_operandStack));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkvm OUTPUT SOURCE.ps...\n");
    return 2;
  }
  SetFatalErrorHook(FatalExit);
  if (!BuildBootstrapVM()) return 1;
  for (int i = 2; i < argc; ++i)
    if (!RunSource(argv[i])) return 1;
  // What the image holds is permanent: no restore touches it.
  while (StackDepth(g_dictStack) > g_permanentDictCount) EndDict();
  SelectAllocationVM(false);
  MakeVMPermanent(g_globalVM);
  StreamRecord* out = OpenOSFileStream(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "mkvm: cannot create %s\n", argv[1]);
    return 1;
  }
  int32_t written = WriteVMImage(out);
  if (out->procs->Close(out) != 0) written = 0;
  if (!written) {
    std::fprintf(stderr, "mkvm: %s not written\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
