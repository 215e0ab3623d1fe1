/*
 * Decides from the fonts of its words whether a text line is fixed pitch, and has the words of
 * such a line separated by the word separator. Pages and regions are walked down through their
 * child lists until text lines are met; other objects are passed over with an ok status. The first
 * status other than ok ends the walk.
 */
#include "recognizer/layout/lines/textlinemonospace.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/word.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/ks.h"

Status kwTextLineMonospaceKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo) return kStatusOk;
  switch (bbo->GetType()) {
    case BBO_TEXT_LINE:
      if (auto* line = dynamic_cast<kwTextLine*>(bbo)) return DecideLine(*line);
      return kStatusOk;
    case BBO_PAGE:
    case BBO_TEXT_REGION:
    case BBO_GRAPHIC_REGION:
      if (!bbo->HasChildList()) return kStatusOk;
      return RunOnList(bbo->ChildList());
    default:
      return kStatusOk;
  }
}

Status kwTextLineMonospaceKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwTextLineMonospaceKS::DecideLine(kwTextLine& line) {
  // A line already marked is left alone, so a second run does not separate its words again.
  if (line.monoSpacing) return kStatusOk;
  int16_t fixed = 0, proportional = 0;
  if (line.HasChildList()) {
    const kwBBOList& children = *line.ChildList();
    for (const kwBBOList::Node* n = children.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      kwBBO* child = n->object;
      if (child->GetType() == BBO_WORD) {
        auto* word = dynamic_cast<KW_WORD*>(child);
        const int32_t id = word ? word->GetFontId() : -1;
        // Words without a font id have no vote.
        if (id < 0) continue;
        // A record still carrying its new-record flag (flag B) names no
        // identified font; flag A is the fixed-pitch flag.
        kwFontFacts font;
        if (!FontTableFacts(false, id, &font) || TestFontFlag(false, id)) continue;
        // Votes are weighted by width and not by number: two fixed-pitch words of 150 and 200
        // outweigh three others of 100 each.
        const int16_t width = Wrap16(child->Position().right - child->Position().left);
        if (font.flagA == 1)
          fixed = Wrap16(fixed + width);
        else
          proportional = Wrap16(proportional + width);
      } else if (child->GetType() == BBO_TEXT_LINE) {
        // An inner line is decided by its own words, and its widths do not count for the outer
        // line.
        if (auto* inner = dynamic_cast<kwTextLine*>(child))
          if (Status s = DecideLine(*inner); s != kStatusOk) return s;
      }
    }
  }
  // A tie, which includes a line with no votes at all, leaves the line as it is.
  if (proportional >= fixed) return kStatusOk;
  // Both settings are made before the separator runs on the line, and its status becomes the
  // result.
  line.SetMonoSpacing(1);
  line.SetWordSpacingCriteria(-1);
  kwKS* separator = GetKS(kWordSeparatorId);
  if (!separator) return RecordError(kStatusBadArgument);
  return separator->RunOnBBO(&line);
}
