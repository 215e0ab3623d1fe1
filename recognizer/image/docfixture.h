// Test fixture of the document tests: the recognizer's fixture with pools,
// file kinds (TIFF images among them) and bitmaps started, and small
// makers of document trees.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/doctext.h"
#include "recognizer/testks/recenv.h"

// A text line of a made page: its rect, baseline and words (100 wide, 150 apart).
struct TextLineSpec {
  kwRect rect;
  int16_t baseline;
  std::vector<std::string> words;
};

class DocTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    ASSERT_EQ(AddFileTableEntry(2, "*.tif;", "TIFF", -1), kStatusOk);
    ASSERT_EQ(BStartup(), kStatusOk);
  }
  void TearDown() override {
    BShutdown();
    RecTest::TearDown();
  }

  kwFileSpec FileNamed(const std::string& name) const { return kwFileSpec(home_.At(name).c_str()); }

  template <class T>
  static T* Make(kwDocObjParent* parent, int32_t type) {
    kwDocObj* made = nullptr;
    EXPECT_EQ(parent->CreateChildOfType(type, &made), kStatusOk);
    EXPECT_TRUE(parent->AppendChild(made));
    return static_cast<T*>(made);
  }
  static kwTxtFrame* AddFrame(kwPage* page, const kwRect& rect) {
    kwTxtFrame* f = Make<kwTxtFrame>(page->GetLayer(3), kDocTypeFrame);
    f->CopyRect(rect);
    return f;
  }
  static kwDocTextLine* AddLine(kwDocObjParent* frame, const kwRect& rect, int16_t baseline) {
    kwDocTextLine* l = Make<kwDocTextLine>(frame, kDocTypeLine);
    l->SetRect(nullptr, rect);
    l->SetBaseline(baseline);
    l->SetImageRect(kwRect(rect.top / 4, rect.bottom / 4, rect.left / 4, rect.right / 4));
    return l;
  }
  // A word of the text's characters; its rect as given.
  static kwWord* AddWord(kwDocObjParent* line, const std::string& text, const kwRect& rect, int16_t font = -1,
                         int16_t confidence = 99) {
    kwWord* w = Make<kwWord>(line, kDocTypeWord);
    w->CopyRect(rect);
    w->SetFontIndex(font);
    w->SetConfidence(confidence);
    w->SetImageRect(kwRect(rect.top / 4, rect.bottom / 4, rect.left / 4, rect.right / 4));
    for (unsigned char c : text) Make<kwChar>(w, kDocTypeChar)->SetCode(c);
    return w;
  }
  // A page (the caller's) whose text layer holds one frame per entry at its
  // left edge, each with its lines.
  static kwPage* MakeTextPage(const std::vector<std::pair<int16_t, std::vector<TextLineSpec>>>& frames) {
    kwPage* page = new kwPage(nullptr);
    EXPECT_EQ(page->MakeLayers(), kStatusOk);
    for (const auto& [left, lines] : frames) {
      kwTxtFrame* frame = AddFrame(page, kwRect(0, 13000, left, 10000));
      for (const TextLineSpec& l : lines) {
        kwDocTextLine* line = AddLine(frame, l.rect, l.baseline);
        int16_t x = l.rect.left;
        for (const std::string& w : l.words) {
          AddWord(line, w, kwRect(l.rect.top, l.rect.bottom, x, static_cast<int16_t>(x + 100)));
          x = static_cast<int16_t>(x + 150);
        }
        EXPECT_EQ(line->MakeSpaces(), kStatusOk);
      }
    }
    return page;
  }
  // The document file of two pages, each a frame of two lines: "Page N" and
  // "indented", saved one page at a time.
  static void WriteTwoPageDocument(const std::string& path) {
    for (int n = 1; n <= 2; ++n) {
      kwDoc doc(kwFileSpec(path.c_str()), false);
      ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
      kwPage* page = nullptr;
      ASSERT_EQ(doc.NewPage(static_cast<int16_t>(n), &page), kStatusOk);
      kwTxtFrame* frame = AddFrame(page, kwRect(1000, 3000, 1200, 9000));
      kwDocTextLine* line = AddLine(frame, kwRect(1000, 1150, 1200, 4000), 1120);
      AddWord(line, "Page", kwRect(1000, 1150, 1200, 1800));
      AddWord(line, std::to_string(n), kwRect(1000, 1150, 1900, 2000));
      ASSERT_EQ(line->MakeSpaces(), kStatusOk);
      line = AddLine(frame, kwRect(1200, 1350, 1500, 4000), 1320);
      AddWord(line, "indented", kwRect(1200, 1350, 1500, 2500));
      ASSERT_EQ(line->MakeSpaces(), kStatusOk);
      doc.SetPageCount(static_cast<int16_t>(n));
      ASSERT_EQ(doc.Save(), kStatusOk);
    }
  }
  // The document file of the frames that follow each other: a page of two
  // frames, "one" and "two", and a page of "three" with a colour area in
  // its text layer.
  static void WriteFramesDocument(const std::string& path) {
    {
      kwDoc doc(kwFileSpec(path.c_str()), false);
      ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
      kwPage* page = nullptr;
      ASSERT_EQ(doc.NewPage(1, &page), kStatusOk);
      kwTxtFrame* frame = AddFrame(page, kwRect(0, 600, 0, 10000));
      kwDocTextLine* line = AddLine(frame, kwRect(0, 100, 0, 1000), 80);
      AddWord(line, "one", kwRect(0, 100, 0, 100));
      ASSERT_EQ(line->MakeSpaces(), kStatusOk);
      frame = AddFrame(page, kwRect(900, 1500, 0, 10000));
      line = AddLine(frame, kwRect(900, 1000, 0, 1000), 980);
      AddWord(line, "two", kwRect(900, 1000, 0, 100));
      ASSERT_EQ(line->MakeSpaces(), kStatusOk);
      doc.SetPageCount(1);
      ASSERT_EQ(doc.Save(), kStatusOk);
    }
    kwDoc doc(kwFileSpec(path.c_str()), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    kwPage* page = nullptr;
    ASSERT_EQ(doc.NewPage(2, &page), kStatusOk);
    kwTxtFrame* frame = AddFrame(page, kwRect(0, 600, 0, 10000));
    kwDocTextLine* line = AddLine(frame, kwRect(0, 100, 0, 1000), 80);
    AddWord(line, "three", kwRect(0, 100, 0, 100));
    ASSERT_EQ(line->MakeSpaces(), kStatusOk);
    Make<kwColorRect>(page->GetLayer(3), kDocTypeColorRect)->CopyRect(kwRect(2000, 2600, 500, 3000));
    doc.SetPageCount(2);
    ASSERT_EQ(doc.Save(), kStatusOk);
  }
};

// A Letter page with its three layers, the test's own.
class LetterPageTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    page_ = new kwPage(nullptr);
    page_->CopyRect(kwRect(0, 13200, 0, 10200));
    ASSERT_EQ(page_->MakeLayers(), kStatusOk);
  }
  void TearDown() override {
    delete page_;
    DocTest::TearDown();
  }
  kwPage* page_ = nullptr;
};

// The tree below an object as text: a line per object with its type, rect,
// flags without the modified and written bits, colour and what its class
// keeps, indented by depth.
inline std::string DescribeTree(kwDocObj* object, int depth = 0) {
  std::string out(static_cast<size_t>(depth) * 2, ' ');
  const kwRect& r = object->Rect();
  char head[160];
  // What the record keeps: a rect only where the class stores one.
  if (object->HasRect())
    std::snprintf(head, sizeof head, "%d [%d %d %d %d] f%x c%x", static_cast<int>(object->GetType()), r.top, r.left,
                  r.bottom, r.right, object->GetFlags() & 0x3FFF, static_cast<unsigned>(object->GetColor()));
  else
    std::snprintf(head, sizeof head, "%d f%x c%x", static_cast<int>(object->GetType()), object->GetFlags() & 0x3FFF,
                  static_cast<unsigned>(object->GetColor()));
  out += head;
  char more[256] = "";
  switch (object->GetType()) {
    case kDocTypePage: {
      auto* p = static_cast<kwPage*>(object);
      std::snprintf(more, sizeof more, " page %d in-file %d image %s", p->GetPageNumber(), p->GetPageInFile(),
                    p->ImageFile().GetPath());
      break;
    }
    case kDocTypeLine: {
      auto* l = static_cast<kwDocTextLine*>(object);
      const kwRect& i = l->GetImageRect();
      std::snprintf(more, sizeof more, " base %d space %d img [%d %d %d %d]", l->GetBaseline(), l->GetSpaceWidth(),
                    i.top, i.left, i.bottom, i.right);
      break;
    }
    case kDocTypeWord: {
      auto* w = static_cast<kwWord*>(object);
      const kwRect& i = w->GetImageRect();
      std::snprintf(more, sizeof more, " \"%s\" conf %d font %d desc %d img [%d %d %d %d]", w->GetText(),
                    w->GetConfidence(), w->GetFontIndex(), w->GetDescent(), i.top, i.left, i.bottom, i.right);
      break;
    }
    case kDocTypeChar:
      std::snprintf(more, sizeof more, " '%c'", static_cast<kwChar*>(object)->GetCode());
      break;
    case kDocTypeSpace:
      std::snprintf(more, sizeof more, " width %d", static_cast<kwSpace*>(object)->GetWidth());
      break;
    case kDocTypeGraphicLine: {
      int16_t x1, y1, x2, y2;
      auto* g = static_cast<kwGraphicLine*>(object);
      g->GetEndPoints(&x1, &y1, &x2, &y2);
      std::snprintf(more, sizeof more, " (%d,%d)-(%d,%d) thick %d", x1, y1, x2, y2, g->GetThickness());
      break;
    }
    case kDocTypeImageRect: {
      auto* i = static_cast<kwImageRect*>(object);
      const kwRect& p = i->GetPictureRect();
      std::snprintf(more, sizeof more, " pic [%d %d %d %d] \"%s\"", p.top, p.left, p.bottom, p.right,
                    i->GetName().GetText());
      break;
    }
    default:
      break;
  }
  out += more;
  out += "\n";
  if (object->GetType() != kDocTypeChar && object->GetType() != kDocTypeSpace &&
      object->GetType() != kDocTypeLineEnd && object->GetType() != kDocTypeGraphicLine &&
      object->GetType() != kDocTypeImageRect && object->GetType() != kDocTypeColorRect) {
    for (kwDocObj* c = static_cast<kwDocObjParent*>(object)->Children().First(); c; c = c->GetNext())
      out += DescribeTree(c, depth + 1);
  }
  return out;
}
