// The program's status bar: a sunken text pane under a separator line,
// showing the messages of the program's message callback and, for a
// moment, the help text of what the pointer is over.
#pragma once
#include <cstdint>

#include "recognizer/app/window.h"
#include "recognizer/framework/messages.h"

constexpr int32_t kStatusBarKind = 13;

class kwStatusPane : public kwWindow {
 public:
  explicit kwStatusPane(kwWinBase* parent);
  Status CreateChildren() override;
  bool OnSize() override;
  bool Paint(const kwRect& update) override;
  // Takes the text when it differs from the one shown and repaints the
  // text at once; false when nothing changed.
  bool TakeText(const char* text, int32_t colour, int32_t font);
  void SaveShown();
  void RestoreSaved();
  const kwString& Text() const { return text_; }
  int32_t Colour() const { return colour_; }
  const kwRect& TextRect() const { return textRect_; }

 private:
  kwString text_, savedText_;
  int32_t colour_ = 1, font_ = 0, savedColour_ = 1, savedFont_ = 0;
  kwRect frameRect_, textRect_;
};

class kwStatusBar : public kwWindow {
 public:
  // Becomes the program's status bar.
  kwStatusBar(kwWinBase* parent, int32_t font);
  ~kwStatusBar() override;
  Status CreateChildren() override;
  bool OnSize() override;
  bool Paint(const kwRect& update) override;
  // Shown only while the bar shows a plain or a default message; 9012 when
  // the text is already shown.
  Status ShowTemporaryText(const kwMessage& message);
  void RestoreText();
  void ResetText();
  // What the message callback does with a message (none: the default one).
  void TakeMessage(const kwMessage* message);
  kwStatusPane* Pane() const { return pane_; }
  int32_t Kind() const { return kind_; }
  bool ShowsTemporaryText() const { return temporary_; }

 private:
  int32_t font_;
  int32_t kind_ = kStatusBarKind;
  bool temporary_ = false;
  kwStatusPane* pane_ = nullptr;
};

kwStatusBar* GetCurrentStatusBar();
// Forgets the status bar (its object is its owner's).
void ResetStatusBarState();
// The message-object callback a main window installs once its bar exists: -100.
int32_t StatusBarMessageCallback(kwMessage* message);
