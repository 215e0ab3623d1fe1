// Test helpers for the PDF back end: an interpreter context with the output package, a temporary folder and a PDF file being written.
#include "pdfout/testing/outputtest.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/exec.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/startup.h"
#include "interp/stream/filters/ascii.h"
#include "interp/stream/filters/flate.h"
#include "interp/stream/filters/lzw.h"
#include "interp/vm/vm.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/package.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/tempstreams.h"
#include "tests/corecontext.h"
#include "tests/filetest.h"
#include "tests/filtertools.h"
#include "tests/psjob.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

// Brings up an interpreter with the output package for tests, runs PostScript in it or a whole job
// through psrun, and turns the results into strings, counts and pixels to compare.
// StartOutputContext comes first: running text, setting writer parameters and creating a PDF file
// work on the context it starts, and OutputTest calls it in SetUp. The outside tools go through
// RunCapture or the shell and need no context. The fixed clock value outlives a test, so TearDown
// takes the clock procedures out again.
int64_t g_fixedSeconds = 0;
int64_t FixedSeconds() { return g_fixedSeconds; }

std::string ReadSource(const std::string& path) {
  std::ifstream in(SourceDir() + "/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Kept at file scope because the afterContext hook captures nothing and reads the text from here
// while the context starts.
std::string g_outputSource;

}  // namespace

// The hooks must be filled in before StartCoreContext, which receives them. A failed ASSERT leaves
// just this function, so a caller other than SetUp goes on unless it checks for the fatal failure
// itself.
void StartOutputContext(const std::string& folder) {
  ResetPDFAttach();
  // The image's standard encodings (the systemdict part of fonts.ps) come
  // before the output's PostScript, which defines the PDF encodings by them.
  std::string fonts = ReadSource("interp/ps/fonts.ps");
  // The five characters of the first "\nend\n" are kept by end + 5: a match at 1000 keeps
  // characters 0 to 1004, so the dictionary opened by fonts.ps is closed before output.ps begins.
  size_t end = fonts.find("\nend\n");
  ASSERT_NE(end, std::string::npos) << "interp/ps/fonts.ps not found";
  g_outputSource = fonts.substr(0, end + 5) + ReadSource("pdfout/device/output.ps");
  ASSERT_FALSE(g_outputSource.empty()) << "pdfout/device/output.ps not found";
  CoreContextHooks hooks{};
  hooks.afterInit0 = [] { OutputPackageInit(InitReason::ResetStatics); };
  hooks.afterGlobalVM = [] { CreatePDFNameRoot(); };
  // The operators are registered before output.ps runs, so that its text can use them. A failure
  // here is recorded without stopping the start.
  hooks.afterContext = [] {
    OutputPackageInit(InitReason::RegisterOperators);
    if (RunText(g_outputSource.c_str()) != 0) ADD_FAILURE() << "output.ps failed";
  };
  StartCoreContext(hooks);
  PreparePostScriptJobs();
  StartOSDevice(folder);
  SetTempStreamFolder(folder.c_str());
}

std::string PendingErrorText() {
  PSObject n = *ErrorNameSlot();
  // "?" keeps an error without a usable name apart from "", which callers read as no error.
  if (ObjType(n) != PSObjectType::Name) return "?";
  return NameText(n);
}

std::string RunOutputText(const std::string& text) {
  std::string error;
  RunPostScript(text, &error);
  return error;
}

std::string InflateBytes(const std::string& data) {
  return DecodeThrough(
             [](const FilterLink& l) {
               PredictorParams p;
               DefaultPredictorParams(&p);
               return OpenFlateDecode(l, &p);
             },
             data)
      .bytes;
}

std::string UnLZWBytes(const std::string& data) {
  return DecodeThrough(
             [](const FilterLink& l) {
               LZWParams p;
               DefaultLZWParams(&p);
               return OpenLZWDecode(l, &p);
             },
             data)
      .bytes;
}

std::string UnASCII85Bytes(const std::string& data) {
  return DecodeThrough([](const FilterLink& l) { return OpenASCII85Decode(l); }, data).bytes;
}

void SetWriterParam(const char* key, const std::string& value) {
  // The value is pasted in unquoted, so a string needs its own parentheses: key Foo with value (a)
  // runs "/Foo (a) put". Global allocation is switched on first because a global dictionary
  // refuses composite objects from local VM.
  std::string text = "true setglobal 3009292024 internaldict /vaprillerparams get /" + std::string(key) + " " +
                     value + " put false setglobal";
  ASSERT_EQ(RunOutputText(text), "") << text;
  // Parameter values cached earlier would otherwise hide the one just stored.
  ForgetWriterParamCaches();
}

void FixOutputClocks(int64_t seconds) {
  // The clock procedures take no argument, so the time travels through this variable; a second
  // call moves both clocks.
  g_fixedSeconds = seconds;
  SetClockSecondsProc(FixedSeconds);
  SetCreationDateClock(FixedSeconds);
}

void RestoreOutputClocks() {
  SetClockSecondsProc(nullptr);
  SetCreationDateClock(nullptr);
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool HavePythonModules(const std::string& modules) {
  static std::map<std::string, bool> known;
  auto at = known.find(modules);
  if (at != known.end()) return at->second;
  std::string out;
  // The module list sits inside single quotes and must not contain one. A failed import is
  // remembered too, under the list exactly as spelled.
  const bool have = RunCapture(PythonCommand() + " -c 'import " + modules + "'", &out) == 0;
  known.emplace(modules, have);
  return have;
}

int32_t RunCapture(const std::string& command, std::string* output) {
  // The redirection binds to the last command of a list: in "a; b" just b's error output is
  // captured.
  std::string full = command + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  size_t n;
  output->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
  // The pipe has been read to its end by now, so the command cannot block on a full pipe while
  // pclose waits for it. A shell ended by a signal gives -1, as does a failed popen.
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReadGrayPage(const std::string& path, GrayPage* out) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int maxval = 0, consumed = 0;
  // %n is not counted by sscanf, hence 3 for the three numbers. A missing file reads as empty data
  // and fails here too, as does a header with comment lines.
  if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &out->width, &out->height, &maxval, &consumed) != 3 ||
      out->width <= 0 || out->height <= 0)
    return false;
  // One whitespace byte separates header and pixels. For "P5 2 3 255\n" consumed is 10, the pixels
  // start at 11 and take 6 bytes, so the file needs at least 17.
  const size_t start = static_cast<size_t>(consumed) + 1, size = static_cast<size_t>(out->width) * out->height;
  if (data.size() < start + size) return false;
  out->pixels = data.substr(start, size);
  return true;
}

int32_t RunJobToPDF(const std::string& folder, const std::string& name, const std::string& job, std::string* output,
                    const std::string& options, const std::string& flags) {
  const std::string jobFile = folder + "/" + name + ".ps";
  {
    // The inner block closes the stream, which flushes the job to disk before psrun opens it.
    std::ofstream out(jobFile, std::ios::binary);
    out << job;
  }
  std::string optionArgs;
  if (!options.empty()) {
    const std::string optionsFile = folder + "/" + name + ".options.ps";
    std::ofstream out(optionsFile, std::ios::binary);
    out << options;
    optionArgs = " --options " + optionsFile;
  }
  std::string text;
  // The paths go to the shell unquoted, so folder and name must hold no spaces or shell
  // characters.
  int32_t status = RunCapture("SOURCE_DATE_EPOCH=1000000000 " + BuildDir() + "/bin/psrun --pdf " + folder + "/" + name +
                                  ".pdf" + optionArgs + (flags.empty() ? "" : " " + flags) + " " + jobFile,
                              &text);
  if (output) *output = text;
  return status;
}

std::string UncompressedPDF(const std::string& pdf) {
  if (!HaveProgram("qpdf")) return "";
  std::string text;
  const std::string out = pdf + ".qdf";
  int32_t status = RunCapture("qpdf --qdf --object-streams=disable " + pdf + " " + out, &text);
  // qpdf exits with 3 when it succeeded with warnings; the output file is still usable.
  if (status != 0 && status != 3) return "";
  std::string bytes = ReadFileBytes(out);
  std::remove(out.c_str());
  return bytes;
}

int32_t CountOf(const std::string& text, const std::string& what) {
  int32_t n = 0;
  // Matches do not overlap: "aa" occurs once in "aaa". The text sought must not be empty, or the
  // search would never advance.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string PdfInfoField(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Including the colon keeps key "Page" from matching "Pages:". For "Pages:   3" the value
    // search starts at 6 and finds the 3 at 9.
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    size_t v = line.find_first_not_of(' ', key.size() + 1);
    return v == std::string::npos ? "" : line.substr(v);
  }
  return "";
}

void OutputTest::SetUp() { StartOutputContext(temp.path); }

void OutputTest::TearDown() { RestoreOutputClocks(); }

std::string OutputTest::CreateFile(const std::string& name) {
  std::string path = temp.At(name);
  // Parameters are read at this point, so a test sets its writer parameters before calling
  // CreateFile.
  ReadPDFFileParams();
  CreatePDFFile(path.c_str());
  return path;
}
