/*
 * Carries out the debug menu's commands on a page's debug view and writes the timing and memory
 * reports. OnCommand receives an item id and either calls the view directly or walks the tree of
 * page objects, adding marks to the view. Those marks double as the selection: the show, info and
 * template commands look up their object among them by type name. Framing, marks and checked items
 * have to agree, so a new marking first unchecks the old item, clears the marks and ends the
 * framing. Reports go to a file and to a running log before a detached viewer is started.
 */
#include "recognizer/app/debugframe.h"

#include <algorithm>
#include <fstream>

#include <strings.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/xdg.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/bboinfo.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/valuedlg.h"
#include "recognizer/app/wordview.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"

namespace {

// The setter, the getter and WriteReport all share this one static through the returned reference;
// it is null until a writer is registered.
kwMemoryReportWriter& MemoryWriter() {
  static kwMemoryReportWriter writer = nullptr;
  return writer;
}

bool IsZoomItem(int32_t id) {
  static const int32_t ids[] = {4000, 2000, 1000, 800, 600, 500, 400, 300, 200, 100, 125, 250};
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// Any kind but timing is treated as memory here, so the caller has to reject other kinds first.
void WriteReport(std::ostream& out, int32_t kind, int32_t style) {
  if (kind == kReportTiming) {
    ReportStageTimes(out);
  } else if (MemoryWriter()) {
    MemoryWriter()(out, style);
  } else {
    out << "No memory report is available in this program.\n";
  }
}

}  // namespace

kwBBO* kwDebugFrame::FindSelection(int32_t type) const {
  const char* name = FindNameById(kBBOTypeNames, type);
  if (!view_ || !name) return nullptr;
  // A mark's node carries the type name of the object and, as its key, the object's address. The
  // search takes the first match from the head and ignores case.
  for (kwKeyedNode* n = view_->Marks().GetHead(); n; n = n->GetNext())
    if (n->GetName() && strcasecmp(n->GetName(), name) == 0) return reinterpret_cast<kwBBO*>(n->GetKey());
  return nullptr;
}

void kwDebugFrame::ShowInfo(kwBBO* object, bool fontSegregation) {
  if (!object) return;
  // An information dialog that is already open is given the new object, so there is no second one.
  if (kwBBOInfoDlg* open = GetOpenInfoDialog()) {
    open->ShowBBO(object, fontSegregation);
    return;
  }
  kwWinBase* owner = GetMainWindow() ? static_cast<kwWinBase*>(GetMainWindow()) : this;
  kwBBOInfoDlg dialog(owner, object, fontSegregation);
  dialog.Execute();
}

void SetMemoryReportWriter(kwMemoryReportWriter writer) { MemoryWriter() = writer; }
kwMemoryReportWriter GetMemoryReportWriter() { return MemoryWriter(); }

std::string DebugReportPath(const char* name) { return XdgStateHome() + "/quorinth/scrivserve/" + name; }

Status WriteDebugReport(const char* path, int32_t kind, int32_t style) {
  if (kind != kReportTiming && kind != kReportMemory) return kStatusBadArgument;
  const std::string file = path;
  const size_t slash = file.rfind('/');
  // Only the part before the last slash is made as folders, with access for the owner alone. A
  // bare file name has no such part, and its log then lands in the current folder.
  if (slash != std::string::npos) MakeFolders(file.substr(0, slash), 0700);
  {
    // The inner block closes both streams, and so flushes them, before the viewer is started on
    // the file.
    std::ofstream out(file, std::ios::trunc);
    if (!out) return kStatusFileFailed;
    WriteReport(out, kind, style);
    std::ofstream log(slash == std::string::npos ? "debug.log" : file.substr(0, slash + 1) + "debug.log",
                      std::ios::app);
    // A log that cannot be opened is passed over and does not change the status.
    if (log) WriteReport(log, kind, style);
    if (!out) return kStatusFileFailed;
  }
  char viewer[kHostPathChars];
  if (ReadIniString("Misc", "Viewer", viewer, sizeof viewer) != kStatusOk) std::snprintf(viewer, sizeof viewer, "xdg-open");
  // The path is one argument of the viewer, never read by a shell.
  if (!SpawnDetached({viewer, file})) ErrorBeep();
  // Also reached when the viewer did not start, since that is answered with a beep only.
  return kStatusOk;
}

kwDebugFrame::kwDebugFrame(kwWinBase* parent, kwDebugView* view, kwBBO* page)
    : kwWindow(parent, "Debug", 0), view_(view), page_(page) {}

Status kwDebugFrame::CreateChildren() {
  menus_ = MakeDebugMenu();
  for (MenuSpec& m : menus_) {
    // Both items are disabled in every menu before the view is handed the menus.
    EnableMenuItemById(m, kDebugUseImage, false);
    EnableMenuItemById(m, kDebugUseBlobs, false);
  }
  if (view_) {
    view_->TakeMenus(&menus_);
    view_->UpdateMenus();
  }
  return kStatusOk;
}

void kwDebugFrame::Destroy() {
  // Set before the base class takes the window down, so that BeingDestroyed already answers true
  // during that work.
  destroying_ = 1;
  kwWindow::Destroy();
}

bool kwDebugFrame::IsChecked(int32_t id) const {
  return std::find(checked_.begin(), checked_.end(), id) != checked_.end();
}

void kwDebugFrame::Check(int32_t id, bool checked) {
  // Removing the id first keeps it in the list at most once, and makes unchecking an item that was
  // not checked harmless.
  checked_.erase(std::remove(checked_.begin(), checked_.end(), id), checked_.end());
  if (checked) checked_.push_back(id);
}

void kwDebugFrame::SetFramedType(int32_t type) {
  framedType_ = type;
  kwBBO* page = page_;
  // The frame may have been opened on an object below the page. Framing then starts from its
  // parent, one level up and no further. Type -1 turns framing off.
  if (page && page->GetType() != BBO_PAGE && page->GetParent()) page = page->GetParent();
  if (view_) view_->SetFraming(type, page);
}

void kwDebugFrame::MarkByKnowledgeSource(int32_t ksId, kwBBO* object) {
  if (!object || !view_) return;
  kwBBOList& children = object->GetChildren();
  // Children come before the object itself. With markAll_ set every entry is compared, otherwise
  // only the first: a line with entries 7 and then 6 is marked for source 6 only in the first
  // case.
  for (int32_t i = 0; i < children.Count(); ++i) MarkByKnowledgeSource(ksId, children.ItemAt(i));
  if (markAll_) {
    for (int32_t i = 0; kwKSTableEntry* e = object->GetKSEntry(i); ++i)
      if (e->GetKSId() == ksId) view_->AddMark(object, 255, false, true);
  } else if (kwKSTableEntry* e = object->FirstKSEntry()) {
    if (e->GetKSId() == ksId) view_->AddMark(object, 255, false, true);
  }
}

void kwDebugFrame::MarkByFontId(int32_t fontId, bool computed, kwBBO* object) {
  if (!object || !view_) return;
  // A word ends the descent whether or not its font matches. The test is on the class, not the
  // type, so a plain kwBBO of type BBO_WORD is passed through to its children.
  if (auto* word = dynamic_cast<KW_WORD*>(object)) {
    if ((computed ? word->GetFontId() : word->scannedFontID) == fontId) view_->AddMark(object, 255, false, true);
    return;
  }
  kwBBOList& children = object->GetChildren();
  for (int32_t i = 0; i < children.Count(); ++i) MarkByFontId(fontId, computed, children.ItemAt(i));
}

void kwDebugFrame::MarkByTemplate(int32_t templateId, kwBBO* object) {
  if (!object || !view_) return;
  // Here the type ends the descent: nothing below a BBO_CHAR is visited, even when the object is
  // not a KW_CHAR.
  if (object->GetType() == BBO_CHAR) {
    auto* ch = dynamic_cast<KW_CHAR*>(object);
    if (ch && ch->GetMatchRef() == templateId) view_->AddMark(object, 255, false, true);
    return;
  }
  kwBBOList& children = object->GetChildren();
  for (int32_t i = 0; i < children.Count(); ++i) MarkByTemplate(templateId, children.ItemAt(i));
}

// Uses view_ without a test, as OnCommand has already returned when there is none.
void kwDebugFrame::AskFontAndMark(bool computed) {
  kwWinBase* owner = GetMainWindow() ? static_cast<kwWinBase*>(GetMainWindow()) : this;
  // Font ids count from 0, so with 12 fonts the last argument is 11. Leaving the dialog without OK
  // changes neither marks nor checks.
  ValueDlg ask(owner, 0, 0, DocumentFontTable().CountFonts() - 1);
  if (ask.Execute() != kDialogOk) return;
  if (markedKS_ >= 0) Check(kMarkItemBase + markedKS_, false);
  // -2 stands for marks that belong to no knowledge source. Being negative it has no menu item to
  // uncheck later, and it equals no source id, so choosing any source next starts a new marking.
  markedKS_ = -2;
  view_->ClearMarks(true, true);
  view_->ClearMarks(false, true);
  SetFramedType(-1);
  MarkByFontId(ask.GetResult(), computed, page_);
  if (ViewWindowHost* viewer = view_->Window()) viewer->Invalidate(nullptr, false);
}

// Returns true for every id, known or not. The viewer may be null; the view is still changed then
// and only the repaint is left out.
bool kwDebugFrame::OnCommand(int32_t id) {
  if (!view_) return true;
  ViewWindowHost* viewer = view_->Window();
  if (id == kDebugPrint) {
    view_->Print();
  } else if (id == kDebugExit) {
    Destroy();
  } else if (id == kDebugFit) {
    view_->FitToRect(nullptr);
  } else if (id == kDebugFitHeight) {
    view_->FitToHeight(0);
  } else if (id == kDebugFitWidth) {
    view_->FitToWidth(0);
  } else if (IsZoomItem(id)) {
    view_->SetScale(id * 0.001f, id * 0.001f);
  } else if (id >= kFrameItemBase && id < kFrameItemBase + 14) {
    const int32_t type = id - kFrameItemBase;
    // Choosing the framed type again turns framing off; any other type takes its place.
    if (type == framedType_) {
      Check(id, false);
      SetFramedType(-1);
      if (viewer) viewer->Invalidate(nullptr, true);
    } else {
      const bool hadOld = framedType_ >= 0;
      // The old item's id is worked out from framedType_, so it must be unchecked before
      // SetFramedType overwrites that value.
      if (hadOld) Check(kFrameItemBase + framedType_, false);
      if (viewer) viewer->Invalidate(nullptr, hadOld);
      SetFramedType(type);
      Check(id, true);
    }
  } else if (id >= kMarkItemBase && id < kMarkItemBase + 64) {
    const int32_t ks = id - kMarkItemBase;
    bool shift = false, control = false;
    if (ShellView* v = AppServiceGlobals().mainView) v->HeldKeys(&shift, &control);
    // Set before the walk below, because MarkByKnowledgeSource reads it to choose between the
    // first entry and all of them.
    markAll_ = shift ? 1 : 0;
    // With Shift the same source is marked anew instead of being switched off, so a plain marking
    // can be widened to every entry in one step.
    if (ks != markedKS_ || shift) {
      view_->ClearMarks(false, true);
      view_->ClearMarks(true, true);
      SetFramedType(-1);
      // Must come before markedKS_ changes, as the old item's id is derived from it.
      if (markedKS_ >= 0) Check(kMarkItemBase + markedKS_, false);
      markedKS_ = ks;
      Check(id, true);
      kwBBO* page = page_;
      if (page && page->GetType() != BBO_PAGE && page->GetParent()) page = page->GetParent();
      MarkByKnowledgeSource(ks, page);
    } else {
      Check(id, false);
      markedKS_ = -1;
      view_->ClearMarks(true, true);
    }
    if (viewer) viewer->Invalidate(nullptr, false);
  } else if (id == kShowWord) {
    if (kwBBO* word = FindSelection(BBO_WORD)) ShowWordOrCharWindow(this, word, false);
  } else if (id == kShowCharacter || id == kShowTemplate) {
    if (kwBBO* ch = FindSelection(BBO_CHAR)) ShowWordOrCharWindow(this, ch, id == kShowTemplate);
  } else if (id >= kInfoItemBase && id < kInfoItemBase + 14) {
    ShowInfo(FindSelection(id - kInfoItemBase), false);
  } else if (id == kMiscCharFontSegInfo) {
    ShowInfo(FindSelection(BBO_CHAR), true);
  } else if (id == kMiscMarkFontSegId || id == kMiscMarkFontSegIdNoIterate) {
    AskFontAndMark(id == kMiscMarkFontSegId);
  } else if (id == kMiscMarkAllCharsInTemplate) {
    if (auto* ch = dynamic_cast<KW_CHAR*>(FindSelection(BBO_CHAR))) {
      // The selected character is itself one of the marks, so its template is read before they are
      // cleared.
      const int32_t templateId = ch->GetMatchRef();
      if (markedKS_ >= 0) Check(kMarkItemBase + markedKS_, false);
      markedKS_ = -2;
      view_->ClearMarks(true, true);
      view_->ClearMarks(false, true);
      SetFramedType(-1);
      MarkByTemplate(templateId, page_);
      if (viewer) viewer->Invalidate(nullptr, false);
    }
  } else if (id == kMiscTiming) {
    WriteDebugReport(DebugReportPath("timing.txt").c_str(), kReportTiming, 0);
  } else if (id == kMiscMemory) {
    WriteDebugReport(DebugReportPath("memory.txt").c_str(), kReportMemory, 0);
  } else if (id == kMiscMemoryLong) {
    WriteDebugReport(DebugReportPath("memlong.txt").c_str(), kReportMemory, 1);
  }
  return true;
}
