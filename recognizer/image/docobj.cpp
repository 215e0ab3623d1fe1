// Document objects: the child list, the object and parent bases.
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/docobj.h"

#include <cstdio>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/doctext.h"
#include "recognizer/image/docview.h"
#include "recognizer/image/mappedfile.h"
#include "recognizer/image/pickresult.h"

// Keeps the document as a tree of objects and carries reading, writing, drawing, searching and
// picking through it. DocObjList links objects through their own next and previous pointers, so an
// object can be in one list at a time, and the list deletes the members it still holds. A parent
// acts on itself and then hands the call to its children, while plain objects supply the answers
// for a leaf. Loading runs from ReadBaseAndChildren through CreateChildOfType and AppendChild to
// the child's own Read. Shared state sits in DocGlobals, whose first call also registers its
// reset.
DocState& DocGlobals() {
  static DocState state;
  static bool registered = (RegisterStateReset(ResetDocState), true);
  (void)registered;
  return state;
}

void ResetDocState() { DocGlobals() = DocState(); }

// ---- DocObjList -----------------------------------------------------------

DocObjList::~DocObjList() { DeleteAll(); }

kwDocObj* DocObjList::Next(const kwDocObj* member) { return member ? member->next_ : nullptr; }
kwDocObj* DocObjList::Previous(const kwDocObj* member) { return member ? member->prev_ : nullptr; }

bool DocObjList::Contains(const kwDocObj* object) const {
  for (const kwDocObj* o = first_; o; o = o->next_)
    if (o == object) return true;
  return false;
}

// The object's links are overwritten without a check, so it must not be in a list yet. Refused for
// null or when the 16-bit count is full; the object then stays with the caller.
bool DocObjList::Prepend(kwDocObj* object) {
  if (!object || count_ == 0xFFFF) return false;
  object->prev_ = nullptr;
  object->next_ = first_;
  if (first_)
    first_->prev_ = object;
  else
    last_ = object;
  first_ = object;
  ++count_;
  return true;
}

// Links only; the parent pointer is set by kwDocObjParent::AppendChild.
bool DocObjList::Append(kwDocObj* object) {
  if (!object || count_ == 0xFFFF) return false;
  object->next_ = nullptr;
  object->prev_ = last_;
  if (last_)
    last_->next_ = object;
  else
    first_ = object;
  last_ = object;
  ++count_;
  return true;
}

// A null position means the front. The two ends go through Prepend and Append, which keep first_
// and last_ right, so the rest handles only the middle. The position must be a member; this is not
// checked.
bool DocObjList::InsertAfter(kwDocObj* object, kwDocObj* after) {
  if (!after) return Prepend(object);
  if (after == last_) return Append(object);
  if (!object || count_ == 0xFFFF) return false;
  object->prev_ = after;
  object->next_ = after->next_;
  if (after->next_) after->next_->prev_ = object;
  after->next_ = object;
  ++count_;
  return true;
}

bool DocObjList::InsertSorted(kwDocObj* object) {
  if (!object) return false;
  // Objects mostly arriving in order are settled by one comparison with the last member. Otherwise
  // the object goes before the first member it precedes, where a null prev_ means the front.
  if (!first_ || last_->Precedes(*object)) return Append(object);
  for (kwDocObj* m = first_; m; m = m->next_)
    if (object->Precedes(*m)) return InsertAfter(object, m->prev_);
  return false;
}

// Takes the object out without deleting it; its own links keep their old values. After B leaves A,
// B, C, it still points at A, but A now points at C, so a second call for B does nothing.
void DocObjList::UnlinkNode(kwDocObj* object) {
  if (!object || count_ == 0) return;
  // Only a member is taken out: its neighbours (or the ends) point at it.
  if (object->prev_ ? object->prev_->next_ != object : first_ != object) return;
  if (object->next_ ? object->next_->prev_ != object : last_ != object) return;
  if (first_ == object) first_ = object->next_;
  if (last_ == object) last_ = object->prev_;
  if (object->prev_) object->prev_->next_ = object->next_;
  if (object->next_) object->next_->prev_ = object->prev_;
  --count_;
}

void DocObjList::RemoveAndDelete(kwDocObj* object) {
  if (!object) return;
  // UnlinkNode reports nothing, so a changed count is the sign that the object was a member.
  uint16_t before = count_;
  UnlinkNode(object);
  // What is not a member belongs to someone else.
  if (count_ != before) delete object;
}

void DocObjList::Replace(kwDocObj* oldObject, kwDocObj* newObject) {
  if (!oldObject || !newObject) return;
  // The new object goes in before the old one is deleted. When a full list refuses it, the old one
  // stays and the new one remains the caller's.
  if (InsertAfter(newObject, oldObject)) RemoveAndDelete(oldObject);
}

// Empties the list without deleting; the objects then belong to whoever holds them.
void DocObjList::UnlinkAll() {
  while (first_) UnlinkNode(first_);
}

void DocObjList::DeleteAll() {
  while (first_) RemoveAndDelete(first_);
}

// ---- kwDocObj ---------------------------------------------------------------

void* kwDocObj::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().docPool); }

// The parent is only remembered here. The object joins the parent's list, and so gets an owner,
// through AppendChild.
kwDocObj::kwDocObj(kwDocObjParent* parent) : parent_(parent) { CountObjectCreated(kCountDocObj); }

kwDocObj::~kwDocObj() { CountObjectDestroyed(kCountDocObj); }

void kwDocObj::Invalidate(kwDocView* view) {
  if (view) view->InvalidateObject(this);
}

// With this answer InsertSorted simply appends; a class with a real order has to override it.
bool kwDocObj::Precedes(const kwDocObj&) const { return true; }

// Which fields are present depends on the class through HasRect and HasColor, not on the file.
// WriteBase must keep the same order and the same conditions.
Status kwDocObj::ReadBase(kwDocReader& reader) {
  Status st = kStatusOk;
  if (HasRect()) st = rect_.ReadFrom(reader.stream);
  if (st == kStatusOk) st = ReadInt16(reader.stream, &flags_);
  if (st == kStatusOk && HasColor()) st = ReadInt32(reader.stream, &color_);
  return st;
}

Status kwDocObj::WriteBase(kwDataStream& stream) {
  Status st = kStatusOk;
  if (HasRect()) st = rect_.WriteTo(stream);
  // Set in the object itself as well as in the record, and even when writing the rect has failed.
  flags_ = static_cast<int16_t>(flags_ | kDocFlagWritten);
  if (st == kStatusOk) st = WriteInt16(stream, flags_);
  if (st == kStatusOk && HasColor()) st = WriteInt32(stream, color_);
  return st;
}

Status kwDocObj::Read(kwDocReader& reader) { return ReadBase(reader); }
Status kwDocObj::Write(kwDataStream& stream) { return WriteBase(stream); }

Status kwDocObj::Draw(kwDocView* view) { return DrawSelf(view); }
Status kwDocObj::DrawOverlay(kwDocView* view) { return DrawSelfOverlay(view); }
Status kwDocObj::DrawSelf(kwDocView*) { return kStatusOk; }
Status kwDocObj::DrawSelfOverlay(kwDocView*) { return kStatusOk; }

void kwDocObj::ForEachOfType(void* argument, int32_t typeCode, void (*function)(void*, kwDocObj*)) {
  if (function && typeCode == typeCode_) function(argument, this);
}

void kwDocObj::GetSize(int32_t* width, int32_t* height) {
  const kwRect& r = GetRect();
  if (width) *width = static_cast<int32_t>(r.right) - r.left;
  if (height) *height = static_cast<int32_t>(r.bottom) - r.top;
}

// Moves the object and keeps its width: rect gives top, bottom and left, and its right edge is
// ignored. An object 40 wide placed at left 500 ends at 540. It is marked modified only when an
// edge really changes.
Status kwDocObj::PlaceAt(kwDocView*, const kwRect& rect, kwRect* out, double) {
  kwRect placed(rect.top, rect.bottom, rect.left,
                Wrap16(static_cast<int32_t>(rect.left) + (static_cast<int32_t>(rect_.right) - rect_.left)));
  if (!placed.SameEdges(rect_)) {
    rect_ = placed;
    SetModified(true);
  }
  if (out) *out = rect_;
  return kStatusOk;
}

const kwRect& kwDocObj::GetRect() { return rect_; }

Status kwDocObj::SetRect(kwDocView* view, const kwRect& rect) {
  // An unchanged rect is answered with an error status, not with kStatusOk. Overrides that test
  // the status therefore skip their own update too.
  if (rect.SameEdges(rect_)) return RecordError(kStatusBadArgument);
  rect_ = rect;
  SetModified(true);
  Invalidate(view);
  return kStatusOk;
}

namespace {

int16_t Saturate16(double v) {
  // Written as a negated comparison so that a NaN also ends here; casting it, or a value out of
  // range, to int16_t would be undefined.
  if (!(v > -32768.0)) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

}  // namespace

Status kwDocObj::GetScaledWidth(kwDocView*, double factor, int16_t* out) {
  if (out) *out = Saturate16((static_cast<int32_t>(rect_.right) - rect_.left) * factor);
  return kStatusOk;
}

bool kwDocObj::IsModified() const { return (flags_ & kDocFlagModified) != 0; }

// Marks this object alone. Parents are not told; they find out when IsModified looks down the
// tree.
void kwDocObj::SetModified(bool modified) {
  if (modified)
    flags_ = static_cast<int16_t>(flags_ | kDocFlagModified);
  else
    flags_ = static_cast<int16_t>(flags_ & ~kDocFlagModified);
}

void kwDocObj::SetSelected(kwDocView* view, bool selected) {
  uint8_t value = selected ? 1 : 0;
  // Without a view the selection does not change at all, not merely the redraw.
  if (!view || value == selected_) return;
  selected_ = value;
  Invalidate(view);
}

kwDocObj* kwDocObj::FindMatching(const kwDocObj& other) {
  return other.typeCode_ == typeCode_ && other.rect_.SameEdges(rect_) ? this : nullptr;
}

kwDocObj* kwDocObj::FirstLeaf() { return this; }
kwDocObj* kwDocObj::LastLeaf() { return this; }
kwDocObj* kwDocObj::FindChildOfType(int32_t) { return nullptr; }
kwDocObj* kwDocObj::FindDescendantOfType(int32_t) { return nullptr; }

// The right and bottom edges are outside. Without insideOnly the object answers for every point,
// which lets a parent choose the nearest of its children.
kwDocObj* kwDocObj::HitTest(kwDocView*, int32_t x, int32_t y, bool insideOnly) {
  const kwRect& r = GetRect();
  if (insideOnly && (x < r.left || x >= r.right || y < r.top || y >= r.bottom)) return nullptr;
  return this;
}

namespace {

bool IsLeafType(int32_t t) { return t == kDocTypeChar || t == kDocTypeSpace || t == kDocTypeLineEnd; }

// Halved toward zero, as C++ divides.
int32_t Middle(int32_t a, int32_t b) { return (a + b + 1) / 2; }

}  // namespace

// Records the container and the leaf under the point. kwDocObjParent::Pick asks a parent before
// its children, so a container found deeper may replace the one above it; the rules by type decide
// when.
void kwDocObj::Pick(const kwPoint& point, kwPickResult* result) {
  if (!result) return;
  const kwRect& r = GetRect();
  int32_t x = point.x, y = point.y;
  // One unit of slack: edges 10 and 20 accept 9 to 20.
  if (!(r.top - 1 <= y && y < r.bottom + 1 && r.left - 1 <= x && x < r.right + 1)) return;
  bool take = false;
  switch (typeCode_) {
    case kDocTypePage:
    case kDocTypeLine:
      take = true;
      break;
    case kDocTypeFrame:
      // A frame replaces only the page, so a line, graphic or other frame found earlier is kept.
      take = !result->container || result->container->GetType() == kDocTypePage;
      break;
    case kDocTypeGraphicLine:
    case kDocTypeImageRect:
    case kDocTypeColorRect:
      // Graphics give way to a text line but replace a frame.
      take = !result->container || result->container->GetType() != kDocTypeLine;
      break;
    case kDocTypeChar:
    case kDocTypeSpace:
    case kDocTypeLineEnd:
      // The first leaf found stays. Right of its middle the point belongs before the following
      // leaf; when there is none, the field remains null and a later leaf may still fill it.
      if (!result->leaf) result->leaf = x > Middle(r.left, r.right) ? NextLeaf() : this;
      break;
    default:
      break;
  }
  if (take) {
    result->container = this;
    if (selected_) result->SetHandle(point, this);
  }
}

void kwDocObj::RemoveChild(kwDocObj*) {}

void kwDocObj::SetColor(kwDocView* view, int32_t color) {
  if (color == color_) return;
  color_ = color;
  SetModified(true);
  Invalidate(view);
}

// The search starts at the parent, so the object never finds itself.
kwDocObj* kwDocObj::FindAncestorOfType(int32_t typeCode) const {
  for (kwDocObj* a = parent_; a; a = a->parent_)
    if (a->typeCode_ == typeCode) return a;
  return nullptr;
}

// Looks through the later siblings, then the parent's later siblings, and so on up, so it passes
// from one word or line to the next. Siblings without a leaf are skipped.
kwDocObj* kwDocObj::NextLeaf() {
  if (!IsLeafType(typeCode_)) return nullptr;
  for (const kwDocObj* level = this; level; level = level->parent_) {
    for (kwDocObj* s = level->next_; s; s = s->next_) {
      kwDocObj* leaf = s->FirstLeaf();
      // The first leaf met decides: if it is something other than text, such as a ruling line, the
      // answer is null and the search does not go past it.
      if (leaf) return IsLeafType(leaf->typeCode_) ? leaf : nullptr;
    }
  }
  return nullptr;
}

// Converts the rect from units of 1200 to page pixels and then back through the page's transform.
// The result lies in shared state and is overwritten by the next call for any object, so a caller
// that keeps it must copy it. Without a page above, it is a default rect.
const kwRect& kwDocObj::GetImageRect() const {
  kwRect& out = DocGlobals().imageRect;
  out = kwRect();
  const kwPage* page = typeCode_ == kDocTypePage ? static_cast<const kwPage*>(this)
                                                 : static_cast<const kwPage*>(FindAncestorOfType(kDocTypePage));
  if (!page) return out;
  int32_t xRes = page->GetXResolution(), yRes = page->GetYResolution();
  int32_t left = rect_.left * xRes / 1200, right = rect_.right * xRes / 1200;
  int32_t top = rect_.top * yRes / 1200, bottom = rect_.bottom * yRes / 1200;
  // Small objects keep at least one pixel. At a resolution of 300, edges 100 and 103 both become
  // 25, and the right one is raised to 26.
  if (right < left + 1) right = left + 1;
  if (bottom < top + 1) bottom = top + 1;
  kwRect pixels(Wrap16(top), Wrap16(bottom), Wrap16(left), Wrap16(right));
  page->InverseTransformRect(pixels, &out);
  return out;
}

int16_t kwDocObj::GetFontId(bool jobTable) const {
  int16_t index = GetFontIndex();
  if (index == -1) return -1;
  return ResolveFontIndex(jobTable, index);
}

// ---- kwDocObjParent ---------------------------------------------------------

kwDocObjParent::kwDocObjParent(kwDocObjParent* parent) : kwDocObj(parent) { CountObjectCreated(kCountDocObjParent); }

kwDocObjParent::~kwDocObjParent() {
  // The children go while this base is still whole; the derived class's part is already destroyed
  // by then.
  children_.DeleteAll();
  CountObjectDestroyed(kCountDocObjParent);
}

// On success the list owns the child. On failure the child's parent is unchanged and the caller
// must still delete it.
bool kwDocObjParent::AppendChild(kwDocObj* child) {
  if (!children_.Append(child)) return false;
  child->SetParent(this);
  return true;
}

// The record is the base, a 16-bit count and, for each child, a type byte followed by its own
// record. On failure the children made so far stay attached and go with this object.
Status kwDocObjParent::ReadBaseAndChildren(kwDocReader& reader) {
  Status st = ReadBase(reader);
  if (st != kStatusOk) return st;
  int16_t count = 0;
  st = ReadInt16(reader.stream, &count);
  if (st != kStatusOk) return st;
  if (count < 0) return RecordError(kStatusWrongObject);
  // Children read through this same method, so the depth limit bounds the recursion whatever the
  // file says. An object without children is still accepted at the limit.
  if (count > 0 && reader.depth >= kDocMaxDepth) return RecordError(kStatusWrongObject);
  ++reader.depth;
  for (int16_t i = 0; i < count && st == kStatusOk; ++i) {
    uint8_t type = 0;
    st = reader.stream.Read(&type, 1, 1);
    kwDocObj* child = nullptr;
    if (st == kStatusOk) st = CreateChildOfType(type, &child);
    if (st != kStatusOk) break;
    // Appended before it reads: a child that fails to read stays in the list.
    if (!AppendChild(child)) {
      delete child;
      st = RecordError(kStatusLimit);
      break;
    }
    st = child->Read(reader);
  }
  // Reached on failure as well, since the loop breaks instead of returning; otherwise the depth
  // would be wrong for the siblings that follow.
  --reader.depth;
  return st;
}

Status kwDocObjParent::WriteBaseAndChildren(kwDataStream& stream) {
  Status st = WriteBase(stream);
  if (st != kStatusOk) return st;
  // The list can hold up to 0xFFFF members, but the count is stored signed and the reader refuses
  // a negative one.
  if (children_.Count() > 0x7FFF) return RecordError(kStatusLimit);
  st = WriteInt16(stream, static_cast<int16_t>(children_.Count()));
  for (kwDocObj* c = children_.First(); c && st == kStatusOk; c = c->GetNext()) {
    uint8_t type = static_cast<uint8_t>(c->GetType());
    st = stream.Write(&type, 1, 1);
    if (st == kStatusOk) st = c->Write(stream);
  }
  return st;
}

Status kwDocObjParent::Read(kwDocReader& reader) { return ReadBaseAndChildren(reader); }
Status kwDocObjParent::Write(kwDataStream& stream) { return WriteBaseAndChildren(stream); }

Status kwDocObjParent::Draw(kwDocView* view) {
  Status st = DrawSelf(view);
  // A failing child does not stop the others; the first failure is what gets returned.
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    Status s = c->Draw(view);
    if (st == kStatusOk) st = s;
  }
  return st;
}

Status kwDocObjParent::DrawOverlay(kwDocView* view) {
  Status st = DrawSelfOverlay(view);
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    Status s = c->DrawOverlay(view);
    if (st == kStatusOk) st = s;
  }
  return st;
}

// Visits the object before its children. The function may remove the child it is given but not the
// sibling after it, which is already held as the next one.
void kwDocObjParent::ForEachOfType(void* argument, int32_t typeCode, void (*function)(void*, kwDocObj*)) {
  kwDocObj::ForEachOfType(argument, typeCode, function);
  for (kwDocObj* c = children_.First(); c;) {
    // The function may take the child out of the list.
    kwDocObj* next = c->GetNext();
    c->ForEachOfType(argument, typeCode, function);
    c = next;
  }
}

bool kwDocObjParent::IsModified() const {
  if (kwDocObj::IsModified()) return true;
  for (const kwDocObj* c = children_.First(); c; c = c->GetNext())
    if (c->IsModified()) return true;
  return false;
}

void kwDocObjParent::SetModified(bool modified) {
  kwDocObj::SetModified(modified);
  // Setting marks only this object, while clearing goes down the whole tree; otherwise IsModified
  // would still find a marked child.
  if (modified) return;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) c->SetModified(false);
}

kwDocObj* kwDocObjParent::FindMatching(const kwDocObj& other) {
  if (kwDocObj* me = kwDocObj::FindMatching(other)) return me;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext())
    if (kwDocObj* m = c->FindMatching(other)) return m;
  return nullptr;
}

kwDocObj* kwDocObjParent::FirstLeaf() { return children_.First() ? children_.First()->FirstLeaf() : nullptr; }
kwDocObj* kwDocObjParent::LastLeaf() { return children_.Last() ? children_.Last()->LastLeaf() : nullptr; }

kwDocObj* kwDocObjParent::FindChildOfType(int32_t typeCode) {
  for (kwDocObj* c = children_.First(); c; c = c->GetNext())
    if (c->GetType() == typeCode) return c;
  return nullptr;
}

kwDocObj* kwDocObjParent::FindDescendantOfType(int32_t typeCode) {
  // All direct children are tried before any subtree, so a child wins over a deeper object that
  // comes earlier in the document.
  if (kwDocObj* c = FindChildOfType(typeCode)) return c;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext())
    if (kwDocObj* d = c->FindDescendantOfType(typeCode)) return d;
  return nullptr;
}

Status kwDocObjParent::Layout(kwDocView*) { return kStatusOk; }

kwDocObj* kwDocObjParent::HitTest(kwDocView* view, int32_t x, int32_t y, bool insideOnly) {
  // The children's rects are compared below, so an outstanding layout is done first. Its status is
  // not looked at; after a failure the rects at hand are used.
  if (view && NeedsLayout()) Layout(view);
  kwDocObj* best = nullptr;
  int64_t bestOffset = 0;
  for (kwDocObj* c = children_.Last(); c; c = c->GetPrevious()) {
    kwDocObj* answer = c->HitTest(view, x, y, insideOnly);
    if (!answer) continue;
    const kwRect& r = answer->GetRect();
    if (insideOnly && (x < r.left || x >= r.right || y < r.top || y >= r.bottom)) continue;
    // Distance is taken from the left edge and the vertical middle, not the centre. For point
    // (100, 50) and an answer with left 90, top 40 and bottom 60, it is 10 * 10 + 0 = 100. The
    // squares need 64 bits: 50000 squared no longer fits in 32.
    int64_t dx = static_cast<int64_t>(x) - r.left;
    int64_t dy = static_cast<int64_t>(y) - Middle(r.top, r.bottom);
    int64_t offset = dx * dx + dy * dy;
    // On equal offsets the one found first, the later child, stays.
    if (!best || offset < bestOffset) {
      best = answer;
      bestOffset = offset;
    }
  }
  return best;
}

void kwDocObjParent::Pick(const kwPoint& point, kwPickResult* result) {
  kwDocObj::Pick(point, result);
  // The children are asked even when the point misses this object's own rect. Going from last to
  // first lets the later child claim the leaf.
  for (kwDocObj* c = children_.Last(); c; c = c->GetPrevious()) c->Pick(point, result);
}

void kwDocObjParent::RemoveChild(kwDocObj* child) {
  if (!child || child->GetParent() != this) return;
  children_.RemoveAndDelete(child);
  // A deleted child can no longer report a change through IsModified, so the parent has to carry
  // the mark.
  SetModified(true);
}

// The new object knows this parent but is not in its list yet; the caller owns it until
// AppendChild succeeds. An unknown type code, as a damaged file may hold, gives kStatusMissing.
Status kwDocObjParent::CreateChildOfType(int32_t typeCode, kwDocObj** out) {
  kwDocObj* made = nullptr;
  switch (typeCode) {
    case kDocTypePage: made = new kwPage(this); break;
    case kDocTypeLayer: made = new kwPageLayer(this); break;
    case kDocTypeFrame: made = new kwTxtFrame(this); break;
    case kDocTypeLine: made = new kwDocTextLine(this); break;
    case kDocTypeWord: made = new kwWord(this); break;
    case kDocTypeChar: made = new kwChar(this); break;
    case kDocTypeSpace: made = new kwSpace(this); break;
    case kDocTypeLineEnd: made = new kwLineEnd(this); break;
    case kDocTypeGraphicLine: made = new kwGraphicLine(this); break;
    case kDocTypeImageRect: made = new kwImageRect(this); break;
    case kDocTypeImageZone: made = new kwImageZone(this); break;
    case kDocTypeColorRect: made = new kwColorRect(this); break;
    default:
      return RecordError(kStatusMissing);
  }
  // The class's operator new is noexcept, so an exhausted pool yields null here instead of an
  // exception.
  if (!made) return RecordError(kStatusNoMemory);
  // A part of the object (the page's texts) that could not be had.
  if (Status st = TakeConstructionStatus(); st != kStatusOk) {
    delete made;
    return RecordError(st);
  }
  if (out) *out = made;
  return kStatusOk;
}

// For an object that is in no list: the destructor does not unlink it, and a list would be left
// with a dangling member. The log line is made first because it needs the object's type.
void DiscardDocObj(kwDocObj* object, Status why) {
  if (!object) return;
  char text[96];
  std::snprintf(text, sizeof text, "Document object of type %d left out (%d)", static_cast<int>(object->GetType()),
                static_cast<int>(why));
  WriteErrorLogLine(text, __LINE__, __FILE__);
  delete object;
}
