// The marked bitmap view: the server's view of a page bitmap with the
// coloured marks the strategy's mark actions put over it, which it can
// also save and print. A mark view and a printable view over one shared
// bitmap window; the marks are the spy view's (a knowledge source's
// rectangle outlined in that source's colour).
#pragma once
#include <cstdint>

#include "recognizer/image/bitmap.h"
#include "recognizer/image/markview.h"
#include "recognizer/image/viewprinter.h"

class kwMarkedBitmapView : public kwViewPrinter, public kwMarkView {
 public:
  // The shared bitmap window is built first, then the printable view for
  // the bitmap, then the mark view (its colours from the screen's context,
  // none: the default palette). Construction status -100, or the mark
  // view's 9011 when its colours cannot be kept.
  explicit kwMarkedBitmapView(BitmapHandle bitmap, dc::DeviceContext* screen = nullptr);
  ~kwMarkedBitmapView() override;
  // Showing the view in a window is the printable view's.
  using kwViewPrinter::Show;
  // From the windows' pool; null when it has no room.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The object's position, under the name of the knowledge source running
  // now and in its colour, filed by the object.
  intptr_t MakeMark(kwBBO* object, kwMarkRecord* mark) override;
  // Outlined in its colour (black without one); 9018 without a context.
  Status DrawMark(dc::DeviceContext* context, kwMarkRecord* mark) override;
  // The bitmap and the marks repainted under the mark.
  Status EraseMark(dc::DeviceContext* context, kwMarkRecord* mark) override;
  // The bitmap's part, then the marks over it.
  Status Paint(ViewWindowHost* window, dc::DeviceContext* context, const kwRect& imageRect) override;
  int32_t MessageHook(ViewWindowHost* window, const ViewEvent& event) override;
};
