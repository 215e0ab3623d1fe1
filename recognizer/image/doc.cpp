// The document: its file opened or created, its one current page.
#include "recognizer/image/doc.h"

#include <sys/stat.h>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"
#include "recognizer/image/doctext.h"

kwDoc::kwDoc(const kwFileSpec& fileName, bool makeBackup) : kwDocObjParent(nullptr), fileSpec_(fileName) {
  SetTypeCode(kDocTypeDocument);
  CountObjectCreated(kCountDoc);
  suspect_.InitDefault();
  // A file name whose text could not be copied.
  Status st = TakeConstructionStatus();
  if (st == kStatusOk) st = Open(makeBackup);
  // A constructor returns no status, so the outcome is left here for the creator to take before it
  // uses the document.
  ConstructionStatus() = st;
}

Status kwDoc::Open(bool makeBackup) {
  if (!fileSpec_.Exists()) return stream_.Create(fileSpec_);
  // An empty file is what a document that never saved leaves: a new document.
  struct stat sb;
  if (stat(fileSpec_.GetPath(), &sb) == 0 && sb.st_size == 0) return stream_.Create(fileSpec_);
  kwFileSpec backup(fileSpec_);
  backup.SetKind(kBackupKind, kBackupNumber);
  // An existing backup is never overwritten, so it keeps the earliest state. The copy is made
  // before the file is opened for writing, and if it fails the document is not opened.
  if (makeBackup && !backup.Exists()) {
    Status st = CopyOneFile(backup.GetPath(), fileSpec_.GetPath());
    if (st != kStatusOk) return RecordError(st);
  }
  Status st = stream_.OpenReadWrite(fileSpec_);
  if (st != kStatusOk) return st;
  return ReadDocHeader(stream_);
}

kwDoc::~kwDoc() {
  if (currentPage_) {
    // The page is reset and deleted while the stream is still open; the stream closes last.
    currentPage_->ResetPage(true);
    delete currentPage_;
    currentPage_ = nullptr;
  }
  stream_.Close();
  CountObjectDestroyed(kCountDoc);
}

void kwDoc::GetSize(int32_t* width, int32_t* height) {
  if (currentPage_) {
    currentPage_->GetSize(width, height);
    return;
  }
  if (width) *width = 0;
  if (height) *height = 0;
}

const kwRect& kwDoc::GetRect() {
  // The reference returned leads to this member, so the next call changes what an earlier caller
  // sees.
  rect_ = currentPage_ ? currentPage_->GetRect() : kwRect();
  return rect_;
}

bool kwDoc::IsModified() const { return kwDocObj::IsModified() || (currentPage_ && currentPage_->IsModified()); }

void kwDoc::SetModified(bool modified) {
  kwDocObj::SetModified(modified);
  // Only clearing is passed down. Setting the flag leaves the page alone, as the document may have
  // changed without it.
  if (!modified && currentPage_) currentPage_->SetModified(false);
}

Status kwDoc::ReleasePage() {
  if (!currentPage_) return kStatusOk;
  Status st = currentPage_->ResetPage(true);
  // The page goes even when its reset fails; the status only tells the caller about it.
  delete currentPage_;
  currentPage_ = nullptr;
  return st;
}

Status kwDoc::SetCurrentPage(kwPage* page) {
  // A current page must be released first. On refusal the caller still owns the page it passed; on
  // success the document will delete it.
  if (!page || currentPage_) return RecordError(kStatusWrongObject);
  page->SetParent(this);
  currentPage_ = page;
  return kStatusOk;
}

Status kwDoc::NewPage(int16_t pageNumber, kwPage** out) {
  if (currentPage_) return RecordError(kStatusWrongObject);
  kwDocObj* made = nullptr;
  Status st = CreateChildOfType(kDocTypePage, &made);
  if (st != kStatusOk) return st;
  kwPage* page = static_cast<kwPage*>(made);
  st = page->MakeLayers();
  if (st != kStatusOk) {
    // The page becomes current only once its layers exist. A failed one is deleted here, with the
    // document still without a page and out unchanged.
    delete page;
    return st;
  }
  page->SetPageNumber(pageNumber);
  // Marks the new page as changed, which makes the document report itself modified too.
  page->SetModified(true);
  currentPage_ = page;
  if (out) *out = page;
  return kStatusOk;
}
