// The root classes, the null object, the class library's errors and the counters.
#include "recognizer/framework/object.h"

#include <cstdio>

#include "recognizer/framework/errorlog.h"

// A plain object acts as a collection of one. A failed search gives the null object and not a null
// pointer, so callers compare with NullObject or use IsNullObject.
kwObject& kwObject::FindFirst(kwObjectFunction test) { return test(*this) != 0 ? *this : NullObject; }

kwObject& kwObject::FindLast(kwObjectFunction test) { return test(*this) != 0 ? *this : NullObject; }

void kwErrorObject::PrintOn(std::ostream& out) const { out << GetClassName() << '\n'; }

// As a destroying delete this runs before the destructor, which is what lets it refuse the null
// object while that is still whole.
void kwObject::operator delete(kwObject* object, std::destroying_delete_t) noexcept {
  if (object == &NullObject) {
    ReportLibraryError(kLibErrorDelete, nullptr);
    return;
  }
  // The cast gives the start of the complete object, which is the address of the pool block. It
  // must come before the destructor call, since afterwards the dynamic type is gone.
  void* block = dynamic_cast<void*>(object);
  object->~kwObject();
  PoolFree(block);
}

kwObject& NullObjectRef() {
  static kwErrorObject null;
  return null;
}

bool IsNullObject(const kwObject& object) {
  // Both halves count: an object may compare equal to everything, and another class may carry
  // identity 1.
  return object.GetClassId() == NullObject.GetClassId() && object.IsEqual(NullObject);
}

const char* LibraryErrorEntry(int32_t code) {
  static const char* const kEntries[24] = {
      "",
      "EDELERROR: Attemping to delete the ERROR object",
      "EXPANDFS: Attempting to expand a fixed size array.",
      "",
      "NOMEM: Out of Memory",
      "NOTSORT: Object must be sortable.",
  };
  // Entries past the sixth are null pointers and become the empty string here, as do codes outside
  // 0 to 23.
  if (code < 0 || code >= 24 || !kEntries[code]) return "";
  return kEntries[code];
}

void ReportLibraryError(int32_t code, const char* extra) {
  ObjectState& g = ObjectGlobals();
  ++g.libraryErrors;
  g.lastLibraryError = code;
  char text[512];
  // Code 5 without an extra text gives "__ENOTSORT: Object must be sortable." on the second line.
  // Text beyond 511 characters is cut off.
  std::snprintf(text, sizeof text, "Fatal error from class library:\n__E%s%s%s", LibraryErrorEntry(code),
                extra ? "\n" : "", extra ? extra : "");
  WriteDebugLog(__FILE__, __LINE__, text, 0);
}

ObjectState& ObjectGlobals() {
  static ObjectState state;
  return state;
}

// The last error goes back to -1, not 0, along with the zeroed counters.
void ResetObjectState() { ObjectGlobals() = ObjectState(); }

int32_t CountObjectCreated(int32_t classIndex) {
  // An index outside the table is not counted, but is still returned unchanged.
  if (classIndex >= 0 && classIndex < kCountedClasses) ++ObjectGlobals().created[classIndex];
  return classIndex;
}

int32_t CountObjectDestroyed(int32_t classIndex) {
  if (classIndex >= 0 && classIndex < kCountedClasses) ++ObjectGlobals().destroyed[classIndex];
  return classIndex;
}

const char* CountedClassLabel(int32_t classIndex) {
  // The position is the class index, so the order must agree with the kCount constants: kwString
  // is 16 and kwSymbol is 48.
  static const char* const kLabels[kCountedClasses] = {
      "\t kwModalDlg      ", "\t kwWindow        ", "\t kwResBitmap     ", "\t kwNamedBmp      ",
      "\t kwStaticBmp     ", "\t kwButton        ", "\t kwRadioButton   ", "\t kwPushButton    ",
      "\t kwTextButton    ", "\t kwTGButton      ", "\t kwToggleButton  ", "\t kwLabel         ",
      "\t kwPictRadioBtn  ", "\t kwConfigBtn     ", "\t kwFileBtn       ", "\t kwFileSpec      ",
      "\t kwString        ", "\t kwSrcPlugInBtn  ", "\t kwSrcDirBtn     ", "\t kwOutFolderBtn  ",
      "\t kwUserConfigObj ", "\t kwDocObj        ", "\t kwDocObjParent  ", "\t kwDoc           ",
      "\t kwPage          ", "\t kwPageLayer     ", "\t kwTextLine      ", "\t kwWord          ",
      "\t kwChar          ", "\t kwSpace         ", "\t kwLineEnd       ", "\t kwGraphicLine   ",
      "\t kwImageRect     ", "\t kwImageZone     ", "\t kwColorRect     ", "\t kwDocFont       ",
      "\t kwDocFontTable  ", "\t kwDocBB         ", "\t kwPageBB        ", "\t kwTxtLineBB     ",
      "\t kwWordBB        ", "\t kwCharBB        ", "\t kwGraphicLineBB ", "\t kwImageRectBB   ",
      "\t kwImageZoneBB   ", "\t kwColorRectBB   ", "\t kwTxtFrameBB    ", "\t kwTxtFrame      ",
      "\t kwSymbol        "};
  if (classIndex < 0 || classIndex >= kCountedClasses) return "";
  return kLabels[classIndex];
}
