// The BBO information dialog: the printed details of a blackboard object
// with the path of its ancestors and first descendants (page, region,
// line, word, character, blob) and Prev and Next buttons that step
// through the siblings of the chosen level, across parents.
#pragma once
#include <cstdint>
#include <string>

#include "recognizer/app/modaldlg.h"
#include "recognizer/image/debugview.h"

class kwBBO;

constexpr int32_t kPathLevels = 6;
constexpr int32_t kInfoText = 5060, kInfoTypeCombo = 5061, kInfoPrev = 5062, kInfoNext = 5063, kInfoFontSeg = 5064;

struct kwBBOInfoPath {
  int16_t count = 0;
  kwBBOInfoLevel levels[kInfoLevels];
  int16_t current = -1;

  // The path through the object: its ancestors above, the first child of
  // each type below; a type outside the six levels fills nothing.
  void Build(kwBBO* object);
  // The next (previous) object at the level, moving the level above on
  // when the level's object is the last (first) of its parent's; the
  // levels below take the first child of their type. False (nothing moved)
  // at the page level or past the last (first) object.
  bool Next(int32_t level) { return Step(level, true, true); }
  bool Prev(int32_t level) { return Step(level, false, true); }

 private:
  bool Step(int32_t level, bool forward, bool refreshBelow);
  void Take(int32_t level, kwBBO* object);
  void FillBelow(int32_t level);
};

class kwBBOInfoDlg : public kwModalDlg {
 public:
  kwBBOInfoDlg(kwWinBase* parent, kwBBO* object, bool fontSegregation);
  ~kwBBOInfoDlg() override;
  // The dialog already open shows another object.
  void ShowBBO(kwBBO* object, bool fontSegregation);
  bool OnInitDialog() override;
  bool OnNotify(int32_t id) override;
  int32_t OnControl(int32_t id) override;
  const char* GetTemplateName() override { return "Show_BBO_Info"; }
  const kwBBOInfoPath& Path() const { return path_; }
  // The text the dialog shows for the current level ("\r\n" line ends).
  std::string DetailsText() const;

 private:
  void Refresh();
  bool fontSeg_;
  kwBBOInfoPath path_;
};

// The open information dialog, none when there is none.
kwBBOInfoDlg* GetOpenInfoDialog();
