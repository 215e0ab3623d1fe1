// The document and its file: a .qsd file of a header, one record per page
// and the document's font table after the last record, read and written one
// page at a time through the document's one current page.
#pragma once
#include <cstdint>

#include "recognizer/framework/shortpair.h"
#include "recognizer/image/docobj.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/filename.h"
#include "recognizer/image/mappedfile.h"

class kwFontTable;

// The file's magic: 02 04 4B 57.
constexpr int32_t kDocMagic = 0x574B0402;
// Header offsets.
constexpr int32_t kDocLastRecordAt = 6;
constexpr int32_t kDocFontTableAt = 10;
constexpr int32_t kDocPageCountAt = 14;
constexpr int32_t kDocFirstRecordAt = 24;

class kwDoc : public kwDocObjParent {
 public:
  // Opens the document file so named, first copying it to its backup
  // (.bak beside it) when asked and none is there yet, and reads its header
  // (upgrading an old file); a file that does not exist is created empty. The
  // status goes to ConstructionStatus; the object exists whatever it is.
  kwDoc(const kwFileSpec& fileName, bool makeBackup);
  // Clears and destroys the current page (its image freed) and closes the file.
  ~kwDoc() override;

  void GetSize(int32_t* width, int32_t* height) override;
  // The current page's rect (all zero without one).
  const kwRect& GetRect() override;
  bool IsModified() const override;
  void SetModified(bool modified) override;
  // Magic (9085), version (0.91 to 1.03, else a message and 9026), offsets,
  // page count and suspect settings; an old file is upgraded.
  virtual Status ReadDocHeader(kwMappedFile& stream);
  // Header and current page, when either changed (9019 when the file is not open).
  virtual Status Save();

  // The current page when it changed: its old record is cut out (or, as the
  // last record, renumbered 0), the new one appended and linked, the font
  // table written after it.
  Status SavePage();
  // The stream at the start of the page's record: 9012 when the chain ends,
  // 9086 when it is broken.
  Status FindPageRecord(int16_t pageNumber, int32_t startOffset);
  // Makes that page the current page.
  Status LoadPage(int16_t pageNumber, bool saveCurrent, bool freeImage, bool loadImage, bool showProgress,
                  kwDocView* window);
  // The font table at the header's offset into the job's or the document's table.
  Status LoadFontTable(bool jobTable);
  // Rewrites an older file in the current version; the original bytes go to
  // the backup first (a backup already there is kept).
  Status UpgradeDocument(kwMappedFile& stream);
  // Clears and destroys the current page; -100 without one.
  Status ReleasePage();

  // A new current page with its three layers and the number given; 9019
  // when there is a current page already.
  Status NewPage(int16_t pageNumber, kwPage** out);
  // Takes a page made elsewhere as the current page (it belongs to the
  // document from now on); 9019 when there is one already.
  Status SetCurrentPage(kwPage* page);
  kwPage* GetCurrentPage() const { return currentPage_; }
  int16_t GetCurrentPageNumber() const { return currentPage_ ? currentPage_->GetPageNumber() : 0; }
  kwDocView* GetView() const { return view_; }
  void SetView(kwDocView* view) { view_ = view; }

  kwFileSpec& GetFileSpec() { return fileSpec_; }
  const kwFileSpec& GetFileSpec() const { return fileSpec_; }
  kwMappedFile& Stream() { return stream_; }
  int16_t GetVersion() const { return version_; }
  int16_t GetPageCount() const { return pageCount_; }
  void SetPageCount(int16_t n) { pageCount_ = n; }
  int16_t GetSuspectFlags() const { return suspect_.first; }
  int16_t GetSuspectThreshold() const { return suspect_.second; }
  void SetSuspectSettings(int16_t flags, int16_t threshold) {
    suspect_.first = flags;
    suspect_.second = threshold;
  }
  bool IsWritten() const { return written_ != 0; }
  int32_t GetLastRecordOffset() const { return lastRecordOffset_; }
  int32_t GetFontTableOffset() const { return fontTableOffset_; }

 private:
  Status Open(bool makeBackup);
  // The version records are read in: a file this object created is the current version.
  int16_t ReadVersion() const { return version_ ? version_ : kDocVersion; }
  // The header's offsets lie inside the data and the last record has its tag.
  Status CheckOffsets();
  // Cuts the record at `at` (or renumbers it 0 when it is the last).
  Status DropOldRecord(int32_t at);

  kwFileSpec fileSpec_;
  kwMappedFile stream_;
  uint8_t written_ = 0;
  int16_t version_ = 0;
  int16_t pageCount_ = 0;
  kwShortPair suspect_;
  kwPage* currentPage_ = nullptr;
  kwDocView* view_ = nullptr;
  int32_t lastRecordOffset_ = 0;
  int32_t fontTableOffset_ = 0;
};

// When the job's document file exists, checks its header and loads its font
// table into the document font table; -100 when there is no such file.
Status ReadDocFontTable(const kwFileSpec& fileName);
