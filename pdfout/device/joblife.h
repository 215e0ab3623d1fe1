// Job and page life of the PDF output: the job's start and three ends, the file opened at the first mark, and the page procedures.
#pragma once
#include <cstdint>

struct DeviceRecord;
struct PDFDevice;

constexpr int32_t kPDFOutputVersion = 3000;

// The shell's calls around a job (the path is the temporary PDF file).
void StartPDFJob(const char* path);
void EndPDFJobNormally();
void EndPDFJobOnError();
void EndPDFJobOnCancel();
// The host's answer to query key 0.
int32_t PDFOutputVersionNumber();

// Every marking procedure calls it before it writes: opens the file and
// starts the page of the current page device when needed.
void EnsurePDFFileOpen();
void EnsurePDFFileOpenForMark();
void ReadPDFOutputParams();
void StartPDFPage(PDFDevice* device);

// Device slots 0 to 3.
int32_t PDFOutputPage(PDFDevice* device, DeviceRecord* interpreterDevice, int32_t copypage, int32_t copies);
void PDFErasePage(PDFDevice* device);
void PDFEnterBeginPage(PDFDevice* device);
void PDFLeaveBeginPage(PDFDevice* device);

// Quarter turns of every page under rotation of all pages.
int32_t DocumentRotation();

// Job-level values the pages read (tests).
bool PDFFileIsOpen();
int32_t PDFPagesOutput();
int32_t PDFBackgroundGray();
bool PDFInBeginPage();
// While StartPDFJob makes the default graphics state.
bool PDFJobStarting();
// A new run of the interpreter: no file, no page, no BeginPage, the path untitled.
void ResetPDFJobLife();
