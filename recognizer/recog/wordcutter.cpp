// WORD_CUTTER.
#include "recognizer/recog/wordcutter.h"

#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"

bool IsAnchorChar(int32_t code) {
  static const char kNever[] = "cCil1InrSstUuvV/()[]-_'`:,.";
  if (code <= 0 || code > 127) return false;
  return !std::strchr(kNever, static_cast<char>(code));
}

kwWordCutterKS::kwWordCutterKS(int32_t id) : kwKS(id) {}

kwWordCutterKS::~kwWordCutterKS() { FreeChars(); }

void kwWordCutterKS::FreeChars() {
  PoolFree(chars_);
  PoolFree(flags_);
  chars_ = nullptr;
  flags_ = nullptr;
  charCount_ = 0;
}

Status kwWordCutterKS::SetParameter(int32_t parameterId, int32_t value) {
  if (parameterId != kWordCutTimeoutParameter) return kwKS::SetParameter(parameterId, value);
  timeout_.limit = value * 1000;
  return kStatusOk;
}

Status kwWordCutterKS::MarkCharacters(KW_WORD& word) {
  FreeChars();
  int32_t n = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0]) ++n;
  if (n > kMaxChars) return kStatusBadArgument;
  if (n == 0) return kStatusBadArgument;
  chars_ = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  flags_ = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!chars_ || !flags_) {
    FreeChars();
    return kStatusNoMemory;
  }
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
    if (auto* ch = dynamic_cast<KW_CHAR*>(c->object)) chars_[charCount_++] = ch;
  int16_t unsure = 0;
  for (int16_t i = 0; i < charCount_; ++i) {
    KW_CHAR& c = *chars_[i];
    uint8_t f = kCutCuttable;
    kwKSTableEntry* first = c.FirstKSEntry();
    if (c.IsSolved() && IsEntryConfident(first)) {
      f |= kCutConfident;
      auto* r = dynamic_cast<kwCharResult*>(first);
      if (r && r->GetCount() == 1) {
        const int32_t code = ClassCharCode(r->GetShapes()[0]);
        if (!(code > 0 && std::strchr("l1I|", static_cast<char>(code)))) f = static_cast<uint8_t>(f & ~kCutCuttable);
        if (IsAnchorChar(code)) f |= kCutAnchor;
      }
    } else {
      ++unsure;
    }
    flags_[i] = f;
  }
  if (unsure == 0 || (charCount_ > 20 && 2 * unsure > charCount_)) return kStatusBadArgument;
  for (int16_t i = 0; i < charCount_; ++i) {
    const bool left = i == 0 || (flags_[i - 1] & kCutConfident);
    const bool right = i == charCount_ - 1 || (flags_[i + 1] & kCutConfident);
    if ((flags_[i] & kCutConfident) && left && right) flags_[i] |= kCutAnchor;
  }
  return kStatusOk;
}

void kwWordCutterKS::StartAttempt(int16_t recognizerIndex) {
  recognizerIndex_ = recognizerIndex;
  laterAttempt_ = recognizerIndex != 0 ? 1 : 0;
  timeout_.Reset();
  if (laterAttempt_)
    lattice_.MarkEarlier();
  else
    lattice_.ClearCounts();
}

Status kwWordCutterKS::FinishAttempt(const kwWordCutSearch::Context& context, int16_t wordHeight, int32_t ksId) {
  lattice_.Filter(wordHeight, context.tallEnough);
  return search_.AttachResults(lattice_, context, timeout_, ksId);
}
