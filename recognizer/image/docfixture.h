// Test fixture of the document tests: the recognizer's fixture with pools,
// file kinds (TIFF images among them) and bitmaps started, and small
// makers of document trees.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/doctext.h"
#include "recognizer/testks/recenv.h"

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
