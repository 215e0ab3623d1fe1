// The export of a recognized document: for every output format the job
// asks for, the exporter of that format writes the document page by page
// into a temporary file of the work folder, which then takes the name the
// job gives. The formats are the PDF exporter's three (pages printed on
// the PDF printer) and the plain text.
#pragma once
#include <cstdint>

#include "recognizer/app/appservices.h"
#include "recognizer/framework/status.h"

class kwDoc;
class kwJobInfo;
class kwOutputFormat;

constexpr int32_t kStageOutput = 66;
// Messages: the page being written, the format written.
constexpr Status kTextExportPage = 2618;
constexpr Status kTextExportDone = 2623;

// The output formats of the process, built from the exporters' own tables
// (the PDF exporter's first, then the text writer's): a (name, filter) pair
// and a class tag ("_PDF", "_TEXT") per format, each array ended by a null
// entry. The export codes are the positions in it.
struct ExportFormatList {
  char** namesAndFilters = nullptr;
  char** classTags = nullptr;
  int16_t count = 0;
  int16_t references = 0;  // live export targets
  AppInstance instance = nullptr;
};
const ExportFormatList& ExportFormatGlobals();
void ResetExportState();

// Builds the output format list anew and returns its (name, filter) pairs;
// none when memory runs out (nothing of it is kept then).
const char* const* ListExportFormats(AppInstance instance);

// One format of one document being exported. The first target builds the
// format list; when the last one goes the list goes with it.
class kwExportTarget {
 public:
  kwExportTarget();
  ~kwExportTarget();
  kwExportTarget(const kwExportTarget&) = delete;
  kwExportTarget& operator=(const kwExportTarget&) = delete;

  kwOutputFormat* exporter = nullptr;
  char* outputPath = nullptr;
  int16_t formatIndex = -1;
  int16_t resolution = 75;  // the job's image output resolution

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
};

// Exports the job's document file in every format the job asks for, in the
// order of its list; first and last 0 mean every page. Each format's file
// is OUTFOLDER/BASENAME.EXT (the output folder empty: scrivserve/ in the
// user's data folder); a later PDF format of the same job is named apart
// (BASENAME-normal.pdf, -image, -text). A document without pages is deleted
// and nothing is written. The first failure ends the export; its temporary
// file is deleted and its final file left as it was. 9019 last before
// first, 9011, 9016 a move or copy that failed, 9022, 9026, 9094 and the
// exporters' and the document's statuses.
Status ExportDocument(kwJobInfo& job, int16_t first, int16_t last);
// Writes one format of an open document to the path.
Status ExportFormat(kwExportTarget& target, const char* path, int16_t code, kwDoc& document, int16_t first,
                    int16_t last);
// Creates and opens the target's exporter for the code (-1: the one the
// path's extension names). 9019 for a code past the list.
Status MakeExportName(kwExportTarget& target, const char* path, int16_t code);
