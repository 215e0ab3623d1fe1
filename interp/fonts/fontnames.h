// The font package's root array: the font keys the font code looks up, one list for the image, the bootstrap VM and the slot enum.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

constexpr uint32_t kFontPackage = 3;
constexpr uint32_t kFontRootLength = 129;

// Slot and text of every entry, in root order; the reserved slots at the end
// keep the root's length. userFontName and userFontKey are the two
// user-dictionary names of the reserved-name case of font identities;
// cacheParamsProc the procedure in internaldict that setcacheparams runs;
// cidInit internaldict's entry of the CIDInit procedure set.
#define FONT_ROOT_NAMES(X) \
  X(FontType, "FontType") \
  X(FontMatrix, "FontMatrix") \
  X(FID, "FID") \
  X(Encoding, "Encoding") \
  X(FDepVector, "FDepVector") \
  X(FMapType, "FMapType") \
  X(FontName, "FontName") \
  X(FontInfo, "FontInfo") \
  X(OrigFont, "OrigFont") \
  X(ScaleMatrix, "ScaleMatrix") \
  X(WMode, "WMode") \
  X(BitmapWidths, "BitmapWidths") \
  X(ExactSize, "ExactSize") \
  X(InBetweenSize, "InBetweenSize") \
  X(TransformedChar, "TransformedChar") \
  X(UniqueID, "UniqueID") \
  X(XUID, "XUID") \
  X(CIDFontType, "CIDFontType") \
  X(FontBBox, "FontBBox") \
  X(EscChar, "EscChar") \
  X(SubsVector, "SubsVector") \
  X(ShiftOut, "ShiftOut") \
  X(ShiftIn, "ShiftIn") \
  X(CMap, "CMap") \
  X(CharStrings, "CharStrings") \
  X(Private, "Private") \
  X(CIDCount, "CIDCount") \
  X(FDArray, "FDArray") \
  X(sfnts, "sfnts") \
  X(notdef, ".notdef") \
  X(BuildChar, "BuildChar") \
  X(BuildGlyph, "BuildGlyph") \
  X(PaintType, "PaintType") \
  X(StrokeWidth, "StrokeWidth") \
  X(Metrics, "Metrics") \
  X(Metrics2, "Metrics2") \
  X(CDevProc, "CDevProc") \
  X(CIDMap, "CIDMap") \
  X(GDBytes, "GDBytes") \
  X(FDBytes, "FDBytes") \
  X(CIDMapOffset, "CIDMapOffset") \
  X(SubrMapOffset, "SubrMapOffset") \
  X(SDBytes, "SDBytes") \
  X(SubrCount, "SubrCount") \
  X(Subrs, "Subrs") \
  X(lenIV, "lenIV") \
  X(CIDSystemInfo, "CIDSystemInfo") \
  X(Registry, "Registry") \
  X(Ordering, "Ordering") \
  X(Supplement, "Supplement") \
  X(GlyphDirectory, "GlyphDirectory") \
  X(CodeMap, "CodeMap") \
  X(CMapName, "CMapName") \
  X(CMapType, "CMapType") \
  X(CMapVersion, "CMapVersion") \
  X(UIDOffset, "UIDOffset") \
  X(UIDBase, "UIDBase") \
  X(Font, "Font") \
  X(CIDFont, "CIDFont") \
  X(findfont, "findfont") \
  X(defineresource, "defineresource") \
  X(undefineresource, "undefineresource") \
  X(FontDirectory, "FontDirectory") \
  X(GlobalFontDirectory, "GlobalFontDirectory") \
  X(FontResourceDir, "FontResourceDir") \
  X(setcacheparams, "setcacheparams") \
  X(StandardEncoding, "StandardEncoding") \
  X(ISOLatin1Encoding, "ISOLatin1Encoding") \
  X(Notice, "Notice") \
  X(FullName, "FullName") \
  X(FamilyName, "FamilyName") \
  X(Weight, "Weight") \
  X(ItalicAngle, "ItalicAngle") \
  X(isFixedPitch, "isFixedPitch") \
  X(UnderlinePosition, "UnderlinePosition") \
  X(UnderlineThickness, "UnderlineThickness") \
  X(Version, "Version") \
  X(BlueValues, "BlueValues") \
  X(OtherBlues, "OtherBlues") \
  X(FamilyBlues, "FamilyBlues") \
  X(FamilyOtherBlues, "FamilyOtherBlues") \
  X(BlueScale, "BlueScale") \
  X(BlueShift, "BlueShift") \
  X(BlueFuzz, "BlueFuzz") \
  X(StdHW, "StdHW") \
  X(StdVW, "StdVW") \
  X(StemSnapH, "StemSnapH") \
  X(StemSnapV, "StemSnapV") \
  X(ForceBold, "ForceBold") \
  X(LanguageGroup, "LanguageGroup") \
  X(password, "password") \
  X(MinFeature, "MinFeature") \
  X(RndStemUp, "RndStemUp") \
  X(OtherSubrs, "OtherSubrs") \
  X(WeightVector, "WeightVector") \
  X(BlendDesignPositions, "BlendDesignPositions") \
  X(BlendDesignMap, "BlendDesignMap") \
  X(BlendAxisTypes, "BlendAxisTypes") \
  X(NDV, "NDV") \
  X(CDV, "CDV") \
  X(ConvertDesignVector, "ConvertDesignVector") \
  X(NormalizeDesignVector, "NormalizeDesignVector") \
  X(FontFile, "FontFile") \
  X(CharData, "CharData") \
  X(Type32, "Type32") \
  X(PrimaryFont, "PrimaryFont") \
  X(MaxFontCache, "MaxFontCache") \
  X(CurFontCache, "CurFontCache") \
  X(MinFontCompress, "MinFontCompress") \
  X(MaxFontItem, "MaxFontItem") \
  X(CIDInit, "CIDInit") \
  X(ProcSet, "ProcSet") \
  X(FontType42, "FontType42") \
  X(CharMap, "CharMap") \
  X(GlyphNames2Unicode, "GlyphNames2Unicode") \
  X(userFontName, ".userfontname") \
  X(userFontKey, ".userfontkey") \
  X(cacheParamsProc, ".setcachesize") \
  X(cidInit, ".cidinit") \
  X(CIDFontName, "CIDFontName") \
  X(GlyphLocations, "GlyphLocations") \
  X(GlyphData, "GlyphData") \
  X(GlyphRunKind, "GlyphRunKind") \
  X(Type1, "Type1") \
  X(Reserved124, ".fontroot124") \
  X(Reserved125, ".fontroot125") \
  X(Reserved126, ".fontroot126") \
  X(Reserved127, ".fontroot127") \
  X(FDElementProc, ".fdelement")

enum class FName : uint32_t {
#define FONT_NAME_ID(id, text) id,
  FONT_ROOT_NAMES(FONT_NAME_ID)
#undef FONT_NAME_ID
  Count
};
static_assert(static_cast<uint32_t>(FName::Count) == kFontRootLength);

extern const char* const kFontRootTexts[kFontRootLength];

// Takes the root from the VM (stage 1); the names read as null before.
void FetchFontRoot();
void ForgetFontRoot();
// The literal name of a slot.
PSObject FontName(FName n);
bool IsFontName(const PSObject& o, FName n);
// Stores value under the slot's name, without the write check (the
// dictionary may already be a read-only font).
void PutFontEntry(const PSObject& dict, FName key, PSObject value);
