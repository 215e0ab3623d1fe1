// Text lines broken where the gap between two words is much wider than the
// line's usual word gap, or where a word lies much nearer a picture or
// another line than the rest of its own line.
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"

namespace {

// The word's rectangle lies ten times nearer a picture than the rest of its line.
bool NearerImage(const kwBBOList& words, const kwBBOList& images, const kwRect& r) {
  int16_t wordGap = 32767, imageGap = 32767;
  kwBBO* word = NearestByGap(words, r, &wordGap);
  kwBBO* image = NearestByGap(images, r, &imageGap);
  return word && image && int32_t{imageGap} * 10 < wordGap;
}

// The word's rectangle lies four times nearer another line (side by side) than the rest of its line.
bool NearerLine(const kwBBOList& words, const kwBBOList& lines, const kwRect& r) {
  int16_t wordGap = 32767, lineGap = 32767;
  kwBBO* word = NearestByGap(words, r, &wordGap);
  kwBBO* line = NearestHorizontally(lines, r, &lineGap);
  return word && line && int32_t{lineGap} * 4 < wordGap;
}

}  // namespace

// Where a line breaks: before word i (1 to n - 1) of the line's words.
bool LineBreaksBefore(const kwBBOList& words, int32_t i, int16_t mean, int16_t limit, const kwBBOList& images,
                      kwBBOList& neighbours, kwBBO& line) {
  const kwRect& prev = words.ItemAt(i - 1)->Position();
  const kwRect& cur = words.ItemAt(i)->Position();
  const int16_t gap = Wrap16(cur.left - prev.right);
  if (gap > limit) return true;
  if (gap <= mean) return false;
  if (NearerImage(words, images, prev) || NearerImage(words, images, cur)) return true;
  const bool held = DetachMember(neighbours, line);
  const bool nearer = NearerLine(words, neighbours, prev) || NearerLine(words, neighbours, cur);
  if (held) neighbours.Add(line);
  return nearer;
}

Status kwPageStructureAnalyzerKS::SnapTextLines() {
  Status st = kStatusOk;
  kwBBOList* neighbours = NewWorkList();
  kwBBOList* replaced = NewWorkList();
  kwBBOList* made = NewWorkList();
  kwBBOList* group = NewWorkList();
  if (!neighbours || !replaced || !made || !group) st = kStatusNoMemory;
  for (const kwBBOList::Node* x = st == kStatusOk ? textList->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    kwBBO* region = x->object;
    EmptyWorkList(*neighbours);
    EmptyWorkList(*replaced);
    EmptyWorkList(*made);
    EachMember(region->GetChildren(), [&](kwBBO* l) { neighbours->Add(*l); });
    EachMember(region->GetChildren(), [&](kwBBO* l) {
      auto* line = dynamic_cast<kwTextLine*>(l);
      const kwBBOList& words = l->GetChildren();
      const int32_t n = words.Count();
      if (st != kStatusOk || !line || n < 3) return;
      int32_t sum = 0;
      for (int32_t i = 1; i < n; ++i) {
        int32_t g = words.ItemAt(i)->Position().left - words.ItemAt(i - 1)->Position().right;
        if (g > 0) sum += g;
      }
      const int16_t mean = Wrap16(sum / (n - 1));
      const int16_t limit = Wrap16(int32_t{mean} * (lineBreakThreshold / 10));
      bool broke = false;
      EmptyWorkList(*group);
      group->Add(*words.ItemAt(0));
      for (int32_t i = 1; i < n && st == kStatusOk; ++i) {
        if (LineBreaksBefore(words, i, mean, limit, *imageList, *neighbours, *l)) {
          if (!broke) replaced->Add(*l);
          broke = true;
          st = MakeLineFromWords(*line, *group, *made);
          EmptyWorkList(*group);
        }
        group->Add(*words.ItemAt(i));
      }
      if (st == kStatusOk && broke) st = MakeLineFromWords(*line, *group, *made);
      EmptyWorkList(*group);
    });
    if (st == kStatusOk && made->Count() > 0) {
      EachMember(*replaced, [&](kwBBO* l) { TheBlackboard().RemoveChild(l, region); });
      TheBlackboard().AddChildren(*made, region);
    }
  }
  FreeWorkList(neighbours);
  FreeWorkList(replaced);
  FreeWorkList(made);
  FreeWorkList(group);
  return st;
}
