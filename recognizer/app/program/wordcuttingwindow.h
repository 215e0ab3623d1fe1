// The word cutter's development window "kwWordCutting": the word being cut
// at double size with its outline points coloured by their flags, its cut
// paths and, below it, its column marks; under those every segment read, at
// double size, in the row of its length (one to six units) and under its
// place in the word. It opens on the cutter's first word while the
// development switch is on and closes with the cutter.
#pragma once
#include <cstdint>

#include "recognizer/app/window.h"
#include "recognizer/recog/wordcuttingview.h"

constexpr const char* kWordCuttingClass = "kwWordCutting";
constexpr int16_t kWordCuttingScale = 2;
constexpr int16_t kWordCuttingMargin = 8;
constexpr int16_t kWordCuttingMarkRows = 6;
constexpr int16_t kWordCuttingSpanRows = 6;

class kwWordCuttingWindow : public kwWindow {
 public:
  kwWordCuttingWindow();
  ~kwWordCuttingWindow() override;

  // The word shown (the window made and sized for it), a segment drawn, the word forgotten.
  void ShowWord(const kwWordCutterKS& cutter);
  void ShowSegment(const kwWordCutterKS& cutter, const kwCutSegmentPicture& segment);
  void WordReleased(const kwWordCutterKS& cutter);

  Status CreateChildren() override;
  bool Paint(const kwRect& update) override;
  const char* WindowClass() const override { return kWordCuttingClass; }

  // Where things are drawn, in window units: the word's image pixel (x, y),
  // the column marks' strip, and the row of segments spanning k units.
  kwPoint WordPoint(int32_t x, int32_t y) const;
  int16_t MarksTop() const;
  int16_t SpanRowTop(int32_t k) const;
  bool ShowsWord() const { return cutter_ != nullptr; }

 private:
  // The window's size for the word's image.
  void Layout(int16_t width, int16_t height);
  void PaintWord(dc::DeviceContext* context);

  const kwWordCutterKS* cutter_ = nullptr;  // while its word lasts
  int16_t wordWidth_ = 0, wordHeight_ = 0;
};

// The development view over the window: the window made on the first word
// shown and deleted when the cutter closes the view.
class kwWordCuttingViewer final : public kwWordCuttingView {
 public:
  kwWordCuttingViewer() = default;
  ~kwWordCuttingViewer() override { Close(); }
  kwWordCuttingViewer(const kwWordCuttingViewer&) = delete;
  kwWordCuttingViewer& operator=(const kwWordCuttingViewer&) = delete;
  void ShowWord(const kwWordCutterKS& cutter) override;
  void ShowSegment(const kwWordCutterKS& cutter, const kwCutSegmentPicture& segment) override;
  void WordReleased(const kwWordCutterKS& cutter) override;
  void Close() override;
  kwWordCuttingWindow* Window() const { return window_; }

 private:
  kwWordCuttingWindow* window_ = nullptr;
};

// The server's development view, registered with the cutter at start-up.
kwWordCuttingViewer& ServerWordCuttingViewer();
