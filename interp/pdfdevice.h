// The PDF output's tables as the interpreter sees them; every call is null-checked.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"

struct DeviceRecord;
struct ImageRecord;
struct StreamRecord;
struct PDFDevice;
using PDFFormRef = void*;
using PDFPatternRef = void*;

// The PDF output's operations, in slot order; any slot may be null.
struct PDFDeviceClass {
  int32_t (*PDFDeviceIsActive)();                                                          // 0
  void* reserved1;                                                                          // 1
  void (*ClearCurrentPDFDevice)(DeviceRecord* device);                                      // 2
  void (*SelectPDFDevice)(DeviceRecord* device);                                            // 3
  PDFDevice* (*CreatePageDevice)(DeviceRecord* device);                                     // 4
  PDFDevice* (*BeginPDFForm)(const PSObject& form, const Matrix* matrix);                   // 5
  PDFFormRef (*EndPDFForm)(PDFDevice* form, const PSObject& formDict);                      // 6
  void (*AbortPDFForm)(PDFDevice* form);                                                    // 7
  PDFDevice* (*BeginPDFPattern)(const PSObject& pattern, const Matrix* inverseDefault,
                                const Matrix* patternMatrix);                               // 8
  PDFPatternRef (*EndPDFPattern)(PDFDevice* pattern, const PSObject& patternDict);          // 9
  void (*AbortPDFPattern)(PDFDevice* pattern);                                              // 10
  void* reserved11;                                                                         // 11
  void* reserved12;                                                                         // 12
  void (*DestroyPDFDevice)(PDFDevice* device);                                              // 13
};

// The drawing procedures of a PDF device; any slot may be null.
struct PDFDeviceProcs {
  int32_t (*PDFOutputPage)(PDFDevice* pdf, DeviceRecord* device, int32_t copypage, int32_t copies);
  void (*PDFErasePage)(PDFDevice* pdf);
  void (*PDFEnterBeginPage)(PDFDevice* pdf);
  void (*PDFLeaveBeginPage)(PDFDevice* pdf);
  void (*PDFImage)(PDFDevice* pdf, ImageRecord* image, int32_t totalHeight, int32_t rowsDone,
                   const Matrix* imageMatrix);
  void (*PDFExecForm)(PDFDevice* pdf, PDFFormRef form);
  void (*PDFSetScreen)(PDFDevice* pdf, int32_t halftoneId, float frequency, float angle, const PSObject& spot);
  int32_t (*PDFDSCComment)(PDFDevice* pdf, StreamRecord* stream, int32_t secondByte);
};

// The PDF output's device record starts with its procedures.
struct PDFDevice {
  const PDFDeviceProcs* procs;
};

// Installed by the PDF output at start-up; null until then.
extern const PDFDeviceClass* g_pdfDeviceClass;
// The current PDF device, null when none.
extern PDFDevice* g_currentPDFDevice;

// --- class operations: called only when the table and the slot are present ---------

inline int32_t PDFClassIsActive() {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->PDFDeviceIsActive ? c->PDFDeviceIsActive() : 0;
}
inline void PDFClassClearCurrent(DeviceRecord* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && c->ClearCurrentPDFDevice) c->ClearCurrentPDFDevice(device);
}
inline void PDFClassSelect(DeviceRecord* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && c->SelectPDFDevice) c->SelectPDFDevice(device);
}
inline PDFDevice* PDFClassCreatePageDevice(DeviceRecord* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->CreatePageDevice ? c->CreatePageDevice(device) : nullptr;
}
inline PDFDevice* PDFClassBeginForm(const PSObject& form, const Matrix* m) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->BeginPDFForm ? c->BeginPDFForm(form, m) : nullptr;
}
inline PDFFormRef PDFClassEndForm(PDFDevice* form, const PSObject& dict) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && form && c->EndPDFForm ? c->EndPDFForm(form, dict) : nullptr;
}
inline void PDFClassAbortForm(PDFDevice* form) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && form && c->AbortPDFForm) c->AbortPDFForm(form);
}
inline PDFDevice* PDFClassBeginPattern(const PSObject& pattern, const Matrix* inv, const Matrix* m) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->BeginPDFPattern ? c->BeginPDFPattern(pattern, inv, m) : nullptr;
}
inline PDFPatternRef PDFClassEndPattern(PDFDevice* pattern, const PSObject& dict) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && pattern && c->EndPDFPattern ? c->EndPDFPattern(pattern, dict) : nullptr;
}
inline void PDFClassAbortPattern(PDFDevice* pattern) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && pattern && c->AbortPDFPattern) c->AbortPDFPattern(pattern);
}
inline void PDFClassDestroy(PDFDevice* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && device && c->DestroyPDFDevice) c->DestroyPDFDevice(device);
}

// --- procedures of the current device: called only when the device, its
// table and the slot are present ----------------------------------------------------

inline const PDFDeviceProcs* CurrentPDFProcs() {
  return g_currentPDFDevice ? g_currentPDFDevice->procs : nullptr;
}
inline int32_t PDFOutputPage(DeviceRecord* device, int32_t copypage, int32_t copies) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFOutputPage ? p->PDFOutputPage(g_currentPDFDevice, device, copypage, copies) : 0;
}
inline void PDFErasePage() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFErasePage) p->PDFErasePage(g_currentPDFDevice);
}
inline void PDFEnterBeginPage() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFEnterBeginPage) p->PDFEnterBeginPage(g_currentPDFDevice);
}
inline void PDFLeaveBeginPage() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFLeaveBeginPage) p->PDFLeaveBeginPage(g_currentPDFDevice);
}
inline void PDFImage(ImageRecord* image, int32_t totalHeight, int32_t rowsDone, const Matrix* imageMatrix) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFImage) p->PDFImage(g_currentPDFDevice, image, totalHeight, rowsDone, imageMatrix);
}
inline void PDFExecForm(PDFFormRef form) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFExecForm) p->PDFExecForm(g_currentPDFDevice, form);
}
inline void PDFSetScreen(int32_t halftoneId, float frequency, float angle, const PSObject& spot) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFSetScreen) p->PDFSetScreen(g_currentPDFDevice, halftoneId, frequency, angle, spot);
}
// Answers nonzero when the device consumed the comment.
inline int32_t PDFDSCComment(StreamRecord* stream, int32_t secondByte) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFDSCComment ? p->PDFDSCComment(g_currentPDFDevice, stream, secondByte) : 0;
}
// The scanner offers comments only while DSC processing is on.
inline bool PDFWantsDSCComments() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFDSCComment;
}
