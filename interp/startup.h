// The host layer: interpreter start-up from the shell's configuration, jobs, the VM start and the package inits.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"
#include "interp/initreason.h"
#include "interp/stream/stream.h"

struct FontEngineProcs;
struct StreamRecord;

// Answers of StartInterpreter and RunStartupFile.
constexpr int32_t kStartNoVMFile = 10;    // the VM file or the message stream could not be had
constexpr int32_t kStartupFileMissing = 5;
// Exit status of the process when no VM image could be restored.
constexpr int32_t kNoVMExitStatus = 2;
// Output chunks handed to the host procedures.
constexpr int32_t kChunkBytes = 100;

// Starts the interpreter once per process: 0, or kStartNoVMFile.
int32_t StartInterpreter(const InterpreterConfig* config);

// Run one job; 1 when it ended without error, else 0.
int32_t RunJobString(const char* text, int32_t flag);
// The job's text comes from the host's read procedure (a read "ClientProcStm"
// stream over it and its data).
int32_t RunJobProc(ClientStreamProc read, void* data, int32_t flag);
// The abort of the running job (host signal 2); meant for the poll callback.
int32_t InterruptJob();

// A PostScript file run as a job: kStartupFileMissing when it cannot be
// found or opened, else as RunJobString.
struct StartupFileRecord {
  const char* name;
  const DirectoryList* searchList;
};
int32_t RunStartupFile(const StartupFileRecord* file, int32_t flag);

// What the engine's first start hands StartFromVM.
struct StartRecord {
  StreamRecord* messages;
  StreamRecord* vm;
  FontEngineProcs* type1Rasterizer;
  FontEngineProcs* trueTypeRasterizer;
  int32_t (*startupProcedure)();
  void (*registerPackages)(int32_t argument);
};

// Package resets, font technologies, the VM image, a start-up context, the
// package inits for reasons 1 and 2 and the start-up procedure.
void StartFromVM(const StartRecord* start);
// Loads the image; on success closes the stream and checks the version. On
// failure prints "Can't find a VM to restore!" and ends the process.
void RestoreVMImage(StreamRecord* stream);
// The version byte must be 'e'; else the incompatibility text and control code -8.
void CheckVMVersion();
// The report of an error of a start-up procedure, then control code -8.
[[noreturn]] void ReportProcedureError(int32_t code, const char* procedureName);

// The package inits in their order, then every procedure added.
void InitPackages(InitReason reason);
void AddPackageInit(void (*init)(InitReason reason));
// Forgets the registered inits without freeing them: for a start over memory that was dropped.
void ForgetPackageInits();
// Over a global VM (built in bootstrap mode or loaded from an image): a local
// VM with its roots and statics, the dictionary stack systemdict, globaldict,
// userdict, the package inits 1 and 2 and the user parameters. Allocation is
// global afterwards. Raises as the inits do.
void OpenBootstrapContext();
// Shuts the packages down and releases the VM's memory client.
void StopInterpreter();
// 254: the default allocator; else that memory client's allocator.
void SelectVMClient(uint8_t client);

// "D:" and the local time as YYYYMMDDHHmmSS, in a static buffer.
const char* FormatCreationDate();
// The clock it reads (seconds since 1970); null restores the system's.
void SetCreationDateClock(int64_t (*seconds)());

// Write "ClientProcStm" procedures: a null base gets the 100-byte buffer,
// a filled one goes to the host procedure; both answer 100.
int32_t MessageChunkProc(uint8_t** base, int32_t bytes, int32_t final, void* data);
int32_t OutputChunkProc(uint8_t** base, int32_t bytes, int32_t final, void* data);
int32_t ErrorTextChunkProc(uint8_t** base, int32_t bytes, int32_t final, void* data);

// The interpreter's message stream (null before StartInterpreter made it).
StreamRecord* MessageStream();

// Kept for the PDF output device's attach procedure; never called here.
void SetOutputHook(void (*hook)());

// externalcommand: (command) (result) -> (result) boolean, through the host's query.
void ExternalCommandOperator();
