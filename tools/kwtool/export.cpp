// kwtool's output side.
//   doc export FILE.qsd DIR/STEM --format N,... [--res N]
//     exports the document as the job's end does (ExportDocument): each
//     export code (0 PDF, 1 PDF image only, 2 PDF image and hidden text,
//     3 plain text) to DIR/STEM.EXT; --res is the image output resolution
//     (default 75, below 300 the printer reduces the images). The document
//     is read from a copy in the work folder, so that the file stays as it
//     is (an export of a document without pages would delete it).
//   img print IN OUT.pdf
//     prints the first page of the image file (or scanner page) as a page of
//     its own on the PDF printer, at the printer's resolution (BPrintPage).
#include "tools/kwtool/export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pdfprinter/printers.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/driverblocks.h"
#include "recognizer/app/export.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmapdraw.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/image/viewprinter.h"
#include "tools/kwtool/imagesession.h"
#include "tools/kwtool/kwtool.h"

namespace {

// The most output formats a job holds.
constexpr size_t kMaxFormats = kJobFormatSlots;

// A decimal number of 1 to 5 digits up to the limit.
bool ReadNumber(const std::string& text, int32_t limit, int32_t* out) {
  // The five-character cap keeps strtol far from overflow, so a huge number is refused here
  // instead of being clamped. Leading zeros count too: "00075" is read as 75, but "000075" is
  // refused.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // The loop has let only digits through, so strtol meets no sign or blank and needs no end
  // pointer. "99999" gets this far and is then refused by a limit of 32767.
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > limit) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// "N,N,...": ascending, each code once.
bool ReadFormats(const std::string& text, std::vector<int16_t>* formats) {
  std::vector<int16_t> codes;
  size_t start = 0;
  while (true) {
    // Each round reads the text up to the next comma, or to the end when there is none. An empty
    // piece fails in ReadNumber, so "", "0,,3" and "0,3," are all refused.
    size_t comma = text.find(',', start);
    int32_t v = 0;
    if (!ReadNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 32767, &v))
      return false;
    codes.push_back(static_cast<int16_t>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // unique drops only neighbouring equal values, so the sort has to come first: "3,0,3" becomes
  // 0,3,3 and then 0,3.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  // The count is taken after duplicates are gone, so a long list that repeats a few codes still
  // passes. SetJobExport relies on this limit.
  if (codes.size() > kMaxFormats) return false;
  *formats = codes;
  return true;
}

// "DIR/STEM" as its folder and stem; false without a stem.
bool SplitOutput(const std::string& given, std::string* folder, std::string* stem) {
  std::string full = AbsolutePath(given);
  // "/out/report" gives "/out" and "report". For "/report" the slash is at 0 and the folder would
  // come out empty, hence the special case for "/".
  size_t slash = full.rfind('/');
  *folder = slash == 0 ? "/" : full.substr(0, slash);
  *stem = full.substr(slash + 1);
  return !stem->empty() && *stem != "." && *stem != "..";
}

// The session's start and the file tables the documents' names need;
// false (reported) when they cannot be had.
bool StartOutput(const ImageSession& session) {
  // Each step runs only if the one before it succeeded, so the status reported is that of the
  // first failure.
  Status status = session.Started();
  if (status == kStatusOk) status = BuildFileTables();
  if (status == kStatusOk) status = FillFileKindTable();
  // An empty work folder name counts as a failed start, because doc export places its copy of the
  // document there.
  if (status == kStatusOk && GetWorkTempFolder()[0] == '\0') status = kStatusFileFailed;
  if (status == kStatusOk) return true;
  ReportStatus(status, "the recognizer could not start");
  return false;
}

constexpr const char* kExportDocGroup = "doc";
constexpr const char* kImgGroup = "img";

// Only the start of the driver name is compared, ignoring case, so a longer name that begins with
// kDriverName matches as well.
bool IsPDFPrinter(const pdfprinter::PrinterEntry& p) {
  const size_t prefix = std::strlen(pdfprinter::kDriverName);
  return p.driver.size() >= prefix && strncasecmp(p.driver.c_str(), pdfprinter::kDriverName, prefix) == 0;
}

// The PDF printer's device context, as the exporter finds it: the first
// printer whose driver is ours.
std::unique_ptr<dc::DeviceContext> OpenPDFPrinter() {
  for (const pdfprinter::PrinterEntry& p : pdfprinter::ListPrinters()) {
    if (IsPDFPrinter(p)) return pdfprinter::CreateDC(p.driver, p.name, p.port, nullptr);
  }
  return nullptr;
}

// A printer number is a position in the list that the last Printers call stored. Printers must
// therefore run before Open, and a new call to it makes older numbers refer to the new list.
class ConfPrinters final : public kwPrinterServices {
 public:
  std::vector<PrinterChoice> Printers(int32_t* initial) override {
    listed_ = pdfprinter::ListPrinters();
    std::vector<PrinterChoice> choices;
    *initial = 0;
    for (const pdfprinter::PrinterEntry& p : listed_) {
      // The size before the push is the index this printer is about to get, for example 2 for the
      // third one. If no printer has the default name, the choice stays at 0.
      if (p.name == pdfprinter::kDefaultPrinterName) *initial = static_cast<int32_t>(choices.size());
      choices.push_back({p.name, IsPDFPrinter(p)});
    }
    return choices;
  }
  std::unique_ptr<dc::DeviceContext> Open(int32_t printer, const std::string& path) override {
    // Before the first Printers call the list is empty, so every number is refused here.
    if (printer < 0 || static_cast<size_t>(printer) >= listed_.size()) return nullptr;
    const pdfprinter::PrinterEntry& p = listed_[printer];
    // The path matters to the PDF printer only; for other printers it is ignored and the context
    // is returned as created.
    std::unique_ptr<dc::DeviceContext> context = pdfprinter::CreateDC(p.driver, p.name, p.port, nullptr);
    // The PDF printer writes the file named; a name it cannot take fails the print.
    if (context && IsPDFPrinter(p) &&
        DriverAnswerStatus(SendDriverTextBlock(context.get(), path.c_str(), 0, 0)) != kStatusOk)
      context.reset();
    return context;
  }

 private:
  std::vector<pdfprinter::PrinterEntry> listed_;
};

}  // namespace

// The one instance is built on the first call and lives until the program ends, so all callers
// share its stored printer list.
kwPrinterServices& ConfPrinterServices() {
  static ConfPrinters printers;
  return printers;
}

// False has two meanings: the argument is neither option and *code is untouched, or its value is
// bad and *code holds the usage error. Callers must set *code to kExitOk beforehand and test it
// after a false.
bool ReadExportOption(const char* group, int argc, char** argv, int* i, ExportOptions* options, int* code) {
  const char* a = argv[*i];
  bool format = std::strcmp(a, "--format") == 0;
  if (!format && std::strcmp(a, "--res") != 0) return false;
  if (*i + 1 >= argc) {
    *code = UsageError(group, format ? "--format needs N,... (export codes)" : "--res needs a resolution");
    return false;
  }
  // Moves the caller's index onto the value, so that the caller's own increment then steps past
  // it.
  const char* v = argv[++*i];
  if (format) {
    if (!ReadFormats(v, &options->formats)) {
      *code = UsageError(group, "--format needs N,... (export codes 0 to 32767, at most 16): ", v);
      return false;
    }
    return true;
  }
  int32_t dpi = 0;
  // ReadNumber accepts 0, so the lower bound is tested here. The upper limit of 32767 makes the
  // narrowing to int16_t below lossless.
  if (!ReadNumber(v, 32767, &dpi) || dpi < 1) {
    *code = UsageError(group, "--res needs a resolution from 1 to 32767: ", v);
    return false;
  }
  options->resolution = static_cast<int16_t>(dpi);
  // The number alone cannot tell a typed default from an absent option, and CheckExportOptions
  // needs to know.
  options->resolutionGiven = true;
  return true;
}

// With neither option given this succeeds without looking at the output, so it also suits commands
// where exporting is optional.
bool CheckExportOptions(const char* group, const ExportOptions& options, const std::string& output, int* code) {
  if (options.resolutionGiven && options.formats.empty()) {
    *code = UsageError(group, "--res needs --format");
    return false;
  }
  if (options.formats.empty()) return true;
  std::string folder, stem;
  if (output.empty() || !SplitOutput(output, &folder, &stem)) {
    *code = UsageError(group, "--format needs DIR/STEM: ", output.c_str());
    return false;
  }
  struct stat sb;
  if (stat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    // When the path exists but is no folder, stat succeeds and sets no errno, so ENOTDIR supplies
    // the message. The repeated call tells the two cases apart.
    int error = stat(folder.c_str(), &sb) != 0 ? errno : ENOTDIR;
    std::fprintf(stderr, "kwtool: %s: %s\n", folder.c_str(), std::strerror(error));
    *code = kExitStatus;
    return false;
  }
  return true;
}

// The caller's exit code passes through when there is nothing to export or the export succeeds; a
// failed export replaces it.
int ExportJobDocument(kwJobInfo& job, const ExportOptions& options, int code) {
  if (options.formats.empty()) return code;
  SetJobExport(job, options, job.outPath.GetText(), job.outBaseName.GetText());
  // The path is taken before the export, which may delete the document, so that a failure can
  // still be reported under its name.
  std::string document = job.documentFile.GetPath();
  Status status = ExportDocument(job, 0, 0);
  return status == kStatusOk ? code : ReportStatus(status, document.c_str());
}

void SetJobExport(kwJobInfo& job, const ExportOptions& options, const std::string& folder, const std::string& stem) {
  job.outBaseName.AssignText(stem.c_str());
  job.outPath.AssignText(folder.c_str());
  job.imageOutRes = options.resolution;
  job.outputFormatCount = static_cast<int16_t>(options.formats.size());
  // Unused slots are set to -1, so no format from an earlier setup remains: formats 0,3 give a
  // count of 2 and slots 0, 3, -1 and so on.
  for (size_t i = 0; i < kMaxFormats; ++i) job.outputFormats[i] = i < options.formats.size() ? options.formats[i] : -1;
}

// Writes the bitmap as a TIFF file beside the document and makes that file the job's input page.
// If writing fails, the input page is left as it was.
Status KeepScannedPage(kwJobInfo& job, int16_t bitmap) {
  char name[kHostPathChars];
  // Page 2 of a document with the stem "scan" becomes "scan-002"; three digits are a minimum, so
  // page 1000 keeps all four.
  std::snprintf(name, sizeof name, "%s-%03d", job.documentFile.GetStem(), job.documentPageNumber);
  std::string path = std::string(job.documentFile.GetFolder()) + "/" + name + ".tif";
  kwInputImageRequest request;
  request.Reset();
  // The comparison is >= because the terminating zero must fit too; the copy below includes it.
  if (path.size() >= sizeof request.path) return RecordError(kStatusWrongObject);
  std::memcpy(request.path, path.c_str(), path.size() + 1);
  request.bitmap = bitmap;
  request.formatNumber = -1;
  Status status = WriteImageFile(request);
  if (status != kStatusOk) return status;
  status = job.inputPage.fileSpec.SetFromFilePath(path.c_str());
  job.inputPage.pageIndex = 0;
  return status;
}

int DocExportCommand(int argc, char** argv) {
  ExportOptions options;
  std::vector<const char*> files;
  int code = kExitOk;
  for (int i = 1; i < argc; ++i) {
    if (ReadExportOption(kExportDocGroup, argc, argv, &i, &options, &code)) continue;
    // ReadExportOption also returns false for a bad value; without this test that value would go
    // on to be taken as a file name.
    if (code != kExitOk) return code;
    // A lone "-" is not treated as an option but kept as a file name.
    if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kExportDocGroup, "unknown option: ", argv[i]);
    files.push_back(argv[i]);
  }
  if (files.size() != 2) return UsageError(kExportDocGroup, "doc export takes a document and DIR/STEM");
  if (options.formats.empty()) return UsageError(kExportDocGroup, "doc export needs --format");
  if (!CheckExportOptions(kExportDocGroup, options, files[1], &code)) return code;
  std::string folder, stem;
  // The result can be ignored, since CheckExportOptions has already split the same text
  // successfully.
  SplitOutput(files[1], &folder, &stem);
  const char* file = files[0];
  struct stat sb;
  if (stat(file, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    std::fprintf(stderr, "kwtool: %s: %s\n", file, stat(file, &sb) != 0 ? std::strerror(errno) : "not a file");
    return kExitStatus;
  }
  ImageSession session;
  if (!StartOutput(session)) return kExitNoStart;
  kwFileSpec copy("kwtool-export", kDocumentFileKind, 0, GetWorkTempFolder());
  std::string copyPath = copy.GetPath();
  Status status = CopyOneFile(copyPath.c_str(), file);
  if (status == kStatusOk) {
    kwJobInfo* job = new kwJobInfo();
    if (!job) {
      status = kStatusNoMemory;
    } else {
      // The job works on the copy, so whatever the export does to its document leaves the user's
      // file alone.
      job->documentFile = copy;
      SetJobExport(*job, options, folder, stem);
      status = ExportDocument(*job, 0, 0);
      delete job;
    }
  }
  // Runs after failures too, and its result is ignored because the copy may never have been made
  // or the export may have removed it.
  unlink(copyPath.c_str());
  // Errors are reported under the name the user gave, not that of the copy.
  return ReportStatus(status, file);
}

int ImgPrintCommand(int argc, char** argv) {
  if (argc != 3) return UsageError(kImgGroup, "img print takes IN and OUT.pdf");
  // A scanner page is not a file path, so it is passed on unchanged.
  std::string in = IsScannerPath(argv[1]) ? argv[1] : AbsolutePath(argv[1]);
  std::string out = AbsolutePath(argv[2]);
  kwInputImageRequest request;
  request.Reset();
  if (!FillRequest(request, in.c_str())) return UsageError(kImgGroup, "path longer than 4095 bytes: ", argv[1]);
  if (out.size() >= kDriverPathBytes) return UsageError(kImgGroup, "path longer than 255 bytes: ", argv[2]);
  ImageSession session;
  if (!StartOutput(session)) return kExitNoStart;
  if (SelectReadFormat(in.c_str(), -1) <= 0) {
    std::fprintf(stderr, "kwtool: %s: no image input format reads it\n", argv[1]);
    return kExitStatus;
  }
  request.page = 0;
  Status status = OpenInputImage(request);
  if (status == kStatusOk) {
    std::unique_ptr<dc::DeviceContext> printer = OpenPDFPrinter();
    if (!printer) {
      status = kStatusNoPrinter;
    } else {
      // The output name has to reach the printer before the page does; if it is refused, nothing
      // is printed.
      status = DriverAnswerStatus(SendDriverTextBlock(printer.get(), out.c_str(), 0, 0));
      if (status == kStatusOk) status = BPrintPage(request.bitmap, printer.get(), true);
    }
  }
  // Frees the bitmap whether or not printing worked; the test skips the case where no bitmap was
  // opened.
  if (request.bitmap > 0) FreeBitmapHandle(request.bitmap);
  return ReportStatus(status, status == kStatusOk || status == kStatusNoPrinter ? out.c_str() : argv[1]);
}
