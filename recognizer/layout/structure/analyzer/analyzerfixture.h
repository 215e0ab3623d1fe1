// Test fixture of the page-structure analyzer: a 300 dpi page on the
// blackboard with text regions, lines, words read at a confidence and their
// characters, built by rectangle; the oracle-free way to set up a page.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/testks/emptyrr.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/words/wordmaker.h"
#include "recognizer/testks/recenv.h"

class AnalyzerTest : public RecTest {
 public:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    RegisterEmptyCharRecRR();
    RegisterWordKnowledgeSources();
    page_ = NewPage(kwRect(0, 3300, 0, 2550), 300);
  }
  void TearDown() override {
    FreeLists();
    FreeKSCache();
    TheBlackboard().Clear();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  kwPageBBO* NewPage(const kwRect& box, uint16_t dpi) {
    auto* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, box);
    EXPECT_TRUE(TheBlackboard().AddRoot(page));
    BitmapHandle h = 0;
    EXPECT_EQ(BCreate(8, 8, 1, &h), kStatusOk);
    BSetXRes(h, dpi);
    BSetYRes(h, dpi);
    page->SetResolution(h, kScannedImage);
    return page;
  }
  kwRegion* Region(const kwRect& box, int32_t type = BBO_TEXT_REGION, kwBBO* parent = nullptr) {
    auto* r = new (PoolGlobals().bbPool) kwRegion(type, box);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_TRUE(TheBlackboard().AddChild(r, parent ? parent : page_));
    return r;
  }
  kwTextLine* Line(kwBBO* region, const kwRect& box, int16_t cap = -1) {
    auto* l = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, box);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    l->SetBaseLine(box.bottom);
    l->capHeight = cap;
    EXPECT_TRUE(TheBlackboard().AddChild(l, region));
    return l;
  }
  // A word whose result reads text at the confidence (none: no result), with one character each read at it.
  KW_WORD* Word(kwBBO* line, const kwRect& box, const char* text, int32_t confidence = 95) {
    auto* w = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, box);
    EXPECT_TRUE(TheBlackboard().AddChild(w, line));
    if (!text) return w;
    auto* result = new (PoolGlobals().bbPool) kwWordResult(20, confidence);
    EXPECT_EQ(result->SetString(text), kStatusOk);
    EXPECT_EQ(w->AddKSEntry(result), kStatusOk);
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    for (int32_t i = 0; i < n; ++i) {
      auto* c = new (PoolGlobals().bbPool) KW_CHAR(box);
      EXPECT_TRUE(TheBlackboard().AddChild(c, w));
      EXPECT_EQ(c->AddResultCopy(kwCharResult(28, confidence)), kStatusOk);
    }
    return w;
  }
  static std::vector<kwBBO*> Members(const kwBBOList& list) {
    std::vector<kwBBO*> out;
    for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
      out.push_back(x->object);
    return out;
  }
  // Whether the list holds the object of the serial: asks nothing of an
  // object a run may have deleted (take its serial before the run).
  static bool HoldsSerial(const kwBBOList& list, int32_t serial) {
    for (const kwBBO* b : Members(list))
      if (b->GetSerial() == serial) return true;
    return false;
  }
  static std::vector<kwBBO*> OfType(const kwBBO& parent, int32_t type) {
    std::vector<kwBBO*> out;
    for (kwBBO* b : Members(parent.GetChildren()))
      if (b->GetType() == type) out.push_back(b);
    return out;
  }
  // A non-owning list of the objects.
  kwBBOList* ListOf(const std::vector<kwBBO*>& objects) {
    kwBBOList* list = NewWorkList();
    for (kwBBO* o : objects) list->Add(*o);
    lists_.push_back(list);
    return list;
  }
  void FreeLists() {
    for (kwBBOList* l : lists_) FreeWorkList(l);
    lists_.clear();
  }

  kwPageBBO* page_ = nullptr;
  std::vector<kwBBOList*> lists_;
};
