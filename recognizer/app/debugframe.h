// The debugging frame over a page's debug view: its menu "DEBUGMENU"
// (file, zoom, framing of a BBO type, marking of a knowledge source's
// results) and the timing and memory reports, written to the server's
// state folder and opened with the configured viewer.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "recognizer/app/window.h"
#include "recognizer/image/debugview.h"

class kwBBO;

constexpr int32_t kDebugPrint = 12, kDebugExit = 16, kDebugUseImage = 10, kDebugUseBlobs = 11;
constexpr int32_t kDebugFit = 13, kDebugFitHeight = 14, kDebugFitWidth = 15;
constexpr int32_t kReportInfo = 0, kReportTiming = 1, kReportFontSegInfo = 2, kReportMemory = 3;

// What writes the blackboard's memory report (the recognizer registers it);
// style 0 short, 1 long.
using kwMemoryReportWriter = void (*)(std::ostream& out, int32_t style);
void SetMemoryReportWriter(kwMemoryReportWriter writer);
kwMemoryReportWriter GetMemoryReportWriter();

// The report's file in the server's state folder ($XDG_STATE_HOME/quorinth/scrivserve).
std::string DebugReportPath(const char* name);
// Writes a timing or memory report to the file and to debug.log beside it
// (appended), then opens the file with the Viewer setting (section "Misc",
// default xdg-open), started from an argument vector; a viewer that does
// not start beeps. 9016 when the report cannot be written.
Status WriteDebugReport(const char* path, int32_t kind, int32_t style);

class kwDebugFrame : public kwWindow {
 public:
  // The view and the page it shows belong to the caller.
  kwDebugFrame(kwWinBase* parent, kwDebugView* view, kwBBO* page);
  Status CreateChildren() override;
  bool OnCommand(int32_t id) override;
  void Destroy() override;

  // Marks the BBOs below and at the object whose best KS entry (or, with
  // all entries, each of its entries) is of the knowledge source.
  void MarkByKnowledgeSource(int32_t ksId, kwBBO* object);
  // Marks the words of the font (as the font table finds it, or as the
  // word stored it), the walk passing every other object to its children.
  void MarkByFontId(int32_t fontId, bool computed, kwBBO* object);
  // Marks every character under the object made from the template.
  void MarkByTemplate(int32_t templateId, kwBBO* object);
  int32_t FramedType() const { return framedType_; }
  int32_t MarkedKS() const { return markedKS_; }
  bool MarkAllEntries() const { return markAll_ != 0; }
  bool BeingDestroyed() const { return destroying_ != 0; }
  // The item checked in the menus (a framed type, a marked knowledge source).
  bool IsChecked(int32_t id) const;
  const std::vector<MenuSpec>& Menus() const { return menus_; }
  // The object last marked under the type's name, none without one.
  kwBBO* FindSelection(int32_t type) const;

 private:
  void Check(int32_t id, bool checked);
  // The information dialog for the object (the open one when there is one).
  void ShowInfo(kwBBO* object, bool fontSegregation);
  // Asks for a font of the document's table and marks its words.
  void AskFontAndMark(bool computed);
  kwDebugView* view_;
  kwBBO* page_;
  std::vector<MenuSpec> menus_;
  std::vector<int32_t> checked_;
  int32_t framedType_ = -1;
  // The framed type, told to the view that draws the frames.
  void SetFramedType(int32_t type);
  int32_t markedKS_ = -1;
  uint8_t markAll_ = 0;
  uint8_t destroying_ = 0;
};
