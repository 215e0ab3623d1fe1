// The screen saver's control program as its companions reach it: the
// program umcontrol owns the bus name org.quorinth.Umbrelle.Control on the
// session bus. Every call times out, so that a control program that hangs
// never holds its caller.
#pragma once
#include <string>

inline constexpr const char* kControlBusName = "org.quorinth.Umbrelle.Control";
inline constexpr const char* kControlObjectPath = "/org/quorinth/Umbrelle/Control";
inline constexpr const char* kTrayBusName = "org.quorinth.Umbrelle.Tray";
inline constexpr const char* kTrayObjectPath = "/org/quorinth/Umbrelle/Tray";
// How long one call to another program may take.
constexpr int kControlCallTimeoutMs = 5000;

// Starts folder/umcontrol detached; true when it was started.
bool StartControlProgram(const std::string& folder);
// Waits up to waitMs for the name to have an owner on the session bus.
bool WaitForBusName(const char* name, int waitMs);
// SetCurrentModule(path) to the control program; true when it answered.
bool SendCurrentModule(const std::string& path);
