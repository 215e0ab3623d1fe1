// A bootstrap interpreter for core tests: global and local VM, a context, the dictionary stack.
#include "tests/corecontext.h"

#include <cstdlib>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/graphics/pagehost.h"
#include "interp/initreason.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/startup.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

// Builds a small interpreter for one test and runs operators on it. StartCoreContext renews
// memory, streams, packages, both VMs and the context, in an order that later steps depend on. The
// output and error streams append to file-level sinks, which TestStdout and TestStderr expose and
// OpenTestStreams empties. Operands and results pass over the shared operand stack: CallOperator
// runs a handler on it and turns a raised code into a number, which RunOperatorCases compares
// before it checks the objects left there.
struct TestSink {
  std::string text;
  uint8_t buffer[256];
};
TestSink g_testOut;
TestSink g_testErr;
std::string g_testIn;

int32_t CollectOutput(uint8_t** base, int32_t bytes, int32_t, void* data) {
  auto* sink = static_cast<TestSink*>(data);
  // A call with no window yet, or with no bytes in it, collects nothing but still receives the
  // buffer. The same 256 bytes are handed out each time, so their content must be copied here
  // before the stream refills them.
  if (*base && bytes > 0) sink->text.append(reinterpret_cast<const char*>(*base), static_cast<size_t>(bytes));
  *base = sink->buffer;
  return static_cast<int32_t>(sizeof(sink->buffer));
}

}  // namespace

void OpenTestStreams() {
  ResetStreams();
  g_testOut.text.clear();
  g_testErr.text.clear();
  SetTestStdin("");
  SetStdStream(StdStream::Output, OpenClientProcStream(CollectOutput, 1, &g_testOut));
  StreamRecord* err = OpenClientProcStream(CollectOutput, 1, &g_testErr);
  err->flags |= kStreamKeepOpen;
  SetStdStream(StdStream::Error, err);
}

// The stream works on the bytes of g_testIn, not on the caller's text, which may be a temporary. A
// later call replaces those bytes, so an input stream from an earlier call must not be read after
// it.
void SetTestStdin(const std::string& text) {
  g_testIn = text;
  SetStdStream(StdStream::Input, OpenBufferStream(reinterpret_cast<uint8_t*>(g_testIn.data()),
                                                  static_cast<int32_t>(g_testIn.size()), 1));
}

std::string& TestStdout() { return g_testOut.text; }
std::string& TestStderr() { return g_testErr.text; }

void StartCoreContext() { StartCoreContext(CoreContextHooks{}); }

void StartCoreContext(const CoreContextHooks& hooks) {
  InstallThrowingFatalHook();
  *CurrentHandlerFrame() = nullptr;
  // Inits a full start registered lived in the memory dropped here.
  ForgetPackageInits();
  if (hooks.memoryBytes) {
    StartTestMemory(hooks.memoryBytes);
  } else {
    StartTestMemory();
  }
  // The core alone: no page-device library, whatever a test before installed.
  SetPageDeviceHost(nullptr);
  // As the interpreter's start-up does: a global collection compacts memory.
  PageArbiter()->EnableReclaim(PageArbiter());
  ResetParamSets();
  OpenTestStreams();
  InitPackages(InitReason::ResetStatics);
  if (hooks.afterInit0) hooks.afterInit0();
  // Bootstrap mode spans only the protected run. It is switched off again before the assertion
  // below, because a failed ASSERT_TRUE returns from this function at once and would leave the
  // mode on for the next test.
  SetOperatorBootstrap(true);
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    CreateBootstrapVM();
    if (hooks.afterGlobalVM) hooks.afterGlobalVM();
    OpenBootstrapContext();
    if (hooks.afterContext) hooks.afterContext();
    // Allocation turns local only after the last hook, so what the hooks allocate by default lands
    // in the global VM, and the step after it makes that permanent too.
    SelectAllocationVM(false);
    // As from a VM image: what the bootstrap made is permanent.
    MakeVMPermanent(g_globalVM);
  });
  SetOperatorBootstrap(false);
  ASSERT_TRUE(ok) << "bootstrap raised " << f.code;
  // The suites run once more with a collection at every poll of the loop.
  if (const char* mode = std::getenv("QUOR_COLLECT_EVERY_POLL")) SetCollectAtEveryPoll(std::atoi(mode));
}

// Adding 1 keeps 0 free to mean success: the error with index 0 answers 1, the one with index 3
// answers 4. A code that maps to no PostScript error gives a negative index and passes through
// unchanged.
int32_t RaisedCodeToResult(int32_t code) {
  if (code == kRaisePSError) return LastPSError() + 1;
  int e = PSErrorOfCode(code);
  return e >= 0 ? e + 1 : code;
}

int32_t CallOperator(OperatorHandler handler) {
  uint32_t depth = StackDepth(g_operandStack);
  // This is the first free slot, one past the top object. An empty stack has no top object to
  // measure from, so its base is used.
  PSObject* start = depth ? StackPositionOf(g_operandStack, 0) + 1 : g_operandStack->base;
  HandlerFrame f;
  if (RunProtected(f, [&] { handler(); })) return 0;
  // Only the top moves back, as no copy of the operands was kept. Operands that the handler popped
  // reappear as they lie in the stack's memory, including any change it made there.
  SetStackTop(g_operandStack, start);
  return RaisedCodeToResult(f.code);
}

PSObject Name(const char* text, bool exec) {
  PSObject n;
  NameFromTerminatedText(text, &n);
  SetExecutable(n, exec);
  return n;
}

PSObject Str(const char* text) {
  PSObject s;
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  NewString(n, &s);
  if (n) std::memcpy(RefToPtr(s.value), text, n);
  return s;
}

std::string NameText(const PSObject& name) {
  NameRecord* n = NameOf(name);
  return std::string(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
}

std::string StringText(const PSObject& s) {
  return ObjLength(s) ? std::string(RefTo<const char>(s.value), ObjLength(s)) : std::string();
}

uint32_t OperandDepth() { return StackDepth(g_operandStack); }

void PushInts(std::initializer_list<int32_t> values) {
  for (int32_t v : values) PushOperand(MakeInteger(v));
}

PSObject WithAccess(PSObject o, uint32_t access) {
  SetAccess(o, access);
  return o;
}

PSObject Executable(PSObject o) {
  SetExecutable(o, true);
  return o;
}

PSObject IntArray(std::initializer_list<int32_t> values) {
  PSObject a;
  NewArray(static_cast<uint32_t>(values.size()), &a);
  uint32_t i = 0;
  for (int32_t v : values) RefTo<PSObject>(a.value)[i++] = MakeInteger(v);
  return a;
}

void PushCountingIntegers(int32_t n) {
  for (int32_t i = 0; i < n; ++i) PushOperand(MakeInteger(i));
}

std::vector<int32_t> OperandIntegers() {
  std::vector<int32_t> v(OperandDepth());
  for (uint32_t i = 0; i < v.size(); ++i) {
    PSObject o = *StackPositionOf(g_operandStack, static_cast<int32_t>(i));
    // Position 0 is the top of the stack, so the order is turned round: of three operands,
    // position 0 goes to v[2]. A real integer -999 can't be told from the mark for other types.
    v[v.size() - 1 - i] = IsType(o, PSObjectType::Integer) ? ObjInt(o) : -999;
  }
  return v;
}

std::vector<int32_t> Iota(int32_t n) {
  std::vector<int32_t> v(n);
  for (int32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

void RunOperatorCases(const std::vector<OperatorCase>& cases, std::string (*show)(const PSObject&)) {
  for (const OperatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStack(g_operandStack);
    for (const PSObject& o : c.in) PushOperand(o);
    ASSERT_EQ(CallOperator(c.op), c.error);
    const std::vector<PSObject>& want = c.error ? c.in : c.out;
    ASSERT_EQ(OperandDepth(), want.size());
    // Objects come off the top first, so the expected list is walked from its end. The depth check
    // above ensures that no pop meets an empty stack; if it fails, the remaining cases do not run.
    for (size_t i = want.size(); i-- > 0;) EXPECT_EQ(show(PopOperand()), show(want[i]));
  }
}
