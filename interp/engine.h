// The engine interface: the operations table the host layer drives, the executive context and the job loop.
#pragma once
#include <cstdint>

struct DeviceRecord;
struct FontEngineProcs;
struct StreamRecord;

// One job handed to the engine: both streams are required.
struct JobRecord {
  StreamRecord* input;
  StreamRecord* output;
  uint32_t serial;  // not read by the engine
  uint8_t kind;     // the engine identifier (job type 0) or 255 (job type 6)
};

using JobEndProc = void (*)(JobRecord* job, int32_t final);
// Reason 0 at every host poll or yield, 1 when a failed job is fatal.
using EngineNotifyProc = void (*)(JobRecord* job, int32_t reason);
// The request is the output device manager's page-device dictionary.
using OutputDeviceMakerProc = DeviceRecord* (*)(uint32_t request, void* userData);

// Made by the host layer; lives for the whole run.
struct EngineHostRecord {
  int32_t (*startupHook)();                // called at the end of the start-up definitions; may be null
  void (*registerPackages)(int32_t argument);  // handed to StartFromVM; may be null
  int32_t failedJobFatal;                  // nonzero: an error that escapes the job text is fatal
  StreamRecord* vmStream;                  // the VM file, opened by the host layer
  void* makerData;                         // user data of the device maker
  OutputDeviceMakerProc makeDevice;        // required
  // Opens the VM file again when the engine restarts after a failed job (the
  // stream above was closed by the first load); null when it cannot.
  StreamRecord* (*reopenVMFile)();
};

struct EngineRecord {
  uint8_t client;  // the engine identifier and its memory client
  JobEndProc jobEnd;
  EngineNotifyProc notify;
  FontEngineProcs* type1Rasterizer;
  FontEngineProcs* trueTypeRasterizer;
  EngineHostRecord* host;
};

// The operations table that InstallEngineOps fills.
struct EngineOps {
  EngineRecord* record;  // stored by init
  void (*interrupt)(void* ignored, int32_t signal);
  int32_t (*poll)(void* ignored, void (*procedure)());
  int32_t (*runJob)(EngineRecord** slot, JobRecord* job, int32_t flag, int32_t* repeat);
  int32_t (*init)(EngineRecord** slot, EngineRecord* record);
};

// Resets the engine state and fills the table (a null table is fatal).
void InstallEngineOps(EngineOps* ops);

// Stores the record in the slot and starts the engine; answers 1.
int32_t EngineInit(EngineRecord** slot, EngineRecord* record);
// Host signals: 0 interrupt, 1 timeout, 2 abort, 3 terminate (sets the
// abort flag), 4 yield; any other is a timeout. Posted to the current context.
void EngineInterrupt(void* ignored, int32_t signal);
// When the current context has an event pending: calls the procedure (when
// given), runs the event and answers 1; else 0.
int32_t EnginePoll(void* ignored, void (*procedure)());
// Runs one job: 0 when it ended well, 1 when it failed; *repeat nonzero asks
// the host to call again. The job's time limit starts with it (the system
// JobTimeout) and stops when it ends.
int32_t EngineRunJob(EngineRecord** slot, JobRecord* job, int32_t flag, int32_t* repeat);

// The host poll (1) and yield (0) of the contexts: posts a timeout when the
// job's time limit has passed, then the notify procedure with (current job, 0).
void EngineHostNotify(int32_t kind);

// The task hooks of context creation: contexts run on the engine's thread.
void* CreateContextTask(void (*entry)(void* context), void* context);
void StartContextTask(void* context);

// The null streams of the executive context (made once per process).
StreamRecord* NullInputStream();
StreamRecord* NullOutputStream();

// The job-end procedure is retried after a failed job at most this often.
constexpr int32_t kJobEndAttempts = 10;
