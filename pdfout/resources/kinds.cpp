// The resource kinds: one descriptor per kind of PDF resource, in the order every walk over the kinds takes.
#include "pdfout/content/encodings.h"
#include "pdfout/content/properties.h"
#include "pdfout/docstruct/pdfmarkforms.h"
#include "pdfout/fonts/basefonts.h"
#include "pdfout/fonts/cidprograms.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/substprograms.h"
#include "pdfout/fonts/truetypeprograms.h"
#include "pdfout/fonts/type3fonts.h"
#include "pdfout/fonts/type1programs.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagepipeline.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/resources/compositewriters.h"
#include "pdfout/resources/fontwriters.h"
#include "pdfout/resources/formresources.h"
#include "pdfout/resources/functions.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/pools.h"
#include "pdfout/resources/resourcewriters.h"
#include "pdfout/resources/xobjects.h"

// The procedures the record owners add (free, restore, collector, use, the
// Type 3 tests) and the font writers are filled in as those parts arrive;
// an empty slot is skipped.
namespace {

// Ties each kind of resource to its storage pool, record size, PDF names and procedures, so that
// other code can handle resources alike through a PDFResourceKind pointer. The descriptors are
// private to this unit and are reached through the null-terminated g_pdfResourceKinds or the named
// pointers at the end. Pool slots 0 to 19 follow the order of that array, while the kind numbers 1
// to 20 form a separate order, by which name lists sort. Both must stay unique: kinds sharing a
// slot would share a pool, and kinds sharing a number would compare as equal in a name list.
PDFResourcePool g_pools[20];

// The initializers are positional. After the number come seven procedure slots: restore, collect,
// release at page end, free, write at page end, write, use. A value put one place off may still
// compile when the procedure types agree, so count the slots when editing.
#define KIND(slot, size, category, prefix, listed, number, pageEndWrite, write)                                \
  PDFResourceKind{&g_pools[slot], static_cast<uint32_t>(size), category, prefix, listed, number, nullptr, nullptr, \
                  nullptr,        nullptr, pageEndWrite,          write, nullptr}
// For kinds that need no more than a free and a write procedure; kinds with a restore, collect or
// use procedure spell out the whole initializer.
#define KIND_FREED(slot, size, category, prefix, listed, number, freeProc, write)                               \
  PDFResourceKind{&g_pools[slot], static_cast<uint32_t>(size), category, prefix, listed, number, nullptr, nullptr, \
                  nullptr,        freeProc, nullptr,               write, nullptr}

// Forms and images share the category XObject, so the prefixes Fm and Im keep their names apart.
// Their numbers 5 and 4 are neighbours, which puts the two kinds next to each other in a sorted
// name list.
const PDFResourceKind kForm = KIND_FREED(0, sizeof(FormResource), "XObject", "Fm", 1, 5, FreeFormResource, WriteFormResource);
const PDFResourceKind kPattern =
    KIND_FREED(1, sizeof(PatternResource), "Pattern", "P", 1, 6, FreePatternResource, WritePatternResource);
// Has a collect procedure but no restore procedure, as kEncoding does.
const PDFResourceKind kImage{&g_pools[2], sizeof(PDFImageRecord), "XObject", "Im", 1, 4, nullptr, CollectImageRecord,
                              nullptr, FreeImageRecord, nullptr, WriteImageResource, nullptr};
// A null prefix goes together with listed 0, here and in kFunction: such a kind has no prefix from
// which a resource name could be formed.
const PDFResourceKind kHalftone{&g_pools[3], sizeof(HalftoneResource), "Screen", nullptr, 0, 18,
                                 RestoreHalftoneResource, CollectHalftoneResource, nullptr, FreeHalftoneResource,
                                 nullptr, WriteHalftoneResource, UseHalftoneResource};
// Neither freed nor collected by a procedure of its own; apart from writing, it fills just the
// last slot, use, as kHalftone and kColorSpace also do.
const PDFResourceKind kExtGState{&g_pools[4], sizeof(ExtGStateResource), "ExtGState", "GS", 1, 7, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, WriteExtGStateResource, UseExtGStateResource};
const PDFResourceKind kFunction{&g_pools[5], sizeof(FunctionResource), "Function", nullptr, 0, 17,
                                 RestoreFunctionResource, CollectFunctionResource, nullptr, FreeFunctionResource,
                                 nullptr, WriteFunctionResource, nullptr};
// Besides the ordinary writer it fills the page-end write slot, which otherwise only kType3Font
// does.
const PDFResourceKind kColorSpace{&g_pools[6], sizeof(PDFColorSpaceRecord), "ColorSpace", "CS", 1, 8, RestorePDFColorSpace,
                                   CollectPDFColorSpace, nullptr, FreePDFColorSpaceRecord, ColorSpaceWrittenAtPageEnd,
                                   WriteColorSpaceResource, UsePDFColorSpace};
const PDFResourceKind kProperties =
    KIND_FREED(7, sizeof(PropertiesResource), "Properties", "MC", 1, 9, FreePropertiesResource, WritePropertiesResource);
// The five program kinds share the category Descriptor and the prefix Z. With listed 0 they do not
// need prefixes of their own, and their numbers 10 to 14 are consecutive.
const PDFResourceKind kCIDProgram{&g_pools[8], sizeof(CIDProgram), "Descriptor", "Z", 0, 14, RestoreCIDProgram,
                                   CollectCIDProgram, nullptr, FreeCIDProgram, nullptr, WriteCIDProgramResource,
                                   nullptr};
// Has no writer: its two procedures release at page end and free. The page-end release slot is
// shared with kType3Font alone.
const PDFResourceKind kType3Program{&g_pools[9], sizeof(FontProgramRecord), "Descriptor", "Z", 0, 11, nullptr, nullptr,
                                     ReleaseType3ProgramAtPageEnd, FreeType3Program, nullptr, nullptr, nullptr};
const PDFResourceKind kType1Program{&g_pools[10], sizeof(Type1Program), "Descriptor", "Z", 0, 10, RestoreType1Program,
                                     CollectType1Program, nullptr, FreeType1Program, nullptr, WriteFontProgramResource,
                                     nullptr};
const PDFResourceKind kTrueTypeProgram{&g_pools[11], sizeof(TrueTypeProgram), "Descriptor", "Z", 0, 12,
                                        RestoreTrueTypeProgram, CollectTrueTypeProgram, nullptr, FreeTrueTypeProgram,
                                        nullptr, WriteFontProgramResource, nullptr};
const PDFResourceKind kSubstProgram{&g_pools[12], sizeof(SubstProgram), "Descriptor", "Z", 0, 13, RestoreSubstProgram,
                                     CollectSubstProgram, nullptr, FreeSubstProgram, nullptr, WriteFontProgramResource,
                                     nullptr};
// Neither a category nor a writer, so this kind serves as bookkeeping and puts out no object
// through its descriptor.
const PDFResourceKind kBaseFont{&g_pools[13], sizeof(BaseFontRecord), nullptr, "Z", 0, 19, RestoreBaseFontRecord,
                                 CollectBaseFontRecord, nullptr, FreeBaseFontRecord, nullptr, nullptr, nullptr};
// The three kinds of category Font carry the numbers 1 to 3 and the distinct prefixes F, T and G.
// In a sorted name list they therefore come first and side by side, without equal names.
const PDFResourceKind kCIDFont =
    KIND_FREED(14, sizeof(CIDFontResource), "Font", "G", 1, 3, FreeCIDFontResource, WriteCompositeFontResource);
const PDFResourceKind kType3Font{&g_pools[15], sizeof(Type3FontResource), "Font", "T", 1, 2, RestoreType3Font,
                                  CollectType3Font, ReleaseType3FontAtPageEnd, FreeType3Font, WriteType3FontAtPageEnd,
                                  WriteType3FontResource, nullptr};
const PDFResourceKind kFont = KIND_FREED(16, sizeof(FontResource), "Font", "F", 1, 1, FreeFontResource, WriteSimpleFontResource);
// Listed although its category and writer are null, so code that walks listed kinds must expect a
// null category.
const PDFResourceKind kType4Font = KIND_FREED(17, sizeof(Type4FontResource), nullptr, "Z", 1, 20, FreeType4FontResource, nullptr);
// The record is a bare PDFResource with no fields added, and there is no free procedure.
const PDFResourceKind kCMap = KIND(18, sizeof(PDFResource), "CMap", "CM", 1, 15, nullptr, WriteCMapResource);
const PDFResourceKind kEncoding{&g_pools[19], sizeof(EncodingResource), "Encoding", "Z", 0, 16, nullptr,
                                 CollectEncodingResource, nullptr, FreeEncodingResource, nullptr,
                                 WriteEncodingResource, nullptr};

#undef KIND
#undef KIND_FREED

}  // namespace

// The position here equals the pool slot in each descriptor, for example kImage third and slot 2.
// A new kind needs a larger g_pools, the next slot, an unused number and a place before the
// closing null, which ends a walk.
const PDFResourceKind* const g_pdfResourceKinds[] = {
    &kForm,          &kPattern,     &kImage,        &kHalftone,        &kExtGState,   &kFunction,   &kColorSpace,
    &kProperties,    &kCIDProgram,  &kType3Program, &kType1Program,    &kTrueTypeProgram, &kSubstProgram,
    &kBaseFont,      &kCIDFont,     &kType3Font,    &kFont,            &kType4Font,   &kCMap,       &kEncoding,
    nullptr,
};

// A const object at namespace scope has internal linkage unless an extern declaration comes first.
// These pointers and the array above are thus visible to other units only while an included header
// declares them.
const PDFResourceKind* const kFormKind = &kForm;
const PDFResourceKind* const kPatternKind = &kPattern;
const PDFResourceKind* const kImageKind = &kImage;
const PDFResourceKind* const kHalftoneKind = &kHalftone;
const PDFResourceKind* const kExtGStateKind = &kExtGState;
const PDFResourceKind* const kFunctionKind = &kFunction;
const PDFResourceKind* const kColorSpaceKind = &kColorSpace;
const PDFResourceKind* const kPropertiesKind = &kProperties;
const PDFResourceKind* const kFontKind = &kFont;
const PDFResourceKind* const kBaseFontKind = &kBaseFont;
const PDFResourceKind* const kType4FontKind = &kType4Font;
const PDFResourceKind* const kType1ProgramKind = &kType1Program;
const PDFResourceKind* const kTrueTypeProgramKind = &kTrueTypeProgram;
const PDFResourceKind* const kType3FontKind = &kType3Font;
const PDFResourceKind* const kType3ProgramKind = &kType3Program;
const PDFResourceKind* const kSubstProgramKind = &kSubstProgram;
const PDFResourceKind* const kCIDFontKind = &kCIDFont;
const PDFResourceKind* const kCIDProgramKind = &kCIDProgram;
const PDFResourceKind* const kCMapKind = &kCMap;
const PDFResourceKind* const kEncodingKind = &kEncoding;
