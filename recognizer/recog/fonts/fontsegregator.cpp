// The font segregator's passes over the page: every word measured and
// placed in the font it matches (or a new one), the fonts alike merged.
#include "recognizer/recog/fonts/fontsegregator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/fontsegdata.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// AddWordHeightsToFont and the third pass need just one character of a set to be present. The
// letters f, g, i, j, p, q, t and y are in none of the three sets, so a word such as "gyp" gives
// no height and founds no font in the third pass.
constexpr const char* kTallChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZbdhkl012345679";
constexpr const char* kXHeightChars = "acemnorsuvwxz";
// ! $ & ( ) ` ' " and the four typographic quotes of code page 1252.
constexpr const char kPunctuationChars[] = {'!', '$', '&', '(', ')', '`', '\'', '"',
                                            '\x91', '\x92', '\x93', '\x94', 0};

// Overwrites the state in place, so references handed out by FontSegGlobals stay valid after a
// reset; caseFlag returns to 12 and addedSomething to false.
void ResetFontSegState() { FontSegGlobals() = FontSegState(); }

// The statistics of a font under the names the segregator gives them.
kwSizeStatistic& SerifStat(kwFontRecord& f) { return f.s[0]; }
// The slots are fixed positions in the record's arrays. Adding and matching must go through the
// same accessor, or a value would be held against the mean of another measure.
kwSizeStatistic& SegregatorCapHeightStat(kwFontRecord& f) { return f.s[1]; }
kwSizeStatistic& SegregatorXHeightStat(kwFontRecord& f) { return f.s[2]; }
kwSizeStatistic& SegregatorAscenderStat(kwFontRecord& f) { return f.s[3]; }
kwSizeStatistic& DescenderStat(kwFontRecord& f) { return f.s[4]; }
kwSizeStatistic& SegregatorItalicStat(kwFontRecord& f) { return f.s[5]; }
kwHistogram& StemUpper(kwFontRecord& f) { return f.h1; }
kwHistogram& StemLower(kwFontRecord& f) { return f.h2; }

// strchr also finds the closing zero of the set, so a zero character has to be refused first.
bool Contains(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

bool TextHasAny(const kwString& text, const char* set) {
  for (int32_t i = 0; i < text.GetLength(); ++i)
    if (Contains(set, text.GetText()[i])) return true;
  return false;
}

// Reads entry 0 of the word's table; null when the word has no table or when that entry is not a
// word result, so callers must test it.
const kwWordResult* BestWordResult(KW_WORD& word) {
  return dynamic_cast<const kwWordResult*>(word.GetKSTable() ? word.GetKSEntry(0) : nullptr);
}

// The cast cuts toward zero, so this rounds to the nearest whole number only for values that are
// not negative, as the height means passed here are.
int32_t Rounded(float v) { return static_cast<int32_t>(v + 0.5f); }

}  // namespace

// The state is made and its reset registered once, on the first call. It is never deleted, so it
// can still be used while other static objects are being destroyed.
FontSegState& FontSegGlobals() {
  static FontSegState* state = [] {
    RegisterStateReset(ResetFontSegState);
    return new FontSegState();
  }();
  return *state;
}

// Entry i + 50 holds the tangent of i degrees, so -12 degrees is found at index 38; the factor
// turns degrees into radians. A constructor can't return a status, so a failed feature table is
// kept in status_, and RunOnBBO tests the table pointer again.
kwFontSegregatorKS::kwFontSegregatorKS(int32_t id) : kwKS(id) {
  for (int32_t i = -50; i <= 50; ++i) tanTable_[i + 50] = std::tan(static_cast<float>(i) * 0.017452007f);
  if (BuildCharFeatureTable() != kStatusOk) status_ = kStatusNoMemory;
}

kwFontSegregatorKS::~kwFontSegregatorKS() {
  PoolFree(charFeatures_);
  PoolDelete(stemHistogram_);
}

Status kwFontSegregatorKS::RunOnBBO(kwBBO* object) {
  auto* page = dynamic_cast<kwPageBBO*>(object);
  if (!page || page->GetType() != BBO_PAGE) return kStatusOk;
  if (!charFeatures_) return kStatusNoMemory;
  if (Status s = EnsureStemHistogram(); s != kStatusOk) return s;
  kwFontTable& table = DocumentFontTable();
  if (page->fontSegDone == 0) {
    // The mark is set before the passes run. If one of them fails or the user stops it, the next
    // run on this page goes to the third pass and does not start over.
    page->fontSegDone = 1;
    if (Status s = AssignFontsFirstPass(*page); s != kStatusOk) return s;
    if (Status s = AssignFontsSecondPass(*page); s != kStatusOk) return s;
    // Each pair of current fonts is compared once, the earlier one taking in the later. The
    // successor of g is read before the merge, so the walk does not depend on what MergeFrom does
    // to g's place in the list.
    for (kwFontRecord* f = table.FirstCurrentFont(); f; f = f->NextCurrentFont()) {
      for (kwFontRecord* g = f->NextCurrentFont(); g;) {
        kwFontRecord* next = g->NextCurrentFont();
        int32_t vote = 0;
        if (Status s = f->Compare(*g, &vote); s != kStatusOk) return s;
        if (vote > 0)
          if (Status s = f->MergeFrom(*g); s != kStatusOk) return s;
        g = next;
      }
    }
    return kStatusOk;
  }
  // Nothing is measured on this path: characters added since the first run have no record and cast
  // no votes. Fonts are numbered only here, after the last words have been placed.
  if (Status s = AssignFontsThirdPass(*page); s != kStatusOk) return s;
  table.NumberFonts();
  return kStatusOk;
}

// A histogram whose counts could not be allocated is as useless as none, so both cases end with a
// null pointer and kStatusNoMemory. The null pointer lets a later call try again.
Status kwFontSegregatorKS::EnsureStemHistogram() {
  if (stemHistogram_) return kStatusOk;
  Pool* pool = PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool();
  stemHistogram_ = new (pool) kwHistogram(0, 400);
  if (stemHistogram_ && stemHistogram_->HasCounts()) return kStatusOk;
  PoolDelete(stemHistogram_);
  stemHistogram_ = nullptr;
  return kStatusNoMemory;
}

// Drives all three passes through the member pointer. The remembered font and its id live across
// the lines of one region, which lets a word be held against the font of the line above. The first
// status other than kStatusOk ends the walk, and words placed until then keep their fonts.
Status kwFontSegregatorKS::WalkPage(kwPageBBO& page, PlaceWord place) {
  if (!page.HasChildList()) return kStatusOk;
  for (const kwBBOList::Node* r = page.ChildList()->FirstNode(); r != kwBBOList::EndNode(); r = r->forward[0]) {
    kwBBO* region = r->object;
    if (!region->HasChildList()) continue;
    kwFontRecord* remembered = nullptr;
    int32_t rememberedId = -1;
    for (const kwBBOList::Node* l = region->ChildList()->FirstNode(); l != kwBBOList::EndNode(); l = l->forward[0]) {
      // Asked once per line, not per word, so a stop takes effect only between lines.
      if (CheckUserStop(false)) return kStatusUserStop;
      kwBBO* line = l->object;
      if (line->GetType() != BBO_TEXT_LINE || !line->HasChildList()) continue;
      for (const kwBBOList::Node* w = line->ChildList()->FirstNode(); w != kwBBOList::EndNode(); w = w->forward[0]) {
        auto* word = dynamic_cast<KW_WORD*>(w->object);
        if (!word || word->GetType() != BBO_WORD) continue;
        // MatchWordToFont takes the case class from the shared state and not from the word, so it
        // has to be set before the word is placed.
        FontSegGlobals().caseFlag = word->caseFlag;
        if (Status s = (this->*place)(*word, *line, remembered, rememberedId); s != kStatusOk) return s;
      }
    }
  }
  return kStatusOk;
}

// Keeps the lowest score among the fonts with verdict 1; on equal scores the font earlier in the
// list wins. Fonts with few samples are passed over, so a newly founded font gains its next words
// by being the remembered one.
kwFontRecord* kwFontSegregatorKS::BestMatchingFont(KW_WORD& word, int32_t mode) {
  kwFontRecord* best = nullptr;
  int16_t bestScore = 0;
  for (kwFontRecord* f = DocumentFontTable().FirstCurrentFont(); f; f = f->NextCurrentFont()) {
    if (f->HasFewSamples() || (f->flags & 1)) continue;
    int16_t score = 0;
    if (MatchWordToFont(word, f, mode, &score) != 1) continue;
    if (!best || score < bestScore) best = f, bestScore = score;
  }
  return best;
}

Status kwFontSegregatorKS::AssignFontsFirstPass(kwPageBBO& page) {
  return WalkPage(page, &kwFontSegregatorKS::PlaceFirstPass);
}
Status kwFontSegregatorKS::AssignFontsSecondPass(kwPageBBO& page) {
  return WalkPage(page, &kwFontSegregatorKS::PlaceSecondPass);
}
Status kwFontSegregatorKS::AssignFontsThirdPass(kwPageBBO& page) {
  return WalkPage(page, &kwFontSegregatorKS::PlaceThirdPass);
}

// A word goes to the remembered font if it matches, else to the best matching font. Failing both,
// it is matched against no font at all, which asks whether its own measures suffice to found one.
// Three l with height, slant and stem give 3 votes each and do; two give only 2 stem votes, and
// unless serif votes help, the word stays at -1 for the second pass.
Status kwFontSegregatorKS::PlaceFirstPass(KW_WORD& word, kwBBO&, kwFontRecord*& remembered, int32_t&) {
  MeasureWordChars(word);
  // Filtering has to come before the word is added: it makes outlying stem widths negative, and
  // AddCharToFont takes only positive ones.
  FilterStemWidths(word);
  int32_t r = remembered ? MatchWordToFont(word, remembered, 0) : 0;
  // A mismatch forgets the font, but an undecided verdict keeps it for the words that follow, even
  // if this word remains unplaced.
  if (r == 0) remembered = nullptr;
  if (r != 1) {
    if (kwFontRecord* f = BestMatchingFont(word, 0)) {
      remembered = f;
      r = 1;
    } else {
      r = MatchWordToFont(word, nullptr, 0);
      if (r == 1) remembered = nullptr;
    }
  }
  if (r != 1) return kStatusOk;
  // Here remembered is null just when the word is to found a font; in the other cases it already
  // points to the font that matched.
  if (!remembered)
    if (Status s = DocumentFontTable().AddFont(&remembered); s != kStatusOk) return s;
  AddWordToFont(word, *remembered);
  word.scannedFontID = remembered->index;
  return kStatusOk;
}

// Places the words the first pass left over, now with the looser mode 1. Words already placed
// serve to follow the font along the region, and to join small fonts that meet there.
Status kwFontSegregatorKS::PlaceSecondPass(KW_WORD& word, kwBBO& line, kwFontRecord*& remembered, int32_t& rememberedId) {
  kwFontTable& table = DocumentFontTable();
  if (word.GetFontId() == -1) {
    int32_t e = MatchNearFonts(word, line, 1, remembered);
    if (e == 0) remembered = nullptr;
    if (e != 1) {
      if (kwFontRecord* f = BestMatchingFont(word, 1)) remembered = f, e = 1;
    }
    int32_t id = -1;
    // With no font to compare against, the word borrows the id of the first placed word of its
    // line, since serial -1 searches from the line's start. Its measures are then not added to
    // that font, because an id is already set.
    if (!remembered && e == 2) id = FindNextWordFontId(line, -1);
    if (e == 0) {
      if (Status s = table.AddFont(&remembered); s != kStatusOk) return s;
      e = 1;
    }
    if (e != 0 && id == -1 && remembered) {
      const int32_t width = word.Position().right - word.Position().left;
      // An undecided word narrower than half the font's mean x-height gets a font of its own: at a
      // mean of 20, a width of 9 gives 18 < 20 and founds one, a width of 10 does not.
      if (e == 2 && 2 * width < static_cast<int32_t>(SegregatorXHeightStat(*remembered).mean))
        if (Status s = table.AddFont(&remembered); s != kStatusOk) return s;
      id = remembered->index;
      AddWordToFont(word, *remembered);
    }
    word.scannedFontID = static_cast<int16_t>(id);
    rememberedId = id;
    return kStatusOk;
  }
  const int32_t id = word.GetFontId();
  if (remembered && rememberedId == id) return kStatusOk;
  kwFontRecord* f = table.GetFont(id);
  if (!f) return kStatusOk;
  if (!remembered || remembered->index == f->index) {
    if (!remembered) remembered = f;
    rememberedId = id;
    return kStatusOk;
  }
  int32_t vote = 0;
  // Two fonts are compared only while one of them has at most 10 samples. If both have more, vote
  // stays 0 and the walk just moves on to the other font.
  if (remembered->sampleCount <= 10 || f->sampleCount <= 10)
    if (Status s = remembered->Compare(*f, &vote); s != kStatusOk) return s;
  if (vote > 0) {
    if (Status s = remembered->MergeFrom(*f); s != kStatusOk) return s;
  } else {
    remembered = f;
  }
  rememberedId = id;
  return kStatusOk;
}

// A mismatch leaves the word unplaced. An undecided word joins the remembered font, or founds one
// if there is none and its text has a character of the three sets. A word already placed sets the
// remembered font only while there is none.
Status kwFontSegregatorKS::PlaceThirdPass(KW_WORD& word, kwBBO& line, kwFontRecord*& remembered, int32_t& rememberedId) {
  kwFontTable& table = DocumentFontTable();
  if (word.GetFontId() == -1) {
    int32_t e = MatchNearFonts(word, line, 2, remembered);
    int32_t id = -1;
    if (e != 0) {
      // A word with letters and no font near it founds one of its own.
      const kwWordResult* best = BestWordResult(word);
      if (!remembered && best &&
          (TextHasAny(best->GetString(), kTallChars) || TextHasAny(best->GetString(), kPunctuationChars) ||
           TextHasAny(best->GetString(), kXHeightChars))) {
        if (Status s = table.AddFont(&remembered); s != kStatusOk) return s;
        e = 1;
      }
      if (remembered) {
        id = remembered->index;
        // kStatusBadArgument means that no character had a measure to give, so the height of the
        // whole word is used instead.
        if (AddWordToFont(word, *remembered) == kStatusBadArgument) AddWordHeightsToFont(word, *remembered);
      }
      word.scannedFontID = static_cast<int16_t>(id);
    }
    return kStatusOk;
  }
  const int32_t id = word.GetFontId();
  if (!remembered || rememberedId != id) {
    if (!remembered) remembered = table.GetFont(id);
    rememberedId = id;
  }
  return kStatusOk;
}

// A missing font counts as undecided. The verdict returned is that of the font remembered on
// entry, even when remembered has been changed to the next word's font, so callers must not read
// it as the verdict on the new one.
int32_t kwFontSegregatorKS::MatchNearFonts(KW_WORD& word, kwBBO& line, int32_t mode, kwFontRecord*& remembered) {
  const int32_t nextId = FindNextWordFontId(line, word.GetSerial());
  kwFontRecord* next = nextId != -1 ? DocumentFontTable().GetFont(nextId) : nullptr;
  int16_t sL = 0, sN = 0;
  const int32_t e = remembered ? MatchWordToFont(word, remembered, mode, &sL) : 2;
  const int32_t t = next ? MatchWordToFont(word, next, mode, &sN) : 2;
  if (t == 1 && (e != 1 || sN < sL)) remembered = next;
  return e;
}

// The word with the given serial is itself skipped and the search begins after it. If that serial
// is not in the line, or no later word has a font, the result is -1.
int32_t kwFontSegregatorKS::FindNextWordFontId(kwBBO& line, int32_t serial) {
  if (!line.HasChildList()) return -1;
  bool after = serial == -1;
  for (const kwBBOList::Node* w = line.ChildList()->FirstNode(); w != kwBBOList::EndNode(); w = w->forward[0]) {
    auto* word = dynamic_cast<KW_WORD*>(w->object);
    if (!word || word->GetType() != BBO_WORD) continue;
    if (!after) {
      after = word->GetSerial() == serial;
      continue;
    }
    const int32_t id = word->GetFontId();
    if (id != -1) return id;
  }
  return -1;
}

// Several calls share one verdict: 2 means nothing compared yet, and once it is 0 a later
// agreement can't raise it again. The value -1 stands for not measured and changes nothing.
void CompareFontMetric(int32_t* verdict, int16_t value, const kwSizeStatistic* stat, int32_t tolerance,
                       int16_t* score, bool noFont) {
  if (value == -1) return;
  if (noFont || !stat) {
    *verdict = 1;
    return;
  }
  // At a mean of 20 the tolerance stays 3, so 22 fits and 23 fits only if the font has already
  // seen values that high; at a mean of 200 it grows to 6.
  const int32_t d = std::max(tolerance, Rounded(0.03f * stat->mean));
  // An empty statistic casts no vote but costs almost a full tolerance in the score, so that a
  // font with little data does not win by having nothing to differ in.
  if (stat->count <= 0) {
    if (score) *score = static_cast<int16_t>(*score + d - 1);
    return;
  }
  const int32_t k = std::abs(static_cast<int32_t>(stat->mean + 0.5f) - value);
  if (score) *score = static_cast<int16_t>(*score + k);
  if (k < d || (stat->minimum <= value && value <= stat->maximum))
    *verdict = *verdict == 0 ? 0 : 1;
  else
    *verdict = 0;
}

// Each character read with confidence 90 or more adds 1, -1 or 0 to four counters: heights (H),
// slant (A), stems (S) and serifs (R). The signs of the sums give the verdict, while the score
// gathers the differences and penalties by which matching fonts are ranked.
int32_t kwFontSegregatorKS::MatchWordToFont(KW_WORD& word, kwFontRecord* font, int32_t mode, int16_t* score) {
  int16_t localScore = 0;
  int16_t* sc = score ? score : &localScore;
  *sc = 0;
  int32_t H = 0, A = 0, S = 0, R = 0;
  const bool noFont = font == nullptr;
  auto vote = [](int32_t& counter, int32_t v) { counter += v == 1 ? 1 : v == 0 ? -1 : 0; };
  if (word.HasChildList()) {
    for (const kwBBOList::Node* n = word.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      auto* c = dynamic_cast<KW_CHAR*>(n->object);
      if (!c || c->GetType() != BBO_CHAR) continue;
      const kwFontSegData* d = c->GetFontSegData();
      if (!d || d->confidence < 90) continue;
      int32_t v = 2;
      CompareFontMetric(&v, d->charXHeight, font ? &SegregatorXHeightStat(*font) : nullptr, 3, sc, noFont);
      CompareFontMetric(&v, d->charCapHeight, font ? &SegregatorCapHeightStat(*font) : nullptr, 3, sc, noFont);
      CompareFontMetric(&v, d->charAscender, font ? &SegregatorAscenderStat(*font) : nullptr, 3, sc, noFont);
      CompareFontMetric(&v, d->charDescender, font ? &DescenderStat(*font) : nullptr, 3, sc, noFont);
      // No height could be compared directly, so ascender and cap height are tried against each
      // other's statistic. A font that has seen only capitals can thus still judge an l.
      if (v == 2 && font) {
        CompareFontMetric(&v, d->charAscender, &SegregatorCapHeightStat(*font), 3, sc, false);
        CompareFontMetric(&v, d->charCapHeight, &SegregatorAscenderStat(*font), 3, sc, false);
      }
      vote(H, v);

      v = 2;
      if (d->italicAngle != kAngleUnknown && d->italicAngle != -7) {
        if (noFont) {
          v = 1;
        } else if (SegregatorItalicStat(*font).count <= 0) {
          *sc = static_cast<int16_t>(*sc + 10);
        } else {
          const auto m = static_cast<int32_t>(SegregatorItalicStat(*font).mean + 0.5f);
          const int32_t a = d->italicAngle;
          // Angles on the same side of the border at -8 agree however far apart they are, as -10
          // and -20 do. Across the border a difference of 3 is still accepted, such as a mean of
          // -6 against -9.
          if ((m <= -8 && a <= -8) || (m > -8 && a > -8) || std::abs(m - a) <= 3) {
            v = 1;
          } else {
            v = 0;
            *sc = static_cast<int16_t>(*sc + 20);
          }
        }
      }
      vote(A, v);

      v = 2;
      if (d->stemWidth != -1) {
        if (noFont) {
          v = 1;
        } else {
          kwHistogram& h = IsUpperCaseChar(static_cast<uint8_t>(d->cachedChar)) ? StemUpper(*font) : StemLower(*font);
          // An empty histogram leaves the vote open but costs 12 in the score. Otherwise a stem
          // agrees within 12 of the mean or inside the range already seen.
          float diff = 12.0f;
          if (h.NumberOfValues() > 0) {
            diff = std::fabs(h.Mean() - static_cast<float>(d->stemWidth));
            v = diff <= 12.0f || (h.GetMin() <= d->stemWidth && d->stemWidth <= h.GetMax()) ? 1 : 0;
          }
          *sc = static_cast<int16_t>(*sc + static_cast<int32_t>(diff + 0.5f));
        }
      }
      vote(S, v);

      v = 2;
      if (d->cfSerifDiff != -1) {
        if (noFont) {
          v = 1;
        } else if (SerifStat(*font).count <= 0) {
          *sc = static_cast<int16_t>(*sc + 10);
        } else {
          const auto m = static_cast<int32_t>(SerifStat(*font).mean + 0.5f);
          const int32_t cv = d->cfSerifDiff;
          // Half the difference is weighed against both values: 5 and 4 give 0 and agree, while 12
          // and 3 give 4, more than 3, and disagree. A value of 1 or 2 on either side is too weak
          // to vote and only adds to the score.
          const int32_t q = std::abs(m - cv) / 2;
          if (q < 2 || (q <= m && q <= cv)) {
            if (cv == 1 || m == 1) {
              *sc = static_cast<int16_t>(*sc + 5);
            } else if (cv == 2 || m == 2) {
              *sc = static_cast<int16_t>(*sc + 10);
            } else if ((cv > 2 && m > 2) || (cv <= 2 && m <= 2)) {
              v = 1;
            } else {
              v = 0;
              *sc = static_cast<int16_t>(*sc + 20);
            }
          } else {
            v = 0;
            *sc = static_cast<int16_t>(*sc + 20);
          }
        }
      }
      vote(R, v);
    }
  }
  // Serif votes join the stem votes only when they add up to 2 or more either way, so a single
  // character's serifs can't tip the word.
  if (std::abs(R) > 1) S += R;
  const int32_t cf = FontSegGlobals().caseFlag;
  // In these case classes agreeing heights are enough, and this test comes first so that stems or
  // slant can't overrule it.
  if (H >= 1 && (cf == 13 || cf == 14 || cf == 15)) return 1;
  // A mismatch is settled before the tests for too few votes. Mode 0 asks for 3 stem votes; the
  // other modes are content with a positive sum in each counter.
  if (H < 0 || A < 0 || S < 0) return 0;
  if (mode == 0 && S < 3) return 2;
  if (H == 0 || A == 0 || S == 0) return 2;
  return 1;
}

// The flag is cleared here and raised by AddCharToFont, so kStatusBadArgument says that no
// statistic changed. The word has been given the font's index even then.
Status kwFontSegregatorKS::AddWordToFont(KW_WORD& word, kwFontRecord& font) {
  FontSegGlobals().addedSomething = false;
  if (word.HasChildList()) {
    for (const kwBBOList::Node* n = word.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      auto* c = dynamic_cast<KW_CHAR*>(n->object);
      if (c && c->GetFontSegData()) AddCharToFont(*c, font, *c->GetFontSegData());
    }
  }
  word.scannedFontID = font.index;
  return FontSegGlobals().addedSomething ? kStatusOk : kStatusBadArgument;
}

// Adds one confident character. The character sample alone does not raise the flag, only a height,
// slant, stem or serif value does.
void kwFontSegregatorKS::AddCharToFont(KW_CHAR& character, kwFontRecord& font, const kwFontSegData& d) {
  if (d.confidence < 90) return;
  bool& added = FontSegGlobals().addedSomething;
  const auto cached = static_cast<uint8_t>(d.cachedChar);
  const bool upper = IsUpperCaseChar(cached);
  if (cached < 128) {
    int32_t code = cached;
    // Small capitals are stored under the lower-case code, A as a, which keeps their smaller boxes
    // apart from those of the full capitals.
    if (d.IsSmallCap() && upper && code >= 'A' && code <= 'Z') code = code - 'A' + 'a';
    const kwRect& box = character.Position();
    font.AddCharSample(code, box.right - box.left, box.bottom - box.top, character.GetBlackCount(),
                       character.GetMatchRef());
  }
  auto add = [&](kwSizeStatistic& s, int16_t v) {
    s.Add(v);
    added = true;
  };
  if (d.charCapHeight > 0) add(SegregatorCapHeightStat(font), d.charCapHeight);
  if (d.charXHeight > 0) add(SegregatorXHeightStat(font), d.charXHeight);
  if (d.charAscender > 0) add(SegregatorAscenderStat(font), d.charAscender);
  if (d.charDescender > 0) add(DescenderStat(font), d.charDescender);
  // Zero is a real angle, that of upright print, so a missing slant has its own marker and can't
  // be tested by sign as the heights are.
  if (d.italicAngle != kAngleUnknown) add(SegregatorItalicStat(font), d.italicAngle);
  if (d.stemWidth > 0) {
    kwHistogram& h = upper && !d.IsSmallCap() ? StemUpper(font) : StemLower(font);
    if (h.Add(d.stemWidth) == kStatusOk) added = true;
  }
  if (d.cfSerifDiff != -1) add(SerifStat(font), d.cfSerifDiff);
}

// The height runs from the word's top to its baseline, and less than 5 is refused. Tall characters
// are looked for first, because one of them sets the top of the whole word: "nod" counts as an
// ascender, "nose" as an x-height.
Status kwFontSegregatorKS::AddWordHeightsToFont(KW_WORD& word, kwFontRecord& font) {
  const kwWordResult* best = BestWordResult(word);
  const int32_t h = word.GetBaseline() - word.Position().top;
  if (!best || h < 5 || best->GetString().GetLength() == 0) return kStatusBadArgument;
  const kwString& text = best->GetString();
  if (TextHasAny(text, kTallChars) || TextHasAny(text, kPunctuationChars))
    SegregatorAscenderStat(font).Add(static_cast<int16_t>(h));
  else if (TextHasAny(text, kXHeightChars))
    SegregatorXHeightStat(font).Add(static_cast<int16_t>(h));
  else
    return kStatusBadArgument;
  FontSegGlobals().addedSomething = true;
  return kStatusOk;
}
