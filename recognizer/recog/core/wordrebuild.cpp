// KW_WORD::RebuildChars: the word's characters made again from the readings
// that span several of them or split one into several.
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"

namespace {

// The class codes of a reading before its first -2 (no -3), and how many
// further characters it spans (its -2 codes).
void Measure(const kwCharResult& r, int32_t* codes, int32_t* spans) {
  *codes = 0;
  *spans = 0;
  bool ended = false;
  for (int16_t j = 0; j < r.GetCount(); ++j) {
    const int32_t code = r.GetShapes()[j];
    if (code == kCandidateEnd) {
      ended = true;
      ++*spans;
    } else if (code >= 0 && !ended) {
      ++*codes;
    }
  }
}

bool ValidBox(const kwRect& b) { return b.right > b.left && b.bottom > b.top; }

int32_t Overlap(const kwRect& a, const kwRect& b) {
  const int32_t l = a.left > b.left ? a.left : b.left;
  const int32_t r = a.right < b.right ? a.right : b.right;
  return r - l;
}

// The box of part j of n: the reading's own box, or an equal share of the group's width.
kwRect PartBox(const kwCharResult& r, const int32_t* codeAt, int32_t j, int32_t n, const kwRect& group, bool own) {
  if (own) return r.GetBox()[codeAt[j]];
  kwRect b = group;
  const int32_t width = group.right - group.left;
  b.left = static_cast<int16_t>(group.left + width * j / n);
  b.right = static_cast<int16_t>(group.left + width * (j + 1) / n);
  return b;
}

// A reading of one code for the new character: the KS and confidence of the
// spanning reading, already scored, with the code's position type.
Status AddPartReading(KW_CHAR& c, const kwCharResult& r, int32_t at) {
  auto* part = new (PoolGlobals().bbPool) kwCharResult(r.GetKSId(), r.GetConfidence());
  if (!part) return kStatusNoMemory;
  Status s = part->Clear(r.GetShapes()[at]);
  if (s == kStatusOk && r.GetPositionTypes() && r.GetPositionTypes()[at] != kPosRegular)
    s = part->SetPositionTypes(&r.GetPositionTypes()[at]);
  part->SetFresh(false);
  if (s == kStatusOk) s = c.AddKSEntry(part);
  if (s != kStatusOk) delete part;
  return s;
}

// Replaces chars[first .. first + spanned] by the reading's codes. Every
// step that can fail comes before the old characters change: a failure
// undoes what was done and leaves them as they were.
Status Replace(KW_WORD& word, KW_CHAR** chars, int32_t first, int32_t spanned, const kwCharResult& r, int32_t codes) {
  Pool* pool = PoolGlobals().ksPool;
  kwRect group = chars[first]->Position();
  int32_t blobs = 0;
  for (int32_t g = first; g <= first + spanned; ++g) {
    const kwRect& b = chars[g]->Position();
    if (b.top < group.top) group.top = b.top;
    if (b.bottom > group.bottom) group.bottom = b.bottom;
    if (b.left < group.left) group.left = b.left;
    if (b.right > group.right) group.right = b.right;
    blobs += chars[g]->GetChildren().Count();
  }
  auto* codeAt = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(codes), 0, pool));
  auto** made = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(codes), 0, pool));
  auto** ink = static_cast<kwBBO**>(PoolAlloc(sizeof(kwBBO*) * static_cast<size_t>(blobs + 1), 0, pool));
  auto** owner = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(blobs + 1), 0, pool));
  Status s = codeAt && made && ink && owner ? kStatusOk : kStatusNoMemory;
  int32_t n = 0;
  for (int16_t j = 0; s == kStatusOk && j < r.GetCount() && n < codes; ++j)
    if (r.GetShapes()[j] >= 0) codeAt[n++] = j;
  bool own = r.GetBox() != nullptr;
  for (int32_t j = 0; own && j < n; ++j) own = ValidBox(r.GetBox()[codeAt[j]]);
  // Without boxes of its own a reading of as many characters as it spans
  // keeps their boxes; any other share the group's width.
  const bool keep = !own && n == spanned + 1;
  int32_t m = 0;  // characters made
  for (; s == kStatusOk && m < n; ++m) {
    const kwRect box = keep ? chars[first + m]->Position() : PartBox(r, codeAt, m, n, group, own);
    made[m] = new (PoolGlobals().bbPool) KW_CHAR(box, 0);
    if (!made[m]) {
      s = kStatusNoMemory;
      break;
    }
    s = AddPartReading(*made[m], r, codeAt[m]);
    if (s != kStatusOk) {
      delete made[m];
      break;
    }
  }
  // The new characters join the word.
  int32_t attached = 0;
  for (; s == kStatusOk && attached < n; ++attached)
    if (!TheBlackboard().AddChild(made[attached], &word)) s = kStatusNoMemory;
  if (s != kStatusOk && attached > 0) --attached;  // the failed one is not in the list
  // Each piece of ink goes to the new character it overlaps most (the
  // first when it overlaps none), still listed under its old one.
  int32_t k = 0;
  for (int32_t g = first; s == kStatusOk && g <= first + spanned; ++g) {
    const kwBBOList& children = chars[g]->GetChildren();
    for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode() && k < blobs; c = c->forward[0])
      if (c->object) {
        owner[k] = chars[g];
        ink[k++] = c->object;
      }
  }
  int32_t moved = 0;
  for (; s == kStatusOk && moved < k; ++moved) {
    int32_t best = 0;
    int32_t bestOverlap = Overlap(ink[moved]->Position(), made[0]->Position());
    for (int32_t j = 1; j < n; ++j) {
      const int32_t o = Overlap(ink[moved]->Position(), made[j]->Position());
      if (o > bestOverlap) {
        best = j;
        bestOverlap = o;
      }
    }
    if (!TheBlackboard().AddChild(ink[moved], made[best])) s = kStatusNoMemory;
  }
  if (s != kStatusOk) {
    // Undone: the ink back with its old characters, the new ones gone.
    for (int32_t j = 0; j < m; ++j) made[j]->DetachAllChildren();
    for (int32_t b = 0; b < k; ++b) ink[b]->SetParent(owner[b]);
    for (int32_t j = 0; j < m; ++j)
      if (j < attached)
        TheBlackboard().DeleteChild(made[j], &word);
      else
        delete made[j];
  } else {
    // The old characters let go of their ink and leave the word.
    for (int32_t g = first; g <= first + spanned; ++g) {
      chars[g]->DetachAllChildren();
      TheBlackboard().DeleteChild(chars[g], &word);
    }
  }
  PoolFree(codeAt);
  PoolFree(made);
  PoolFree(ink);
  PoolFree(owner);
  return s;
}

}  // namespace

Status KW_WORD::RebuildChars() {
  const kwBBOList& children = GetChildren();
  int32_t n = 0;
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
    if (c->object && c->object->GetType() == BBO_CHAR && dynamic_cast<KW_CHAR*>(c->object)) ++n;
  if (n == 0) return kStatusOk;
  auto** chars = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!chars) return kStatusNoMemory;
  int32_t k = 0;
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode() && k < n; c = c->forward[0])
    if (c->object && c->object->GetType() == BBO_CHAR)
      if (auto* ch = dynamic_cast<KW_CHAR*>(c->object)) chars[k++] = ch;
  Status s = kStatusOk;
  for (int32_t i = 0; i < n && s == kStatusOk;) {
    const auto* r = dynamic_cast<const kwCharResult*>(chars[i]->FirstKSEntry());
    int32_t codes = 0, spans = 0;
    if (r) Measure(*r, &codes, &spans);
    if (spans > n - 1 - i) spans = n - 1 - i;
    // A reading of several characters needs either characters it spans or boxes to split into.
    bool apply = r && codes > 0 && (spans > 0 || (codes > 1 && r->GetBox()));
    // It replaces characters that read better on their own only when it reads better still.
    for (int32_t g = i + 1; apply && g <= i + spans; ++g) {
      kwKSTableEntry* own = chars[g]->FirstKSEntry();
      if (own && own->GetConfidence() >= r->GetConfidence()) apply = false;
    }
    if (!apply) {
      ++i;
      continue;
    }
    s = Replace(*this, chars, i, spans, *r, codes);
    i += spans + 1;
  }
  PoolFree(chars);
  return s;
}
