// The fuzz targets' host: one interpreter for the whole run, one job per input,
// each job writing its PDF as the shell's jobs do.
#include "tests/fuzz/fuzzhost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "interp/base/errors.h"
#include "interp/base/hostconfig.h"
#include "interp/graphics/odm/install.h"
#include "interp/startup.h"
#include "interp/stream/devices.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "platform/datafolder.h"
#include "platform/memrange.h"

const char* const kKeepGoingText =
    "errordict { pop dup /interrupt ne 1 index /timeout ne and { errordict exch { pop } put } { pop } ifelse } "
    "forall\n";

namespace {

constexpr uint32_t kMemoryBytes = 5767168;
constexpr auto kJobTime = std::chrono::seconds(2);
// The page device every job starts from, made while the output is active.
constexpr const char* kPageDeviceText = "<< /PageSize [612 792] /HWResolution [600 600] >> setpagedevice\n";
constexpr const char* kProducer = "Quorinth fuzz";

std::chrono::steady_clock::time_point g_jobStart;
bool g_interrupted = false;

// The host's poll-request word: the interpreter polls when it changes, even
// where no operator runs (a procedure that only calls itself). A watchdog
// changes it while a job is past its time, so that the poll interrupts it.
uint32_t g_pollWord = 0;
std::atomic<int64_t> g_deadline{0};  // steady-clock nanoseconds; 0 between jobs

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Watchdog() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int64_t deadline = g_deadline.load();
    if (deadline != 0 && NowNanoseconds() > deadline) __atomic_fetch_add(&g_pollWord, 1u, __ATOMIC_RELAXED);
  }
}

void DropOutput(const uint8_t*, int32_t, void*) {}
// With QUOR_FUZZ_SHOW naming a folder, the jobs' output goes to stderr and
// their PDFs are kept there as 1.pdf, 2.pdf...: what a target's jobs do.
const char* g_show = nullptr;
int32_t g_jobNumber = 0;
void ShowOutput(const uint8_t* text, int32_t count, void*) {
  if (count > 0) std::fwrite(text, 1, static_cast<size_t>(count), stderr);
}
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

// Host query key 0: the output's version number.
bool Query(const char* command, int32_t length, char* result, int32_t* resultLength, void*) {
  if (length != 1 || command[0] != '0') return false;
  int n = std::snprintf(result, static_cast<size_t>(*resultLength), "%d", PDFOutputVersionNumber());
  if (n < 0 || n >= *resultLength) return false;
  *resultLength = n;
  return true;
}

std::string g_scratch;
std::string g_pdfPath;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

// What a job left in the folder: its PDF, the output's temporary files and
// whatever the job wrote itself.
void EmptyScratch() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(g_scratch, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

// The jobs may write and delete files only in a folder of their own, not in
// all of the temporary folder; it is the output's folder too.
void TakeScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "fuzz host: no scratch folder (%s)\n", pattern.c_str());
    std::abort();
  }
  g_scratch = pattern;
  g_pdfPath = g_scratch + "/fuzz.pdf";
  std::atexit(RemoveScratch);
  static const char* folders[1];
  folders[0] = g_scratch.c_str();
  static DirectoryList list{1, folders};
  SetFileAccessFolders(FileAccessFolders::Temporary, &list);
}

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  TakeScratchFolder();
  // The image, the font folders and the font database from the data folder
  // (the build tree's, beside bin/); $QUOR_VM names another image.
  static DataFolderSearch data = FindDataFolder();
  if (data.folder.empty()) {
    std::fprintf(stderr, "%s\n", DataFolderMissingText("fuzz host", data).c_str());
    std::abort();
  }
  static std::string vm = data.folder + "/ps.vm";
  if (const char* given = std::getenv("QUOR_VM")) vm = given;
  static std::string fontFolder = data.folder + "/fonts";
  static const char* fontFolders[] = {fontFolder.c_str(), QUOR_URW_FONT_DIR};
  static ResourceListRecord fontResources{"psres.upr", {2, fontFolders}};
  static const char* dataFolder = data.folder.c_str();
  static FontDatabaseRecord fontDatabase{"vaprsadb.dos", &dataFolder};
  static const char* outputFolders[] = {g_scratch.c_str()};
  static DirectoryList outputFolder{1, outputFolders};

  InstallPageDevices();
  static InterpreterConfig config{};
  config.vmFileName = vm.c_str();
  config.memoryBase = MemRangeTakeBlock(kMemoryBytes);
  config.memoryBytes = kMemoryBytes;
  config.pollCount = 1000;
  config.pollRequestWord = &g_pollWord;
  config.productName = "Quorinth fuzz";
  config.directoryList = &outputFolder;
  config.resourceList = &fontResources;
  config.fontDatabase = &fontDatabase;
  config.attachArgument = const_cast<char*>(kProducer);
  config.callbacks.attach = AttachPDFOutput;
  g_show = std::getenv("QUOR_FUZZ_SHOW");
  config.callbacks.errorOutput = g_show ? ShowOutput : DropOutput;
  config.callbacks.standardOutput = g_show ? ShowOutput : DropOutput;
  config.callbacks.status = DropStatus;
  config.callbacks.poll = PollJob;
  config.callbacks.query = Query;
  config.callbacks.growMemory = MemRangeGrow;
  config.callbacks.fatal = Fatal;
  if (!config.memoryBase || StartInterpreter(&config) != 0) {
    std::fprintf(stderr, "fuzz host: the interpreter did not start (%s)\n", vm.c_str());
    std::abort();
  }
  std::thread(Watchdog).detach();
}

// The job's text handed over in two blocks (they may hold any byte): the
// page device, then the text.
struct JobText {
  const std::string* text;
  int32_t given;
};
int32_t ReadJobText(uint8_t** base, int32_t, int32_t final, void* data) {
  auto* j = static_cast<JobText*>(data);
  if (final) return 0;
  if (j->given == 0) {
    j->given = 1;
    *base = reinterpret_cast<uint8_t*>(const_cast<char*>(kPageDeviceText));
    return static_cast<int32_t>(std::char_traits<char>::length(kPageDeviceText));
  }
  if (j->given == 2 || j->text->empty()) return 0;
  j->given = 2;
  *base = reinterpret_cast<uint8_t*>(const_cast<char*>(j->text->data()));
  return static_cast<int32_t>(j->text->size());
}

}  // namespace

void RunFuzzJob(const std::string& text) {
  Start();
  {
    HandlerFrame f;
    if (!RunProtected(f, [] { StartPDFJob(g_pdfPath.c_str()); })) {
      std::fprintf(stderr, "fuzz host: the PDF job could not start\n");
      std::abort();
    }
  }
  g_jobStart = std::chrono::steady_clock::now();
  g_interrupted = false;
  g_deadline = NowNanoseconds() + std::chrono::duration_cast<std::chrono::nanoseconds>(kJobTime).count();
  JobText job{&text, 0};
  int32_t ok = RunJobProc(ReadJobText, &job, 0);
  g_deadline = 0;
  if (ok) {
    HandlerFrame f;
    if (!RunProtected(f, [] { EndPDFJobNormally(); })) EndPDFJobOnError();
  } else {
    EndPDFJobOnError();
  }
  if (g_show) {
    std::error_code ignored;
    std::filesystem::copy_file(g_pdfPath, std::string(g_show) + "/" + std::to_string(++g_jobNumber) + ".pdf",
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
  EmptyScratch();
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
