// The recognized document as a tree of document objects: the intrusive child
// list, the object and parent bases with their type codes, and what every
// object does (records, change tracking, hit testing, picking, matching).
// Coordinates are document units of 1/1200 inch from the page's top left
// corner, y downwards.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwDocObj;
class kwDocObjParent;
class kwDocView;
class kwMappedFile;
class kwPickResult;

// Type codes.
constexpr int32_t kDocTypeNone = 0;
constexpr int32_t kDocTypeDocument = 1;
constexpr int32_t kDocTypePage = 2;
constexpr int32_t kDocTypeLayer = 3;
constexpr int32_t kDocTypeFrame = 4;
constexpr int32_t kDocTypeLine = 5;
constexpr int32_t kDocTypeWord = 6;
constexpr int32_t kDocTypeChar = 7;
constexpr int32_t kDocTypeSpace = 8;
constexpr int32_t kDocTypeLineEnd = 9;
constexpr int32_t kDocTypeGraphicLine = 10;
constexpr int32_t kDocTypeImageRect = 11;
constexpr int32_t kDocTypeImageZone = 12;
constexpr int32_t kDocTypeColorRect = 13;

// Live-object counters of the classes.
constexpr int32_t kCountDocObj = 21;
constexpr int32_t kCountDocObjParent = 22;
constexpr int32_t kCountDoc = 23;
constexpr int32_t kCountPage = 24;
constexpr int32_t kCountPageLayer = 25;
constexpr int32_t kCountDocTextLine = 26;
constexpr int32_t kCountWord = 27;
constexpr int32_t kCountChar = 28;
constexpr int32_t kCountSpace = 29;
constexpr int32_t kCountLineEnd = 30;
constexpr int32_t kCountGraphicLine = 31;
constexpr int32_t kCountImageRect = 32;
constexpr int32_t kCountImageZone = 33;
constexpr int32_t kCountColorRect = 34;
constexpr int32_t kCountTxtFrame = 47;

// Flags of every object.
constexpr int16_t kDocFlagModified = static_cast<int16_t>(0x8000);
constexpr int16_t kDocFlagWritten = 0x4000;
constexpr int16_t kDocFlagVerified = 0x0008;
// The colour 0x00BBGGRR that means none.
constexpr int32_t kDocNoColor = static_cast<int32_t>(0x80000000u);

// Format versions of document files, times 100.
constexpr int16_t kDocVersion = 103;
constexpr int16_t kDocOldestVersion = 91;
// How deeply records may nest: a file the program writes nests 6 deep.
constexpr int16_t kDocMaxDepth = 32;

// What reading a record needs: the document file, the format version it was
// written in and how deeply the records being read nest.
struct kwDocReader {
  kwMappedFile& stream;
  int16_t version;
  int16_t depth;
};

// The children of a parent, linked through the objects themselves: an object
// is in at most one list. The list owns its members.
class DocObjList {
 public:
  DocObjList() = default;
  // Removes and destroys every member.
  ~DocObjList();
  DocObjList(const DocObjList&) = delete;
  DocObjList& operator=(const DocObjList&) = delete;

  // The inserting operations answer false (and link nothing) when the list
  // already holds 65535 members; the caller then still owns the object.
  bool Prepend(kwDocObj* object);
  bool Append(kwDocObj* object);
  // After none: Prepend; after the last: Append.
  bool InsertAfter(kwDocObj* object, kwDocObj* after);
  // Before the first member the object Precedes, or last when the last member
  // Precedes it; false when no place satisfies the order.
  bool InsertSorted(kwDocObj* object);
  // Takes a member out; its own links are left as they were. An object that
  // is not a member is left alone.
  void UnlinkNode(kwDocObj* object);
  // UnlinkNode, then destroys the object with its subtree; nothing for none.
  void RemoveAndDelete(kwDocObj* object);
  // The new object after the old one, then the old one removed and destroyed.
  void Replace(kwDocObj* oldObject, kwDocObj* newObject);
  void UnlinkAll();
  void DeleteAll();

  kwDocObj* First() const { return first_; }
  kwDocObj* Last() const { return last_; }
  static kwDocObj* Next(const kwDocObj* member);
  static kwDocObj* Previous(const kwDocObj* member);
  uint16_t Count() const { return count_; }
  bool Contains(const kwDocObj* object) const;

 private:
  uint16_t count_ = 0;
  kwDocObj* first_ = nullptr;
  kwDocObj* last_ = nullptr;
};

class kwDocObj {
 public:
  // No links, empty rect, flags 0, no colour, not selected; type code 0.
  explicit kwDocObj(kwDocObjParent* parent);
  // Does not unlink: an object is destroyed only after its list let it go.
  virtual ~kwDocObj();
  kwDocObj(const kwDocObj&) = delete;
  kwDocObj& operator=(const kwDocObj&) = delete;

  // This belongs before the other in its list.
  virtual bool Precedes(const kwDocObj& other) const;
  // The object's record (base record: rect when HasRect, flags, colour when HasColor).
  virtual Status Read(kwDocReader& reader);
  virtual Status Write(kwDataStream& stream);
  // Drawing: DrawSelf, then the children's Draw.
  virtual Status Draw(kwDocView* view);
  virtual Status DrawOverlay(kwDocView* view);
  virtual Status DrawSelf(kwDocView* view);
  virtual Status DrawSelfOverlay(kwDocView* view);
  // A line under the object below its text line's baseline; 9019 outside a text line.
  virtual Status DrawUnderline(kwDocView* view);
  // Calls function (argument, object) for this object and, in a parent, every
  // descendant (pre-order) of that type code.
  virtual void ForEachOfType(void* argument, int32_t typeCode, void (*function)(void*, kwDocObj*));
  virtual void GetSize(int32_t* width, int32_t* height);
  // Top, bottom and left from the rectangle; the width stays. The new rect is copied out.
  virtual Status PlaceAt(kwDocView* view, const kwRect& rect, kwRect* out, double scale);
  virtual const kwRect& GetRect();
  // 9012 (recorded) when the rectangle is the rect already; else copies it,
  // marks the object modified and repaints it in the view.
  virtual Status SetRect(kwDocView* view, const kwRect& rect);
  // The width times the factor, truncated.
  virtual Status GetScaledWidth(kwDocView* view, double factor, int16_t* out);
  virtual bool IsModified() const;
  // Setting marks this object; clearing clears this one (and in a parent every descendant).
  virtual void SetModified(bool modified);
  virtual void SetSelected(kwDocView* view, bool selected);
  // This object when the other has its type and rect.
  virtual kwDocObj* FindMatching(const kwDocObj& other);
  virtual kwDocObj* FirstLeaf();
  virtual kwDocObj* LastLeaf();
  virtual kwDocObj* FindChildOfType(int32_t typeCode);
  virtual kwDocObj* FindDescendantOfType(int32_t typeCode);
  // The object under the point: a leaf itself (none when insideOnly and the
  // point is outside), a parent the nearest answer of its children.
  virtual kwDocObj* HitTest(kwDocView* view, int32_t x, int32_t y, bool insideOnly);
  // Records the container and the leaf under the point.
  virtual void Pick(const kwPoint& point, kwPickResult* result);
  virtual void RemoveChild(kwDocObj* child);
  virtual void SetColor(kwDocView* view, int32_t color);
  virtual bool HasRect() const { return true; }
  virtual bool HasColor() const { return true; }

  int32_t GetType() const { return typeCode_; }
  // The nearest ancestor of that type, from the parent up; none when there is none.
  kwDocObj* FindAncestorOfType(int32_t typeCode) const;
  // The four edges as given, unchecked and without marking the object.
  void CopyRect(const kwRect& rect) { rect_ = rect; }
  bool IsSelected() const { return selected_ != 0; }
  // The leaf after a character, space or line end; none for other objects and at the end.
  kwDocObj* NextLeaf();
  // The rect in pixels of the scanned page image (all zero outside a page);
  // one shared rectangle, valid until the next call.
  const kwRect& GetImageRect() const;
  // -1 for font index -1; else the font it was merged into in the job's or
  // the document's font table.
  int16_t GetFontId(bool jobTable) const;

  kwDocObjParent* GetParent() const { return parent_; }
  void SetParent(kwDocObjParent* parent) { parent_ = parent; }
  kwDocObj* GetNext() const { return next_; }
  kwDocObj* GetPrevious() const { return prev_; }
  int16_t GetFlags() const { return flags_; }
  // The flags as given (the modified bit too).
  void SetFlags(int16_t flags) { flags_ = flags; }
  int32_t GetColor() const { return color_; }
  // The rect as it is kept (GetRect may first work it out).
  const kwRect& Rect() const { return rect_; }
  // The font index of objects that have one (-1 for the others).
  virtual int16_t GetFontIndex() const { return -1; }

  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 protected:
  // Repaints this object in the view when there is one.
  void Invalidate(kwDocView* view);
  Status ReadBase(kwDocReader& reader);
  Status WriteBase(kwDataStream& stream);
  void SetTypeCode(int32_t typeCode) { typeCode_ = typeCode; }

  kwRect rect_;
  int16_t flags_ = 0;
  int32_t color_ = kDocNoColor;
  uint8_t selected_ = 0;

 private:
  friend class DocObjList;
  kwDocObj* prev_ = nullptr;
  kwDocObj* next_ = nullptr;
  int32_t typeCode_ = kDocTypeNone;
  kwDocObjParent* parent_ = nullptr;
};

class kwDocObjParent : public kwDocObj {
 public:
  explicit kwDocObjParent(kwDocObjParent* parent);
  // Destroys the children first.
  ~kwDocObjParent() override;

  // Base record, child count, and each child as its type byte and its record.
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  Status Draw(kwDocView* view) override;
  Status DrawOverlay(kwDocView* view) override;
  void ForEachOfType(void* argument, int32_t typeCode, void (*function)(void*, kwDocObj*)) override;
  bool IsModified() const override;
  void SetModified(bool modified) override;
  kwDocObj* FindMatching(const kwDocObj& other) override;
  kwDocObj* FirstLeaf() override;
  kwDocObj* LastLeaf() override;
  kwDocObj* FindChildOfType(int32_t typeCode) override;
  kwDocObj* FindDescendantOfType(int32_t typeCode) override;
  kwDocObj* HitTest(kwDocView* view, int32_t x, int32_t y, bool insideOnly) override;
  void Pick(const kwPoint& point, kwPickResult* result) override;
  // Removes and destroys a child of this object and marks this one modified.
  void RemoveChild(kwDocObj* child) override;
  // A new object of the class of type code 2 to 13 with this parent, not
  // linked: 9015 for other codes, 9011 when out of memory (out stays as it was).
  virtual Status CreateChildOfType(int32_t typeCode, kwDocObj** out);
  // A text line not laid out yet lays itself out before it is hit-tested in a view.
  virtual bool NeedsLayout() const { return false; }
  virtual Status Layout(kwDocView* view);

  DocObjList& Children() { return children_; }
  const DocObjList& Children() const { return children_; }
  // Appends a child and makes this its parent; false when the list is full.
  bool AppendChild(kwDocObj* child);

 protected:
  // The base record, the child count and the children.
  Status ReadBaseAndChildren(kwDocReader& reader);
  Status WriteBaseAndChildren(kwDataStream& stream);

  DocObjList children_;
};

// Destroys an object that could not be linked into the document, with a line
// in the error log naming its type and why.
void DiscardDocObj(kwDocObj* object, Status why);

struct DocState {
  // kwWord::GetText's text and kwDocObj::GetImageRect's rectangle.
  char wordText[1001] = {};
  kwRect imageRect;
};
DocState& DocGlobals();
void ResetDocState();
