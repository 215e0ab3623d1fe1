// Test helper: an interpreter started through the host layer on the built VM image, with a fake host.
#include "tests/hostinterp.h"

#include "interp/base/messages.h"
#include "interp/exec.h"
#include "interp/graphics/odm/install.h"
#include "interp/startup.h"
#include "platform/memrange.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

// Starts an interpreter for a test and runs jobs in it, with the caller's FakeHost holding the
// configuration and the output. The calls go in order: configure, start, run jobs, forget. The
// configuration points into these file-wide objects, so configuring again changes them under any
// earlier host.
std::string g_vmFile;
std::string g_fontFolder;
const char* g_fontFolders[2];
ResourceListRecord g_fontResources;

}  // namespace

void InitHostInterpreterConfig(FakeHost* host, const std::string& vmFile) {
  InstallPageDevices();
  MemRangeReset();
  InitFakeHost(host);
  g_vmFile = vmFile.empty() ? BuildDir() + "/ps.vm" : vmFile;
  host->config.vmFileName = g_vmFile.c_str();
  host->config.memoryBase = MemRangeTakeBlock(kTestMemoryBytes);
  host->config.memoryBytes = kTestMemoryBytes;
  host->config.callbacks.growMemory = MemRangeGrow;
  host->config.pollCount = 1000;
  host->config.productName = "Quorinth test";
  // The font folders: the standard names in build/fonts, the URW fonts.
  g_fontFolder = BuildDir() + "/fonts";
  // Taken only after the string has its final value, since an assignment may move its characters.
  g_fontFolders[0] = g_fontFolder.c_str();
  g_fontFolders[1] = QUOR_URW_FONT_DIR;
  g_fontResources = ResourceListRecord{"psres.upr", {2, g_fontFolders}};
  host->config.resourceList = &g_fontResources;
}

bool StartHostInterpreter(FakeHost* host) {
  try {
    return StartInterpreter(&host->config) == 0;
  } catch (const FatalCaught&) {
    // A fatal error arrives as an exception; the test sees a failed start instead.
    return false;
  }
}

HostJob RunHostJob(FakeHost* host, const std::string& text, int32_t flag) {
  // Cleared first, so that the copy taken after the run holds this job's output alone.
  host->output.clear();
  HostJob job{RunJobString(text.c_str(), flag), ""};
  job.output = host->output;
  return job;
}

void ForgetHostInterpreter() {
  SetExecutionHooks(nullptr, nullptr, nullptr);
  SetPollMode(0);
  InstallThrowingFatalHook();
}
