// The side-bearing corrections of one character for the word separator's
// gap measure, in half pixels: chosen by the class its best reading names,
// by its own geometry and by the line's spacing, pitch and italicness. The
// same walk counts period-like marks for the leader-dot handling.
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/words/wordseparator.h"

namespace {

// The lean of an italic line above which upright letters are corrected like italic ones.
constexpr int32_t kItalicLine = 70;
// Readings at or below this confidence say nothing about a glyph's bearings.
constexpr int32_t kUsableConfidence = 70;

bool In(int32_t cls, std::initializer_list<int32_t> set) {
  for (int32_t c : set)
    if (c == cls) return true;
  return false;
}

// The sizes a rule measures: the reading's own box of the code when it has
// one, else the character's box.
struct Sizes {
  int32_t h, w, bh, bw;
  bool own;
  int32_t n;
  // The own box's size, else the character's width for a one-code reading, else its height by the divisor.
  int32_t Pick(int32_t ownValue, int32_t widthValue, int32_t heightValue) const {
    if (own) return ownValue;
    return n == 1 ? widthValue : heightValue;
  }
  int32_t X() const { return own ? bh : h; }
};

Sizes SizesOf(KW_CHAR& character, const kwCharResult& best, int32_t code) {
  const kwRect& r = character.Position();
  Sizes s{r.bottom - r.top, r.right - r.left, 0, 0, false, best.GetCount()};
  if (const kwRect* boxes = best.GetBox()) {
    const kwRect& b = boxes[code];
    s.bh = b.bottom - b.top;
    s.bw = b.right - b.left;
    s.own = true;
  }
  return s;
}

}  // namespace

int32_t PairCorrection(int32_t rightOfLeft, int32_t leftOfRight) {
  if (rightOfLeft > 0 && leftOfRight > 0) return 3 * (rightOfLeft + leftOfRight) / 4;
  return rightOfLeft + leftOfRight;
}

bool kwWordSeparatorKS::SpacingCorrection(KW_CHAR& character) {
  leftCorrection = rightCorrection = 0;
  if (!character.GetKSTable() || character.GetKSTable()->GetCount() == 0) return true;
  auto* best = dynamic_cast<kwCharResult*>(character.FirstKSEntry());
  if (!best || best->HasSameCandidates(EmptyCharResult()) || best->GetConfidence() <= kUsableConfidence)
    return NoResultCorrection(character);
  const int32_t n = best->GetCount();
  const int32_t* shapes = best->GetShapes();
  if (monoSpaced && n == 1) {
    MonoSpacedCorrection(shapes[0]);
    return true;
  }
  if (n <= 0 || !shapes) return true;
  // An apostrophe of one code on an upright line is corrected on both sides at once.
  if (LeftCorrection(character, shapes[0], n)) return true;
  return RightCorrection(character, shapes[n - 1], n);
}

void kwWordSeparatorKS::MonoSpacedCorrection(int32_t cls) {
  const int32_t p = pitch;
  if (In(cls, {6, 11, 13, 27, 28, 309, 310})) {
    leftCorrection = static_cast<int16_t>(-1 - p / 8);
    rightCorrection = static_cast<int16_t>(-(p / 6));
  } else if (In(cls, {7, 162, 258, 260})) {
    leftCorrection = rightCorrection = static_cast<int16_t>(-(p / 8));
  } else if (In(cls, {8, 16, 17, 18, 164, 208, 210, 211, 212, 222, 224, 225, 226, 227})) {
    leftCorrection = static_cast<int16_t>(-(p / 8));
    rightCorrection = static_cast<int16_t>(-(p / 6) - 1);
  }
}

bool kwWordSeparatorKS::LeftCorrection(KW_CHAR& character, int32_t cls, int32_t n) {
  auto* best = static_cast<kwCharResult*>(character.FirstKSEntry());
  const Sizes s = SizesOf(character, *best, 0);
  const int32_t p = pitch;
  const bool italic = italicness > kItalicLine;
  const kwRect& r = character.Position();
  const int32_t baseline = character.GetBaseLine();
  int32_t L = 0;
  if (In(cls, {0, 8, 27, 28, 32, 164, 302})) {
    L = -(s.X() / 8);
  } else if (In(cls, {1, 312})) {
    L = italic ? -1 - p / 8 : 0;
  } else if (In(cls, {6, 310})) {
    if (italic) {
      L = -1 - p / 8;
    } else {
      L = -1 - p / 16;
      if (n == 1) {
        leftCorrection = rightCorrection = static_cast<int16_t>(L);
        return true;
      }
    }
  } else if (In(cls, {34, 39, 47, 52, 57, 65, 70, 71, 78, 83, 88, 93, 101, 109, 143, 159})) {
    L = italic ? s.h / 6 : 0;
  } else if (In(cls, {35, 40, 48, 53, 58, 66, 72, 79, 84, 89, 94, 102, 110, 144, 160})) {
    L = s.h / 6;
  } else if (In(cls, {75, 76, 77})) {
    if (baseline > 0 && baseline + 4 < r.bottom)
      L = s.Pick(2 * s.bw / 3, 2 * s.w / 3, s.h / 4);
    else
      L = s.Pick(s.bw / 3, s.w / 3, s.h / 8);
  } else if (In(cls, {138, 139, 140})) {
    L = s.Pick((s.bw + 4) / 8, (s.w + 4) / 8, (s.h + 4) / 8);
  } else if ((cls >= 175 && cls <= 179) || (cls >= 203 && cls <= 207) || (cls >= 216 && cls <= 220)) {
    L = s.h / 12 + 1;
  } else if (In(cls, {191, 192})) {
    L = baseline + s.h / 8 < r.bottom ? s.Pick(2 * s.bw / 5, 2 * s.w / 5, s.h / 4) : 0;
  } else if (In(cls, {213, 214, 215})) {
    L = s.Pick(2 * s.bw / 3, 2 * s.w / 3, s.h / 4);
  } else if (In(cls, {258, 259, 260, 277, 278, 279})) {
    L = (s.X() + 4) / 8;
  } else if (In(cls, {287, 293, 295, 296, 297}) && !italic) {
    L = s.Pick(s.bw / 4, s.w / 4, s.h / 6);
  } else if (In(cls, {287, 293, 295, 296, 297, 289, 294}) || (cls == 288 && italic)) {
    L = s.Pick(s.bw / 3, s.w / 3, s.h / 3);
  }
  leftCorrection = static_cast<int16_t>(L);
  return false;
}

bool kwWordSeparatorKS::RightCorrection(KW_CHAR& character, int32_t cls, int32_t n) {
  auto* best = static_cast<kwCharResult*>(character.FirstKSEntry());
  const Sizes s = SizesOf(character, *best, n - 1);
  const int32_t p = pitch;
  const bool italic = italicness > kItalicLine;
  int32_t R = 0;
  if (In(cls, {6, 309})) {
    R = -1 - p / 16;
  } else if (In(cls, {7, 162, 301})) {
    R = s.X() / 8;
  } else if (In(cls, {11, 13})) {
    return PeriodLike(n);
  } else if (cls == 34) {
    R = italic ? -((s.X() + 4) / 8) : 0;
  } else if (cls == 35) {
    R = -((s.X() + 4) / 8);
  } else if (In(cls, {52, 57, 65, 70, 71, 78, 88, 93, 117, 122, 133, 143, 159, 183, 221, 222})) {
    R = italic ? s.X() / 8 : 0;
  } else if (In(cls, {53, 58, 66, 72, 79, 89, 94, 118, 124, 134, 144, 160, 184, 223, 138, 139, 140, 250, 251, 252,
                      258, 259, 260, 277, 278, 279})) {
    R = s.X() / 8;
  } else if ((cls >= 148 && cls <= 158) || In(cls, {287, 293, 294, 295, 296, 297})) {
    R = s.X() / 6 + 1;
  } else if (In(cls, {191, 192})) {
    R = s.Pick(3 * s.bw / 5, 3 * s.w / 5, s.h / 4);
  } else if (cls == 193) {
    R = s.Pick(s.bw / 2, s.w / 2, s.h / 3);
  }
  rightCorrection = static_cast<int16_t>(R);
  return true;
}

// A period or comma: counted while the marks are counted, left out of the
// second measurement with the gaps around it widened, as is afterwards.
bool kwWordSeparatorKS::PeriodLike(int32_t n) {
  const int32_t p = pitch;
  if (dotCount >= 0) {
    if (italicness > kItalicLine) rightCorrection = static_cast<int16_t>(-(p / 16));
    if (n == 1) ++dotCount;
    return true;
  }
  if (dotCount == -1) {
    if (n == 1) leftCorrection = static_cast<int16_t>(p / 8 + 2);
    if (italicness <= kItalicLine) rightCorrection = static_cast<int16_t>(p / 8 + 2);
    return false;
  }
  return true;
}

bool kwWordSeparatorKS::NoResultCorrection(KW_CHAR& character) {
  const kwRect& r = character.Position();
  const int32_t baseline = character.GetBaseLine();
  const int32_t p = pitch;
  const bool italic = italicness > kItalicLine;
  if (baseline <= 0) return true;
  if (baseline - r.top <= markHeight) {
    if (monoSpaced) {
      leftCorrection = static_cast<int16_t>(-(p / 8));
      rightCorrection = static_cast<int16_t>(-2 - p / 8);
      return true;
    }
    if (dotCount >= 0) {
      if (italic) rightCorrection = static_cast<int16_t>(-(p / 16));
      ++dotCount;
      return true;
    }
    if (dotCount == -1) {
      leftCorrection = static_cast<int16_t>(p / 8 + 2);
      if (!italic) rightCorrection = leftCorrection;
      return false;
    }
    return true;
  }
  if (baseline - r.bottom > markHeight) {
    if (italic) {
      leftCorrection = static_cast<int16_t>(-1 - p / 8);
    } else {
      leftCorrection = rightCorrection = static_cast<int16_t>(-1 - p / 16);
    }
  }
  return true;
}
