// The fuzz targets' host: one interpreter for the whole run, one job per input.
#include "tests/fuzz/fuzzhost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "interp/base/hostconfig.h"
#include "interp/graphics/odm/install.h"
#include "interp/startup.h"
#include "interp/stream/devices.h"
#include "platform/hostfs.h"
#include "platform/memrange.h"

namespace {

constexpr uint32_t kMemoryBytes = 5767168;
constexpr auto kJobTime = std::chrono::seconds(2);

std::chrono::steady_clock::time_point g_jobStart;
bool g_interrupted = false;

void DropOutput(const uint8_t*, int32_t, void*) {}
void DropStatus(int32_t, const char*, int32_t, void*) {}

void PollJob(void*) {
  if (!g_interrupted && std::chrono::steady_clock::now() - g_jobStart > kJobTime) {
    g_interrupted = true;
    InterruptJob();
  }
}

void Fatal(uint32_t code, void*) {
  std::fprintf(stderr, "fuzz host: fatal system error 0x%08x\n", code);
  std::abort();
}

std::string g_scratch;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

// The jobs may write and delete files only in a folder of their own, not in
// all of the temporary folder.
void TakeScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "fuzz host: no scratch folder (%s)\n", pattern.c_str());
    std::abort();
  }
  g_scratch = pattern;
  std::atexit(RemoveScratch);
  static const char* folders[1];
  folders[0] = g_scratch.c_str();
  DirectoryList list{1, folders};
  SetFileAccessFolders(FileAccessFolders::Temporary, &list);
}

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  TakeScratchFolder();
  static std::string vm;
  const char* given = std::getenv("QUOR_VM");
  if (given) {
    vm = given;
  } else {
    char folder[kHostPathSize];
    HostProgramFolder(folder);
    vm = std::string(folder) + "/../ps.vm";
  }
  InstallPageDevices();
  static InterpreterConfig config{};
  config.vmFileName = vm.c_str();
  config.memoryBase = MemRangeTakeBlock(kMemoryBytes);
  config.memoryBytes = kMemoryBytes;
  config.pollCount = 1000;
  config.productName = "Quorinth fuzz";
  config.callbacks.standardOutput = DropOutput;
  config.callbacks.status = DropStatus;
  config.callbacks.poll = PollJob;
  config.callbacks.growMemory = MemRangeGrow;
  config.callbacks.fatal = Fatal;
  if (!config.memoryBase || StartInterpreter(&config) != 0) {
    std::fprintf(stderr, "fuzz host: the interpreter did not start (%s)\n", vm.c_str());
    std::abort();
  }
}

}  // namespace

namespace {

// The job's text handed over in one block (it may hold any byte).
struct JobText {
  const std::string* text;
  bool given;
};
int32_t ReadJobText(uint8_t** base, int32_t, int32_t final, void* data) {
  auto* j = static_cast<JobText*>(data);
  if (final || j->given || j->text->empty()) return 0;
  j->given = true;
  *base = reinterpret_cast<uint8_t*>(const_cast<char*>(j->text->data()));
  return static_cast<int32_t>(j->text->size());
}

}  // namespace

void RunFuzzJob(const std::string& text) {
  Start();
  g_jobStart = std::chrono::steady_clock::now();
  g_interrupted = false;
  JobText job{&text, false};
  RunJobProc(ReadJobText, &job, 0);
}

std::string HexString(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s = "<";
  s.reserve(size * 2 + 2);
  for (size_t i = 0; i < size; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s + ">";
}
