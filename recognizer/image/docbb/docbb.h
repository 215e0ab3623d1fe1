// The document built from the blackboard: after a page has been recognized,
// kwDocBB turns the page object's tree into the document objects of one page
// of the job's document file, destroying each top-level child of the page
// object once it is converted; and the classes built from the blackboard
// objects, which add nothing to their document bases but their making.
// Per page the job code makes a kwDocBB, calls BuildFromBlackboard, saves,
// releases the page and destroys the kwDocBB.
#pragma once
#include <cstdint>

#include "recognizer/image/doc.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/doctext.h"

class kwBBO;
class kwBlackboard;
class kwGrBlock;
class kwGrLine;
class kwJobInfo;
class kwPageBBO;
class kwRegion;
class kwTextLine;
class KW_WORD;

// Live-object counters of the classes built from the blackboard (index 43,
// kwImageRectBB, is counted by nothing: picture rectangles are plain ones).
constexpr int32_t kCountDocBB = 37;
constexpr int32_t kCountPageBB = 38;
constexpr int32_t kCountTxtLineBB = 39;
constexpr int32_t kCountWordBB = 40;
constexpr int32_t kCountCharBB = 41;
constexpr int32_t kCountGraphicLineBB = 42;
constexpr int32_t kCountImageZoneBB = 44;
constexpr int32_t kCountColorRectBB = 45;
constexpr int32_t kCountTxtFrameBB = 46;

// The document type code a blackboard object type becomes (0: nothing is made).
int32_t DocTypeOfBBO(int32_t bboType);

class kwDocBB : public kwDoc {
 public:
  // The job's document file (opened, or made for the first page), no backup,
  // with the job's suspect settings; the document of the conversion context.
  // The status is left in ConstructionStatus.
  explicit kwDocBB(kwJobInfo& job);
  // Clears the context's document.
  ~kwDocBB() override;

  // The page object at the blackboard's root becomes the current page, with
  // the number one above the pages in the file, its image the job's current
  // input file and page: -100, 9019 without a page object (or when the
  // document has a current page already), 9011; the status of the page's
  // making and of the line spacing. A failure inside one top-level child
  // stops only that child's subtree and is not reported.
  Status BuildFromBlackboard(kwBlackboard& blackboard, kwJobInfo& job);
  // True for an object that is not converted.
  bool SkipBBO(kwBBO* object);
  // The document object of the blackboard object, attached where it belongs:
  // -100 (also when nothing is made, or when attaching failed), 9019, 9011,
  // or the status its making left.
  Status CreateDocObject(kwBBO* object);
  // Links the object into the current page (an object refused is not
  // destroyed here): -100; 9019 without the frame, line or layer it needs;
  // 9020 when the list is full.
  Status AttachToParent(kwDocObj* object);
  // The object and, but for pictures and graphics, its subtree.
  Status AddSubtree(kwBBO* object);

  kwTxtFrame* GetCurrentFrame() const { return currentFrame_; }
  kwDocTextLine* GetCurrentLine() const { return currentLine_; }
  // Layer 1 to 3 of the current page; none outside a conversion.
  kwPageLayer* GetCurrentLayer(int32_t n) const { return n >= 1 && n <= 3 ? layers_[n - 1] : nullptr; }

 private:
  // The current frame and line forget an object that is not part of the document.
  void Forget(kwDocObj* object);

  kwTxtFrame* currentFrame_ = nullptr;
  kwDocTextLine* currentLine_ = nullptr;
  kwPageLayer* layers_[3] = {};
};

// The conversion context: the document being built, the page object being
// converted and its resolutions in dots per inch; one conversion at a time.
struct DocBBState {
  kwDocBB* doc = nullptr;
  kwPageBBO* page = nullptr;
  int16_t xResolution = 0;
  int16_t yResolution = 0;
  // The resolutions of the page's own image, as its file gives it, when the
  // recognizer read a copy at other resolutions (scaled or reduced): the
  // document's pixels are the own image's. 0: the page object's.
  int16_t imageXResolution = 0;
  int16_t imageYResolution = 0;
};
// A rectangle of the page object's pixels in the pixels of the page's own image.
kwRect ToImagePixels(const kwRect& r);
DocBBState& DocBBGlobals();
void ResetDocBBState();

// Each constructor leaves -100 or a failure in ConstructionStatus; the
// object made is then destroyed by the caller.

class kwPageBB : public kwPage {
 public:
  // Transform, resolutions (9019 when one is 0; both kept in the context),
  // the page rectangle in document units, the background colour and the
  // three layers (9011).
  explicit kwPageBB(kwPageBBO* page);
  ~kwPageBB() override;
};

class kwTxtFrameBB : public kwTxtFrame {
 public:
  // Needs the context's document and page (9019). Its colour is the region's
  // background; one differing from the page's gets a colour rectangle of
  // that colour in layer 1.
  explicit kwTxtFrameBB(kwRegion* region);
  ~kwTxtFrameBB() override;
};

class kwTxtLineBB : public kwDocTextLine {
 public:
  // Needs the context's document with a current frame (9019). A background
  // differing from the frame's gets a colour rectangle in layer 1.
  explicit kwTxtLineBB(kwTextLine* line);
  ~kwTxtLineBB() override;
};

class kwWordBB : public kwWord {
 public:
  // Needs a text line above the word object and the page's resolution (9019).
  // Its characters come from the text of its best result (9011 when one
  // cannot be made).
  explicit kwWordBB(KW_WORD* word);
  ~kwWordBB() override;
};

class kwCharBB : public kwChar {
 public:
  kwCharBB(kwDocObjParent* word, uint8_t code);
  ~kwCharBB() override;
};

class kwGraphicLineBB : public kwGraphicLine {
 public:
  explicit kwGraphicLineBB(kwGrLine* line);
  ~kwGraphicLineBB() override;
};

class kwImageZoneBB : public kwImageZone {
 public:
  // A picture rectangle for each rectangle of the region's area (9011 when
  // one cannot be made), then the region's rect; nothing without an area.
  explicit kwImageZoneBB(kwRegion* region);
  ~kwImageZoneBB() override;
};

class kwColorRectBB : public kwColorRect {
 public:
  explicit kwColorRectBB(kwGrBlock* block);
  ~kwColorRectBB() override;
};
