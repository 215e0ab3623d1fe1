// The destinations and actions of links, outline items and the open view, read from a pdfmark dictionary and written.
#pragma once
#include <cstdint>
#include <string>

#include "interp/base/objects.h"
#include "pdfout/docstruct/pdfmarkvalues.h"

enum : int32_t { kViewXYZ = 0, kViewFit, kViewFitH, kViewFitV, kViewFitR, kViewFitB, kViewFitBH, kViewFitBV };

struct PdfmarkDest {
  int32_t page = 0;  // the page object's number; 0: null
  int32_t type = kViewXYZ;
  int32_t values[4] = {0, 0, 0, 0};
  float zoom = 0;
  uint32_t nulls = 7;  // XYZ: bit 0 left, bit 1 top, bit 2 zoom null
  bool named = false;  // a named destination of this file
  std::string name;
};

enum : int32_t { kActionNone = 0, kActionGoTo = 1, kActionUser = 5 };

struct PdfmarkAction {
  int32_t kind = kActionNone;
  PdfmarkDest dest;
  PdfmarkValue user;  // a user action's dictionary, keys already renamed
};

// Reading flags: /Page may be /Next or /Prev (annotations only); an absent
// /Action gives a go-to.
constexpr uint32_t kActionPageNames = 0x1;
constexpr uint32_t kActionDefaultGoTo = 0x2;

void ReadPdfmarkDest(const PSObject& dict, bool pageNames, PdfmarkDest* dest);
void ReadPdfmarkAction(const PSObject& dict, uint32_t flags, PdfmarkAction* action);
// "[page view values]", or the name (a string in name-tree mode).
void WritePdfmarkDest(const PdfmarkDest& dest);
// The destination as a value to store in a named object.
PdfmarkValue DestValue(const PdfmarkDest& dest);
// A go-to as "/Dest [..]" (openAction: "/OpenAction [..]"), another action
// as "/A << .. >>" (or "/OpenAction << .. >>"); nothing for none.
void WritePdfmarkAction(const PdfmarkAction& action, bool openAction);
// Raises the error of a key: kind as RaisePDFObjectError takes it (0: undefined).
[[noreturn]] void RaiseKeyError(int32_t kind, const char* key, const PSObject& value);
// The entry of a key in a pdfmark dictionary.
bool MarkKey(const PSObject& dict, int32_t nameIndex, PSObject* value);
