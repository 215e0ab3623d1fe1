// psrun: runs one PostScript job through the interpreter and writes the job's standard output to stdout.
// psrun [--vm FILE] [--pdf-log FILE [--pdf-log-counts]] [--cache-stats] [--font-folder DIR] (-e TEXT | FILE | -)
// psrun [--vm FILE] --pdf OUT.pdf [--options FILE] [--allow-launch] (-e TEXT | FILE | -)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/base/hostconfig.h"
#include "interp/clock.h"
#include "interp/fonts/fixedcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/readyfonts.h"
#include "interp/graphics/odm/install.h"
#include "interp/memory/caches.h"
#include "interp/startup.h"
#include "interp/stream/devices.h"
#include "interp/stream/fontdevice.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "pdfout/docstruct/pdfmarkactions.h"
#include "platform/cidfolders.h"
#include "platform/datafolder.h"
#include "platform/hostfs.h"
#include "platform/memrange.h"
#include "platform/fdwrite.h"
#include "platform/replacetarget.h"
#include "quorinth/version.h"
#include "tools/pdfrecord.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitJobError = 1;
constexpr int kExitNoStart = 2;
constexpr int kExitNoPDF = 3;

// The block the shell gives the interpreter, and what it grows by at least.
constexpr uint32_t kMemoryBytes = 5767168;
constexpr uint32_t kGrowBytes = 4u << 20;
// The job's text arrives in blocks of this size, as from the shell.
constexpr int32_t kReadBlock = 4096;
// The Info dictionary's Producer: quorvapr's, with the version.
constexpr const char* kProducer = "Quorinth Vapriller 3.0 for Linux " QUORINTH_VERSION;

constexpr const char* kUsage =
    "usage: psrun [--vm FILE] [--font-folder DIR] [--pdf-log FILE [--pdf-log-counts]] [--cache-stats]\n"
    "             (-e TEXT | FILE | -)\n"
    "       psrun [--vm FILE] [--font-folder DIR] --pdf OUT.pdf [--options FILE] [--allow-launch] (-e TEXT | FILE | -)\n"
    "       psrun --help | --version\n"
    "  --font-folder: the folder of psres.upr instead of the build's fonts/\n";

// The usage on stderr (after what was wrong, when given): status 2.
int Usage(const char* problem = nullptr, const char* what = "") {
  if (problem) std::fprintf(stderr, "psrun: %s%s\n", problem, what);
  std::fputs(kUsage, stderr);
  return kExitNoStart;
}

// --- host callbacks -------------------------------------------------------------------------------

void WriteOutput(const uint8_t* buffer, int32_t count, void*) {
  if (count > 0) std::fwrite(buffer, 1, static_cast<size_t>(count), stdout);
}

void Status(int32_t code, const char* text, int32_t length, void*) {
  if (code == 1) {
    std::fwrite(text, 1, static_cast<size_t>(length), stderr);
  } else if (code == 5) {
    std::fprintf(stderr, "psrun: VM file %.*s not found\n", static_cast<int>(length), text);
  }
}

// The PDF output's messages.
void WriteMessages(const uint8_t* buffer, int32_t count, void*) {
  if (count > 0) std::fwrite(buffer, 1, static_cast<size_t>(count), stderr);
}

void* GrowMemory(uint32_t* bytes, void*) {
  if (*bytes < kGrowBytes) *bytes = kGrowBytes;
  return MemRangeGrow(bytes, nullptr);
}

void Fatal(uint32_t code, void*) {
  std::fflush(stdout);
  std::fprintf(stderr, "psrun: fatal system error 0x%08x\n", code);
  std::_Exit(kExitNoStart);
}

// The recording PDF output's lines, one per line of the log file.
void WriteLogLine(const char* line, void* data) {
  std::FILE* f = static_cast<std::FILE*>(data);
  std::fputs(line, f);
  std::fputc('\n', f);
}

// Each page copy the printer completes, in the log beside the recorder's lines.
std::FILE* g_log = nullptr;
void Progress(int32_t, int32_t, double width, double height, uint32_t, int32_t, int32_t, int32_t, void*) {
  if (g_log) std::fprintf(g_log, "progress %g %g\n", width, height);
}

// --- the job's read procedure ------------------------------------------------------------------------

struct JobSource {
  int fd = -1;            // read from the descriptor, or
  const std::string* text = nullptr;  // from memory
  size_t offset = 0;
  std::string prefix;     // delivered first
  size_t prefixOffset = 0;
  uint8_t block[kReadBlock];
};

int32_t ReadJob(uint8_t** base, int32_t, int32_t final, void* data) {
  auto* src = static_cast<JobSource*>(data);
  *base = src->block;
  if (final) return 0;
  if (src->prefixOffset < src->prefix.size()) {
    size_t n = src->prefix.size() - src->prefixOffset;
    if (n > static_cast<size_t>(kReadBlock)) n = kReadBlock;
    std::memcpy(src->block, src->prefix.data() + src->prefixOffset, n);
    src->prefixOffset += n;
    return static_cast<int32_t>(n);
  }
  if (src->text) {
    size_t n = src->text->size() - src->offset;
    if (n > static_cast<size_t>(kReadBlock)) n = kReadBlock;
    std::memcpy(src->block, src->text->data() + src->offset, n);
    src->offset += n;
    return static_cast<int32_t>(n);
  }
  for (;;) {
    ssize_t n = ::read(src->fd, src->block, kReadBlock);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}


// --- the PDF run --------------------------------------------------------------------------------

// The page device every job starts from, made while the output is active.
constexpr const char* kPageDeviceText = "<< /PageSize [612 792] /HWResolution [600 600] >> setpagedevice\n";

// Host query key 0: the output's version number.
bool Query(const char* command, int32_t length, char* result, int32_t* resultLength, void*) {
  if (length != 1 || command[0] != '0') return false;
  int n = std::snprintf(result, static_cast<size_t>(*resultLength), "%d", PDFOutputVersionNumber());
  if (n < 0 || n >= *resultLength) return false;
  *resultLength = n;
  return true;
}

// With SOURCE_DATE_EPOCH the date is that time and the clock counts its calls.
int64_t g_epoch = 0;
int64_t g_clockCalls = 0;
int64_t EpochSeconds() { return g_epoch; }
int64_t CountedSeconds() { return ++g_clockCalls; }

bool ReadWhole(const char* path, std::string* out) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    out->append(buffer, static_cast<size_t>(n));
  }
}

// Copies the finished file beside the destination and renames it there.
bool DeliverPDF(const std::string& from, const char* to) {
  std::string bytes;
  if (!ReadWhole(from.c_str(), &bytes)) return false;
  ReplaceTarget target = ResolveReplaceTarget(to);
  if (target.writeInto) {
    int fd = OpenWriteInto(target.path);
    bool ok = fd >= 0 && WriteAllTo(fd, bytes.data(), bytes.size()) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "psrun: cannot write %s: %s\n", to, std::strerror(errno));
    return ok;
  }
  std::string temp = target.path + ".part-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "psrun: cannot write beside %s: %s\n", to, std::strerror(errno));
    return false;
  }
  bool ok = WriteAllTo(fd, bytes.data(), bytes.size()) == 0;
  ::fchmod(fd, 0644);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.path.c_str()) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "psrun: cannot write %s: %s\n", to, std::strerror(errno));
    ::unlink(temp.c_str());
  }
  return ok;
}

// A path made absolute against the current folder.
std::string Absolute(const char* path) {
  if (path[0] == '/') return path;
  char here[4096];
  if (!::getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

// The private folder and what is left in it.
void RemoveFolder(const std::string& folder) {
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      ::unlink((folder + "/" + e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

int RunMain(const char* vmFile, const char* pdfLog, bool counts, const char* text, const char* file,
            const char* pdfOut, const std::string& folderPath, JobSource* source);

// --font-folder: the folder of psres.upr instead of the build's fonts/.
const char* g_fontFolder = nullptr;

// CIDFont and CMap resources that psres.upr does not name: files called by
// the resource's name in the CIDFont and CMap folders beside it and among
// the system's CMaps, as quorvapr finds them by default.
std::vector<std::string> g_cidFontFolders, g_cmapFolders;
std::string g_cidResourcePath;

const std::vector<std::string>* CIDFoldersOf(const char* category) {
  if (!category) return nullptr;
  if (std::strcmp(category, "CIDFont") == 0) return &g_cidFontFolders;
  if (std::strcmp(category, "CMap") == 0) return &g_cmapFolders;
  return nullptr;
}

char* CIDResourceLookup(const char* name, const char* category, int32_t* owned) {
  *owned = 0;
  const std::vector<std::string>* folders = CIDFoldersOf(category);
  if (!name || !folders) return nullptr;
  g_cidResourcePath = FindResourceFolderFile(*folders, name);
  return g_cidResourcePath.empty() ? nullptr : g_cidResourcePath.data();
}

// Every name of the category for "*" on "%genericresource%", as quorvapr lists them.
int32_t CIDResourceEnumerator(const char* pattern, const char* category, const char* devicePrefix,
                              const char* reportedPrefix, ResourceNameVisitProc visit, void* data) {
  const std::vector<std::string>* folders = CIDFoldersOf(category);
  if (!pattern || !folders || !devicePrefix || !visit) return 0;
  if (std::strcmp(devicePrefix, "%genericresource%") != 0 || std::strcmp(pattern, "*") != 0) return 0;
  std::vector<std::string> seen;
  for (const auto& f : ResourceFolderFiles(*folders)) {
    bool again = false;
    for (const auto& s : seen) again = again || s == f.name;
    if (again) continue;
    seen.push_back(f.name);
    std::string full = std::string(reportedPrefix ? reportedPrefix : "") + f.name;
    if (int32_t r = visit(full.c_str(), data)) return r;
  }
  return 0;
}

void InstallCIDResourceLookup(const std::string& fontFolder) {
  g_cidFontFolders = DefaultCIDFontFolders(fontFolder);
  g_cmapFolders = DefaultCMapFolders(fontFolder);
  SetFontFileLookup(CIDResourceLookup);
  SetFontFileEnumerator(CIDResourceEnumerator);
  for (const auto* list : {&g_cidFontFolders, &g_cmapFolders})
    for (const auto& folder : *list) AddFileAccessFolder(FileAccessFolders::Fonts, folder.c_str());
}

}  // namespace

static bool g_cacheStats = false;

// The font caches' hits and misses of the job, on stderr.
static void PrintCacheStats() {
  const FixedRecordCache* made = MakeFontCacheForTest();
  const FixedRecordCache* ready = ReadyFontCacheForTest();
  std::fprintf(stderr, "cache made %llu %llu\n", (unsigned long long)made->hits, (unsigned long long)made->misses);
  std::fprintf(stderr, "cache ready %llu %llu\n", (unsigned long long)ready->hits, (unsigned long long)ready->misses);
  for (const char* name : {"FontInst", "outline"}) {
    const NamedCache* c = FindNamedCache(name);
    std::fprintf(stderr, "cache %s %llu %llu\n", name, (unsigned long long)(c ? c->hits : 0),
                 (unsigned long long)(c ? c->misses : 0));
  }
}

int main(int argc, char** argv) {
  const char* vmFile = nullptr;
  const char* pdfLog = nullptr;
  bool counts = false;
  const char* text = nullptr;
  const char* file = nullptr;
  const char* pdfOut = nullptr;
  const char* options = nullptr;
  bool allowLaunch = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? kExitOk : kExitNoStart;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("psrun (Quorinth) " QUORINTH_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? kExitOk : kExitNoStart;
    } else if (std::strcmp(argv[i], "--vm") == 0 && i + 1 < argc) {
      vmFile = argv[++i];
    } else if (std::strcmp(argv[i], "--pdf") == 0 && i + 1 < argc) {
      pdfOut = argv[++i];
    } else if (std::strcmp(argv[i], "--options") == 0 && i + 1 < argc) {
      options = argv[++i];
    } else if (std::strcmp(argv[i], "--allow-launch") == 0) {
      allowLaunch = true;
    } else if (std::strcmp(argv[i], "--pdf-log") == 0 && i + 1 < argc) {
      pdfLog = argv[++i];
    } else if (std::strcmp(argv[i], "--font-folder") == 0 && i + 1 < argc) {
      g_fontFolder = argv[++i];
    } else if (std::strcmp(argv[i], "--cache-stats") == 0) {
      g_cacheStats = true;
    } else if (std::strcmp(argv[i], "--pdf-log-counts") == 0) {
      counts = true;
    } else if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      text = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage("unknown option or one without its value: ", argv[i]);
    } else if (!file && !text) {
      file = argv[i];
    } else {
      return Usage("one job only: ", argv[i]);
    }
  }
  if (!text && !file) return Usage();
  if (((options || allowLaunch) && !pdfOut) || (pdfOut && pdfLog)) return Usage();
  SetLaunchActionsAllowed(allowLaunch);

  JobSource source;
  std::string folderPath;
  if (pdfOut) {
    source.prefix = kPageDeviceText;
    if (options) {
      std::string optionText;
      if (!ReadWhole(options, &optionText)) {
        std::fprintf(stderr, "psrun: cannot read %s: %s\n", options, std::strerror(errno));
        return kExitNoStart;
      }
      size_t start = optionText.find("<<");
      if (start != std::string::npos) source.prefix += optionText.substr(start) + "\n";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/psrun-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "psrun: cannot make a folder in %s: %s\n", tmp && *tmp ? tmp : "/tmp", std::strerror(errno));
      return kExitNoStart;
    }
    ::chmod(pattern.c_str(), 0700);
    folderPath = pattern;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
      g_epoch = std::strtoll(epoch, nullptr, 10);
      SetCreationDateClock(EpochSeconds);
      SetClockSecondsProc(CountedSeconds);
    }
  }
  std::string outPath = pdfOut ? Absolute(pdfOut) : "";
  // The run enters its private folder: the image is found again from anywhere.
  std::string vmPath = vmFile && pdfOut ? Absolute(vmFile) : "";
  if (!vmPath.empty()) vmFile = vmPath.c_str();
  int status = RunMain(vmFile, pdfLog, counts, text, file, pdfOut ? outPath.c_str() : nullptr, folderPath, &source);
  if (!folderPath.empty()) RemoveFolder(folderPath);
  return status;
}

namespace {

int RunMain(const char* vmFile, const char* pdfLog, bool counts, const char* text, const char* file,
            const char* pdfOut, const std::string& folderPath, JobSource* sourcePointer) {
  JobSource& source = *sourcePointer;

  std::string jobText;
  if (text) {
    jobText = text;
    source.text = &jobText;
  } else {
    source.fd = std::strcmp(file, "-") == 0 ? 0 : ::open(file, O_RDONLY);
    if (source.fd < 0) {
      std::fprintf(stderr, "psrun: cannot read %s: %s\n", file, std::strerror(errno));
      return kExitNoStart;
    }
  }

  // Without --vm the image in the data folder (build/ps.vm in the build tree).
  DataFolderSearch data = FindDataFolder();
  if (data.folder.empty()) {
    if (!vmFile) {
      std::fprintf(stderr, "%s\n", DataFolderMissingText("psrun", data).c_str());
      return kExitNoStart;
    }
    // The image given, the fonts and their database from where the build tree keeps them.
    data.folder = data.tried.back();
  }
  const char* folders[] = {data.folder.c_str()};
  DirectoryList searchList{1, folders};
  // The font folders: the standard names' resources beside the image, the URW fonts.
  std::string fontFolder = g_fontFolder ? g_fontFolder : data.folder + "/fonts";
  const char* fontFolders[] = {fontFolder.c_str(), QUOR_URW_FONT_DIR};
  ResourceListRecord fontResources{"psres.upr", {2, fontFolders}};
  // The font database beside the image.
  const char* dataFolder = data.folder.c_str();
  FontDatabaseRecord fontDatabase{"vaprsadb.dos", &dataFolder};

  std::FILE* log = nullptr;
  if (pdfLog) {
    log = std::fopen(pdfLog, "w");
    if (!log) {
      std::fprintf(stderr, "psrun: cannot write %s: %s\n", pdfLog, std::strerror(errno));
      return kExitNoStart;
    }
    ResetPDFRecorder(WriteLogLine, log);
    SetPDFRecordCountsOnly(counts);
    g_log = log;
  }

  void* memory = MemRangeTakeBlock(kMemoryBytes);
  if (!memory) {
    std::fprintf(stderr, "psrun: no memory for the interpreter\n");
    return kExitNoStart;
  }
  // The PDF output is attached as the shell attaches it: its folder is the
  // temporary folder.
  const char* tmp = std::getenv("TMPDIR");
  const char* outputFolders[] = {pdfOut ? folderPath.c_str() : (tmp && *tmp ? tmp : "/tmp")};
  DirectoryList outputFolder{1, outputFolders};

  InstallPageDevices();
  InterpreterConfig config{};
  config.vmFileName = vmFile ? vmFile : "ps.vm";
  config.vmSearchList = vmFile ? nullptr : &searchList;
  config.pollCount = 1000;
  config.productName = "Quorinth";
  config.memoryBase = memory;
  config.memoryBytes = kMemoryBytes;
  config.directoryList = &outputFolder;
  config.resourceList = &fontResources;
  config.fontDatabase = &fontDatabase;
  config.attachArgument = const_cast<char*>(kProducer);
  config.callbacks.attach = AttachPDFOutput;
  config.callbacks.errorOutput = WriteMessages;
  config.callbacks.standardOutput = WriteOutput;
  config.callbacks.status = Status;
  config.callbacks.growMemory = GrowMemory;
  config.callbacks.fatal = Fatal;
  config.callbacks.progress = Progress;
  config.callbacks.query = Query;
  if (log) config.callbacks.attach = PDFRecordAttach;
  if (StartInterpreter(&config) != 0) {
    std::fprintf(stderr, "psrun: the interpreter could not start\n");
    return kExitNoStart;
  }
  InstallCIDResourceLookup(fontFolder);
  std::string absoluteFile;
  if (file && std::strcmp(file, "-") != 0) {
    absoluteFile = Absolute(file);
    SetJobInputFile(absoluteFile.c_str());
  }

  if (log) PDFRecordStartJob();
  // The file is made as "temp.pdf" in the private folder, so that its
  // identifier does not depend on the folder's random name.
  std::string pdfPath = "temp.pdf";
  if (pdfOut && ::chdir(folderPath.c_str()) != 0) {
    std::fprintf(stderr, "psrun: cannot enter %s: %s\n", folderPath.c_str(), std::strerror(errno));
    return kExitNoStart;
  }
  if (pdfOut) {
    HandlerFrame f;
    if (!RunProtected(f, [&] { StartPDFJob(pdfPath.c_str()); })) {
      std::fprintf(stderr, "psrun: the PDF job could not start\n");
      return kExitNoStart;
    }
  }
  int32_t ok = RunJobProc(ReadJob, &source, 0);
  if (g_cacheStats) PrintCacheStats();
  if (log) {
    PDFRecordEndJob();
    g_log = nullptr;
    std::fclose(log);
  }
  std::fflush(stdout);
  if (source.fd > 0) ::close(source.fd);
  if (!pdfOut) return ok ? kExitOk : kExitJobError;
  if (ok) {
    HandlerFrame f;
    if (!RunProtected(f, [] { EndPDFJobNormally(); })) EndPDFJobOnError();
  } else {
    EndPDFJobOnError();
  }
  if (::access(pdfPath.c_str(), F_OK) != 0) return ok ? kExitNoPDF : kExitJobError;
  bool delivered = DeliverPDF(pdfPath, pdfOut);
  ::unlink(pdfPath.c_str());
  return delivered ? kExitOk : kExitNoPDF;
}

}  // namespace
