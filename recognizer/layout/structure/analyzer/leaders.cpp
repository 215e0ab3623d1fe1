/*
 * Cuts dot leaders out of the text lines of a region in two passes that share one DotStatistics
 * and one set of working lists. WordPass goes first: it relabels dot-sized characters, splits
 * words before their leader and has the word maker read the new words. LinePass then joins the
 * words' texts per visual line and, where they hold three stops in a row, moves the leader words
 * and the words around them into new lines. New and replaced words or lines are gathered in lists
 * and swapped into their parent after the walk over its children.
 */
#include "recognizer/layout/structure/analyzer/leaders.h"

#include <cstdlib>
#include <cstring>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

constexpr int32_t kFullStopShape = 13;
// Dots are counted by whole words, so the total may pass this: 19 dots and then a word of 30 give
// 49.
constexpr int16_t kDotsEnough = 20;
// Counts the closing zero too, so a visual line keeps at most 499 characters of text.
constexpr int32_t kTextRoom = 500;

kwCharResult* BestResult(kwBBO& c) { return dynamic_cast<kwCharResult*>(c.FirstKSEntry()); }

bool ReadsDot(kwBBO& c) {
  kwCharResult* r = BestResult(c);
  return r && r->GetSingleChar() == '.';
}

const char* BestWordText(kwBBO& word) {
  auto* r = dynamic_cast<kwWordResult*>(word.FirstKSEntry());
  return r ? r->GetString().GetText() : nullptr;
}

// Both sides must be near the mean. A mean of 6 gives a tolerance of 4, so a width of 10 passes
// the loose test but not the strict one, where the difference must stay below the tolerance.
bool DotSized(const kwBBO& c, const DotStatistics& s, bool strict) {
  const int32_t dw = std::abs(c.Position().right - c.Position().left - s.meanWidth);
  const int32_t dh = std::abs(c.Position().bottom - c.Position().top - s.meanHeight);
  return strict ? dw < s.widthTolerance && dh < s.heightTolerance
                : dw <= s.widthTolerance && dh <= s.heightTolerance;
}

// The character reads a full stop from now on: a copy of the result as one
// full stop under the analyzer's id, just above the best result's weighted
// confidence; the other results stay behind it.
Status Relabel(KW_CHAR& c, const kwCharResult& result) {
  kwCharResult* best = BestResult(c);
  // A best result at 80 gives 81; one at 99 stays at 99, and a character without a result starts
  // from 1.
  const int32_t confidence = (best ? best->WeightedConfidence() : 0) + 1;
  kwCharResult dot(kPageStructureAnalyzerId, result);
  if (TakeConstructionStatus() != kStatusOk) return kStatusNoMemory;
  if (Status st = dot.Clear(kFullStopShape); st != kStatusOk) return st;
  dot.SetConfidence(confidence > 99 ? 99 : confidence);
  return c.AddResultCopy(dot);
}

// A result of one of ".,I" or of more than one character, to relabel the character with.
kwCharResult* DotLikeResult(kwBBO& c) {
  // Goes through the results from the best down and takes the first that fits; null means that the
  // readings are all other single characters, or that there are none.
  for (int32_t i = 0;; ++i) {
    auto* r = dynamic_cast<kwCharResult*>(c.GetKSEntry(i));
    if (!r) return nullptr;
    const int32_t ch = r->GetSingleChar();
    if (r->GetCount() != 1 || ch == 0 || ch == '.' || ch == ',' || ch == 'I') return r;
  }
}

// Moves the characters from their word to the new parent.
void MoveChars(kwBBOList& chars, kwBBO& to) {
  EachMember(chars, [&](kwBBO* c) {
    // The list walked here is a working list, not the word's own children, so detaching does not
    // disturb the walk.
    if (kwBBO* from = c->GetParent()) DetachChild(*c, *from);
    TheBlackboard().AddChild(c, &to);
  });
}

// The new word has no parent yet; the caller has to place it. Null stands for both a failed
// allocation and a failed construction, and in the second case the word is deleted here.
KW_WORD* NewWordAfter(KW_WORD& templ, const kwRect& box) {
  PoolGlobals().lastPool = EnginePool();
  auto* w = new (EnginePool()) KW_WORD(BBO_WORD, box);
  if (!w) return nullptr;
  if (TakeConstructionStatus() != kStatusOk) {
    delete w;
    return nullptr;
  }
  w->SetForegroundColor(templ.GetForegroundColor());
  w->scannedFontID = templ.scannedFontID;
  w->SetBaseline(templ.GetBaseline());
  return w;
}

kwRect BoxOf(const kwBBOList& objects) {
  // The list must not be empty, as the first object's box is the start; callers check the count
  // beforehand.
  kwRect box = objects.ItemAt(0)->Position();
  EachMember(objects, [&](kwBBO* o) { box.Include(o->Position()); });
  return box;
}

bool IsLeaderWord(kwBBO& word, const DotStatistics& s) {
  // A character without a result does not speak against a leader; one that is read as something
  // else and is not strictly dot-sized does.
  bool leader = true;
  EachMember(word.GetChildren(), [&](kwBBO* c) {
    if (c->GetType() == BBO_CHAR && BestResult(*c) && !ReadsDot(*c) && !DotSized(*c, s, true)) leader = false;
  });
  return leader;
}

// The word pass on one word: dot-sized characters read as full stops, and the
// word split before its leader or labelled as a leader as a whole.
Status TreatDottedWord(KW_WORD& o, DotStatistics& s, int32_t* widthSum, int32_t* heightSum, kwBBOList& newWords,
                       kwBBOList& oldWords, kwBBOList& before, kwBBOList& after) {
  // The statistics grow word by word until 20 dots are in, then stay fixed, so that a later run of
  // odd-sized dots cannot shift the mean. Returning at a count of 0 also keeps SetFrom from
  // dividing by zero.
  if (s.count < kDotsEnough) {
    s.count = static_cast<int16_t>(s.count + CountDots(o, widthSum, heightSum));
    if (s.count == 0) return kStatusOk;
    s.SetFrom(*widthSum, *heightSum);
  }
  // mark is the character the word is cut before: the first one after the last character that
  // broke a run, as long as something follows it. In "Tile.,.,." the letters move it along until
  // it rests on the first stop. It stays null when no character but the last breaks the run.
  kwBBO* mark = nullptr;
  bool open = true, allDots = true;
  Status st = kStatusOk;
  EachMember(o.GetChildren(), [&](kwBBO* c) {
    if (st != kStatusOk || c->GetType() != BBO_CHAR) return;
    if (!open) {
      open = true;
      mark = c;
    }
    // A character nobody has read breaks the run like a letter would.
    if (!BestResult(*c)) {
      open = false;
      allDots = false;
      return;
    }
    if (ReadsDot(*c)) return;
    allDots = false;
    if (!DotSized(*c, s, false)) {
      open = false;
      return;
    }
    if (kwCharResult* r = DotLikeResult(*c))
      st = Relabel(*static_cast<KW_CHAR*>(c), *r);
    else
      open = false;
  });
  // A word that already reads as stops throughout needs no new label.
  if (st != kStatusOk || allDots) return st;
  // Without a mark the word becomes a leader whole, a closing odd character included: "......7" is
  // labelled with seven stops.
  if (!mark) return LabelAsLeader(o);
  EmptyWorkList(before);
  EmptyWorkList(after);
  bool past = false;
  EachMember(o.GetChildren(), [&](kwBBO* c) {
    past = past || c == mark;
    if (!(past ? after : before).Add(*c)) st = kStatusNoMemory;
  });
  // Neither list is empty here, since a mark is set only after an earlier character broke the run.
  // The characters move to the new words, and the emptied old word is noted for WordPass to delete
  // once its walk over the line is over.
  if (st == kStatusOk) st = MakeWordFromChars(o, before, newWords);
  if (st == kStatusOk) st = MakeWordFromChars(o, after, newWords);
  if (st == kStatusOk && !oldWords.Add(o)) st = kStatusNoMemory;
  return st;
}

Status RunTimed(kwKS* ks, kwBBO* object) {
  PushStageTimer();
  SwitchStageTimer(kWordMakerId, "WORD_MAKER", true);
  Status st = ks->RunOnBBO(object);
  PopStageTimer();
  return st;
}

// The working lists of the passes, all non-owning.
struct LeaderLists {
  kwBBOList* newWords = NewWorkList();
  kwBBOList* oldWords = NewWorkList();
  kwBBOList* before = NewWorkList();
  kwBBOList* after = NewWorkList();
  kwBBOList* words = NewWorkList();
  kwBBOList* lines = NewWorkList();
  kwBBOList* newLines = NewWorkList();
  kwBBOList* oldLines = NewWorkList();
  kwBBOList* run = NewWorkList();
  kwBBOList* consumed = NewWorkList();
  kwBBOList* chars = NewWorkList();
  kwBBOList* group = NewWorkList();
  kwBBOList** All() { return &newWords; }
  // Must equal the number of list pointers declared above, one after another, because Made and the
  // destructor step through them from newWords on.
  static constexpr int kCount = 12;
  bool Made() {
    for (int i = 0; i < kCount; ++i)
      if (!All()[i]) return false;
    return true;
  }
  ~LeaderLists() {
    for (int i = 0; i < kCount; ++i) FreeWorkList(All()[i]);
  }
};

Status WordPass(kwBBO& region, DotStatistics& s, int32_t* widthSum, int32_t* heightSum, kwKS* wordMaker,
                kwKS* wordMerger, LeaderLists& w) {
  Status st = kStatusOk;
  EachMember(region.GetChildren(), [&](kwBBO* line) {
    if (st != kStatusOk || line->GetType() != BBO_TEXT_LINE) return;
    EmptyWorkList(*w.newWords);
    EmptyWorkList(*w.oldWords);
    EachMember(line->GetChildren(), [&](kwBBO* o) {
      auto* word = dynamic_cast<KW_WORD*>(o);
      const char* t = word ? BestWordText(*word) : nullptr;
      if (st != kStatusOk || !t || !*t) return;
      const size_t n = std::strlen(t);
      // Lets through words that end in a stop or hold two in a row, except those made of stops
      // alone: "Tel.." and "......7" go on, "T.7" and "......" do not.
      if (!(t[n - 1] == '.' || std::strstr(t, "..")) || std::strspn(t, ".") == n) return;
      st = TreatDottedWord(*word, s, widthSum, heightSum, *w.newWords, *w.oldWords, *w.before, *w.after);
    });
    if (st != kStatusOk) return;
    TheBlackboard().AddChildren(*w.newWords, line);
    if ((st = TheBlackboard().DeleteChildren(*w.oldWords, line)) != kStatusOk) return;
    // MakeWordFromChars gives a word no result, so the maker has to read the new words now;
    // LinePass finds leaders by the words' texts. A word labelled as a whole is not on this list
    // and keeps its label.
    EachMember(*w.newWords, [&](kwBBO* o) {
      if (st == kStatusOk && wordMaker) st = RunTimed(wordMaker, o);
    });
    // The merger gets each text line, whether or not a word in it was cut.
    if (st == kStatusOk && wordMerger) st = wordMerger->RunOnBBO(line);
  });
  return st;
}

// One visual line holding "...": its leader runs become lines of their own,
// its other words lines before and after them.
Status SplitLeaderVisualLine(kwBBOList& words, kwBBOList& lines, kwBBOList& newLines, kwBBOList& oldLines,
                             kwTextLine& lastLine, DotStatistics& s, LeaderLists& w) {
  // WordPass skips words of plain stops, so a region with nothing else reaches this point without
  // statistics; they are then taken from this visual line and kept for the following ones.
  if (s.count == 0) {
    int32_t widthSum = 0, heightSum = 0;
    for (const kwBBOList::Node* x = words.FirstNode(); x != kwBBOList::EndNode() && s.count <= kDotsEnough;
         x = x->forward[0])
      s.count = static_cast<int16_t>(s.count + CountDots(*x->object, &widthSum, &heightSum));
    if (s.count == 0) return kStatusOk;
    s.SetFrom(widthSum, heightSum);
  }
  Status st = kStatusOk;
  EmptyWorkList(*w.run);
  EmptyWorkList(*w.consumed);
  // Turns the run of neighbouring leader words into a single line. The run may span several text
  // lines of the visual line; its last word serves as template, and its words go on the consumed
  // list so that the regrouping below leaves them out.
  auto close = [&] {
    if (st != kStatusOk || w.run->Count() == 0) return;
    const kwRect box = BoxOf(*w.run);
    auto* templ = dynamic_cast<KW_WORD*>(w.run->ItemAt(w.run->Count() - 1));
    EmptyWorkList(*w.chars);
    EachMember(*w.run, [&](kwBBO* o) {
      if (!w.consumed->Add(*o)) st = kStatusNoMemory;
      EachMember(o->GetChildren(), [&](kwBBO* c) {
        if (c->GetType() != BBO_CHAR) return;
        if (!w.chars->Add(*c)) st = kStatusNoMemory;
        kwCharResult* best = BestResult(*c);
        // Characters that are merely dot-sized get a stop as best reading too, so that they agree
        // with the word's label.
        if (st == kStatusOk && best && !ReadsDot(*c)) st = Relabel(*static_cast<KW_CHAR*>(c), *best);
      });
    });
    if (st == kStatusOk && templ) st = MakeLeaderLine(box, *templ, lastLine, *w.chars, newLines);
    EmptyWorkList(*w.run);
  };
  EachMember(words, [&](kwBBO* o) {
    if (IsLeaderWord(*o, s)) {
      if (!w.run->Add(*o)) st = kStatusNoMemory;
    } else {
      close();
    }
  });
  close();
  // The other words are regrouped line by line: a consumed word ends the group before it, so
  // "Tile", a leader and "12" give one line for "Tile" and one for "12". A line without a consumed
  // word stays as it is.
  EachMember(lines, [&](kwBBO* c) {
    auto* line = dynamic_cast<kwTextLine*>(c);
    if (st != kStatusOk || !line) return;
    EmptyWorkList(*w.group);
    bool held = false;
    auto flush = [&] {
      if (st != kStatusOk || w.group->Count() == 0) return;
      // The words leave the old line for the new one, so that no word sits in two lines.
      EachMember(*w.group, [&](kwBBO* o) { DetachChild(*o, *line); });
      st = MakeLineFromWords(*line, *w.group, newLines);
      EmptyWorkList(*w.group);
    };
    EachMember(line->GetChildren(), [&](kwBBO* o) {
      if (st != kStatusOk) return;
      if (!Holds(*w.consumed, *o)) {
        if (!w.group->Add(*o)) st = kStatusNoMemory;
        return;
      }
      held = true;
      flush();
    });
    if (held) {
      flush();
      if (st == kStatusOk && !Holds(oldLines, *line) && !oldLines.Add(*line)) st = kStatusNoMemory;
    }
  });
  return st;
}

Status LinePass(kwBBO& region, DotStatistics& s, LeaderLists& w) {
  auto* r = dynamic_cast<kwRegion*>(&region);
  const int32_t q = r ? QuarterCap(*r) : 0;
  char text[kTextRoom];
  int32_t length = 0;
  kwTextLine* last = nullptr;
  Status st = kStatusOk;
  auto close = [&] {
    text[length] = 0;
    // The texts are joined without spaces, so stops spread over neighbouring words count together,
    // while a line with just ".." is left alone.
    if (st == kStatusOk && last && w.words->Count() > 0 && std::strstr(text, "..."))
      st = SplitLeaderVisualLine(*w.words, *w.lines, *w.newLines, *w.oldLines, *last, s, w);
    EmptyWorkList(*w.words);
    EmptyWorkList(*w.lines);
    length = 0;
  };
  EachMember(region.GetChildren(), [&](kwBBO* l) {
    auto* line = dynamic_cast<kwTextLine*>(l);
    if (st != kStatusOk || !line) return;
    if (last) {
      const int32_t gap = line->Position().top - last->Position().bottom;
      // Lines belong to one visual line when the next top lies between q and 6q above the last
      // bottom. With q at 10, a bottom of 130 and a top of 100 give -30 and stay together; a top
      // of 200 gives 70 and starts a new one. Closing comes before last moves on, as the finished
      // line is the template for its leader.
      if (gap + q > 0 || gap + 6 * q < 0) close();
    }
    last = line;
    if (!w.lines->Add(*line)) st = kStatusNoMemory;
    EachMember(line->GetChildren(), [&](kwBBO* o) {
      if (o->GetType() != BBO_WORD) return;
      if (!w.words->Add(*o)) st = kStatusNoMemory;
      const char* t = BestWordText(*o);
      const int32_t n = t ? static_cast<int32_t>(std::strlen(t)) : 0;
      // A text that does not fit is left out whole, but its word stays on the list and can still
      // be cut.
      if (n == 0 || length + n + 1 > kTextRoom) return;
      std::memcpy(text + length, t, static_cast<size_t>(n));
      length += n;
    });
  });
  // The last visual line has no successor to close it.
  close();
  if (st != kStatusOk) return st;
  // The region is changed after the walk, and not at all once a step has failed; newLines has
  // gathered the lines of the whole region by now.
  if ((st = TheBlackboard().RemoveChildren(*w.oldLines, &region)) != kStatusOk) return st;
  TheBlackboard().AddChildren(*w.newLines, &region);
  return kStatusOk;
}

}  // namespace

void DotStatistics::SetFrom(int32_t widthSum, int32_t heightSum) {
  // Adding half the count rounds to the nearest: 3 dots with widths summing to 20 give (1 + 20) /
  // 3 = 7, and a tolerance of 21 >> 2 = 5. The count must not be 0.
  meanWidth = static_cast<int16_t>((count / 2 + widthSum) / count);
  meanHeight = static_cast<int16_t>((count / 2 + heightSum) / count);
  widthTolerance = static_cast<int16_t>((meanWidth * 3) >> 2);
  heightTolerance = static_cast<int16_t>((meanHeight * 3) >> 2);
}

int16_t CountDots(kwBBO& word, int32_t* widthSum, int32_t* heightSum) {
  int16_t count = 0;
  EachMember(word.GetChildren(), [&](kwBBO* c) {
    if (c->GetType() != BBO_CHAR || !ReadsDot(*c)) return;
    ++count;
    *widthSum += c->Position().right - c->Position().left;
    *heightSum += c->Position().bottom - c->Position().top;
  });
  return count;
}

Status MakeWordFromChars(KW_WORD& templ, kwBBOList& chars, kwBBOList& newWords) {
  if (chars.Count() == 0) return kStatusOk;
  KW_WORD* w = NewWordAfter(templ, BoxOf(chars));
  if (!w) return kStatusNoMemory;
  MoveChars(chars, *w);
  if (!newWords.Add(*w)) return kStatusNoMemory;
  return kStatusOk;
}

// Box, colours and metrics come from three places: the given box, the new word, which has taken
// over the template word's colour and baseline, and the template line for slant, auxList and
// background.
Status MakeLeaderLine(const kwRect& box, KW_WORD& templ, kwTextLine& templLine, kwBBOList& chars,
                      kwBBOList& newLines) {
  if (chars.Count() == 0) return kStatusOk;
  KW_WORD* w = NewWordAfter(templ, box);
  if (!w) return kStatusNoMemory;
  MoveChars(chars, *w);
  PoolGlobals().lastPool = EnginePool();
  auto* line = new (EnginePool()) kwTextLine(BBO_TEXT_LINE, box);
  if (!line) return kStatusNoMemory;
  if (TakeConstructionStatus() != kStatusOk) {
    delete line;
    return kStatusNoMemory;
  }
  line->xHeight = w->RawXHeight();
  line->capHeight = w->RawCapHeight();
  line->descender = -1;
  line->eWidth = -1;
  line->foregroundColor = w->GetForegroundColor();
  line->baseLine = w->RawBaseline();
  line->auxList = templLine.auxList;
  line->slant = templLine.slant;
  line->backgroundColor = templLine.backgroundColor;
  TheBlackboard().AddChild(w, line);
  // The label has one stop per child of the word, so the characters must have been moved in before
  // this.
  if (Status st = LabelAsLeader(*w); st != kStatusOk) return st;
  if (!newLines.Add(*line)) return kStatusNoMemory;
  return kStatusOk;
}

Status LabelAsLeader(kwBBO& word) {
  const int32_t n = word.GetChildren().Count();
  auto* text = static_cast<char*>(PoolAlloc(static_cast<size_t>(n) + 1, 0, EnginePool()));
  if (!text) return kStatusNoMemory;
  std::memset(text, '.', static_cast<size_t>(n));
  text[n] = 0;
  // Outside a strategy run no KS is running: the result is the analyzer's own.
  const int32_t running = StrategyRunGlobals().runningKS;
  PoolGlobals().lastPool = EnginePool();
  auto* result = new (EnginePool()) kwWordResult(running >= 0 ? running : kPageStructureAnalyzerId, 99);
  Status st = result ? result->SetString(text) : kStatusNoMemory;
  PoolFree(text);
  if (st == kStatusOk) {
    result->SetWordSpells(true);
    st = word.AddKSEntry(result);
  }
  // The result is deleted here only if the word did not take it; deleting null after a failed
  // allocation does nothing.
  if (st != kStatusOk) delete result;
  return st;
}

Status SplitLeaderLines(kwBBO& region, kwKS* wordMaker, kwKS* wordMerger) {
  if (region.GetChildren().Count() == 0) return kStatusOk;
  // The lists are freed by the destructor on each way out, and the statistics start afresh for
  // each region.
  LeaderLists w;
  if (!w.Made()) return kStatusNoMemory;
  DotStatistics s;
  int32_t widthSum = 0, heightSum = 0;
  if (Status st = WordPass(region, s, &widthSum, &heightSum, wordMaker, wordMerger, w); st != kStatusOk) return st;
  return LinePass(region, s, w);
}
