// kwFileSpec: a file of the recognizer named by folder, stem and kind (the
// file table that gives its extension); composes full paths and tests,
// deletes and backs up the named file.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/kwstring.h"

// The live-object count of file specifications.
constexpr int32_t kCountFileSpec = 15;
// The kind and entry of the backup extension.
constexpr int32_t kBackupKind = 8;
constexpr uint16_t kBackupNumber = 1;

class kwFileSpec {
 public:
  // In the data folder, no stem, no kind.
  kwFileSpec();
  kwFileSpec(const kwFileSpec& other);
  explicit kwFileSpec(const char* path);
  kwFileSpec(const char* stem, int32_t kind, uint16_t number, const char* folder);
  // Folder, stem, kind, number and the extension as given; base and sequence follow the stem.
  kwFileSpec& operator=(const kwFileSpec& other);
  virtual ~kwFileSpec();
  // Stored form: the full path as a stored kwString. A stored text that
  // cannot be read leaves the name as it was.
  virtual Status ReadFrom(kwDataStream& stream);
  virtual Status WriteTo(kwDataStream& stream);
  // Entry number of file table kind; null when there is none.
  virtual const char* GetExtension(int32_t kind, uint16_t number) const;

  // Stem, kind and number; the folder too unless it is empty (then the data folder).
  void Set(const char* stem, int32_t kind, uint16_t number, const char* folder);
  void SetFolder(const char* text);
  void SetStem(const char* text);
  // The extension comes from the tables from now on.
  void SetKind(int32_t kind, uint16_t number);
  // Made absolute (lexically, against the current folder) and split; the kind
  // from the extension, preferred kind first. The extension keeps the case it
  // was given until SetKind. 9019 for a path longer than 4,095 bytes
  // (nothing changes).
  Status SetFromPath(const char* path, int32_t preferredKind);
  // The same for the name of a file that is there to be read (an input
  // page image, a stored name): an extension that no table holds, or none,
  // leaves kind -1 with the name as given, so that it still names the file.
  Status SetFromFilePath(const char* path);

  const char* GetFolder() const { return folder_.GetText(); }
  const char* GetStem() const { return stem_.GetText(); }
  const char* GetBase() const { return base_.GetText(); }
  int32_t GetKind() const { return kind_; }
  uint16_t GetNumber() const { return number_; }
  int16_t GetSequence() const { return sequence_; }
  // Folder/stem.extension, or stem.extension; empty without a kind, unless
  // SetFromFilePath kept the name as given. Valid until the next
  // composition.
  const char* GetPath();
  const char* GetNameExt();
  bool Exists();
  // -100 when there is no such file or it was deleted; 9057 (recorded, and
  // reported as a message when asked) when it cannot be deleted.
  Status DeleteFile(bool report);
  // A copy beside it with the backup extension.
  Status CopyToSibling();

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  void Recount();
  Status Split(const char* path, int32_t preferredKind, bool keepName);
  const char* Extension() const;
  const char* Compose(bool withFolder);

  kwString stem_;
  kwString base_;
  kwString folder_;
  kwString path_;
  int32_t kind_ = -1;
  uint16_t number_ = 0;
  int16_t sequence_ = -1;
  // The extension as the path gave it, used until the kind is set.
  kwString givenExtension_;
  // Set by SetFromFilePath for a name whose extension no table knows (or
  // that has none): the name composes as given, with kind -1.
  bool asGiven_ = false;
};
