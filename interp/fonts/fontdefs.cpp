// Font definition: definefont, undefinefont, the internal operators of the Font and CIDFont categories and the font checks.
#include "interp/fonts/fontdefs.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/entries.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/selectfont.h"
#include "interp/fonts/technologies.h"
#include "interp/operands.h"
#include "interp/packages.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

namespace {

// The base font counts as a level: four composites stacked over a base font have depth 5 and pass,
// and a fifth makes 6 and is refused.
constexpr int32_t kMaxNesting = 5;

// Turns a string key into the name with the same text, so (F) and /F address one entry. Keys of
// other types pass through unchanged.
PSObject KeyName(PSObject key) {
  if (ObjType(key) == PSObjectType::String)
    NameFromText(reinterpret_cast<const char*>(ObjectText(key)), ObjLength(key), &key);
  return key;
}

int32_t CIDFontTypeToFontType(int32_t cid) {
  switch (cid) {
    case 0: return 9;
    case 1: return 10;
    case 2: return 11;
    case 4: return 32;
    // CIDFontType 3 ends here too, like any number outside 0 to 4.
    default: RaiseInvalidFont();
  }
  return 0;
}

// A dictionary with a CIDFontType entry does not count as composite, even when its FontType is 0.
bool IsCompositeFont(const PSObject& d) {
  PSObject t;
  return DictFindNoCheck(d, FontName(FName::FontType), &t) && ObjType(t) == PSObjectType::Integer && ObjInt(t) == 0 &&
         !DictKnown(d, FontName(FName::CIDFontType), false);
}

// Gives -1 for a missing or non-integer entry, a value that matches none of the types the caller
// compares with.
int32_t FMapTypeOf(const PSObject& d) {
  PSObject t;
  return DictFindNoCheck(d, FontName(FName::FMapType), &t) && ObjType(t) == PSObjectType::Integer ? ObjInt(t) : -1;
}

// The level grows on the way down and bounds the recursion, so a composite that reaches itself
// through FDepVector ends in a limitcheck. The result is built on the way up: a base font gives 1,
// a composite over it 1 + 1 = 2.
int32_t NestingDepth(const PSObject& d, int32_t level) {
  if (!IsCompositeFont(d)) return 1;
  if (level > kMaxNesting) RaiseLimitCheck();
  PSObject fdv;
  if (!DictFindNoCheck(d, FontName(FName::FDepVector), &fdv) || !IsArrayLike(fdv)) return 1;
  int32_t deepest = 0;
  for (uint32_t i = 0; i < ObjLength(fdv); ++i) {
    PSObject e;
    ArrayGet(fdv, i, &e);
    if (ObjType(e) != PSObjectType::Dictionary) continue;
    int32_t n = NestingDepth(e, level + 1);
    if (n > deepest) deepest = n;
  }
  return 1 + deepest;
}

// Steps 1-2 of defining: checks the dictionary and gives it its identity; answers its FontType.
int32_t CheckAndMakeFont(const PSObject& dict, bool requireCID) {
  if (IsIndexedDict(dict)) RaiseInvalidFont();
  PSObject v;
  // The flag marks a dictionary that is already a font. It skips the checks and keeps its
  // identity, so defining it again under another key leaves its FID alone. The -1 for a FontType
  // that is no integer makes Register pass the font over.
  if (ResolveDict(dict)->flags & kDictNotifyHook) {
    if (DictFindNoCheck(dict, FontName(FName::FontType), &v) && ObjType(v) == PSObjectType::Integer) return ObjInt(v);
    return -1;
  }
  int32_t fontType;
  // CIDFontType is looked at before FontType and replaces it: CIDFontType 2 stores FontType 11,
  // whatever FontType the dictionary had.
  if (DictFindNoCheck(dict, FontName(FName::CIDFontType), &v) && ObjType(v) == PSObjectType::Integer) {
    fontType = CIDFontTypeToFontType(ObjInt(v));
    CheckFontTechnology(dict, fontType);
    PSObject k = FontName(FName::FontType), t = MakeInteger(fontType);
    DictPutEntry(&k, &t, dict, true, false);
  } else {
    // With requireCID set, a dictionary without CIDFontType is refused; definefont passes false
    // and takes both kinds.
    if (requireCID) RaiseUndefined();
    if (!DictFindNoCheck(dict, FontName(FName::FontType), &v)) RaiseUndefined();
    if (ObjType(v) != PSObjectType::Integer) RaiseTypeCheck();
    fontType = ObjInt(v);
    if (fontType != 0) {
      CheckFontTechnology(dict, fontType);
      PSObject enc;
      if (!DictFindNoCheck(dict, FontName(FName::Encoding), &enc)) RaiseUndefined();
      if (!IsArrayLike(enc)) RaiseTypeCheck();
      GetEncodingEntry(enc, true);
    } else {
      CheckCompositeFont(dict);
    }
  }
  // WMode is optional, but when present it must be the integer 0 or 1.
  if (DictFindNoCheck(dict, FontName(FName::WMode), &v)) {
    if (ObjType(v) != PSObjectType::Integer) RaiseTypeCheck();
    if (ObjInt(v) != 0 && ObjInt(v) != 1) RaiseRangeCheck();
  }
  MakeFontObject(dict, fontType);
  // From here the dictionary has an identity. If a step below raises an error, the second function
  // takes back the font flag and the identity reference, so no half-defined font remains.
  RunGuarded(
      [&] {
        if (fontType == 32) SetUpType32Font(dict);
        if (fontType != 0) return;
        Matrix fm;
        ReadFontMatrix(dict, &fm);
        // An identity FontMatrix changes nothing in the descendants, so the vector can stay as it
        // is.
        if (fm.a == 1 && fm.b == 0 && fm.c == 0 && fm.d == 1 && fm.tx == 0 && fm.ty == 0) return;
        PSObject fdv;
        // The result needs no test: CheckCompositeFont has already required an FDepVector array
        // for FontType 0.
        DictFindNoCheck(dict, FontName(FName::FDepVector), &fdv);
        bool anyComposite = false;
        for (uint32_t i = 0; i < ObjLength(fdv); ++i) {
          PSObject e;
          ArrayGet(fdv, i, &e);
          if (IsCompositeFont(e)) anyComposite = true;
        }
        if (!anyComposite) return;
        // The new array must live in the same VM as the font, because a global dictionary may not
        // refer to a local array.
        AllocationModeScope scope(IsGlobalObj(dict));
        PSObject copy;
        NewArray(ObjLength(fdv), &copy);
        for (uint32_t i = 0; i < ObjLength(fdv); ++i) {
          PSObject e;
          ArrayGet(fdv, i, &e);
          // Only composite descendants are replaced by fonts made with this font's matrix; base
          // fonts go into the copy as they are. The old array is not written to, so another font
          // that shares it keeps its own descendants.
          if (IsCompositeFont(e)) MakeFont(e, fm, &e);
          StoreIntoComposite(copy.tag, copy.value, i, &e);
        }
        SetAccess(copy, ObjAccess(fdv));
        SetExecutable(copy, IsExecutable(fdv));
        PSObject k = FontName(FName::FDepVector);
        DictPutEntry(&k, &copy, dict, true, false);
      },
      [&] {
        ClearFontFlag(dict);
        if (FontIDRecord* id = FontIdentityOf(dict)) DropFontDictRef(id);
      });
  return fontType;
}

// Runs the category's procedure; when it fails, the error state names the
// operator itself as the failing command.
void RunCategoryProc(FName category, FName proc, const char* command) {
  PSObject sd, p;
  GetSystemDict(&sd);
  // The category name goes on top of the operator's own operands, where defineresource and
  // undefineresource expect it.
  PushObject(FontName(category));
  if (!DictFindNoCheck(sd, FontName(proc), &p)) RaiseUndefined();
  if (ExecuteObject(p) != 0) {
    // The pending code is saved and cleared before the error dictionary is touched, then raised
    // again below. Without a $error dictionary the error is still raised, only the command entry
    // is not written.
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    PSObject state;
    if (DictFindNoCheck(sd, LanguageRootEntry(kLangDollarError), &state) && ObjType(state) == PSObjectType::Dictionary) {
      PSObject key, name;
      NameFromText("command", 7, &key);
      NameFromText(command, uint32_t(std::strlen(command)), &name);
      DictPutEntry(&key, &name, state, false, false);
    }
    RaiseError(code);
  }
}

void Register(const PSObject& key, const PSObject& dict, int32_t fontType) {
  if (fontType >= 0) PDFClassRegisterFont(key, dict, fontType);
}

}  // namespace

// The technology is looked up first, so an unsupported FontType gives invalidfont even if FontBBox
// is missing too. A technology without a checkFont function adds no further test.
void CheckFontTechnology(const PSObject& dict, int32_t fontType) {
  FontTechnology* t = FindFontTechnology(fontType);
  if (!t) RaiseInvalidFont();
  PSObject box;
  if (!DictFindNoCheck(dict, FontName(FName::FontBBox), &box)) RaiseUndefined();
  if (!IsArrayLike(box)) RaiseTypeCheck();
  if (t->checkFont) t->checkFont(t, dict, fontType);
}

int32_t CheckCompositeFont(const PSObject& dict) {
  PSObject fmap, fdv, enc, v;
  if (!DictFindNoCheck(dict, FontName(FName::FMapType), &fmap)) RaiseUndefined();
  if (ObjType(fmap) != PSObjectType::Integer) RaiseTypeCheck();
  if (!DictFindNoCheck(dict, FontName(FName::FDepVector), &fdv)) RaiseUndefined();
  if (!IsArrayLike(fdv)) RaiseTypeCheck();
  if (!DictFindNoCheck(dict, FontName(FName::Encoding), &enc)) RaiseUndefined();
  if (!IsArrayLike(enc)) RaiseTypeCheck();
  uint32_t n = ObjLength(fdv);
  for (uint32_t i = 0; i < ObjLength(enc); ++i) {
    PSObject e;
    ArrayGet(enc, i, &e);
    if (ObjType(e) != PSObjectType::Integer) RaiseTypeCheck();
    // Each Encoding element is an index into FDepVector: with one descendant only 0 passes, and
    // with an empty vector no element does.
    if (ObjInt(e) < 0 || uint32_t(ObjInt(e)) >= n) RaiseRangeCheck();
  }
  int32_t type = ObjInt(fmap);
  for (uint32_t i = 0; i < n; ++i) {
    PSObject d;
    ArrayGet(fdv, i, &d);
    if (ObjType(d) != PSObjectType::Dictionary) RaiseTypeCheck();
    // Descendants must have been defined as fonts before; a plain dictionary gives invalidfont.
    if (!(ResolveDict(d)->flags & kDictNotifyHook)) RaiseInvalidFont();
    if (!IsCompositeFont(d)) continue;
    int32_t sub = FMapTypeOf(d);
    // A descendant with FMapType 3 is accepted only under a parent of type 3 or 7, and one of type
    // 7 or 8 under no parent.
    if (sub == 3 && type != 3 && type != 7) RaiseInvalidFont();
    if (sub == 7 || sub == 8) RaiseInvalidFont();
  }
  // The range is tested after the descendants, so a bad descendant is reported before a bad
  // FMapType.
  if (type < 2 || type > 9) RaiseRangeCheck();
  if (type == 3 || type == 7) {
    if (DictFindNoCheck(dict, FontName(FName::EscChar), &v)) {
      CheckIntegerRange(v, 0, 255);
    } else {
      // The default is written into the dictionary, so later readers find EscChar there.
      PSObject k = FontName(FName::EscChar), e = MakeInteger(255);
      DictPutEntry(&k, &e, dict, true, false);
    }
  } else if (type == 6) {
    if (!DictFindNoCheck(dict, FontName(FName::SubsVector), &v)) RaiseUndefined();
    if (ObjType(v) != PSObjectType::String) RaiseTypeCheck();
    if (ObjLength(v) < 1) RaiseRangeCheck();
    uint32_t first = ObjectText(v)[0];
    if (first > 3) RaiseLimitCheck();
    // The first byte is the code length less one, and every descendant but the last has one entry
    // of that length. With two descendants and first byte 1 the string needs 1 + 2 * 1 = 3 bytes.
    if (ObjLength(v) != 1 + (first + 1) * (n ? n - 1 : 0)) RaiseRangeCheck();
  } else if (type == 8) {
    if (DictFindNoCheck(dict, FontName(FName::ShiftOut), &v)) CheckIntegerRange(v, 0, 255);
    if (DictFindNoCheck(dict, FontName(FName::ShiftIn), &v)) CheckIntegerRange(v, 0, 255);
  } else if (type == 9) {
    if (!DictFindNoCheck(dict, FontName(FName::CMap), &v)) RaiseUndefined();
    if (ObjType(v) != PSObjectType::Dictionary) RaiseTypeCheck();
    if (!DictKnown(v, FontName(FName::CodeMap), false)) RaiseInvalidFont();
  }
  int32_t depth = NestingDepth(dict, 1);
  // NestingDepth lets a base font below the fifth composite return 1, which gives depth 6 without
  // an error of its own; this test refuses it.
  if (depth > kMaxNesting) RaiseLimitCheck();
  return depth;
}

void SetUpType32Font(const PSObject& dict) {
  FontIDRecord* id = FontIdentityOf(dict);
  // Fonts that share an identity share its permanent ready font, so a later one finds it set and
  // does nothing.
  if (id->permanentReady) return;
  Matrix inv;
  InvertMatrix(&id->baseMatrix, &inv);
  MadeFont* made = FindMadeFont(dict, inv);
  // This reference keeps the made font while the ready font is looked up. It is dropped once on
  // either way out: by the guard on an error, or at the end.
  AddMadeFontStateRef(made);
  ReadyFont* ready = nullptr;
  RunGuarded([&] { ready = FindReadyFont(made, &kIdentityMatrix); }, [&] { DropMadeFontStateRef(made); });
  ready->flags |= kReadySharesGlyphs | kReadyHeld;
  id->permanentReady = ready;
  AddReadyFontStateRef(ready);
  DropMadeFontStateRef(made);
}

void DefineFontOperator() {
  PSObject dict, key;
  PopDict(&dict);
  PopOperandOfKind(ObjectKind::Any, &key);
  key = KeyName(key);
  int32_t fontType = CheckAndMakeFont(dict, false);
  // Comes after the checks, so a definition that fails leaves the cached selectfont entries of the
  // key in place.
  DropSelectEntriesOfKey(key);
  PSObject k = key, v = dict;
  // Under global allocation the font goes into both directories, otherwise only into
  // FontDirectory.
  if (AllocIsGlobal()) {
    PSObject g = GlobalFontDirectoryObject();
    if (ObjType(g) == PSObjectType::Dictionary) DictPutEntry(&k, &v, g, true, false);
  }
  k = key;
  v = dict;
  DictPutEntry(&k, &v, FontDirectoryObject(), true, false);
  Register(key, dict, fontType);
  PushObject(dict);
}

// Writes to no font directory; the finished dictionary is left on the stack for the category
// procedure that called it.
void MakeCIDFontOperator() {
  PSObject dict, key;
  PopDict(&dict);
  PopOperandOfKind(ObjectKind::Any, &key);
  key = KeyName(key);
  int32_t fontType = CheckAndMakeFont(dict, true);
  Register(key, dict, fontType);
  PushObject(dict);
}

void UndefineFontOperator() {
  PSObject key;
  PopOperandOfKind(ObjectKind::Any, &key);
  key = KeyName(key);
  DropSelectEntriesOfKey(key);
  PSObject dir = FontDirectoryObject(), g = GlobalFontDirectoryObject();
  if (DictKnown(dir, key, false)) DictRemove(dir, key, false);
  bool hasGlobal = ObjType(g) == PSObjectType::Dictionary;
  // Under global allocation the key leaves both directories. Under local allocation the global
  // font stays and is put back into FontDirectory, so it shows again once the local font that hid
  // it is gone.
  if (AllocIsGlobal()) {
    if (hasGlobal && DictKnown(g, key, false)) DictRemove(g, key, false);
  } else {
    PSObject gf;
    if (hasGlobal && DictFindNoCheck(g, key, &gf)) {
      PSObject k = key;
      DictPutEntry(&k, &gf, dir, true, false);
    }
  }
}

void DefineFontUserOperator() {
  // The depth is tested first because TopOperand needs an operand to look at. Both tests run
  // before the category name is pushed.
  if (StackDepth(g_operandStack) < 2) RaiseStackUnderflow();
  if (ObjType(TopOperand()) != PSObjectType::Dictionary) RaiseTypeCheck();
  RunCategoryProc(FName::Font, FName::defineresource, "definefont");
}

void UndefineFontUserOperator() {
  if (StackDepth(g_operandStack) < 1) RaiseStackUnderflow();
  RunCategoryProc(FName::Font, FName::undefineresource, "undefinefont");
}
