// What the blackboard's inspection windows take from the blackboard side:
// the level record of the information window's object path, and the debug
// viewer's mark view with its lookup of marks by BBO type name and the
// states of its menu items.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/ui.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/markview.h"
#include "recognizer/image/viewprinter.h"

class kwBBO;

// One level of the information window's path from the page down to the blobs.
struct kwBBOInfoLevel {
  kwBBOInfoLevel();
  ~kwBBOInfoLevel();
  int32_t type = 0;
  const char* typeName = nullptr;
  kwBBO* object = nullptr;  // not owned
  int32_t index = -1;       // among the parent's children of the type, in child-list order
  int32_t count = -1;       // the parent's children of the type
};
constexpr int32_t kInfoLevels = 14;

// The debug viewer's menu "DEBUGMENU" and the positions of its submenus.
constexpr size_t kDebugMenuFrame = 3, kDebugMenuShow = 4, kDebugMenuInfo = 5, kDebugMenuMisc = 6,
                 kDebugMenuMark = 7;
// File items: the view printed through its window's printer dialog, the window closed.
constexpr int32_t kFileClose = 1, kFilePrint = 4;
constexpr int32_t kFrameItemBase = 5100, kMarkItemBase = 5200, kInfoItemBase = 5000;
// Show items.
constexpr int32_t kShowWord = 2, kShowCharacter = 3, kShowTemplate = 6;
// Misc items.
constexpr int32_t kMiscTiming = 7, kMiscMemory = 22, kMiscMemoryLong = 26, kMiscCharFontSegInfo = 8,
                  kMiscShowScannedFontInfo = 23, kMiscSummarizeScannedFontInfo = 24, kMiscShowAllChars = 25,
                  kMiscMarkFontSegId = 9, kMiscMarkFontSegIdNoIterate = 20, kMiscMarkAllCharsInTemplate = 21;
// The eight menus with the File, Show and Misc items, a Frame and an Info item per
// named BBO type and a Mark item per named knowledge source.
std::vector<MenuSpec> MakeDebugMenu();

class kwDebugView : public kwMarkView {
 public:
  explicit kwDebugView(BitmapHandle image, dc::DeviceContext* screen = nullptr);
  ~kwDebugView() override;

  // Takes the submenus of the menu (it outlives the view).
  void TakeMenus(std::vector<MenuSpec>* menu);
  // -100 with the mark's rectangle in window units when a mark of the name
  // (ignoring case) exists; 9019 and out unchanged when none does.
  Status GetNamedMarkRect(const char* name, kwRect* out);
  // The Info, Show and Misc items' states from the BBO types that have marks. -100.
  Status UpdateMenus();

  // A mark is the object's position under its BBO type's name, filed by the object.
  intptr_t MakeMark(kwBBO* object, kwMarkRecord* mark) override;
  // A frame in the mark's colour (black without one) just inside its rectangle.
  Status DrawMark(dc::DeviceContext* context, kwMarkRecord* mark) override;
  // The image and the marks repainted over the mark's rectangle.
  Status EraseMark(dc::DeviceContext* context, kwMarkRecord* mark) override;
  Status Paint(ViewWindowHost* window, dc::DeviceContext* context, const kwRect& imageRect) override;
  Status SaveAs(const char* path) override;
  Status Print() override;
  // A new image (a page turned by the recognition): its extent, the view
  // fitted to the client area and redrawn; the marks stay. -100.
  Status SetBitmap(BitmapHandle image);
  BitmapHandle Bitmap() const { return image_; }
  // Every object of the type under the page is framed when the view paints (-1: none).
  void SetFraming(int32_t type, kwBBO* page) {
    framedType_ = type;
    framedPage_ = page;
  }
  int32_t FramedType() const { return framedType_; }
  void SetPrinterChooser(kwPrinterChooser* chooser) { chooser_ = chooser; }

 private:
  BitmapHandle image_;
  MenuSpec* frame_ = nullptr;
  MenuSpec* mark_ = nullptr;
  MenuSpec* info_ = nullptr;
  MenuSpec* show_ = nullptr;
  MenuSpec* misc_ = nullptr;
  kwPrinterChooser* chooser_ = nullptr;
  int32_t framedType_ = -1;
  kwBBO* framedPage_ = nullptr;  // not owned
};
