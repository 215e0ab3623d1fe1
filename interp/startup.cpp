// The host layer: interpreter start-up from the shell's configuration, jobs, the VM start and the package inits.
#include "interp/startup.h"

#include <cstring>
#include <ctime>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/base/numconv.h"
#include "interp/context.h"
#include "interp/contexts.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/engine.h"
#include "interp/exec.h"
#include "interp/fonts/fonts.h"
#include "interp/fonts/truetype/ttengine.h"
#include "interp/fonts/type1fonts.h"
#include "interp/graphics/pagehost.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/packages.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/paths/gpackage.h"
#include "interp/fonts/type42fonts.h"
#include "interp/fonts/type1/type1engine.h"
#include "interp/stream/devices.h"
#include "interp/stream/fontdevice.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/ops/filterops.h"
#include "interp/sysparams.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmfile.h"
#include "interp/vm/vmroot.h"

namespace {

// Connects the interpreter core to an embedding host: it copies the host's callbacks, brings up
// memory, streams, rasterizers and the VM, then feeds jobs to the engine. StartInterpreter fills
// g_host, on which the other entry points depend, and hands the engine pointers into it;
// StartFromVM restores the image and runs the package inits in a temporary context. Jobs from a
// string, a read procedure or a file all meet in RunJobOnStream. Their output, like message text,
// passes through fixed buffers to the host's callbacks. Package inits run in a set order for each
// reason, with the added ones last.
constexpr uint32_t kFatalStart = kFatalNoId;     // rasterizer registration, start-up texts, a repeat with status 0
constexpr int32_t kDefaultPollCount = 1000;
// Bounds the loop in RunJobOnStream: a job that keeps asking for a repeat is given up after its
// sixteenth run.
constexpr int32_t kMaxJobRepeats = 16;  // repeated runs of one job
constexpr int32_t kFatalExitStatus = 1;  // the process end without a host fatal procedure
constexpr uint8_t kEngineClient = 0;

// Nodes come from the VM allocator, so a start over dropped memory has to forget the list instead
// of freeing it.
struct PackageInitNode {
  PackageInitNode* next;
  void (*init)(InitReason reason);
};

// What the host layer keeps for the whole run.
struct HostLayer {
  HostCallbackTable callbacks;
  void* userData;
  EngineOps ops;
  // Holds pointers to type1, trueType and hook in this same struct, so g_host must stay where it
  // is while the engine runs.
  EngineRecord engine;
  EngineHostRecord hook;
  FontEngineProcs type1;
  FontEngineProcs trueType;
  uint32_t jobSerial;
  // One buffer per channel, so a message written while job output is still pending does not
  // overwrite that output.
  uint8_t outputChunk[kChunkBytes];
  uint8_t messageChunk[kChunkBytes];
  uint8_t errorChunk[kChunkBytes];
  StreamRecord* messages;
  AttachResult* attach;
  char* vmFileName;
  const DirectoryList* vmSearchList;
  const uint32_t* pollWord;
  // The value of *pollWord last seen; the poll watch compares against this field's address, so it
  // must outlive the start.
  uint32_t pollWordCopy;
  int32_t pollCount;
  void (*outputHook)();
};
HostLayer g_host{};
PackageInitNode* g_extraInits = nullptr;
// Entries are made on demand by SelectVMClient and belong to the current memory start;
// StartInterpreter sets them to null.
Allocator* g_classHeaps[11];  // by StorageClassIndex, for this memory start
int64_t (*g_dateClock)() = nullptr;

// --- chunk streams ---------------------------------------------------------------------------------

int32_t Chunk(uint8_t** base, int32_t bytes, uint8_t* buffer, void (*deliver)(const uint8_t*, int32_t)) {
  // Delivery comes before the buffer is handed back, because the stream will refill the same
  // bytes. The host therefore has to use or copy them during the callback. A null base or a count
  // of 0 delivers nothing.
  if (*base && bytes > 0 && deliver) deliver(*base, bytes);
  *base = buffer;
  return kChunkBytes;
}

void DeliverOutput(const uint8_t* bytes, int32_t n) {
  if (g_host.callbacks.standardOutput) g_host.callbacks.standardOutput(bytes, n, g_host.userData);
}
// Message text reaches the status callback under code 1; StartInterpreter uses code 5 for the name
// of a VM file it could not open.
void DeliverMessage(const uint8_t* bytes, int32_t n) {
  if (g_host.callbacks.status)
    g_host.callbacks.status(1, reinterpret_cast<const char*>(bytes), n, g_host.userData);
}
void DeliverErrorText(const uint8_t* bytes, int32_t n) {
  if (g_host.callbacks.errorOutput) g_host.callbacks.errorOutput(bytes, n, g_host.userData);
}

// Message channel texts go to the message stream.
void MessageToStream(const char* text) {
  if (!g_host.messages) return;
  StreamPutString(text, g_host.messages);
  // Flushed at once, since a text shorter than the 100-byte chunk would otherwise wait in the
  // buffer.
  g_host.messages->procs->Flush(g_host.messages);
}

void SayMessage(const char* text) {
  if (!g_host.messages) return;
  StreamPutString(text, g_host.messages);
  g_host.messages->procs->Flush(g_host.messages);
}

// --- hooks ------------------------------------------------------------------------------------------

void HostFatal(uint32_t id) {
  // The host's procedure may return; the process then still ends, with status 1.
  if (g_host.callbacks.fatal) g_host.callbacks.fatal(id, g_host.userData);
  ExitProgram(kFatalExitStatus);
}

// Reason 1 is fatal. Any other reason polls the host, which may call InterruptJob from there, and
// then sets the count back to the configured interval.
void EngineNotify(JobRecord*, int32_t reason) {
  if (reason == 1) FatalSystemError(kFatalStart);
  if (g_host.callbacks.poll) g_host.callbacks.poll(g_host.userData);
  ResetPollCount(g_host.pollCount);
}

// With a poll-request word the poll also takes the word's new value.
void PollWordNotify(JobRecord* job, int32_t reason) {
  EngineNotify(job, reason);
  // Copied after the host's callback, so a change the callback itself makes to the word is already
  // taken in.
  if (g_host.pollWord) g_host.pollWordCopy = *g_host.pollWord;
}

// Looks the default allocator up on each call instead of keeping it; without one the rasterizer
// gets null.
void* TrueTypeAllocate(uint32_t size) {
  Allocator* a = DefaultAllocator();
  return a ? a->ops->Alloc(a, size) : nullptr;
}

void TrueTypeFree(void* block) {
  Allocator* a = DefaultAllocator();
  if (a && block) a->ops->Free(a, block);
}

// Opens a file as the VM file is opened: "%" names through the devices,
// others along the search list.
StreamRecord* OpenHostFile(const char* name, const DirectoryList* searchList) {
  // An empty name counts as not found. StartInterpreter passes "" when no VM file is configured
  // and so ends with kStartNoVMFile.
  if (!name || !name[0]) return nullptr;
  if (name[0] == '%') {
    // The host's own files are not a job's: the job access rules do not apply.
    bool unrestricted = UnrestrictedFileAccess();
    SetUnrestrictedFileAccess(true);
    StreamRecord* s = nullptr;
    HandlerFrame f;
    // The open runs protected so that an error cannot skip the next line, which puts the access
    // flag back; s then stays null and the caller sees a missing file.
    RunProtected(f, [&] { s = OpenDeviceFile(name, "r"); });
    SetUnrestrictedFileAccess(unrestricted);
    return s;
  }
  char* located = LocateOSFile(name, searchList);
  if (!located) return nullptr;
  StreamRecord* s = OpenOSFileStream(located, "r");
  // The located path belongs to this function and is released whether or not the open succeeded.
  FreeHostText(located);
  return s;
}

// Works from the copied name but the borrowed search list, so the host must keep that list alive
// after StartInterpreter returns.
StreamRecord* ReopenVMFile() { return OpenHostFile(g_host.vmFileName, g_host.vmSearchList); }

int32_t RunStartupHook() {
  if (g_host.callbacks.query) {
    // internaldict is made the current dictionary so that DefineOperator puts externalcommand
    // there and not in systemdict. Without a query callback the operator does not exist at all.
    if (RunString("3009292024 internaldict begin") != 0) FatalSystemError(kFatalStart);
    DefineOperator("externalcommand", ExternalCommandOperator);
    if (RunString("end") != 0) FatalSystemError(kFatalStart);
  }
  if (g_host.callbacks.started) g_host.callbacks.started(g_host.userData);
  return 0;
}

// --- jobs ---------------------------------------------------------------------------------------------

int32_t RunJobOnStream(StreamRecord* input, int32_t flag) {
  if (!input) return 0;
  StreamRecord* output = OpenClientProcStream(OutputChunkProc, 1, nullptr);
  if (!output) {
    input->procs->Close(input);
    return 0;
  }
  // The serial is raised before use, so the first job after a start gets 1.
  JobRecord job{input, output, ++g_host.jobSerial, 0};
  int32_t status = 1;
  int32_t repeat = 1;
  // The engine updates repeat through the pointer. With repeat cleared one run is enough; with
  // repeat still set and a non-zero status the same record runs again. Status 0 together with a
  // repeat request is contradictory and fatal.
  for (int32_t run = 0; repeat && run < kMaxJobRepeats; ++run) {
    status = g_host.ops.runJob(&g_host.ops.record, &job, flag, &repeat);
    if (repeat && status == 0) FatalSystemError(kFatalStart);
  }
  // Turns the engine's convention round: status 0 becomes 1 for the caller, anything else 0.
  return status == 0 ? 1 : 0;
}

// The order is fixed and the same for every reason. Added inits come last, so they can build on
// what the built-in packages set up.
void RunPackageInits(InitReason reason) {
  InitVMPackage(reason);
  InitLanguagePackage(reason);
  InitGraphicsPackage(reason);
  InitFonts(reason);
  InitFilters(reason);
  InitContextPackage(reason);
  for (PackageInitNode* n = g_extraInits; n; n = n->next) n->init(reason);
}

void ClearPackageInits() {
  for (PackageInitNode* n = g_extraInits; n;) {
    // The link is read before the node is freed.
    PackageInitNode* next = n->next;
    VMFreeBlock(n);
    n = next;
  }
  g_extraInits = nullptr;
}

}  // namespace

// --- start-up -----------------------------------------------------------------------------------------

int32_t StartInterpreter(const InterpreterConfig* config) {
  // Clears all host state, so a second start inherits no stream, hook or poll word. The init list
  // is dropped without freeing, as its nodes lie in the memory about to be replaced.
  g_host = HostLayer{};
  g_extraInits = nullptr;
  g_host.callbacks = config->callbacks;
  g_host.userData = config->userData;
  // Installed once callbacks and userData are in place, because HostFatal reads both.
  SetFatalErrorHook(HostFatal);
  *CurrentHandlerFrame() = nullptr;

  // Memory: what a previous start kept lives in the memory being dropped.
  ResetNamedCaches();
  ResetParamSets();
  if (!StartMemory(config->memoryBase, config->memoryBytes)) return kStartNoVMFile;
  // Heaps of the previous memory are gone; a stale pointer left here would make SelectVMClient
  // reuse one instead of making it anew.
  for (Allocator*& h : g_classHeaps) h = nullptr;
  if (config->callbacks.growMemory) InstallGrowMemory(config->callbacks.growMemory, config->userData);
  PageArbiter()->EnableReclaim(PageArbiter());

  ResetStreams();
  OpenStdStreams();
  InitMathSupport();
  if (RegisterType1Rasterizer(&g_host.type1) != 0) FatalSystemError(kFatalStart);
  TrueTypeConfig ttConfig{TrueTypeAllocate, TrueTypeFree, {}};
  if (RegisterTrueTypeRasterizer(&g_host.trueType, &ttConfig, 0) != 0) FatalSystemError(kFatalStart);
  ResetFileDevices();
  NewOSDevice();

  g_host.messages = OpenClientProcStream(MessageChunkProc, 1, nullptr);
  if (!g_host.messages) return kStartNoVMFile;
  g_host.messages->flags |= kStreamKeepOpen;
  // From here on VM file messages and message channel texts have a stream; earlier ones are
  // dropped by the null check in MessageToStream.
  SetVMFileMessageStream(g_host.messages);
  SetMessageProc(MessageToStream);

  const ResourceListRecord* resources = config->resourceList;
  NewFontOutlineDevice(resources ? &resources->directories : nullptr, resources ? resources->fileName : nullptr);
  RegisterHostParams(config->productName, config->reservedText);

  if (config->callbacks.attach)
    g_host.attach = config->callbacks.attach(config->directoryList, config->callbacks.errorOutput,
                                             config->fontDatabase, config->attachArgument, config->userData);

  // Copied because ReopenVMFile needs the name later, when the configuration's text may no longer
  // exist.
  g_host.vmFileName = CopyHostText(config->vmFileName ? config->vmFileName : "");
  g_host.vmSearchList = config->vmSearchList;
  StreamRecord* vm = OpenHostFile(g_host.vmFileName, g_host.vmSearchList);
  if (!vm) {
    const char* name = config->vmFileName ? config->vmFileName : "";
    if (config->callbacks.status) config->callbacks.status(5, name, StringLength(name), config->userData);
    return kStartNoVMFile;
  }

  // The hook and the engine record must be complete before ops.init below, which receives them by
  // pointer.
  g_host.hook.startupHook = RunStartupHook;
  g_host.hook.registerPackages = g_host.attach ? g_host.attach->registerPackages : nullptr;
  g_host.hook.failedJobFatal = 1;
  g_host.hook.vmStream = vm;
  g_host.hook.reopenVMFile = ReopenVMFile;
  g_host.engine = EngineRecord{kEngineClient, nullptr, config->pollRequestWord ? PollWordNotify : EngineNotify,
                               &g_host.type1,  &g_host.trueType, &g_host.hook};
  // Counts from 10 to 10000 are kept and others replaced: 5 and 20000 both become 1000, while 10
  // and 10000 stay.
  g_host.pollCount = config->pollCount < 10 || config->pollCount > 10000 ? kDefaultPollCount : config->pollCount;

  PageDevices()->registerPrinterDevice(config->printerArgument1, config->printerArgument2, config->directoryList,
                                       &g_host.hook, config->callbacks.progress, config->userData);
  InstallEngineOps(&g_host.ops);
  g_host.ops.init(&g_host.ops.record, &g_host.engine);

  // Set up only after init: until now g_host.pollWord is null, so PollWordNotify leaves the copy
  // alone. The copy is filled before both addresses are registered, so the pair starts out equal.
  if (config->pollRequestWord) {
    g_host.pollWord = config->pollRequestWord;
    g_host.pollWordCopy = *config->pollRequestWord;
    SetPollWatchWords(config->pollRequestWord, &g_host.pollWordCopy);
    SetPollMode(1);
  }
  // StartFromVM sets the threshold to 0x7FFFFFFF; this puts the configured count in force before
  // the start-up file runs.
  SetPollThreshold(g_host.pollCount);
  if (g_host.attach && g_host.attach->runtimeInit) g_host.attach->runtimeInit(g_host.attach);
  if (config->startupFileName && config->startupFileName[0]) {
    StartupFileRecord file{config->startupFileName, config->startupSearchList};
    // Runs with flag 1, as a lasting job outside save and restore, so its definitions stay for
    // later jobs. Its answer is not passed on: the start returns 0 even when the file is missing
    // or fails.
    RunStartupFile(&file, 1);
  }
  return 0;
}

int32_t RunJobString(const char* text, int32_t flag) {
  auto* bytes = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
  return RunJobOnStream(OpenBufferStream(bytes, StringLength(text), 1), flag);
}

int32_t RunJobProc(ClientStreamProc read, void* data, int32_t flag) {
  // Mode 0 opens the stream for reading; the output and message streams use 1 for writing.
  return RunJobOnStream(OpenClientProcStream(read, 0, data), flag);
}

int32_t InterruptJob() {
  // Does nothing until the engine operations are installed, and answers 0 either way.
  if (g_host.ops.interrupt) g_host.ops.interrupt(nullptr, 2);
  return 0;
}

int32_t RunStartupFile(const StartupFileRecord* file, int32_t flag) {
  StreamRecord* s = file ? OpenHostFile(file->name, file->searchList) : nullptr;
  if (!s) return kStartupFileMissing;
  return RunJobOnStream(s, flag);
}

// Everything that can raise runs in one protected block. The standard streams are saved first,
// lent to the temporary context and put back at the end.
void StartFromVM(const StartRecord* start) {
  StreamRecord* savedIn = GetStdStream(StdStream::Input);
  StreamRecord* savedOut = GetStdStream(StdStream::Output);
  PSSpace* space = nullptr;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    ClearPackageInits();
    // Comes before the first InitPackages, so that inits added here also receive ResetStatics.
    if (start->registerPackages) start->registerPackages(0);
    InitPackages(InitReason::ResetStatics);
    RegisterType1Fonts(start->type1Rasterizer);
    RegisterType42Fonts(start->trueTypeRasterizer);
    // Ends the process if no image loads; the steps below rely on the g_globalRoot it provides.
    RestoreVMImage(start->vm);
    space = CreateStartupSpace();
    if (!space) RaiseVMError();
    CreateContext(space, savedIn, savedOut, MakeNull());
    SelectAllocationVM(true);
    SetPollThreshold(0x7FFFFFFF);
    ResetNameCaches(0);
    PSObject sd = g_globalRoot->systemDict;
    // Operators are defined into the current dictionary, so systemdict must be on the stack before
    // RegisterOperators. LateSetUp waits until the global and user dictionaries are there too.
    BeginDict(sd);
    InitPackages(InitReason::RegisterOperators);
    BeginGlobalAndUserDicts();
    InitPackages(InitReason::LateSetUp);
    if (start->startupProcedure) {
      BeginDict(sd);
      // The password state is refreshed with true before the start-up procedure and with false
      // after it. An error in between skips the second refresh and the EndDict and goes straight
      // to the report below.
      PushOperand(MakeBool(true));
      RefreshPasswordState();
      if (!(g_globalRoot->rootFlags & kRootSingleVM)) PageDevices()->definePageDeviceProcs();
      start->startupProcedure();
      PushOperand(MakeBool(false));
      RefreshPasswordState();
      EndDict();
    }
  });
  // Does not return, so the teardown below happens only after a successful start.
  if (!ok) ReportProcedureError(f.code, "initialization");
  SelectAllocationVM(false);
  // Done last, since the inits and the start-up procedure above still add to systemdict.
  if (!(g_globalRoot->rootFlags & kRootSingleVM)) ReduceDictAccess(g_globalRoot->systemDict, 1 | 4);
  // The context goes before the space it was created in.
  DestroyContext();
  FreeSpace(space);
  SetStdStream(StdStream::Input, savedIn);
  SetStdStream(StdStream::Output, savedOut);
}

void RestoreVMImage(StreamRecord* stream) {
  int32_t loaded = 0;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] { loaded = LoadVMImage(stream); });
  // A raised error and an answer of 0 are treated alike: message, close, process end. The stream
  // may be null only on this path.
  if (!ok || !loaded) {
    SayMessage("Can't find a VM to restore!\n");
    if (stream) stream->procs->Close(stream);
    ExitProgram(kNoVMExitStatus);
  }
  // Closed before the version check, which may raise and would leave the stream open.
  stream->procs->Close(stream);
  CheckVMVersion();
}

void CheckVMVersion() {
  // Counted even when the version then turns out not to match.
  ++g_globalRoot->useCount;
  if (g_globalRoot->version == kRootVersion) return;
  SayMessage("\a\n\a\nThe VM being restored is not compatible with this version of PS.\n");
  RaiseError(kRaiseTerminate);
}

void ReportProcedureError(int32_t code, const char* procedureName) {
  char text[kMessageTextSize];
  switch (code) {
    case kRaiseExitNested: SPrintf(text, sizeof text, "Invalid exit during %s procedure\n", procedureName); break;
    case kRaiseStop: SPrintf(text, sizeof text, "%s procedure lost control\n", procedureName); break;
    case kRaisePSError: {
      PSObject n = *ErrorNameSlot();
      char name[kMaxNameLength + 1] = "";
      if (ObjType(n) == PSObjectType::Name) {
        NameRecord* r = NameOf(n);
        // Name text is copied by its length and terminated here; the array has one byte more than
        // the longest name. If the error name is not a name object, the report shows "".
        MoveBytes(NameText(r), name, static_cast<int32_t>(NameLength(r)));
        name[NameLength(r)] = 0;
      }
      SPrintf(text, sizeof text, "Unhandled PostScript error \"%s\" during %s procedure\n", name, procedureName);
      break;
    }
    // Codes other than these three are passed on unchanged, without any text.
    default: RaiseError(code);
  }
  SayMessage(text);
  PSObject roots = g_globalRoot ? g_globalRoot->packageRoots : MakeNull();
  // Runs the third element of the three-element array at index 4 of the package roots; the length
  // test ensures that index exists. A pending interrupt is cleared first so that it does not cut
  // the procedure short. An error inside it is swallowed, and kRaiseTerminate follows regardless.
  if (g_contextState && ObjType(roots) == PSObjectType::Array && ObjLength(roots) > 4) {
    PSObject root = RefTo<PSObject>(roots.value)[4];
    if (ObjType(root) == PSObjectType::Array && ObjLength(root) == 3) {
      SetPendingInterrupt(0);
      HandlerFrame f;
      RunProtected(f, [&] { ExecuteObject(RefTo<PSObject>(root.value)[2]); });
    }
  }
  RaiseError(kRaiseTerminate);
}

void InitPackages(InitReason reason) { RunPackageInits(reason); }

// Takes the same path as StartFromVM from the dictionary stack on, but unprotected and without
// teardown, so the context stays open for the caller.
void OpenBootstrapContext() {
  VMRecord* local = CreateVM(false, true);
  InitLocalVMRoots(local);
  NewStaticsBlock();
  SetNameCacheContext(1);
  SelectAllocationVM(true);
  BeginDict(g_globalRoot->systemDict);
  InitPackages(InitReason::RegisterOperators);
  BeginDict(GlobalRootDictObject(static_cast<uint16_t>(GlobalRootDict::globaldict)));
  BeginDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)));
  InitPackages(InitReason::LateSetUp);
  ApplyUserParams();
}

void AddPackageInit(void (*init)(InitReason reason)) {
  auto* node = static_cast<PackageInitNode*>(VMAllocOrLimit(1, sizeof(PackageInitNode)));
  node->init = init;
  // Walks the links themselves, so an empty list needs no special case, and appends, so inits run
  // in the order they were added.
  PackageInitNode** tail = &g_extraInits;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
}

void ForgetPackageInits() { g_extraInits = nullptr; }

void StopInterpreter() {
  // Packages shut down while their memory is still there; only then is the storage class released.
  InitPackages(InitReason::ShutDown);
  PageArbiterOps* a = PageArbiter();
  a->ReleaseStorageClass(a, kEngineClient);
  SelectVMClient(kDefaultStorageClass);
}

void SelectVMClient(uint8_t client) {
  if (!DefaultAllocator()) FatalSystemError(kFatalStart);
  // Leaves the current storage classes as they are; no class heap is looked up or made.
  if (client == kDefaultStorageClass) return;
  // A class heap is made once per memory start; a restart sets its classes up again.
  int32_t index = StorageClassIndex(client);
  if (!g_classHeaps[index]) {
    PageArbiterOps* a = PageArbiter();
    g_classHeaps[index] = a->InitClassHeap(a, client);
  }
  InitStorageClasses(g_classHeaps[index]);
}

const char* FormatCreationDate() {
  static char text[24];
  std::time_t now = g_dateClock ? static_cast<std::time_t>(g_dateClock()) : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0: 101, 2 and 5 at 14:07:09 give "D:20010305140709".
  // That is 16 characters and a terminator in 24 bytes. The next call overwrites the text.
  SPrintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void SetCreationDateClock(int64_t (*seconds)()) { g_dateClock = seconds; }

int32_t MessageChunkProc(uint8_t** base, int32_t bytes, int32_t, void*) {
  return Chunk(base, bytes, g_host.messageChunk, DeliverMessage);
}

int32_t OutputChunkProc(uint8_t** base, int32_t bytes, int32_t, void*) {
  return Chunk(base, bytes, g_host.outputChunk, DeliverOutput);
}

int32_t ErrorTextChunkProc(uint8_t** base, int32_t bytes, int32_t, void*) {
  return Chunk(base, bytes, g_host.errorChunk, DeliverErrorText);
}

StreamRecord* MessageStream() { return g_host.messages; }

void SetOutputHook(void (*hook)()) { g_host.outputHook = hook; }

void ExternalCommandOperator() {
  PSObject result, command;
  // The result string lies on top of the command, so it is popped first.
  PopString(&result);
  PopString(&command);
  if (!HasWriteAccess(result)) CheckSuperExecAccess();
  if (!g_host.callbacks.query) RaiseUndefined();
  uint32_t n = ObjLength(command);
  // One byte extra for the terminator, so the host gets both a C string and its length.
  char* text = static_cast<char*>(VMAllocOrLimit(n + 1, 1));
  if (n) MoveBytes(RefToPtr(command.value), text, static_cast<int32_t>(n));
  text[n] = 0;
  // Goes in as the room in the result string and comes back as the length of the host's answer.
  int32_t length = ObjLength(result);
  char* buffer = length ? RefTo<char>(result.value) : nullptr;
  bool answer = false;
  // The cleanup frees the command text if the callback is left by an error, for instance after an
  // abort; the line after it covers the normal return.
  RunGuarded([&] { answer = g_host.callbacks.query(text, static_cast<int32_t>(n), buffer, &length, g_host.userData); },
             [&] { VMFreeBlock(text); });
  VMFreeBlock(text);
  if (length < 0) RaiseRangeCheck();
  // With a 10-byte result string, an answer length of 3 shortens it to 3, 12 leaves it at 10, and
  // -1 has already raised rangecheck.
  if (length <= ObjLength(result)) SetObjLength(result, static_cast<uint32_t>(length));
  PushOperand(result);
  PushOperand(MakeBool(answer));
}
