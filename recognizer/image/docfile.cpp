// The document file: header, page records and their chain, the font table,
// and the upgrade of files of older versions.
#include <cstdio>
#include <cstdlib>

#include "platform/dialog.h"
#include "platform/ui.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docview.h"

namespace {

// Bytes counted, nothing kept: a record is written here first so that a
// page that cannot be stored leaves the file as it was.
class CountingStream : public kwDataStream {
 public:
  Status Read(void*, size_t, size_t) override { return kStatusFileFailed; }
  Status Write(const void*, size_t size, size_t count) override {
    bytes += static_cast<int64_t>(size) * static_cast<int64_t>(count);
    return kStatusOk;
  }
  int64_t bytes = 0;
};

// "%3.2f" of version x 0.01, without the locale.
void VersionText(int16_t version, char* out, size_t size) {
  int32_t v = version < 0 ? -static_cast<int32_t>(version) : version;
  std::snprintf(out, size, "%s%d.%02d", version < 0 ? "-" : "", static_cast<int>(v / 100), static_cast<int>(v % 100));
}

// The magic and the version at the start of the stream: 9085 for another
// magic; a version outside 0.91 to 1.03 is reported and gives 9026.
Status ReadMagicAndVersion(kwMappedFile& stream, int16_t* version) {
  stream.Seek(0, 0);
  int32_t magic = 0;
  Status st = ReadInt32(stream, &magic);
  if (st != kStatusOk) return RecordError(st);
  if (magic != kDocMagic) return RecordError(9085);
  st = ReadInt16(stream, version);
  if (st != kStatusOk) return RecordError(st);
  if (*version < kDocOldestVersion || *version > kDocVersion) {
    char text[16];
    VersionText(*version, text, sizeof text);
    ReportMessage(*version < kDocOldestVersion ? 9087 : 9034, 4, text);
    return RecordError(kStatusUserStop);
  }
  return kStatusOk;
}

// The name's path, kept apart from the name's own buffer.
void PathOf(kwFileSpec& fileName, char* out, size_t size) { std::snprintf(out, size, "%s", fileName.GetPath()); }

}  // namespace

Status kwDoc::ReadDocHeader(kwMappedFile& stream) {
  int16_t version = 0;
  Status st = ReadMagicAndVersion(stream, &version);
  if (st != kStatusOk) return st;
  int32_t last = 0, fontTable = 0;
  int16_t count = 0;
  kwShortPair suspect;
  st = ReadInt32(stream, &last);
  if (st == kStatusOk) st = ReadInt32(stream, &fontTable);
  if (st == kStatusOk) st = ReadInt16(stream, &count);
  if (st == kStatusOk) st = ReadShortPair(stream, &suspect);
  if (st != kStatusOk) return RecordError(st);
  version_ = version;
  lastRecordOffset_ = last;
  fontTableOffset_ = fontTable;
  pageCount_ = count;
  suspect_ = suspect;
  if (version < kDocVersion) st = UpgradeDocument(stream);
  return st == kStatusOk ? kStatusOk : RecordError(st);
}

Status kwDoc::Save() {
  if (!stream_.IsOpen()) return RecordError(kStatusWrongObject);
  if (!IsModified()) return kStatusOk;
  stream_.Rewind();
  kwDocObj::SetModified(false);
  written_ = 1;
  stream_.SetDirty(true);
  Status st = WriteInt32(stream_, kDocMagic);
  if (st == kStatusOk) st = WriteInt16(stream_, kDocVersion);
  stream_.Seek(kDocPageCountAt, 0);
  if (st == kStatusOk) st = WriteInt16(stream_, pageCount_);
  if (st == kStatusOk) st = WriteShortPair(stream_, suspect_);
  if (st != kStatusOk) {
    kwDocObj::SetModified(true);
    return RecordError(st);
  }
  return SavePage();
}

Status kwDoc::CheckOffsets() {
  int32_t length = stream_.GetLength();
  if (fontTableOffset_ == 0) return lastRecordOffset_ == 0 ? kStatusOk : RecordError(9086);
  if (fontTableOffset_ < kDocFirstRecordAt + kPageRecordHead || fontTableOffset_ > length ||
      lastRecordOffset_ < kDocFirstRecordAt || lastRecordOffset_ > fontTableOffset_ - kPageRecordHead)
    return RecordError(9086);
  stream_.Seek(lastRecordOffset_, 0);
  int32_t tag = 0;
  if (ReadInt32(stream_, &tag) != kStatusOk || tag != kPageRecordTag) return RecordError(9086);
  // The last record ends the chain.
  int32_t link = -1;
  stream_.Seek(lastRecordOffset_ + 6, 0);
  if (ReadInt32(stream_, &link) != kStatusOk || link != 0) return RecordError(9086);
  return kStatusOk;
}

Status kwDoc::DropOldRecord(int32_t at) {
  stream_.Seek(at + 6, 0);
  int32_t link = 0;
  Status st = ReadInt32(stream_, &link);
  if (st != kStatusOk) return RecordError(st);
  if (link == 0) {
    // The last record stays, numbered 0, so that it is no longer found; the
    // new copy's link goes into it.
    if (at != lastRecordOffset_) return RecordError(9086);
    stream_.Seek(at + 4, 0);
    const unsigned char zeros[4] = {};
    st = stream_.Write(zeros, 1, 4);
    return st == kStatusOk ? kStatusOk : RecordError(st);
  }
  int64_t next = static_cast<int64_t>(at) + link;
  if (link < kPageRecordHead || next > fontTableOffset_ || lastRecordOffset_ < next) return RecordError(9086);
  int32_t length = stream_.GetLength();
  st = stream_.MoveBlock(at, static_cast<int32_t>(next), length - static_cast<int32_t>(next));
  if (st != kStatusOk) return st;
  lastRecordOffset_ -= link;
  fontTableOffset_ -= link;
  stream_.SetLength(length - link);
  return kStatusOk;
}

Status kwDoc::SavePage() {
  if (!stream_.IsOpen()) return RecordError(kStatusWrongObject);
  kwPage* page = currentPage_;
  if (!page || !page->IsModified()) return kStatusOk;
  Status st = CheckOffsets();
  if (st != kStatusOk) return st;
  // The record is made once without a file: what cannot be stored (a text
  // too long) fails before the file is touched.
  page->SetRecordLink(0);
  CountingStream dry;
  st = page->Write(dry);
  if (st != kStatusOk) return st;
  if (static_cast<int64_t>(fontTableOffset_ ? fontTableOffset_ : kDocFirstRecordAt) + dry.bytes >
      static_cast<int64_t>(INT32_MAX) - 2 * kViewStep)
    return RecordError(kStatusLimit);
  written_ = 1;
  page->SetModified(false);
  st = kStatusOk;
  if (page->IsFromFile() && FindPageRecord(page->GetPageNumber(), 0) == kStatusOk) st = DropOldRecord(stream_.Tell());
  int32_t at = fontTableOffset_ ? fontTableOffset_ : kDocFirstRecordAt;
  if (st == kStatusOk) {
    stream_.Seek(at, 0);
    st = page->Write(stream_);
  }
  int32_t end = stream_.Tell();
  if (st == kStatusOk && lastRecordOffset_ != 0) {
    stream_.Seek(lastRecordOffset_ + 6, 0);
    st = WriteInt32(stream_, at - lastRecordOffset_);
  }
  if (st == kStatusOk) {
    lastRecordOffset_ = at;
    fontTableOffset_ = end;
    stream_.Seek(end, 0);
    st = SaveFontTable(false, stream_);
  }
  if (st == kStatusOk) {
    // The data ends with the font table.
    stream_.SetLength(stream_.Tell());
    stream_.Seek(kDocFontTableAt, 0);
    st = WriteInt32(stream_, fontTableOffset_);
  }
  if (st == kStatusOk) {
    stream_.Seek(kDocLastRecordAt, 0);
    st = WriteInt32(stream_, lastRecordOffset_);
  }
  if (st == kStatusOk) st = stream_.Flush();
  if (st != kStatusOk) {
    page->SetModified(true);
    return RecordError(st);
  }
  // The page is in the file now: saved again, this record is replaced.
  page->SetFromFile(true);
  return kStatusOk;
}

Status kwDoc::FindPageRecord(int16_t pageNumber, int32_t startOffset) {
  if (!stream_.IsOpen()) return RecordError(kStatusWrongObject);
  int64_t at = startOffset ? startOffset : kDocFirstRecordAt;
  for (;;) {
    if (at < 0 || at > INT32_MAX) return RecordError(9086);
    stream_.Seek(static_cast<int32_t>(at), 0);
    int32_t tag = 0;
    Status st = ReadInt32(stream_, &tag);
    if (st != kStatusOk) return RecordError(st);
    if (tag != kPageRecordTag) return RecordError(9086);
    int16_t number = 0;
    int32_t link = 0;
    st = ReadInt16(stream_, &number);
    if (st != kStatusOk) return RecordError(st);
    if (number == pageNumber) {
      stream_.Seek(static_cast<int32_t>(at), 0);
      return kStatusOk;
    }
    st = ReadInt32(stream_, &link);
    if (st != kStatusOk) return RecordError(st);
    if (link == 0) return RecordError(kStatusBadArgument);
    // Links lead forward past a record's head: the walk always ends.
    if (link < kPageRecordHead) return RecordError(9086);
    at += link;
  }
}

Status kwDoc::LoadPage(int16_t pageNumber, bool saveCurrent, bool freeImage, bool loadImage, bool showProgress,
                       kwDocView* window) {
  if (showProgress) ReportMessage(2617, 9);
  if (pageNumber < 1) return RecordError(kStatusBadArgument);
  Status st = kStatusOk;
  if (currentPage_) {
    if (saveCurrent && (st = SavePage()) != kStatusOk) return st;
    currentPage_->ResetPage(freeImage);
  }
  if (window) window->InvalidateAll();
  if (!currentPage_) {
    kwDocObj* made = nullptr;
    st = CreateChildOfType(kDocTypePage, &made);
    if (st != kStatusOk) return st;
    currentPage_ = static_cast<kwPage*>(made);
  }
  kwPage* page = currentPage_;
  st = FindPageRecord(pageNumber, 0);
  if (st == kStatusOk) {
    page->SetPageNumber(pageNumber);
    kwDocReader reader{stream_, ReadVersion(), 0};
    st = page->Read(reader);
  }
  page->SetFromFile(true);
  if (st == kStatusOk && loadImage) {
    st = page->LoadImage(false, fileSpec_);
    page->SetImageLoaded(true);
  }
  PollMessageCallback();
  return st;
}

Status kwDoc::LoadFontTable(bool jobTable) {
  if (!stream_.IsOpen()) return RecordError(kStatusWrongObject);
  stream_.Seek(kDocFontTableAt, 0);
  int32_t at = 0;
  Status st = ReadInt32(stream_, &at);
  if (st != kStatusOk) return RecordError(st);
  stream_.Seek(at, 0);
  st = ::LoadFontTable(jobTable, stream_);
  return st == kStatusOk ? kStatusOk : RecordError(st);
}

Status kwDoc::UpgradeDocument(kwMappedFile& stream) {
  char name[kHostPathChars], version[16];
  std::snprintf(name, sizeof name, "%s", fileSpec_.GetNameExt());
  VersionText(version_, version, sizeof version);
  kwMessageOfClass<2> question(2319, name, version, "1.03");
  TakeConstructionStatus();
  // Without a window nobody is asked: the file is converted.
  int32_t answer = kDialogOk;
  ShellView* view = GetMainWindowHandle();
  if (view && view->HasWindow())
    ShowMessageBox(kBoxTypeOkCancel, question, &answer, false);
  else
    WriteErrorLogLine(question.GetText().GetText(), __LINE__, __FILE__);
  if (answer != kDialogOk) return RecordError(kStatusUserStop);
  if (!stream.IsOpen()) return RecordError(kStatusWrongObject);

  // The original bytes are kept before anything is rewritten: in the backup
  // when there is none yet (one already there stays as it is), else in a
  // copy of the work folder. A conversion that fails puts them back.
  char path[kHostPathChars], keep[kHostPathChars];
  PathOf(fileSpec_, path, sizeof path);
  kwFileSpec backup(fileSpec_);
  backup.SetKind(kBackupKind, kBackupNumber);
  bool workCopy = backup.Exists();
  if (workCopy) {
    const char* work = GetWorkTempFolder();
    if (!work[0]) return RecordError(kStatusFileFailed);
    std::snprintf(keep, sizeof keep, "%s/upgrade-original.qsd", work);
  } else {
    PathOf(backup, keep, sizeof keep);
  }
  Status st = CopyOneFile(keep, path);
  if (st != kStatusOk) return RecordError(st);

  ReleasePage();
  st = LoadFontTable(false);
  if (st == kStatusOk) kwDocObj::SetModified(true);
  for (int16_t n = 1; st == kStatusOk && n <= pageCount_; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(n));
    ReportMessage(2318, 8, number);
    st = LoadPage(n, false, false, false, false, nullptr);
    if (st == kStatusOk) {
      currentPage_->SetModified(true);
      st = SavePage();
    }
    ReleasePage();
  }
  if (st == kStatusOk) st = Save();
  stream_.Close();
  if (st != kStatusOk) {
    // Back to the original bytes; the document stays unusable but nothing is lost.
    CopyOneFile(path, keep);
    if (workCopy) std::remove(keep);
    stream_.OpenReadWrite(fileSpec_);
    return RecordError(st);
  }
  if (workCopy) std::remove(keep);
  st = stream_.OpenReadWrite(fileSpec_);
  if (st != kStatusOk) return RecordError(st);
  written_ = 0;
  return ReadDocHeader(stream_);
}

Status ReadDocFontTable(const kwFileSpec& fileName) {
  kwFileSpec file(fileName);
  if (!file.Exists()) return kStatusOk;
  kwMappedFile stream;
  Status st = stream.OpenRead(file);
  if (st != kStatusOk) return st;
  int16_t version = 0;
  st = ReadMagicAndVersion(stream, &version);
  if (st == kStatusOk) {
    stream.Seek(kDocFontTableAt, 0);
    int32_t at = 0;
    st = ReadInt32(stream, &at);
    if (st == kStatusOk) {
      stream.Seek(at, 0);
      st = LoadFontTable(false, stream);
    }
  }
  stream.Close();
  return st == kStatusOk ? kStatusOk : RecordError(st);
}
