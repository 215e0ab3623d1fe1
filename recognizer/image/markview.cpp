// The mark view: marks filed by key, spare records, mark colours.
#include "recognizer/image/markview.h"

#include <cstring>
#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/wrap16.h"

bool IsMarkColour(dc::Colour c) {
  if (c == dc::Rgb(255, 255, 255) || c == dc::Rgb(0, 0, 0)) return false;
  // Pure green weighs 150.45 and passes, while yellow weighs 226.95 and is left out. The cast
  // below drops the fraction before comparing, so 189.9 counts as 189.
  double brightness = 0.30 * dc::Red(c) + 0.59 * dc::Green(c) + 0.11 * dc::Blue(c);
  return static_cast<uint8_t>(brightness) < 190;
}

kwMarkView::kwMarkView(dc::DeviceContext* screen) {
  for (int32_t i = 0; i < kSpareMarks; ++i) {
    kwMarkRecord* r = NewRecord();
    if (!r) {
      // The loop stops but construction goes on with the spares made so far; spareCount_ covers
      // only those, which is what the destructor frees.
      ConstructionStatus() = kStatusNoMemory;
      break;
    }
    spares_[spareCount_++] = r;
  }
  // The screen's colours: its palette when it has one, else its colour count.
  dc::DeviceContext* context = screen;
  int32_t count = dc::kDefaultPaletteSize;
  dc::Colour entries[kMaxMarkColours] = {};
  if (context) {
    count = (context->GetDeviceCaps(dc::kRasterCaps) & dc::kRcPalette) ? context->GetDeviceCaps(dc::kSizePalette)
                                                                        : context->GetDeviceCaps(dc::kNumColors);
    // entries has room for kMaxMarkColours, so the count must be limited before the palette is
    // read into it.
    if (count > kMaxMarkColours) count = kMaxMarkColours;
    if (count < 0) count = 0;
    // The count answered replaces the one asked for, so the filter below looks only at entries the
    // context reported.
    count = context->GetDefaultPaletteEntries(0, count, entries);
  } else {
    for (int32_t i = 0; i < count; ++i) entries[i] = dc::DefaultPaletteColour(i);
  }
  // Room for at least one colour even when the count is 0, because black is stored below when
  // nothing passes the filter. Colour index 0 therefore exists after a successful construction.
  colours_ = static_cast<dc::Colour*>(PoolNew(sizeof(dc::Colour) * (count > 0 ? count : 1)));
  if (!colours_) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  for (int32_t i = 0; i < count; ++i)
    if (IsMarkColour(entries[i])) colours_[colourCount_++] = entries[i];
  if (colourCount_ == 0) colours_[colourCount_++] = 0;
}

kwMarkView::~kwMarkView() {
  // The records are reached through the nodes, so they are freed before the list is emptied.
  for (kwKeyedNode* n = marks_.GetHead(); n; n = n->GetNext()) FreeRecord(static_cast<kwMarkRecord*>(n->GetData()));
  marks_.RemoveAll();
  for (int32_t i = 0; i < spareCount_; ++i) FreeRecord(spares_[i]);
  spareCount_ = 0;
  PoolFree(colours_);
}

kwMarkRecord* kwMarkView::NewRecord() {
  void* block = PoolNew(sizeof(kwMarkRecord));
  return block ? new (block) kwMarkRecord : nullptr;
}

// A null mark is not counted, so freed_ tells how many records really went back to the pool.
void kwMarkView::FreeRecord(kwMarkRecord* mark) {
  if (!mark) return;
  PoolDelete(mark);
  ++freed_;
}

// Spares are added at the end and taken from the front. The record may be freed here, so callers
// copy what they still need from it first.
void kwMarkView::Retire(kwMarkRecord* mark) {
  if (spareCount_ < kSpareMarks)
    spares_[spareCount_++] = mark;
  else
    FreeRecord(mark);
}

// With drawNow, erase chooses between EraseMark and DrawMark. Otherwise the mark's place is only
// invalidated and the later paint draws whatever marks are still in the list.
void kwMarkView::Show(kwMarkRecord* mark, bool drawNow, bool erase) {
  ViewWindowHost* window = Window();
  if (!window) return;
  if (drawNow) {
    dc::DeviceContext* context = window->GetDC();
    if (!context) return;
    dc::Rect box;
    kwRect clip;
    if (context->GetClipBox(&box)) {
      FromDcRect(box, &clip);
      // Mark rectangles are in image pixels, so the clip box is brought from window to image
      // coordinates before the two are compared.
      RectToImage(&clip);
    }
    dc::Colour old = context->SetBkColor(dc::Rgb(255, 255, 255));
    kwRect common;
    if (IntersectRects(mark->rect, clip, &common)) {
      if (erase)
        EraseMark(context, mark);
      else
        DrawMark(context, mark);
    }
    context->SetBkColor(old);
    window->ReleaseDC(context);
    return;
  }
  InvalidateMark(*mark, false);
}

void kwMarkView::InvalidateMark(const kwMarkRecord& mark, bool erase) {
  ViewWindowHost* window = Window();
  if (!window) return;
  kwRect r;
  RectToView(mark.rect, &r);
  dc::Rect d;
  ToDcRect(r, &d);
  window->Invalidate(&d, erase);
}

Status kwMarkView::AddMark(kwBBO* object, uint32_t colourKey, bool drawNow, bool keep) {
  kwMarkRecord* mark = nullptr;
  bool borrowed = false;
  if (!keep && spareCount_ > 0) {
    // The record is built anew in place to clear what its last use left. It stays in the spares
    // and spareCount_ is unchanged, so it may be used only until this call returns.
    mark = new (spares_[0]) kwMarkRecord;
    borrowed = true;
  } else {
    mark = NewRecord();
  }
  if (!mark) return RecordError(kStatusNoMemory);
  intptr_t key = MakeMark(object, mark);
  if (keep) {
    kwKeyedNode* node = kwKeyedNode::Make(key, mark->name, mark);
    if (!node) {
      FreeRecord(mark);
      return RecordError(kStatusNoMemory);
    }
    marks_.AddTailNode(node);
  }
  // Grown by one pixel on each side so the frame surrounds the object: 10 20 30 60 becomes 9 21 29
  // 61.
  mark->rect.Set(Wrap16(mark->rect.top - 1), Wrap16(mark->rect.bottom + 1), Wrap16(mark->rect.left - 1),
                 Wrap16(mark->rect.right + 1));
  // Sets these marks apart from those of MarkBBO; ClearMarks picks its marks by this field.
  mark->painted = 1;
  mark->colourIndex = -1;
  for (int32_t i = 0; i < colourCount_; ++i)
    if (colours_[i] == colourKey) {
      mark->colourIndex = static_cast<int16_t>(i);
      break;
    }
  Show(mark, drawNow, false);
  if (!keep && !borrowed) FreeRecord(mark);
  return kStatusOk;
}

Status kwMarkView::MarkBBO(kwBBO* object, bool drawNow) {
  kwMarkRecord* mark = nullptr;
  if (spareCount_ > 0) {
    mark = new (spares_[0]) kwMarkRecord;
    // The remaining spares move down one place and the freed last slot is cleared. Unlike a
    // borrowed spare in AddMark, this record now belongs to the mark list.
    std::memmove(spares_, spares_ + 1, sizeof(spares_[0]) * static_cast<size_t>(spareCount_ - 1));
    spares_[--spareCount_] = nullptr;
  } else {
    mark = NewRecord();
  }
  if (!mark) return RecordError(kStatusNoMemory);
  intptr_t key = MakeMark(object, mark);
  kwKeyedNode* node = kwKeyedNode::Make(key, mark->name, mark);
  if (!node) {
    Retire(mark);
    return RecordError(kStatusNoMemory);
  }
  marks_.AddTailNode(node);
  Show(mark, drawNow, false);
  return kStatusOk;
}

Status kwMarkView::UpdateBBOMark(kwBBO* object, bool drawNow) {
  // Without a record, MakeMark only answers the object's key. An unknown key is an error and
  // changes nothing.
  intptr_t key = MakeMark(object, nullptr);
  kwKeyedNode* node = marks_.FindByKey(key);
  if (!node) return RecordError(kStatusWrongObject);
  kwMarkRecord* mark = static_cast<kwMarkRecord*>(node->GetData());
  // Retire may free the record, and Show still needs its rectangle, so a copy is kept. The node
  // goes before Show, so a repaint no longer finds the mark.
  kwMarkRecord copy = *mark;
  marks_.Remove(node, true);
  Retire(mark);
  Show(&copy, drawNow, true);
  return kStatusOk;
}

void kwMarkView::ClearMarks(bool painted, bool erase) {
  for (kwKeyedNode* n = marks_.GetHead(); n;) {
    // The next node is read first because this one may be removed, and the rectangle below is
    // converted before Retire can free the record.
    kwKeyedNode* next = n->GetNext();
    kwMarkRecord* mark = static_cast<kwMarkRecord*>(n->GetData());
    if ((mark->painted != 0) == painted) {
      kwRect r;
      RectToView(mark->rect, &r);
      marks_.Remove(n, true);
      Retire(mark);
      if (Window()) {
        dc::Rect d;
        ToDcRect(r, &d);
        Window()->Invalidate(&d, erase);
      }
    }
    n = next;
  }
}

Status kwMarkView::PaintMarks(dc::DeviceContext* context) {
  if (!context) return kStatusOk;
  dc::Colour old = context->SetBkColor(dc::Rgb(255, 255, 255));
  dc::Rect box;
  kwRect clip;
  if (context->GetClipBox(&box)) {
    FromDcRect(box, &clip);
    RectToImage(&clip);
  }
  for (kwKeyedNode* n = marks_.GetHead(); n; n = n->GetNext()) {
    kwMarkRecord* mark = static_cast<kwMarkRecord*>(n->GetData());
    kwRect common;
    // Marks wholly outside the clip box are skipped, so a small repaint draws only the marks it
    // touches.
    if (IntersectRects(mark->rect, clip, &common)) DrawMark(context, mark);
  }
  context->SetBkColor(old);
  return kStatusOk;
}

int32_t kwMarkView::MessageHook(ViewWindowHost*, const ViewEvent&) { return kEventNotHandled; }

// The image rectangle is ignored; PaintMarks takes its limits from the context's clip box.
Status kwMarkView::Paint(ViewWindowHost*, dc::DeviceContext* context, const kwRect&) { return PaintMarks(context); }
