// The export of a recognized document.
#include "recognizer/app/export.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "platform/hostfs.h"
#include "platform/replacetarget.h"
#include "platform/xdg.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/textwriter.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr const char* kExportSource = "EXPORT/EXPORT";
// A macro, so that __LINE__ gives the line where the error was found.
#define ExportError(code) SetErrorStatus((code), kExportSource, __LINE__)

constexpr const char* kTagPDF = "_PDF";
constexpr const char* kTagText = "_TEXT";
// A later PDF format of a job is named apart by its type.
constexpr const char* kPDFTypeSuffix[] = {"-normal", "-image", "-text"};

ExportFormatList& Formats() {
  static ExportFormatList list;
  return list;
}

// The copy belongs to the caller, who frees it with PoolFree; null when the pool has no memory.
char* CopyText(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(PoolNew(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

void FreeTexts(char** texts) {
  if (!texts) return;
  // Stops at the first null, so it also frees a list that was only partly filled.
  for (char** t = texts; *t; ++t) PoolFree(*t);
  PoolFree(texts);
}

// Leaves null pointers and count 0, so a second call does nothing.
void FreeFormatList() {
  ExportFormatList& list = Formats();
  FreeTexts(list.namesAndFilters);
  FreeTexts(list.classTags);
  list.namesAndFilters = nullptr;
  list.classTags = nullptr;
  list.count = 0;
}

// The texts of a format table up to its null or empty entry.
int32_t CountTexts(const char* const* table) {
  int32_t n = 0;
  while (table[n] && table[n][0]) ++n;
  return n;
}

char** ZeroedTexts(int32_t n) {
  // One entry more than asked for, all null, so that the list has an end at any stage of filling.
  size_t bytes = sizeof(char*) * static_cast<size_t>(n + 1);
  char** texts = static_cast<char**>(PoolNew(bytes));
  if (texts) std::memset(texts, 0, bytes);
  return texts;
}

// The extension of the format: its filter's text after "*." up to ";".
std::string FormatExtension(int16_t code) {
  const ExportFormatList& list = Formats();
  if (code < 0 || code >= list.count) return "";
  // Each format takes two texts: its name at 2 * code and its filter at 2 * code + 1. A filter
  // such as "*.abc;*.abd" gives "abc". A code outside the list, or a filter without "*.", gives an
  // empty extension.
  const char* filter = list.namesAndFilters[2 * code + 1];
  const char* dot = std::strstr(filter, "*.");
  if (!dot) return "";
  std::string ext(dot + 2);
  return ext.substr(0, ext.find(';'));
}

// The output folder when the job names none: scrivserve/ in the user's data
// folder, made when missing (the data folder beside the program is read-only).
std::string DefaultOutputFolder() { return XdgDataHome() + "/quorinth/scrivserve"; }

// The stage timer and the busy cursor of the whole export.
class ExportScope {
 public:
  // The destructor undoes these steps in reverse order on every way out of the export.
  ExportScope() {
    StartBusyCursor(0);
    PushStageTimer();
    SwitchStageTimer(kStageOutput, "OUTPUT", true);
  }
  ~ExportScope() {
    PopStageTimer();
    EndBusyCursor();
  }
};

}  // namespace

const ExportFormatList& ExportFormatGlobals() { return Formats(); }

void ResetExportState() {
  // The arrays must go before the state is overwritten, or their only pointers would be lost.
  FreeFormatList();
  Formats() = ExportFormatList();
}

const char* const* ListExportFormats(AppInstance instance) {
  // Frees the former list first, so a table returned by an earlier call is no longer valid.
  FreeFormatList();
  ExportFormatList& list = Formats();
  list.instance = instance;
  PDFExporter pdf(instance);
  kwTextWriter text(nullptr);
  // The two writers are made only for their format tables, so their construction status is taken
  // here and not acted on.
  TakeConstructionStatus();
  const char* const* tables[] = {pdf.GetFormatTable(), text.GetFormatTable()};
  const char* const tags[] = {kTagPDF, kTagText};
  // Halving and doubling drops a name without a filter: 5 texts count as 4.
  int32_t texts = CountTexts(tables[0]) / 2 * 2 + CountTexts(tables[1]) / 2 * 2;
  char** names = ZeroedTexts(texts);
  char** classes = ZeroedTexts(texts / 2);
  bool ok = names && classes;
  // Runs on through both tables, so the PDF formats get the lowest codes and the text formats
  // follow.
  int32_t at = 0;
  for (int32_t t = 0; t < 2 && ok; ++t) {
    for (int32_t i = 0; i + 1 < CountTexts(tables[t]) && ok; i += 2, ++at) {
      // A failed copy leaves a null and ends the loops, so the lists below are freed exactly up to
      // that entry.
      ok = (names[2 * at] = CopyText(tables[t][i])) && (names[2 * at + 1] = CopyText(tables[t][i + 1])) &&
           (classes[at] = CopyText(tags[t]));
    }
  }
  if (!ok) {
    FreeTexts(names);
    FreeTexts(classes);
    return nullptr;
  }
  list.namesAndFilters = names;
  list.classTags = classes;
  list.count = static_cast<int16_t>(texts / 2);
  return list.namesAndFilters;
}

kwExportTarget::kwExportTarget() {
  ExportFormatList& list = Formats();
  list.instance = GetAppInstance();
  if (!list.namesAndFilters) ListExportFormats(list.instance);
  // Counted even when the list could not be made, since the destructor counts down in any case.
  ++list.references;
  ConstructionStatus() = list.namesAndFilters ? kStatusOk : kStatusNoMemory;
}

kwExportTarget::~kwExportTarget() {
  delete exporter;
  PoolFree(outputPath);
  ExportFormatList& list = Formats();
  // The last target frees the shared list; nobody may hold its texts beyond that.
  if (list.references > 0 && --list.references == 0) FreeFormatList();
}

// Chooses the format, makes its exporter and opens it on the path. After a failure the target
// holds neither a path nor an exporter.
Status MakeExportName(kwExportTarget& target, const char* path, int16_t code) {
  const ExportFormatList& list = Formats();
  target.formatIndex = code;
  if (code == -1) {
    // The three characters after the path's last ".", in the first filter that holds them.
    const char* dot = std::strrchr(path, '.');
    // Room for the dot, three characters and the zero. A longer extension is cut, so ".text" is
    // looked up as ".tex"; a shorter one matches nothing because of the length test below.
    char ext[5] = {};
    if (dot) {
      std::snprintf(ext + 1, 4, "%s", dot + 1);
      ext[0] = '.';
    }
    for (int16_t i = 0; dot && i < list.count; ++i) {
      const char* filter = list.namesAndFilters[2 * i + 1];
      // Tries each dot of the filter, as one filter can hold several patterns. Case is ignored,
      // and the first format in list order wins.
      for (const char* f = std::strchr(filter, '.'); f; f = std::strchr(f + 1, '.'))
        if (strncasecmp(f, ext, std::strlen(ext)) == 0 && std::strlen(ext) == 4) {
          target.formatIndex = i;
          break;
        }
      if (target.formatIndex != -1) break;
    }
  }
  PoolFree(target.outputPath);
  target.outputPath = CopyText(path);
  if (!target.outputPath) return ExportError(kStatusNoMemory);
  auto fail = [&](Status s) {
    PoolFree(target.outputPath);
    target.outputPath = nullptr;
    delete target.exporter;
    target.exporter = nullptr;
    return s;
  };
  const int16_t index = target.formatIndex;
  if (index < 0 || index >= list.count) return fail(ExportError(kStatusWrongObject));
  const char* tag = list.classTags[index];
  // The search cannot run past the end, since the entry at index carries the tag itself. The type
  // is the place within the class: with three PDF formats, index 4 is text type 1.
  int16_t firstOfClass = 0;
  while (std::strcmp(list.classTags[firstOfClass], tag) != 0) ++firstOfClass;
  const int32_t type = index - firstOfClass;
  delete target.exporter;
  target.exporter = nullptr;
  if (std::strcmp(tag, kTagPDF) == 0)
    target.exporter = new PDFExporter(list.instance);
  else if (std::strcmp(tag, kTagText) == 0)
    target.exporter = new kwTextWriter(nullptr);
  else
    return fail(ExportError(kStatusWrongObject));
  if (!target.exporter) return fail(ExportError(kStatusNoMemory));
  Status s = TakeConstructionStatus();
  if (s != kStatusOk) return fail(s);
  // The resolution is handed over before the file is opened.
  target.exporter->SetUserValue(target.resolution);
  s = target.exporter->OpenForType(target.outputPath, type);
  return s == kStatusOk ? s : fail(s);
}

// Writes one format to the path. On every return the exporter and path have been dropped from the
// target.
Status ExportFormat(kwExportTarget& target, const char* path, int16_t code, kwDoc& document, int16_t first,
                    int16_t last) {
  if (TestFileExists(path) && !TestFileWritable(path)) {
    SetErrorMessageArgs(path, nullptr, nullptr);
    return ExportError(kStatusReadOnlyOutput);
  }
  ReportMessage(0, 12);
  Status s = MakeExportName(target, path, code);
  if (s != kStatusOk) return s;
  kwOutputFormat* exporter = target.exporter;
  // The captured exporter pointer is dead after this, so it must not be used again.
  auto drop = [&]() {
    delete target.exporter;
    target.exporter = nullptr;
    PoolFree(target.outputPath);
    target.outputPath = nullptr;
  };
  s = document.LoadFontTable(true);
  if (s != kStatusOk) {
    // The file was already opened by MakeExportName and has to be closed before the exporter goes.
    exporter->Close();
    drop();
    return s;
  }
  int16_t from = first, to = last;
  // A last page of 0 means the whole document, whatever first says.
  if (last == 0) {
    from = 1;
    to = document.GetPageCount();
  }
  const int32_t pages = to - from + 1;
  // An empty range gives share 0 instead of a division by zero. The share is rounded down: a range
  // of 100 over 3 pages gives 33 each, 99 in all, which is why the full range is reported after
  // the loop.
  const int16_t share = static_cast<int16_t>(pages > 0 ? exporter->GetProgressRange() / pages : 0);
  int16_t progress = 0;
  for (int16_t p = from; p <= to && s == kStatusOk; ++p) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(p));
    ReportMessage(kTextExportPage, 8, number);
    // A stop only leaves the loop, so the exporter is still closed and dropped below.
    if (CheckUserStop(true)) {
      s = ExportError(kStatusUserStop);
      break;
    }
    // The page image is opened when a format draws it.
    if (document.GetCurrentPageNumber() != p) s = document.LoadPage(p, false, true, false, false, nullptr);
    if (s == kStatusOk) s = exporter->WritePage(document.GetCurrentPage(), progress, share);
    progress = static_cast<int16_t>(progress + share);
    ReportMessage(progress, 12);
  }
  ReportMessage(exporter->GetProgressRange(), 12);
  ReportMessage(kTextExportDone, 1, Formats().namesAndFilters[2 * target.formatIndex]);
  PollMessageCallback();
  StartBusyCursor(0);
  Status closed = exporter->Close();
  drop();
  EndBusyCursor();
  // An error from the pages outranks one from closing, but the close runs in both cases.
  if (s == kStatusOk) s = closed;
  ReportMessage(100, 12);
  return s;
}

// Writes each format of the job to a work file and then puts it under its final name. The first
// failure ends the loop; formats already delivered stay.
Status ExportDocument(kwJobInfo& job, int16_t first, int16_t last) {
  ExportScope scope;
  // First and last both 0 pass this test and select all pages.
  if (last < first) return ExportError(kStatusWrongObject);
  kwDoc* document = new kwDoc(job.documentFile, false);
  if (!document) return ExportError(kStatusNoMemory);
  Status s = TakeConstructionStatus();
  if (s == kStatusOk && document->GetPageCount() == 0) {
    // A document without pages is not exported: the object goes first, then its file is deleted,
    // and that result is the answer.
    delete document;
    return job.documentFile.DeleteFile(false);
  }
  std::string folder = job.outPath.GetText();
  if (folder.empty()) {
    folder = DefaultOutputFolder();
    // Only the default folder is made here, not one named by the job.
    if (s == kStatusOk && !MakeFolders(folder, 0755)) s = ExportError(kStatusFileFailed);
  }
  bool pdfWritten = false;
  // The count is also held to the number of slots, so the array is not read past its end.
  for (int16_t i = 0; i < job.outputFormatCount && i < kJobFormatSlots && s == kStatusOk; ++i) {
    const int16_t code = job.outputFormats[i];
    // The final name; a second PDF format is named after its type.
    kwExportTarget* target = new kwExportTarget();
    if (!target) {
      s = ExportError(kStatusNoMemory);
      break;
    }
    s = TakeConstructionStatus();
    if (s != kStatusOk) {
      delete target;
      break;
    }
    target->resolution = job.imageOutRes;
    const ExportFormatList& list = Formats();
    // The code is checked against the list before it is used as an index.
    bool pdf = code >= 0 && code < list.count && std::strcmp(list.classTags[code], kTagPDF) == 0;
    // No base name: the document's own.
    std::string stem = job.outBaseName.IsEmpty() ? job.documentFile.GetStem() : job.outBaseName.GetText();
    // The PDF formats stand first in the list, so the code doubles as the type, and the limit of 3
    // keeps it within the suffix table. Codes 0 and 2 give "name" and "name-text".
    if (pdf && pdfWritten && code < 3) stem += kPDFTypeSuffix[code];
    // The folder cannot be empty here, so looking at its last character is valid.
    std::string final = folder + (folder.back() == '/' ? "" : "/") + stem + "." + FormatExtension(code);
    // Tested before the work file exists, so there is nothing to remove.
    if (final.size() >= kHostPathChars) {
      delete target;
      s = ExportError(kStatusWrongObject);
      break;
    }
    kwFileSpec temp;
    s = MakeTempFileName(&temp, nullptr, "ace");
    if (s != kStatusOk) {
      delete target;
      break;
    }
    std::string tempPath = temp.GetPath();
    s = ExportFormat(*target, tempPath.c_str(), code, *document, first, last);
    delete target;
    if (s != kStatusOk) {
      // Removes the incomplete work file; the final name has not been touched yet.
      std::remove(tempPath.c_str());
      break;
    }
    if (pdf) pdfWritten = true;
    // The work file is private; the document gets the permissions of the file
    // it replaces, or those of a new file.
    if (int32_t fd = HostOpen(tempPath.c_str(), kHostOpenRead); fd >= 0) {
      (void)HostTakeModeOf(fd, final.c_str());
      HostClose(fd);
    }
    // The new file takes the name in one step, so that a failure keeps the
    // old one; a link is followed, so that it stays a link, and a device or a
    // FIFO is written into rather than replaced by a plain file.
    ReplaceTarget where = ResolveReplaceTarget(final);
    // A non-zero setting keeps the work file, so it is copied rather than moved.
    const bool leave = GetProfileIntValue("Scrivserve", "PDFLeave", 0) != 0;
    if (where.writeInto) {
      s = CopyFileInto(where.path, tempPath) == 0 ? kStatusOk : kStatusFileFailed;
      if (!leave) std::remove(tempPath.c_str());
    } else if (leave) {
      s = CopyOneFile(where.path.c_str(), tempPath.c_str());
    } else {
      s = MoveOneFile(where.path.c_str(), tempPath.c_str());
    }
    // Any failure to deliver becomes this one status, which also ends the loop.
    if (s != kStatusOk) s = ExportError(kStatusFileFailed);
  }
  // The loop leaves by break, not by return, so that the document is freed on each of its ways
  // out.
  delete document;
  return s;
}

#undef ExportError
