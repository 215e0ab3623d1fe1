// Test helper: an interpreter started through the host layer on the built VM image, with a fake host.
#pragma once
#include <string>

#include "tests/fakehost.h"

// Fills the host's configuration: the built ps.vm (or vmFile), a fresh memory
// block from the address range with grow memory, poll count 1000; the
// interpreter builds page devices.
void InitHostInterpreterConfig(FakeHost* host, const std::string& vmFile = "");

// Starts it; false when StartInterpreter failed or a fatal error was caught.
bool StartHostInterpreter(FakeHost* host);

// Runs a job as the shell does; its output is what slot 0 received meanwhile.
struct HostJob {
  int32_t result;      // RunJobString's answer: 1 ended without error
  std::string output;
};
// flag 1 runs a lasting job (what it sets outlives it), as the shell's option jobs.
HostJob RunHostJob(FakeHost* host, const std::string& text, int32_t flag = 0);

// After a test: the execution hooks and the fatal hook no longer reach the host.
void ForgetHostInterpreter();
