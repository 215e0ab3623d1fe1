// The word cutter's development view as the cutter sees it: a window that
// the application registers (the window framework stands above this
// library) and that shows the word being cut while the development switch
// is on. Nothing in the system turns the switch on; a developer does.
#pragma once
#include <cstdint>

class kwWordCutterKS;
struct kwCutAlternatives;

// A segment the cutter has just read: the cuts it lies between, its image
// (rows of rowBytes bytes, most significant bit first, a set bit ink) whose
// first row is the word's row top, and what it was read as.
struct kwCutSegmentPicture {
  int16_t a = 0, b = 0;
  const uint8_t* image = nullptr;
  int16_t width = 0, rows = 0, rowBytes = 0;
  int16_t top = 0;
  const kwCutAlternatives* readings = nullptr;
};

class kwWordCuttingView {
 public:
  virtual ~kwWordCuttingView() = default;
  // The cutter's word as it is about to be read: its image, its outline
  // points, its cut paths and its column marks. The view may read the
  // cutter's word until WordReleased.
  virtual void ShowWord(const kwWordCutterKS& cutter) = 0;
  // A segment just read, shown beside the ones read before it.
  virtual void ShowSegment(const kwWordCutterKS& cutter, const kwCutSegmentPicture& segment) = 0;
  // The cutter's word is gone: nothing of it may be read any more.
  virtual void WordReleased(const kwWordCutterKS& cutter) = 0;
  // The window closed when it is open.
  virtual void Close() = 0;
};

struct WordCuttingViewState {
  bool developmentSwitch = false;
  kwWordCutterKS* currentCutter = nullptr;  // the cutter made last, until it goes
  kwWordCuttingView* view = nullptr;        // the application's, not owned
};
WordCuttingViewState& WordCuttingViewGlobals();
void RegisterWordCuttingView(kwWordCuttingView* view);
// The switch that shows the view.
void SetWordCuttingDevelopmentView(bool on);
// The registered view while the switch is on, else none.
kwWordCuttingView* ActiveWordCuttingView();
