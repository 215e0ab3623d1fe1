// The word and character window of the debugging frame: one WORD or CHAR
// enlarged (150 pixels high, or narrower to fit the screen) with its
// word's and text line's baselines, holding the pointer until a left click
// closes it.
#pragma once
#include <cstdint>

#include "recognizer/app/window.h"

class kwBBO;
class kwCharPrototype;
class kwFontChar;

constexpr int32_t kWordViewHeight = 150;
constexpr int32_t kWordViewTemplates = 8;

// A template's picture: rows of bits, the first pixel the top bit, set is ink.
struct kwTemplatePicture {
  int16_t width = 0, height = 0, rowBytes = 0;
  const uint8_t* bits = nullptr;  // the template's own
};
// How the pictures of a font's character samples are read; the matcher that
// owns them registers it. None: the font's templates are not shown.
using kwSamplePictureReader = bool (*)(const kwCharPrototype* sample, kwTemplatePicture* out);
void SetSamplePictureReader(kwSamplePictureReader reader);
kwSamplePictureReader GetSamplePictureReader();
// The character matcher's template of a template id (a character's match
// reference), none when it has none; the program that runs the matcher registers it.
using kwMatchingTemplateFinder = const kwCharPrototype* (*)(int16_t templateId);
void SetMatchingTemplateFinder(kwMatchingTemplateFinder finder);
kwMatchingTemplateFinder GetMatchingTemplateFinder();

class kwWordView : public kwWindow {
 public:
  // The object (a WORD or CHAR) and whether the character's templates are asked for.
  kwWordView(kwWinBase* parent, kwBBO* object, bool templateMode);
  // The scale, size, lines and title from the object and the screen.
  void Layout();
  Status CreateChildren() override;
  bool Paint(const kwRect& update) override;
  bool OnButtonDown(kwModifiers modifiers, int32_t button, const kwPoint& point) override;
  bool OnKeyDown(int32_t key, kwModifiers modifiers) override;
  void Destroy() override;
  bool IsClosed() const { return closed_ != 0; }
  float Scale() const { return scale_; }
  int16_t ContentHeight() const { return height_; }
  int16_t ContentWidth() const { return width_; }
  // A page point in the window.
  kwPoint ToWindow(int16_t y, int16_t x) const;
  // Template mode: whether the font's entry was found, and its templates shown.
  bool HasFontEntry() const { return fontEntry_ != nullptr; }
  bool HasMatchingTemplate() const { return hasMatching_; }
  int32_t TemplateCount() const { return templateCount_; }

 private:
  kwBBO* object_;
  bool templateMode_;
  float scale_ = 1.0f;
  int16_t height_ = 0, width_ = 0;
  kwPoint wordLine_[2], textLine_[2];
  // Template mode: the font's entry for the recognised character and its pictures.
  kwFontChar* fontEntry_ = nullptr;
  kwTemplatePicture matching_;
  bool hasMatching_ = false;
  kwTemplatePicture templates_[kWordViewTemplates];
  int32_t templateCount_ = 0;
  bool hasWordLine_ = false, hasTextLine_ = false;
  uint8_t closed_ = 0;
  // A template's ink, black, from content column x at the window's top.
  void DrawTemplate(const kwTemplatePicture& picture, int32_t x);
};

// Shows a WORD or CHAR in its window and waits until it is closed; other
// objects return at once. -100, or the window's failure.
Status ShowWordOrCharWindow(kwWinBase* parent, kwBBO* object, bool templateMode);
