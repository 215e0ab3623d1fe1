// The engine interface: the operations table the host layer drives, the executive context and the job loop.
#include "interp/engine.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/contexts.h"
#include "interp/exec.h"
#include "interp/graphics/device.h"
#include "interp/graphics/pagehost.h"
#include "interp/jobparams.h"
#include "interp/jobtimer.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/params.h"
#include "interp/operands.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/startup.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/vm.h"

namespace {

// Runs the interpreter on behalf of a host that calls it through a table of procedures.
// InstallEngineOps must come first, as it resets the shared g_engine; EngineInit then stores the
// host's record and may start the interpreter at once. EngineRunJob starts it if needed, pushes
// the job's operands, runs the job server named start and reads its two boolean answers. A run
// without a usable answer stops the interpreter, or is fatal, and the next job starts it again
// from the VM file.
constexpr uint32_t kFatalEngine = kFatalNoId;  // every structural fault of the host's records
constexpr uint8_t kNoEngine = 255;
constexpr uint32_t kSystemNameJobFailed = 266;

// State shared by all the entry points. resume is set when the job server asked to be called again
// for the same job; abort, once set by a terminate signal, lasts until InstallEngineOps resets the
// state.
struct EngineState {
  EngineRecord* record;
  JobRecord* job;
  bool started;
  uint8_t engineId;
  uint8_t jobKind6;
  bool resume;
  bool abort;
  int32_t trace;
  PSSpace* executiveSpace;
  PSContext* executive;
  PSObject jobFiles[2];  // the input and output file objects of the running job
};
EngineState g_engine{};
StreamRecord* g_nullIn = nullptr;
StreamRecord* g_nullOut = nullptr;

// --- the null streams ------------------------------------------------------------------------------

int32_t NullFail(StreamRecord*) { return -1; }
int32_t NullZero(StreamRecord*) { return 0; }
int32_t NullFailFlushBuffer(int32_t, StreamRecord*) { return -1; }
int32_t NullFailBlock(void*, int32_t, int32_t, StreamRecord*) { return -1; }
int32_t NullFailWriteBlock(const void*, int32_t, int32_t, StreamRecord*) { return -1; }
int32_t NullNoReadBlock(void*, int32_t, int32_t, StreamRecord*) { return 0; }
int32_t NullFailUnget(int32_t, StreamRecord*) { return -1; }
int32_t NullFailSeek(StreamRecord*, int32_t, int32_t) { return -1; }
uint8_t* NullNoData(StreamRecord*, int32_t, int32_t) { return nullptr; }

// The null output drops every byte.
int32_t DumpFlushBuffer(int32_t byte, StreamRecord* s) {
  // The count returns to -1, the value MakeNullStreams starts with. The byte is answered as 0 to
  // 255, so a dropped 0xFF reports 255 and not the -1 that the failing procedures answer.
  s->count = -1;
  return byte & 0xFF;
}
int32_t DumpReset(StreamRecord* s) {
  s->flags &= ~kStreamError;
  return 0;
}
int32_t DumpFinishWrite(StreamRecord* s) {
  // MakeNullStreams sets the keep-open flag, so finishing a write on the null output succeeds and
  // leaves it usable.
  if (!(s->flags & kStreamKeepOpen)) return -1;
  s->flags &= ~kStreamEOF;
  return 0;
}

const StreamProcs kDummyProcs = {
    .FillBuffer = NullFail,
    .FlushBuffer = NullFailFlushBuffer,
    .ReadBlock = NullFailBlock,
    .WriteBlock = NullFailWriteBlock,
    .UngetChar = NullFailUnget,
    .Flush = NullZero,
    .Close = NullZero,
    .BytesAvailable = NullFail,
    .Reset = NullFail,
    .FinishWrite = NullFail,
    .Seek = NullFailSeek,
    .Tell = NullFail,
    .GetDataAt = NullNoData,
    .name = "Dummy",
};

const StreamProcs kDumpProcs = {
    .FillBuffer = NullFail,
    .FlushBuffer = DumpFlushBuffer,
    .ReadBlock = NullNoReadBlock,
    .WriteBlock = StreamWriteBlock,
    .UngetChar = NullFailUnget,
    .Flush = NullZero,
    .Close = NullZero,
    .BytesAvailable = NullFail,
    .Reset = DumpReset,
    .FinishWrite = DumpFinishWrite,
    .Seek = NullFailSeek,
    .Tell = NullFail,
    .GetDataAt = NullNoData,
    .name = "Dump",
};

void MakeNullStreams() {
  // A stream that already exists is kept, so a restart after a failed job goes on with the same
  // two records.
  if (!g_nullIn) {
    g_nullIn = NewStream(&kDummyProcs, 0);
    if (g_nullIn) {
      g_nullIn->flags = kStreamReadable | kStreamKeepOpen;
      g_nullIn->count = 0;
    }
  }
  if (!g_nullOut) {
    g_nullOut = NewStream(&kDumpProcs, 0);
    if (g_nullOut) {
      g_nullOut->flags = kStreamWritable | kStreamKeepOpen;
      g_nullOut->count = -1;
    }
  }
}

// --- start ---------------------------------------------------------------------------------------

bool EnvironmentSaveOff() {
  ParamValue v;
  // True when the parameter exists, can be read and is false; a missing parameter therefore counts
  // as on.
  return ParamType("system", "EnvironmentSave") != 0 && GetParam("system", "EnvironmentSave", &v) && !v.boolean;
}

DeviceRecord* MakeOutputDevice(uint32_t request) {
  EngineHostRecord* host = g_engine.record ? g_engine.record->host : nullptr;
  if (!host || !host->makeDevice) return nullptr;
  return host->makeDevice(request, host->makerData);
}

void TraceOperator() { g_engine.trace = PopInteger(); }

void PrinterCloseOperator() {
  if (g_engine.record && g_engine.record->jobEnd) g_engine.record->jobEnd(g_engine.job, 0);
}

// RunString leaves the error code pending. It is taken and cleared before being raised again, so
// that it is not left pending as well.
void RunOrRaise(const char* text) {
  if (RunString(text) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

int32_t RunStartupDefinitions() {
  SetPollThreshold(0x7FFFFFFF);
  RunOrRaise("3009292024 internaldict begin");
  DefineOperator("$trace", TraceOperator);
  DefineOperator("printerclose", PrinterCloseOperator);
  RunOrRaise("end");
  EngineHostRecord* host = g_engine.record->host;
  return host->startupHook ? host->startupHook() : 0;
}

void CreateExecutiveContext(EngineRecord* record, EngineHostRecord* host) {
  MakeNullStreams();
  SetStdStream(StdStream::Input, g_nullIn);
  SetStdStream(StdStream::Output, g_nullOut);
  g_engine.job = nullptr;
  // A restart after a failed job reads the VM file again.
  if (!host->vmStream && host->reopenVMFile) host->vmStream = host->reopenVMFile();
  StartRecord start{MessageStream(),          host->vmStream,        record->type1Rasterizer,
                    record->trueTypeRasterizer, RunStartupDefinitions, host->registerPackages};
  StartFromVM(&start);
  // With null here, a later restart takes the reopen branch above instead of passing on a closed
  // stream.
  host->vmStream = nullptr;  // closed by the load
  InitDeviceModule();
  g_engine.executiveSpace = CreateSpaceFor(nullptr, 1);
  if (!g_engine.executiveSpace) FatalSystemError(kFatalEngine);
  DeviceRecord* device = NewUnboundForwardingDevice();
  g_engine.executive = CreateNamedContext(g_engine.executiveSpace, g_nullIn, g_nullOut, device, "Rorav");
  if (!g_engine.executive || !SwitchContext(g_engine.executive)) FatalSystemError(kFatalEngine);
}

// Gives the interpreter up when EnvironmentSave is off, and answers 1 if it did. Clearing started
// makes the next EngineRunJob build everything again.
int32_t EngineReclaimHook() {
  if (!EnvironmentSaveOff()) return 0;
  StopInterpreter();
  g_engine.started = false;
  return 1;
}

void EngineStart(EngineRecord* record) {
  if (!record || !record->host || !record->host->makeDevice) FatalSystemError(kFatalEngine);
  g_engine.record = record;
  if (g_engine.started) return;
  SelectVMClient(g_engine.engineId);
  PageDevices()->initPageDeviceHost(MakeOutputDevice);
  CreateExecutiveContext(record, record->host);
  PageArbiterOps* a = PageArbiter();
  a->SetClassReclaimHook(a, g_engine.engineId, EngineReclaimHook);
  // Set last, so an error that leaves this function earlier does not leave the engine marked as
  // started.
  g_engine.started = true;
}

// Closes the job's files that the job server left open (forced), so that
// output reaches the host and the host's read procedure is not used again.
void CloseJobFiles() {
  for (PSObject& f : g_engine.jobFiles) {
    PSObject file = f;
    // The entry is cleared before the close, so an error in closing cannot leave an old file
    // object behind for a later job.
    f = MakeNull();
    // A file the job closed itself no longer matches its generation and is skipped.
    if (ObjType(file) != PSObjectType::File || !FileGenerationMatches(file.tag, file.value)) continue;
    HandlerFrame frame;
    // Each close has its own handler frame: if the input fails to close, the output is still
    // closed.
    RunProtected(frame, [&] { CloseFileNode(file.tag, file.value, true); });
  }
}

}  // namespace

void InstallEngineOps(EngineOps* ops) {
  if (!ops) FatalSystemError(kFatalEngine);
  g_engine = EngineState{};
  g_engine.engineId = kNoEngine;
  g_engine.jobKind6 = kNoEngine;
  g_engine.jobFiles[0] = g_engine.jobFiles[1] = MakeNull();
  StopJobTimer();
  // The null streams live in the memory of this start.
  g_nullIn = g_nullOut = nullptr;
  ops->record = nullptr;
  ops->interrupt = EngineInterrupt;
  ops->poll = EnginePoll;
  ops->runJob = EngineRunJob;
  ops->init = nullptr;
  ops->init = EngineInit;
}

int32_t EngineInit(EngineRecord** slot, EngineRecord* record) {
  *slot = record;
  g_engine.record = record;
  g_engine.engineId = record ? record->client : kNoEngine;
  // With EnvironmentSave off, the start waits for the first EngineRunJob, which finds started
  // false.
  if (!EnvironmentSaveOff()) EngineStart(record);
  return 1;
}

void EngineInterrupt(void*, int32_t signal) {
  uint32_t kind;
  switch (signal) {
    case 0: kind = kEventInterrupt; break;
    case 1: kind = kEventTimeout; break;
    case 2: kind = kEventAbort; break;
    case 3:
      kind = kEventTerminate;
      // Besides posting the event, this makes the next job whose text fails fatal, even when
      // failedJobFatal is zero.
      g_engine.abort = true;
      break;
    case 4: kind = kEventYield; break;
    default: kind = kEventTimeout; break;
  }
  PostContextEvent(CurrentContext(), kind);
}

int32_t EnginePoll(void*, void (*procedure)()) {
  PSContext* c = CurrentContext();
  if (!c || !c->pending) return 0;
  if (procedure) procedure();
  ProcessPendingEvent();
  return 1;
}

int32_t EngineRunJob(EngineRecord** slot, JobRecord* job, int32_t flag, int32_t* repeat) {
  g_engine.record = *slot;
  if (!g_engine.started) EngineStart(g_engine.record);
  if (!job || !job->input || !job->output) FatalSystemError(kFatalEngine);
  g_engine.job = job;
  int32_t jobType;
  // With client 0, kind 0 gives job type 0, kind 255 gives type 6 and kind 7 is fatal.
  if (job->kind == g_engine.engineId)
    jobType = 0;
  else if (job->kind == g_engine.jobKind6)
    jobType = 6;
  else
    FatalSystemError(kFatalEngine);
  // A repeated run pushes nothing and leaves the timer, files and saved parameters as the first
  // run set them.
  if (!g_engine.resume) {
    // Any other flag leaves out this step, so the system parameters such a job sets stay for the
    // jobs after it.
    if (flag == 0) KeepSystemParamsForJob();
    // The job's time runs from here: the system JobTimeout, until the job sets its own.
    StartJobTimer(JobTimeoutValue(-1));
    MakeFileObject(job->input, false, &g_engine.jobFiles[0]);
    MakeFileObject(job->output, false, &g_engine.jobFiles[1]);
    PushOperand(MakeInteger(flag));
    PushOperand(g_engine.jobFiles[0]);
    PushOperand(g_engine.jobFiles[1]);
    PushOperand(MakeInteger(jobType));
  }
  g_engine.resume = false;
  *repeat = 0;
  // The job server must leave two booleans, the success answer on top and the repeat answer below.
  // For example, "false true" gives result 0 with no repeat, and "true true" gives result 0 with
  // *repeat 1. If the top one cannot be popped, the failure path below is taken; if just the
  // second cannot, it counts as no repeat.
  int32_t r = RunString("/start load stopped {handleerror} if");
  bool ok = false;
  HandlerFrame f;
  bool popped = r == 0 && RunProtected(f, [&] { ok = PopBoolean(); });
  if (popped) {
    HandlerFrame g;
    bool again = false;
    if (RunProtected(g, [&] { again = PopBoolean(); })) g_engine.resume = again;
    *repeat = g_engine.resume ? 1 : 0;
    // The cleanup waits for the last run of the job, because a repeated run still needs its files
    // and time limit.
    if (!g_engine.resume) {
      StopJobTimer();
      RestoreSystemParamsAfterJob();
      CloseJobFiles();
      // What the job server made for the job outside its save (the file
      // objects, its procedures' copies) is garbage now: collected before
      // anything else is made, the local VM is as this job found it.
      if (g_localVM && g_contextState) {
        ForceCollectionRequest(g_localVM);
        CollectIfDue(g_contextState->nestingDepth, nullptr, nullptr);
      }
    }
    PageDevices()->endJobPageDevice();
    g_engine.job = nullptr;
    // A result of 1 from here leaves the interpreter running, unlike a 1 from the failure path.
    return ok ? 0 : 1;
  }
  EngineHostRecord* host = g_engine.record->host;
  if (host->failedJobFatal || g_engine.abort) {
    if (g_engine.record->notify) g_engine.record->notify(job, 1);
    FatalSystemError(kFatalEngine);
  }
  StopJobTimer();
  SetPendingInterrupt(0);
  RestoreSystemParamsAfterJob();
  if (StreamRecord* in = GetStdStream(StdStream::Input)) {
    // The failure report runs protected, so an error inside it does not keep the steps below from
    // being done.
    HandlerFrame h;
    RunProtected(h, [&] {
      in->procs->Flush(in);
      PushFileObject(in, false);
      ExecuteSystemName(kSystemNameJobFailed);
    });
  }
  CloseJobFiles();
  PageDevices()->endJobPageDevice();
  if (g_engine.record->jobEnd) {
    // The first call that returns without raising an error ends the loop; a procedure that raises
    // every time is called 10 times.
    for (int32_t attempt = 0; attempt < kJobEndAttempts; ++attempt) {
      HandlerFrame h;
      if (RunProtected(h, [&] { g_engine.record->jobEnd(job, 1); })) break;
    }
  }
  g_engine.job = nullptr;
  g_engine.record = nullptr;
  StopInterpreter();
  // EngineRunJob takes the record from its slot again and, finding started false, loads the VM
  // anew.
  g_engine.started = false;
  return 1;
}

void EngineHostNotify(int32_t kind) {
  if (kind != 0 && kind != 1) FatalSystemError(kFatalEngine);
  // A job past its time limit meets its timeout at the next step; an abort
  // the host posts from its poll replaces it.
  if (JobTimerDue()) EngineInterrupt(nullptr, 1);
  // The job passed is null between jobs, so the host's procedure has to allow for that.
  if (g_engine.record && g_engine.record->notify) g_engine.record->notify(g_engine.job, 0);
}

// The context itself serves as the task handle; the entry procedure is not called, and starting
// the task does nothing.
void* CreateContextTask(void (*)(void*), void* context) { return context; }
void StartContextTask(void*) {}

StreamRecord* NullInputStream() { return g_nullIn; }
StreamRecord* NullOutputStream() { return g_nullOut; }
