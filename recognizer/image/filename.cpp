/*
 * Keeps a file name in parts and puts the path together on request. Split makes a path absolute,
 * cuts it into folder, stem and extension, and looks the extension up in the file tables for a
 * kind and number. Compose joins the parts again into path_, which GetPath and GetNameExt share.
 * Recount derives base and sequence from the stem, and checking, deleting, copying and storing all
 * start from the composed path.
 */
#include "recognizer/image/filename.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/wrap16.h"

namespace {

constexpr size_t kPathMax = kHostPathChars;  // with the final NUL

// The path made absolute against the current folder, ".", ".." and repeated
// "/" resolved by the text alone (links are not followed). False when it
// does not fit: the caller keeps the path as it is.
bool AbsolutePath(const char* in, char* out) {
  // Holds the longest current folder, a slash, the longest path Split lets through and the NUL, so
  // nothing is cut off here.
  char joined[2 * kPathMax];
  if (in[0] == '/') {
    std::snprintf(joined, sizeof joined, "%s", in);
  } else {
    char cwd[kPathMax];
    if (!getcwd(cwd, sizeof cwd)) return false;
    std::snprintf(joined, sizeof joined, "%s/%s", cwd, in);
  }
  size_t n = 0;
  // Between rounds out is empty, or starts with a slash and ends without one:
  // sub/./deeper/../P.tif in /w grows to /w/sub, then /w/sub/deeper, goes back to /w/sub and ends
  // as /w/sub/P.tif.
  out[n] = 0;
  for (const char* p = joined; *p;) {
    while (*p == '/') ++p;
    const char* end = p;
    while (*end && *end != '/') ++end;
    size_t len = static_cast<size_t>(end - p);
    if (len == 0 || (len == 1 && p[0] == '.')) {
      // nothing
    } else if (len == 2 && p[0] == '.' && p[1] == '.') {
      while (n > 0 && out[n - 1] != '/') --n;
      // At the root n is already 0, so /../P.tif gives /P.tif.
      if (n > 0) --n;
      out[n] = 0;
    } else {
      if (n + 1 + len >= kPathMax) return false;
      out[n++] = '/';
      std::memcpy(out + n, p, len);
      n += len;
      out[n] = 0;
    }
    p = end;
  }
  if (n == 0) std::snprintf(out, kPathMax, "/");
  return true;
}

void SetFolderText(kwString* folder, const char* text) {
  folder->AssignText(text ? text : "");
  folder->StripTrailingBackslash();
}

}  // namespace

kwFileSpec::kwFileSpec() {
  CountObjectCreated(kCountFileSpec);
  SetFolderText(&folder_, GetModuleFolderText());
}

kwFileSpec::kwFileSpec(const kwFileSpec& other) {
  CountObjectCreated(kCountFileSpec);
  *this = other;
}

// path_ is not copied, since Compose fills it anew before it is used; base and sequence are worked
// out from the copied stem.
kwFileSpec& kwFileSpec::operator=(const kwFileSpec& other) {
  if (this == &other) return *this;
  folder_.Assign(other.folder_);
  stem_.Assign(other.stem_);
  kind_ = other.kind_;
  number_ = other.number_;
  givenExtension_.Assign(other.givenExtension_);
  asGiven_ = other.asGiven_;
  Recount();
  return *this;
}

kwFileSpec::kwFileSpec(const char* path) {
  CountObjectCreated(kCountFileSpec);
  // Set first, so that a path Split refuses leaves the data folder with no stem and no kind.
  SetFolderText(&folder_, GetModuleFolderText());
  SetFromPath(path, -1);
}

kwFileSpec::kwFileSpec(const char* stem, int32_t kind, uint16_t number, const char* folder) {
  CountObjectCreated(kCountFileSpec);
  SetFolderText(&folder_, GetModuleFolderText());
  Set(stem, kind, number, folder);
}

kwFileSpec::~kwFileSpec() { CountObjectDestroyed(kCountFileSpec); }

void kwFileSpec::Set(const char* stem, int32_t kind, uint16_t number, const char* folder) {
  kind_ = kind;
  number_ = number;
  givenExtension_.Clear();
  asGiven_ = false;
  stem_.AssignText(stem ? stem : "");
  if (folder && folder[0])
    SetFolderText(&folder_, folder);
  else if (folder_.IsEmpty())
    SetFolderText(&folder_, GetModuleFolderText());
  Recount();
}

void kwFileSpec::SetFolder(const char* text) { SetFolderText(&folder_, text); }

void kwFileSpec::SetStem(const char* text) {
  stem_.AssignText(text ? text : "");
  Recount();
}

void kwFileSpec::SetKind(int32_t kind, uint16_t number) {
  kind_ = kind;
  number_ = number;
  givenExtension_.Clear();
  asGiven_ = false;
}

// Splits trailing digits off the stem: in a7b03 the scan stops at index 3, giving base a7b and
// sequence 3, without the leading zero.
void kwFileSpec::Recount() {
  base_.Clear();
  sequence_ = -1;
  const char* s = stem_.GetText();
  int32_t n = stem_.GetLength(), i = n;
  while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
  // A stem with no trailing digits, or of digits alone such as 2024, keeps the empty base and -1.
  if (i == n || i == 0) return;
  uint32_t value = 0;
  for (int32_t k = i; k < n; ++k) value = value * 10 + static_cast<uint32_t>(s[k] - '0');
  // Only the low 16 bits count, so Page65537 gets sequence 1.
  sequence_ = Wrap16(static_cast<int32_t>(value & 0xFFFF));
  char head[kPathMax];
  std::snprintf(head, sizeof head, "%.*s", static_cast<int>(i), s);
  base_.AssignText(head);
}

Status kwFileSpec::SetFromPath(const char* path, int32_t preferredKind) { return Split(path, preferredKind, false); }

Status kwFileSpec::SetFromFilePath(const char* path) { return Split(path, -1, true); }

Status kwFileSpec::Split(const char* path, int32_t preferredKind, bool keepName) {
  if (!path || std::strlen(path) >= kPathMax) return RecordError(kStatusWrongObject);
  char full[kPathMax];
  if (!AbsolutePath(path, full)) std::snprintf(full, sizeof full, "%s", path);
  char* slash = std::strrchr(full, '/');
  char* name = slash ? slash + 1 : full;
  // A leading dot names a hidden file, not an extension.
  char* dot = std::strrchr(name, '.');
  if (dot == name) dot = nullptr;
  const char* ext = dot ? dot + 1 : "";
  kwString extension(ext);
  if (dot) *dot = 0;
  // full is taken apart in place: the extension is already copied, and the stem is saved here
  // before the byte at name is cleared to leave only the folder.
  stem_.AssignText(name);
  if (slash) {
    *name = 0;
    SetFolderText(&folder_, full);
  } else {
    folder_.Clear();
  }
  kind_ = -1;
  number_ = 0;
  givenExtension_.Clear();
  asGiven_ = false;
  if (extension.GetLength() > 0) {
    bool found = false;
    // The comparison ignores case and the first match ends the search; givenExtension_ then keeps
    // the path's own spelling, so Page12.TIF still names the same file where case counts.
    auto search = [&](int16_t kind) {
      for (int16_t n = 0; n < GetFileTableCount(kind) && !found; ++n) {
        const char* text = GetFileTableText(kind, n);
        if (text && strcasecmp(text, extension.GetText()) == 0) {
          kind_ = kind;
          number_ = static_cast<uint16_t>(n);
          found = true;
        }
      }
    };
    // A preferred kind without a match falls through to all tables in order; a value out of range,
    // such as -1, just skips this step.
    if (preferredKind >= 0 && preferredKind < kFileKinds) search(static_cast<int16_t>(preferredKind));
    for (int16_t k = 0; k < kFileKinds && !found; ++k) search(k);
    if (found) givenExtension_.Assign(extension);
  }
  // A file's name that no table knows (scan.tiff, scan.jpeg, scan) still
  // names it: the page image read from it is found again by that name.
  if (kind_ == -1 && keepName) {
    givenExtension_.Assign(extension);
    asGiven_ = true;
  }
  Recount();
  TakeConstructionStatus();
  return kStatusOk;
}

const char* kwFileSpec::GetExtension(int32_t kind, uint16_t number) const {
  if (kind < 0 || kind >= kFileKinds || number > 0x7FFF) return nullptr;
  return GetFileTableText(static_cast<int16_t>(kind), static_cast<int16_t>(number));
}

const char* kwFileSpec::Extension() const {
  if (kind_ == -1) return asGiven_ ? givenExtension_.GetText() : nullptr;
  if (!givenExtension_.IsEmpty()) return givenExtension_.GetText();
  return GetExtension(kind_, number_);
}

const char* kwFileSpec::Compose(bool withFolder) {
  const char* ext = Extension();
  if (!ext) {
    path_.Clear();
    return path_.GetText();
  }
  char text[2 * kPathMax];
  // A name kept without an extension, such as scan, must not gain a dot.
  const char* dot = ext[0] || !asGiven_ ? "." : "";
  if (withFolder)
    std::snprintf(text, sizeof text, "%s%s%s%s%s", folder_.GetText(),
                  folder_.GetLength() > 0 && folder_.GetText()[folder_.GetLength() - 1] == '/' ? "" : "/",
                  stem_.GetText(), dot, ext);
  else
    std::snprintf(text, sizeof text, "%s%s%s", stem_.GetText(), dot, ext);
  path_.AssignText(text);
  TakeConstructionStatus();
  return path_.GetText();
}

const char* kwFileSpec::GetPath() { return Compose(true); }
const char* kwFileSpec::GetNameExt() { return Compose(false); }

bool kwFileSpec::Exists() {
  const char* path = GetPath();
  return path[0] && TestFileExists(path);
}

Status kwFileSpec::DeleteFile(bool report) {
  const char* path = GetPath();
  if (!path[0] || !TestFileExists(path)) return kStatusOk;
  if (unlink(path) == 0) return kStatusOk;
  SetErrorStatus(kStatusDeleteFailed, __FILE__, __LINE__);
  // GetNameExt refills path_, the string that path points into, so path must not be used after
  // this.
  if (report) ReportMessage(kStatusDeleteFailed, 4, GetNameExt());
  return kStatusDeleteFailed;
}

Status kwFileSpec::CopyToSibling() {
  char from[kPathMax];
  std::snprintf(from, sizeof from, "%s", GetPath());
  // The kind is changed on a copy, so this object goes on naming the original: Scan3.tif is copied
  // to Scan3.bak. CopyOneFile takes the target first.
  kwFileSpec sibling(*this);
  sibling.SetKind(kBackupKind, kBackupNumber);
  return CopyOneFile(sibling.GetPath(), from);
}

Status kwFileSpec::WriteTo(kwDataStream& stream) {
  // path_ may hold a bare name or text from before a change, so it is composed anew before
  // storing.
  GetPath();
  return path_.WriteTo(stream);
}

Status kwFileSpec::ReadFrom(kwDataStream& stream) {
  kwString path;
  Status s = path.ReadFrom(stream);
  // A stored form that cannot be read leaves the name as it was.
  if (s != kStatusOk) return s;
  // WriteTo stores an empty text for a name that composes to nothing; reading it back clears stem
  // and kind but keeps the folder.
  if (path.IsEmpty()) {
    stem_.Clear();
    base_.Clear();
    sequence_ = -1;
    kind_ = -1;
    number_ = 0;
    givenExtension_.Clear();
    asGiven_ = false;
    return kStatusOk;
  }
  // A stored name named a file: it stays as it was, known kind or not.
  return SetFromFilePath(path.GetText());
}
