// Stage timers: 78 entries (1 to 63 knowledge sources, 64 to 77 processing
// stages) of time, runs and the memory allocated and freed while each ran,
// read from the event loop's tick, and the three reports.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/status.h"

constexpr int32_t kStageTimers = 78;
constexpr int32_t kTimerMisc = 72;
constexpr int32_t kTimerStop = 78;

struct StageTimer {
  int32_t id = 0;
  int32_t time = 0;  // milliseconds
  int32_t runs = 0;
  int32_t netMemory = 0;
  int32_t bytesAllocated = 0;
  int32_t allocations = 0;
  int32_t frees = 0;
  const char* name = nullptr;
};

struct StageTimerState {
  StageTimer entries[kStageTimers];
  const char* names[kStageTimers] = {};
  int32_t running = -1;
  int32_t startTime = 0;
  int32_t stopTime = 0;
  // The stack of interrupted timers (pushes past its size are counted only).
  int32_t depth = 0;
  int32_t stack[64] = {};
};
StageTimerState& StageTimerGlobals();
void ResetStageTimerState();

void StartStageTimers();
// Id 0 means 72, 78 stops. The running timer gets the elapsed time; the new one
// runs (one more run with countFlag). The current time.
int32_t SwitchStageTimer(int32_t id, const char* name, bool countFlag);
// Pushes the running timer's id (starting the timers when none runs); the new depth.
int32_t PushStageTimer();
// Pops the last pushed id and times it again; nothing when none is pushed.
void PopStageTimer();
void SetTimerName(int32_t id, const char* name);
// The names of the processing stages 64 to 77; none for other ids.
const char* StageTimerName(int32_t id);
void AddStageMemory(const void* block);
void SubStageMemory(const void* block);
Status ReportStageTimes(std::ostream& out);
Status ReportMemoryChanges(std::ostream& out);
Status ReportMemoryTotals(std::ostream& out);
