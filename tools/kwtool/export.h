// kwtool's output side: the export options of `kwtool run`, `kwtool doc
// export` and `kwtool img print` (export.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recognizer/framework/status.h"

class kwJobInfo;
class kwPrinterServices;

// --format N,... (the export codes, ascending, each once) and --res N (the
// image output resolution).
struct ExportOptions {
  std::vector<int16_t> formats;
  int16_t resolution = 75;
  bool resolutionGiven = false;
};

// Takes --format or --res at argv[*i] and its value (*i then on the value):
// true. Another argument: false with *code left alone; a bad value: false
// with the usage error's exit status in *code.
bool ReadExportOption(const char* group, int argc, char** argv, int* i, ExportOptions* options, int* code);
// The checks after all options: --res only with --format, --format only
// with an output DIR/STEM whose folder is there. False with the exit status
// in *code (2 bad usage, 1 no such folder).
bool CheckExportOptions(const char* group, const ExportOptions& options, const std::string& output, int* code);
// The end of a job that asked for formats: the job's document exported
// (ExportDocument) into the job's output folder under its base name; the
// exit status (code as it was when the export gives -100).
int ExportJobDocument(kwJobInfo& job, const ExportOptions& options, int code);
// The job's output settings: base name, folder, formats and resolution.
void SetJobExport(kwJobInfo& job, const ExportOptions& options, const std::string& folder, const std::string& stem);
// A scanner page of a run whose document is built: it cannot be scanned
// again when the document is exported, so it is kept as a TIFF file beside
// the document (STEM-NNN.tif, NNN the document page) and the page's input
// file becomes that file. -100 or the write's status.
Status KeepScannedPage(kwJobInfo& job, int16_t bitmap);

// The printers of printers.conf as the views' printer dialog offers them:
// those of the PDF printer's driver write the file the dialog names, the
// default printer is chosen first.
kwPrinterServices& ConfPrinterServices();

// The subcommands, argv[0] their word: doc export FILE.qsd DIR/STEM
// --format N,... [--res N] (in doc.cpp's table); img print IN OUT.pdf (in img.cpp's).
int DocExportCommand(int argc, char** argv);
int ImgPrintCommand(int argc, char** argv);
