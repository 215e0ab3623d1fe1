// Article threads: ARTICLE pdfmarks add beads to the thread of a title; the chains are closed into rings at file end.
#include "pdfout/docstruct/articles.h"

#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/pdfmark.h"
#include "pdfout/docstruct/pdfmarkactions.h"
#include "pdfout/docstruct/pdfmarkvalues.h"
#include "pdfout/resources/pagetable.h"

namespace {

// Gathers article beads by thread title and writes them as doubly linked rings. A bead names both
// its neighbours, so it can be written only once the next one has a number: a middle bead goes out
// when its successor arrives, while the first and last wait in g_threads for WriteThreads. The
// thread's own dictionary needs just the first bead's number and is written with that bead.
// WriteThreads then closes the rings, writes the array of threads and empties the list for the
// next file.
struct Bead {
  int32_t objectNumber = 0;
  int32_t page = 0;
  int32_t rect[4] = {0, 0, 0, 0};
  int32_t prev = 0, next = 0;
};

struct ArticleThread {
  int32_t objectNumber = 0;
  std::string title;
  // Copies, not links: while the thread has one bead both hold the same one, and a change to one
  // doesn't reach the other.
  Bead first, last;
  int32_t beads = 0;
};

std::vector<ArticleThread> g_threads;

// Titles match exactly.
ArticleThread* FindOrMakeThread(const PSObject& title) {
  if (ObjType(title) != PSObjectType::String) RaiseKeyError(kPDFObjectTypeCheck, "Title", title);
  if (ObjectLength(title) > 255) RaiseKeyError(kPDFObjectRangeCheck, "Title", title);
  std::string text(reinterpret_cast<const char*>(ObjectText(title)), ObjectLength(title));
  // Done before the search, so titles that differ only in which control character they hold share
  // a thread: "A", tab, "B" is the same as "A B".
  for (char& c : text)
    if (static_cast<uint8_t>(c) < 32) c = ' ';
  for (auto& t : g_threads)
    if (t.title == text) return &t;
  ArticleThread t;
  t.objectNumber = AllocPDFObjectNumber();
  t.title = text;
  g_threads.push_back(t);
  // The pointer holds only until another thread is added, because the vector may then move its
  // elements.
  return &g_threads.back();
}

void WriteBead(const Bead& b, int32_t thread) {
  StreamRecord* s = PDFOutputStream();
  BeginPDFObject(b.objectNumber);
  BeginPDFDict();
  // Passed for the first bead alone; the others are called with 0 and leave the key out.
  if (thread) WritePDFKey("T", kPDFReference, thread);
  WritePDFKey("P", kPDFReference, b.page);
  StreamPrintf(s, "/R [%d %d %d %d]\r\n", b.rect[0], b.rect[1], b.rect[2], b.rect[3]);
  WritePDFKey("V", kPDFReference, b.prev);
  WritePDFKey("N", kPDFReference, b.next);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

}  // namespace

void AddArticleMark(const PSObject& dict) {
  EnsurePDFFileOpen();
  PSObject v;
  if (!MarkKey(dict, pdfname::Title, &v)) RaiseKeyError(0, "Title", *GetProductNameObject());
  // Kept apart because v is used again for the page below.
  PSObject title = v;
  Bead bead;
  ReadRect(dict, bead.rect);
  int32_t page = g_pdfCurrentPage.number;
  if (MarkKey(dict, pdfname::Page, &v)) {
    if (ObjType(v) == PSObjectType::Integer) {
      page = ObjectIntValue(v);
      if (page < 0) RaiseKeyError(kPDFObjectRangeCheck, "Page", v);
    } else if (ObjType(v) == PSObjectType::Name) {
      std::string name(reinterpret_cast<const char*>(ObjectText(v)), ObjectLength(v));
      if (name == "Next") page += 1;
      else if (name == "Prev") page -= 1;
      else RaiseKeyError(kPDFObjectTypeCheck, "Page", v);
    } else {
      RaiseKeyError(kPDFObjectTypeCheck, "Page", v);
    }
  }
  // Also catches the relative names: "Prev" on page 1 gives 0. The check stands before the thread
  // is looked up, so a bad page leaves no new thread behind.
  if (page < 1 || page > kMaxPageNumber) RaiseKeyError(kPDFObjectRangeCheck, "Page", v);
  bead.page = PageReference(page);
  PdfmarkValue info = ConvertPdfmarkValue(dict);
  ArticleThread* t = FindOrMakeThread(title);
  bead.objectNumber = AllocPDFObjectNumber();
  if (t->beads == 0) {
    // A lone bead is its own neighbour on both sides, so the ring is already right if no second
    // one comes.
    bead.prev = bead.next = bead.objectNumber;
    t->first = t->last = bead;
    StreamRecord* s = PDFOutputStream();
    BeginPDFObject(t->objectNumber);
    BeginPDFDict();
    StreamPutString("/I <<\r\n", s);
    for (const auto& [key, value] : info.entries) {
      // These two describe the bead and not the article, so they stay out of the thread's
      // information.
      if (key == "Rect" || key == "Page") continue;
      WritePDFValue(kPDFName, PDFValueOf(key.c_str()), kSpaceAfter);
      if (key == "Title") {
        WritePDFBytes(reinterpret_cast<const uint8_t*>(t->title.data()), static_cast<int32_t>(t->title.size()), 0);
      } else {
        WritePdfmarkValue(value);
      }
      StreamPutString("\r\n", s);
    }
    StreamPutString(">>\r\n", s);
    // Refers ahead to a bead that isn't written until WriteThreads.
    WritePDFKey("F", kPDFReference, bead.objectNumber);
    EndPDFDict();
    EndPDFObject();
    CheckPDFFileError();
  } else if (t->beads == 1) {
    // The first bead isn't written yet, as its prev must wait for whichever bead turns out to be
    // the last.
    t->first.next = bead.objectNumber;
    bead.prev = t->first.objectNumber;
    t->last = bead;
  } else {
    t->last.next = bead.objectNumber;
    // Both neighbours are known now. With beads 10, 11 and 12, the arrival of 12 writes 11 with
    // prev 10 and next 12; the end of the file writes 12 with next 10, then 10 with prev 12.
    WriteBead(t->last, 0);
    bead.prev = t->last.objectNumber;
    t->last = bead;
  }
  t->beads += 1;
  AddPageBead(page, bead.objectNumber);
}

int32_t WriteThreads() {
  if (g_threads.empty()) return 0;
  std::vector<int32_t> written;
  for (auto& t : g_threads) {
    if (t.beads == 0) {
      // A thread only named by a link: no dictionary, its number freed.
      FreePDFObjectNumber(t.objectNumber);
      continue;
    }
    // With one bead, first and last are the same object, which must not be written twice.
    if (t.beads > 1) {
      t.last.next = t.first.objectNumber;
      WriteBead(t.last, 0);
      t.first.prev = t.last.objectNumber;
    }
    WriteBead(t.first, t.objectNumber);
    written.push_back(t.objectNumber);
  }
  int32_t number = 0;
  if (!written.empty()) {
    number = AllocPDFObjectNumber();
    StreamRecord* s = PDFOutputStream();
    BeginPDFObject(number);
    StreamPutString("[", s);
    for (size_t i = 0; i < written.size(); ++i) StreamPrintf(s, i ? " %d 0 R" : "%d 0 R", written[i]);
    StreamPutString("]\r\n", s);
    EndPDFObject();
    CheckPDFFileError();
  }
  ClearThreads();
  return number;
}

void ClearThreads() { g_threads.clear(); }

int32_t ThreadForAction(const PSObject& title) {
  // May create the thread and so reserve its number; a later ARTICLE mark with this title then
  // fills that same thread.
  ArticleThread* t = FindOrMakeThread(title);
  return t->beads > 0 ? t->objectNumber : 0;
}
