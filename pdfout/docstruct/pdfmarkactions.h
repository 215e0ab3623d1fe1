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
  bool remote = false;  // page is a page index, name a name in another file
  bool named = false;   // a named destination
  int32_t thread = -1;  // a thread action's thread: 0 by index (page), 1 by reference (page), 2 by title (name)
  std::string name;
};

enum : int32_t { kActionNone = 0, kActionGoTo = 1, kActionGoToR = 2, kActionLaunch = 3, kActionThread = 4, kActionUser = 5 };

// The file keys of remote and launch actions, in writing order.
enum : int32_t { kFileF = 0, kFileMac, kFileDOS, kFileUnix, kFileURI, kFileKeys };

struct PdfmarkAction {
  int32_t kind = kActionNone;
  PdfmarkDest dest;
  PdfmarkValue user;  // a user action's dictionary, keys already renamed
  std::string files[kFileKeys];
  uint32_t filesGiven = 0;  // bit per file key
  int32_t isVolatile = -1;  // -1 not given
  bool hasID = false;
  std::string id[2];
  // Launch: the Unix command and the Windows file, folder, operation and parameters.
  std::string launch[5];
  uint32_t launchGiven = 0;  // bit per entry of launch
};

enum : int32_t { kLaunchUnix = 0, kLaunchWinFile, kLaunchDir, kLaunchOp, kLaunchParams, kLaunchKeys };

// Launch actions from a job are written only when the host allows them (off
// by default; a job cannot change it). Without that, any dictionary with
// /S /Launch that pdfmark would write is written as null.
void SetLaunchActionsAllowed(bool on);
bool LaunchActionsAllowed();
// True for a dictionary value whose /S is /Launch.
bool IsLaunchActionValue(const PdfmarkValue& value);

// Reading flags: /Page may be /Next or /Prev (annotations only); an absent
// /Action gives a go-to.
constexpr uint32_t kActionPageNames = 0x1;
constexpr uint32_t kActionDefaultGoTo = 0x2;

void ReadPdfmarkDest(const PSObject& dict, bool pageNames, PdfmarkDest* dest, bool remote = false);
void ReadPdfmarkAction(const PSObject& dict, uint32_t flags, PdfmarkAction* action);
// "[page view values]", or the name (a string in name-tree mode).
void WritePdfmarkDest(const PdfmarkDest& dest);
// The destination as a value to store in a named object.
PdfmarkValue DestValue(const PdfmarkDest& dest);
// A go-to as "/Dest [..]" (openAction: "/OpenAction [..]"), another action
// as "/A << .. >>" (or "/OpenAction << .. >>"); nothing for none, and
// nothing for a Launch action unless launch actions are allowed.
void WritePdfmarkAction(const PdfmarkAction& action, bool openAction);
// The action as an entry to store in a named object: "Dest" for a go-to,
// "A" for the others; false for none and for a Launch action not allowed.
bool ActionEntry(const PdfmarkAction& action, std::string* key, PdfmarkValue* value);
// Raises the error of a key: kind as RaisePDFObjectError takes it (0: undefined).
[[noreturn]] void RaiseKeyError(int32_t kind, const char* key, const PSObject& value);
// The entry of a key in a pdfmark dictionary.
bool MarkKey(const PSObject& dict, int32_t nameIndex, PSObject* value);
