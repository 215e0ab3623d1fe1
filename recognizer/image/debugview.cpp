// The debug viewer's marks and menu states, and the information window's levels.
#include "recognizer/image/debugview.h"

#include <cstring>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ks.h"
#include "recognizer/image/bitmapdraw.h"

kwBBOInfoLevel::kwBBOInfoLevel() = default;
kwBBOInfoLevel::~kwBBOInfoLevel() = default;

std::vector<MenuSpec> MakeDebugMenu() {
  // The submenu constants run from 3 to 7 and index this vector directly, so it needs all eight
  // entries even where a menu gets no items.
  std::vector<MenuSpec> menu(8);
  menu[0].title = "&File";
  menu[0].items = {{kFilePrint, "&Print...\tCtrl+P"}, {0, ""}, {kFileClose, "&Close"}};
  menu[1].title = "&Edit";
  menu[2].title = "&View";
  menu[kDebugMenuFrame].title = "F&rame";
  menu[kDebugMenuShow].title = "&Show";
  menu[kDebugMenuShow].items = {{kShowWord, "&Word"}, {kShowCharacter, "&Character"}, {kShowTemplate, "&Template"}};
  menu[kDebugMenuInfo].title = "&Info";
  menu[kDebugMenuMisc].title = "&Misc";
  menu[kDebugMenuMisc].items = {{kMiscTiming, "&Timing"},
                                {kMiscMemory, "M&emory"},
                                {kMiscMemoryLong, "M&emory Long Format"},
                                {0, ""},
                                {kMiscCharFontSegInfo, "&Char Font Seg Info"},
                                {kMiscShowScannedFontInfo, "&Show ScannedFontInfo..."},
                                {kMiscSummarizeScannedFontInfo, "S&ummarize ScannedFontInfo"},
                                {kMiscShowAllChars, "Show &All Chars in ScannedFontInfo"},
                                {0, ""},
                                {kMiscMarkFontSegId, "&Mark Font Seg ID..."},
                                {kMiscMarkFontSegIdNoIterate, "Mark Font Seg ID - &No Iterate..."},
                                {kMiscMarkAllCharsInTemplate, "M&ark All Chars in This Template"}};
  menu[kDebugMenuMark].title = "Mar&k";
  for (int32_t type = 0; type < kBBOTypeCount; ++type) {
    const char* name = FindNameById(kBBOTypeNames, type);
    // A type without a name gets no item, so an item's position need not equal its type. The id
    // carries the type instead: 8 becomes 5108 in Frame and 5008 in Info.
    if (!name) continue;
    menu[kDebugMenuFrame].items.push_back({kFrameItemBase + type, name});
    menu[kDebugMenuInfo].items.push_back({kInfoItemBase + type, name});
  }
  // The table of knowledge sources ends at the entry whose name is null.
  for (const IdName* ks = kKSNames; ks->name; ++ks) menu[kDebugMenuMark].items.push_back({kMarkItemBase + ks->id, ks->name});
  return menu;
}

kwDebugView::kwDebugView(BitmapHandle image, dc::DeviceContext* screen) : kwMarkView(screen), image_(image) {}

kwDebugView::~kwDebugView() = default;

void kwDebugView::TakeMenus(std::vector<MenuSpec>* menu) {
  // Mark is the highest position used, so this one check covers all five. The pointers taken below
  // lead into the vector's storage, so it must not grow or be reassigned while the view uses them.
  if (!menu || menu->size() <= kDebugMenuMark) return;
  frame_ = &(*menu)[kDebugMenuFrame];
  show_ = &(*menu)[kDebugMenuShow];
  info_ = &(*menu)[kDebugMenuInfo];
  misc_ = &(*menu)[kDebugMenuMisc];
  mark_ = &(*menu)[kDebugMenuMark];
}

Status kwDebugView::GetNamedMarkRect(const char* name, kwRect* out) {
  kwKeyedNode* node = Marks().FindByName(name);
  if (!node) return RecordError(kStatusWrongObject);
  // A copy is converted, because the mark itself must stay in image units for later drawing at
  // other scales and scroll positions.
  kwRect r = static_cast<kwMarkRecord*>(node->GetData())->rect;
  RectToView(&r);
  out->top = r.top;
  out->bottom = r.bottom;
  out->left = r.left;
  out->right = r.right;
  return kStatusOk;
}

// Works from a clean slate: everything in Info, Misc and Show is disabled first, then enabled
// again as far as the present marks allow. Items whose marks have gone since the last call
// therefore turn grey. GetNamedMarkRect serves only as the test for a mark, and its rectangle is
// not used.
Status kwDebugView::UpdateMenus() {
  for (MenuSpec* m : {info_, misc_, show_}) {
    if (!m) continue;
    // Goes by position because the separators share the id 0. The call itself does the work, and
    // its false result past the last item ends the loop.
    for (size_t position = 0; EnableMenuItemAt(*m, position, false); ++position) {
    }
  }
  kwRect where;
  for (int32_t type = 0; type < kBBOTypeCount; ++type) {
    const char* name = FindNameById(kBBOTypeNames, type);
    if (name && info_ && GetNamedMarkRect(name, &where) == kStatusOk)
      EnableMenuItemById(*info_, kInfoItemBase + type, true);
  }
  // One CHAR mark opens items in two menus, and each menu is checked on its own since TakeMenus
  // may not have supplied them.
  if (GetNamedMarkRect(FindNameById(kBBOTypeNames, BBO_CHAR), &where) == kStatusOk) {
    if (misc_) {
      EnableMenuItemById(*misc_, kMiscCharFontSegInfo, true);
      EnableMenuItemById(*misc_, kMiscMarkAllCharsInTemplate, true);
    }
    if (show_) {
      EnableMenuItemById(*show_, kShowCharacter, true);
      EnableMenuItemById(*show_, kShowTemplate, true);
    }
  }
  if (show_ && GetNamedMarkRect(FindNameById(kBBOTypeNames, BBO_WORD), &where) == kStatusOk)
    EnableMenuItemById(*show_, kShowWord, true);
  // These five items depend on no mark, but the disabling above reached them too.
  if (misc_)
    for (int32_t id : {kMiscTiming, kMiscMemory, kMiscMemoryLong, kMiscMarkFontSegId, kMiscMarkFontSegIdNoIterate})
      EnableMenuItemById(*misc_, id, true);
  return kStatusOk;
}

namespace {

// A one-pixel outline just inside the rectangle (window units).
void Outline(dc::DeviceContext* context, const kwRect& r, dc::Colour colour) {
  context->SetPen(1, colour);
  // Right and bottom lie just outside the rectangle, so a rectangle from 10 to 20 has its far edge
  // drawn at 19.
  const int32_t right = r.right - 1, bottom = r.bottom - 1;
  context->MoveTo(r.left, r.top);
  context->LineTo(right, r.top);
  context->LineTo(right, bottom);
  context->LineTo(r.left, bottom);
  context->LineTo(r.left, r.top);
}

// The objects of the type under the object that meet the image rectangle, outlined.
void FrameObjects(const kwViewTransform& view, dc::DeviceContext* context, kwBBO* object, int32_t type,
                  const kwRect& imageRect) {
  if (!object) return;
  if (object->GetType() == type) {
    kwRect overlap;
    // The test is made in image units and the overlap is then dropped: the whole position is
    // outlined, so a partial repaint draws the same frame as a full one.
    if (IntersectRects(object->Position(), imageRect, &overlap)) {
      kwRect r;
      view.RectToView(object->Position(), &r);
      Outline(context, r, 0);
    }
  }
  kwBBOList& children = object->GetChildren();
  // Children are visited even when their parent matched or lies outside the rectangle, so neither
  // nested objects of the type nor those reaching beyond their parent are missed.
  for (int32_t i = 0; i < children.Count(); ++i) FrameObjects(view, context, children.ItemAt(i), type, imageRect);
}

}  // namespace

// The object's address is the key the mark is filed under. It is returned even without a record to
// fill, so the object must not move while it is marked.
intptr_t kwDebugView::MakeMark(kwBBO* object, kwMarkRecord* mark) {
  if (mark && object) {
    mark->rect = object->Position();
    const char* name = FindNameById(kBBOTypeNames, object->GetType());
    std::strncpy(mark->name, name ? name : "", kMarkNameLength);
    // strncpy writes no terminator when the name fills the whole length, so it is set here.
    mark->name[kMarkNameLength] = '\0';
  }
  return reinterpret_cast<intptr_t>(object);
}

Status kwDebugView::DrawMark(dc::DeviceContext* context, kwMarkRecord* mark) {
  if (!context || !mark) return kStatusOk;
  kwRect r;
  RectToView(mark->rect, &r);
  Outline(context, r, mark->colourIndex >= 0 ? Colour(mark->colourIndex) : 0);
  return kStatusOk;
}

// Nothing is drawn here, which is why the context goes unused; the mark's area is only
// invalidated.
Status kwDebugView::EraseMark(dc::DeviceContext*, kwMarkRecord* mark) {
  if (mark) InvalidateMark(*mark, true);
  return kStatusOk;
}

// The order decides what lies on top: the image first, then the marks, then the frames. The status
// returned is that of the marks' painting.
Status kwDebugView::Paint(ViewWindowHost* window, dc::DeviceContext* context, const kwRect& imageRect) {
  if (image_ > 0) PaintBitmapPart(*this, image_, context, imageRect);
  const Status s = kwMarkView::Paint(window, context, imageRect);
  // The object tree is walked anew at each paint, so the page must stay alive until framing is set
  // to another page or turned off with -1.
  if (context && framedType_ >= 0) FrameObjects(*this, context, framedPage_, framedType_, imageRect);
  return s;
}

Status kwDebugView::SaveAs(const char* path) { return SaveBitmapAs(image_, path); }

Status kwDebugView::SetBitmap(BitmapHandle image) {
  // Stored before the view is refreshed, so that painting from then on uses the new image. The
  // former handle is replaced, not released.
  image_ = image;
  ShowNewImage(image);
  return kStatusOk;
}

Status kwDebugView::Print() { return PrintBitmapView(Window(), chooser_, image_); }
