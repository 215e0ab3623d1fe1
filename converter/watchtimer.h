// The program's timer and its handler: queued jobs, the watched-folder walks and the recycling of out folders.
#pragma once
#include <cstdint>
#include <string>

// A per-folder procedure of a walk: 1 when it handled a file.
using FolderProc = int32_t (*)(const std::string& inPath, const std::string& outPath);

// The handler of timer 1, also run after commands and hand-overs: 1 when it found nothing to do.
int32_t OnTimerTick();
// The round-robin walk over the folders, when `period` seconds have passed since *clock.
void ScanWatchedFolders(FolderProc proc, uint32_t* clock, int32_t period);
// The walk that rewrites every out folder's settings summary, at most once a minute.
void WriteSettingsFilesWhenDue();

// Tick counts (milliseconds, 32 bits) of the last run of each walk.
struct ScanClocks {
  uint32_t settingsFiles = 0;
  uint32_t inFolders = 0;
  uint32_t purge = 0;
  uint32_t recycle = 0;
};
ScanClocks& Clocks();
// The next tick rewrites every summary.
void ResetSettingsFileClock();

// Timer 1 fires every min(interval, 60) seconds and calls the message
// procedure; without one (tests) only the period is kept.
void SetTimerMessageProc(void (*proc)());
void StartWatchTimer(int32_t interval);
void StopWatchTimer();
uint32_t WatchTimerPeriodMs();
// The timer message, posted to run at once.
void PostTimerTick();

// The beep of a recycling round (a bell on stderr unless replaced).
void SetBeepProc(void (*beep)());
