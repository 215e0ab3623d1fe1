// The graphics resource writers: form and image XObjects, OPI dictionaries, patterns, graphics states, halftones, functions, colour spaces, property lists, CMaps and pdfmark streams.
#include "pdfout/resources/resourcewriters.h"

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/content/properties.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/docstruct/opi.h"
#include "pdfout/docstruct/pdfmarkforms.h"
#include "pdfout/docstruct/pdfmarkvalues.h"
#include "pdfout/fatalids.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/resources/pagewriters.h"
#include "pdfout/resources/xobjects.h"

namespace {

// Each resource kind with a writer here is turned into PDF objects on the shared output stream. A
// writer casts the PDFResource head back to its full record, takes the object number, writes the
// dictionary and copies in the data of a closed temporary stream. One PDF object cannot open
// inside another, so anything referred to gets its number first and is written before the object
// opens or after it ends. Length entries and data copies work in pairs and must be given matching
// flags, because a filtered copy adds a CR LF that Length counts.
StreamRecord* Out() { return PDFOutputStream(); }
void PutResourceText(const char* text) { StreamPutString(text, Out()); }

void WriteReals(const char* key, const float* values, int32_t count) { WritePDFKeyArray(key, kPDFReal, values, count); }
void WriteInts(const char* key, const int32_t* values, int32_t count) {
  WritePDFKeyArray(key, kPDFInteger, values, count);
}
void WriteReal(const char* key, float v) { WritePDFKey(key, kPDFReal, PDFValueOf(&v)); }

// The name is the kind's prefix followed by the index, such as Fm1, and has to equal the name the
// page content uses. A kind with no prefix gives the bare number.
void WriteResourceName(const PDFResource* r) {
  char name[32];
  SPrintf(name, sizeof name, "%s%d", r->kind->prefix ? r->kind->prefix : "", r->index);
  WritePDFKey("Name", kPDFName, PDFValueOf(name));
}

// A function as a value: its predefined name, or a reference to its object.
void WriteFunctionValue(const FunctionResource* f, int32_t flags) {
  // An index of zero or more points into the name table, so a zeroed record already counts as
  // predefined. WriteFunctionResource tests the same field and writes no object for such a
  // function, so the two tests must stay in step or a reference would lead nowhere.
  if (f->predefinedName >= 0) {
    WritePDFValue(kPDFName, PDFValueOf(PDFNameText(f->predefinedName)), flags);
  } else {
    WritePDFValue(kPDFReference, ResourceObjectNumber(&f->head, true), flags);
  }
}

// Writes the key and value separately because WriteFunctionValue chooses between a name and a
// reference. The space after the key and the newline after the value keep the entry on its own
// line.
void WriteFunctionKey(const char* key, const FunctionResource* f) {
  WritePDFValue(kPDFName, PDFValueOf(key), kSpaceAfter);
  WriteFunctionValue(f, kNewLineAfter);
}

// Optional parts can be passed without a test at the call, since null does nothing.
void Finish(PDFResource* r) {
  if (r) FinishPDFResource(r);
}

// A closed temporary stream's data as the body of the object being written.
void WriteStreamData(int32_t tempStream, bool filtered) {
  // A missing stream or a negative length raises an error before any byte is copied.
  if (tempStream < 0 || TempStreamLength(tempStream) < 0) PDFRaiseUndefined();
  CopyTempStreamToPDF(tempStream, 0, filtered);
}

// The flag must be the one later given to WriteStreamData, which ends filtered data with CR LF.
// Those two bytes are counted here: 100 filtered bytes give a Length of 102, while 23 unfiltered
// bytes give 23.
void WriteLengthAndFilter(int32_t tempStream, bool filtered) {
  if (tempStream < 0 || TempStreamLength(tempStream) < 0) PDFRaiseUndefined();
  int32_t length = TempStreamLength(tempStream);
  WritePDFKey("Length", kPDFInteger, filtered ? length + 2 : length);
  if (filtered) WriteStreamFilterEntry();
}

// A stream object of a PostScript XObject: its data always ends with CR LF.
void WritePostScriptStream(int32_t objectNumber, int32_t tempStream, bool filtered) {
  // The stream is tested before the object is begun, so a bad stream raises its error without
  // leaving this object half written.
  if (tempStream < 0 || TempStreamLength(tempStream) < 0) PDFRaiseUndefined();
  BeginPDFObject(objectNumber);
  BeginPDFDict();
  WritePDFKey("Length", kPDFInteger, TempStreamLength(tempStream) + 2);
  if (filtered) WriteStreamFilterEntry();
  EndPDFDict();
  // The copy is told true even for unfiltered data, because that is what adds the CR LF counted in
  // the Length above. Only the filter entry depends on the flag.
  WriteStreamData(tempStream, true);
  EndPDFObject();
}

// The comparison is exact, so a matrix that differs from identity by rounding alone is still
// written out.
bool IsIdentity9(const float* m) {
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int32_t i = 0; i < 9; ++i)
    if (m[i] != kIdentity[i]) return false;
  return true;
}

// Null for an unlisted code tells the image writer to leave the Intent entry out.
const char* IntentName(int32_t code) {
  switch (code) {
    case 1: return "AbsoluteColorimetric";
    case 2: return "RelativeColorimetric";
    case 3: return "Saturation";
    case 4: return "Perceptual";
    default: return nullptr;
  }
}

// A code outside the three named ones comes out as Spot, so this never returns null.
const char* ColorTypeName(int32_t code) {
  switch (code) {
    case kOPIProcess: return "Process";
    case kOPISeparation: return "Separation";
    case kOPIIntrinsic: return "Intrinsic";
    default: return "Spot";
  }
}

}  // namespace

// --- forms and patterns -------------------------------------------------------------------------

void WriteFormResource(PDFResource* r) {
  // The cast relies on the PDFResource head being the first member of FormResource, as it does for
  // the other records in these writers.
  auto* form = reinterpret_cast<FormResource*>(r);
  bool named = (r->flags & kFormNamed) != 0;
  // The form's resources go out as an object of their own, completed before the form's object is
  // begun. The number is kept in the record for the Resources reference below.
  r->resourcesObject = AllocPDFObjectNumber();
  WriteResourcesDict(r->resourcesObject, &r->names);
  // A named form takes the object number belonging to its name, so that references made through
  // the name reach this form. Zero means the name gave no number, and the resource's own number is
  // used instead.
  int32_t number = named ? NamedObjectNumberOf(form->objectName) : 0;
  if (number == 0) number = ResourceObjectNumber(r, true);
  BeginPDFObject(number);
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("XObject"));
  WritePDFKey("Subtype", kPDFName, PDFValueOf("Form"));
  WritePDFKey("FormType", kPDFInteger, 1);
  // The address of the first corner is read as four floats in a row, and the matrix below as six,
  // so the field order and types of both structs matter here.
  WriteReals("BBox", &form->box.llx, 4);
  WritePDFKey("Resources", kPDFReference, r->resourcesObject);
  WriteReals("Matrix", &form->matrix.a, 6);
  WriteResourceName(r);
  bool filtered = form->encoded != 0;
  int32_t psObject = 0, level1Object = 0, opiObject = 0;
  // A placed form is an empty shell with Length 0 and Subtype2 PS. Its PostScript goes into a
  // separate object behind the PS key, and an optional level 1 version into another, so their
  // numbers are reserved here and their data is written once the shell is closed.
  if (form->placed) {
    WritePDFKey("Length", kPDFInteger, 0);
    WritePDFKey("Subtype2", kPDFName, PDFValueOf("PS"));
    psObject = AllocPDFObjectNumber();
    WritePDFKey("PS", kPDFReference, psObject);
    // Zero is a valid stream number, so a form without level 1 data must hold a negative value
    // here and not just be zeroed.
    if (form->level1Stream >= 0) {
      level1Object = AllocPDFObjectNumber();
      WritePDFKey("Level1", kPDFReference, level1Object);
    }
    if (named) WriteNamedDictEntriesOf(form->objectName);
  } else {
    if (named) WriteNamedDictEntriesOf(form->objectName);
    WriteLengthAndFilter(r->tempStream, filtered);
  }
  // Only the number is reserved here. WriteOPIDict begins an object itself and so has to wait
  // until the form's object has ended.
  if (form->opi) {
    opiObject = AllocPDFObjectNumber();
    WritePDFKey("OPI", kPDFReference, opiObject);
  }
  EndPDFDict();
  if (form->placed) {
    // The stream is opened with no data, which agrees with the Length of 0. EndPDFObject then
    // closes both the stream and the object.
    BeginPDFStream();
  } else {
    WriteStreamData(r->tempStream, filtered);
  }
  EndPDFObject();
  if (form->placed) {
    // One flag describes both PostScript streams, so the level 1 data must have passed through the
    // same filters as the main data.
    WritePostScriptStream(psObject, r->tempStream, filtered);
    if (level1Object) WritePostScriptStream(level1Object, form->level1Stream, filtered);
  }
  if (opiObject) WriteOPIDict(form->opi, opiObject);
  CheckPDFFileError();
}

void WritePatternResource(PDFResource* r) {
  const PatternRecord* p = reinterpret_cast<PatternResource*>(r)->record;
  // The resource's own stream comes first, and the record's content stream is used only when the
  // resource has none. The record's encoded flag is applied to whichever is chosen.
  int32_t content = r->tempStream >= 0 ? r->tempStream : p->contentStream;
  r->resourcesObject = AllocPDFObjectNumber();
  WriteResourcesDict(r->resourcesObject, &r->names);
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Pattern"));
  WritePDFKey("PatternType", kPDFInteger, 1);
  WritePDFKey("Resources", kPDFReference, r->resourcesObject);
  // Identity is the default matrix in PDF, so it is left out.
  if (!IsIdentityMatrix(&p->matrix)) WriteReals("Matrix", &p->matrix.a, 6);
  WritePDFKey("PaintType", kPDFInteger, p->paintType);
  WritePDFKey("TilingType", kPDFInteger, p->tilingType);
  WriteReals("BBox", &p->bbox.llx, 4);
  WriteReal("XStep", p->xStep);
  WriteReal("YStep", p->yStep);
  WriteLengthAndFilter(content, p->encoded != 0);
  EndPDFDict();
  WriteStreamData(content, p->encoded != 0);
  EndPDFObject();
  CheckPDFFileError();
}

// --- images -------------------------------------------------------------------------------------

void WriteImageResource(PDFResource* r) {
  auto* image = reinterpret_cast<PDFImageRecord*>(r);
  // With ASCII85 output on, an image must carry at least that filter. A count of zero means its
  // record contradicts the parameters, which is treated as a fatal internal error.
  if (image->filterCount == 0 && g_pdfFileParams.ascii85) FatalSystemError(kFatalImageFilter);
  // This test comes before the image's object is begun. WriteStreamData would make it too, but
  // only after the dictionary had been written with a wrong Length.
  if (r->tempStream < 0 || TempStreamLength(r->tempStream) < 0) PDFRaiseUndefined();
  StreamRecord* s = Out();
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("XObject"));
  WritePDFKey("Subtype", kPDFName, PDFValueOf("Image"));
  WriteResourceName(r);
  WritePDFKey("Width", kPDFInteger, image->outputWidth);
  WritePDFKey("Height", kPDFInteger, image->outputRows);
  WritePDFKey("BitsPerComponent", kPDFInteger, image->bits);
  // PDF allows a mask no colour space, so the mask branch skips both ColorSpace and Intent even
  // when the record holds a colour space.
  if (image->flags & kImageMask) {
    WritePDFKey("ImageMask", kPDFBoolean, 1);
  } else if (image->colorSpace) {
    const PDFColorSpaceRecord* cs = image->colorSpace;
    // An unnamed space is written directly as its family text, such as /DeviceGray. Any other is a
    // reference, which also reserves the colour space's object number if it has none yet.
    if (image->flags & kImageUnnamedColorSpace) {
      StreamPrintf(s, "/ColorSpace %s\r\n", ColorSpaceFamilyText(cs));
    } else {
      WritePDFKey("ColorSpace", kPDFReference, ResourceObjectNumber(&cs->head, true));
    }
    const char* intent = IntentName(image->renderingIntent);
    if (intent && (cs->family == kFamilyCalRGB || cs->family == kFamilyLab))
      WritePDFKey("Intent", kPDFName, PDFValueOf(intent));
  }
  if (image->flags & kImageInterpolates) WritePDFKey("Interpolate", kPDFBoolean, 1);
  // The extra two bytes are the CR LF added by the WriteStreamData call below, which is passed
  // true for every image.
  WritePDFKey("Length", kPDFInteger, TempStreamLength(r->tempStream) + 2);
  // DecodeParms must line up with the Filter array. With ASCII85Decode first and CCITTFaxDecode
  // second, the first place is null: a K of -1 and a width of 1728 give [null << /K -1 /Columns
  // 1728 >>]. A lone CCITT filter takes the plain dictionary.
  bool ccittSecond = image->filterCount >= 2 && CompareStrings(image->filterNames[1], "CCITTFaxDecode") == 0;
  bool ccittOnly = image->filterCount == 1 && CompareStrings(image->filterNames[0], "CCITTFaxDecode") == 0;
  if (image->filterCount >= 2) {
    WritePDFKeyArray("Filter", kPDFName, image->filterNames, 2);
    if (ccittSecond)
      StreamPrintf(s, "/DecodeParms [null << /K %d /Columns %d >>]\r\n", image->ccittK, image->outputWidth);
  } else if (image->filterCount == 1) {
    WritePDFKey("Filter", kPDFName, PDFValueOf(image->filterNames[0]));
    if (ccittOnly) StreamPrintf(s, "/DecodeParms << /K %d /Columns %d >>\r\n", image->ccittK, image->outputWidth);
  }
  int32_t opiObject = 0;
  if (image->opi) {
    opiObject = AllocPDFObjectNumber();
    WritePDFKey("OPI", kPDFReference, opiObject);
  }
  EndPDFDict();
  WriteStreamData(r->tempStream, true);
  EndPDFObject();
  if (opiObject) WriteOPIDict(image->opi, opiObject);
  CheckPDFFileError();
}

// Writes one object holding a dictionary for OPI 1.3, one for 2.0, or both, each only when its
// file name was seen. The seen bits decide most optional entries, so a value of zero that was
// given is still written and one that was not given is left out. The caller must have reserved the
// number and ended its own object first.
void WriteOPIDict(const OPIInfo* opi, int32_t objectNumber) {
  StreamRecord* s = Out();
  BeginPDFObject(objectNumber);
  BeginPDFDict();
  if (opi->seen & kOPISeenFileName13) {
    PutResourceText("/1.3 ");
    BeginPDFDict();
    WritePDFKey("Type", kPDFName, PDFValueOf("OPI"));
    WriteReal("Version", 1.3f);
    if (opi->seen & kOPISeenTiffTags13) {
      PutResourceText("/Tags [");
      for (const OPITiffTag13* t = opi->tiffTags13; t; t = t->next) {
        StreamPrintf(s, "%u ", t->tag);
        // A space follows a text only when another tag comes after it, so a single tag gives [270
        // (desc)].
        WritePDFString(t->text ? t->text : "", t->next ? kSpaceAfter : 0);
      }
      PutResourceText("]\r\n");
    }
    if (opi->seen & kOPISeenColor) {
      PutResourceText("/Color [");
      // The colour's numbers and its name share one array. Each number is followed by a space,
      // which leaves the name last before the bracket.
      for (float c : opi->color) {
        WritePDFValue(kPDFReal, PDFValueOf(&c), kSpaceAfter);
      }
      WritePDFString(opi->colorName ? opi->colorName : "", 0);
      PutResourceText("]\r\n");
    }
    if (opi->seen & kOPISeenColorType) WritePDFKey("ColorType", kPDFName, PDFValueOf(ColorTypeName(opi->colorType)));
    if (opi->seen & kOPISeenCropFixed) WriteReals("CropFixed", opi->cropFixed, 4);
    if (opi->seen & kOPISeenCropRect13) {
      int32_t rect[4];
      // The integer array writer reads int32_t values, so the stored numbers are converted into a
      // local array first. The sizes and the image type are handled the same way.
      for (int32_t i = 0; i < 4; ++i) rect[i] = static_cast<int32_t>(opi->cropRect13[i]);
      WriteInts("CropRect", rect, 4);
    }
    if (opi->seen & kOPISeenDimensions13) {
      int32_t size[2] = {static_cast<int32_t>(opi->dimensions13[0]), static_cast<int32_t>(opi->dimensions13[1])};
      WriteInts("Size", size, 2);
    }
    WritePDFKey("F", kPDFString, PDFValueOf(opi->fileName13 ? opi->fileName13 : ""));
    // The bit alone is not enough for entries held by pointer: a null gray map, ID or comment text
    // leaves the entry out.
    if ((opi->seen & kOPISeenGrayMap) && opi->grayMap) {
      PutResourceText("/GrayMap [");
      // The format is chosen for each value so that the last has no space after it: 0 and 65535
      // give [0 65535].
      for (uint16_t i = 0; i < opi->grayMapCount; ++i)
        StreamPrintf(s, i + 1 < opi->grayMapCount ? "%u " : "%u", static_cast<uint32_t>(opi->grayMap[i]));
      PutResourceText("]\r\n");
    }
    if ((opi->seen & kOPISeenID) && opi->id) WritePDFKey("ID", kPDFString, PDFValueOf(opi->id));
    if (opi->seen & kOPISeenOverprint13) WritePDFKey("Overprint", kPDFBoolean, opi->overprint13 != 0);
    if (opi->seen & kOPISeenPosition) WriteReals("Position", opi->position, 8);
    if (opi->seen & kOPISeenResolution) WriteReals("Resolution", opi->resolution, 2);
    if (opi->seen & kOPISeenTint) WriteReal("Tint", opi->tint);
    if (opi->seen & kOPISeenType) {
      int32_t type[2] = {static_cast<int32_t>(opi->type[0]), static_cast<int32_t>(opi->type[1])};
      WriteInts("ImageType", type, 2);
    }
    if (opi->seen & kOPISeenTransparency) WritePDFKey("Transparency", kPDFBoolean, opi->transparency != 0);
    if ((opi->seen & kOPISeenObjectComments) && opi->objectComments)
      WritePDFKey("Comments", kPDFString, PDFValueOf(opi->objectComments));
    EndPDFDict();
  }
  // The 2.0 version's dictionary: its file name is the one entry it needs.
  if (opi->seen & kOPISeenFileName20) {
    PutResourceText("/2.0 ");
    BeginPDFDict();
    WritePDFKey("Type", kPDFName, PDFValueOf("OPI"));
    WriteReal("Version", 2.0f);
    WritePDFKey("F", kPDFString, PDFValueOf(opi->fileName20 ? opi->fileName20 : ""));
    if ((opi->seen & kOPISeenMainImage) && opi->mainImage)
      WritePDFKey("MainImage", kPDFString, PDFValueOf(opi->mainImage));
    if (opi->seen & kOPISeenTiffTags20) {
      // A tag with several texts gives a pair for each.
      PutResourceText("/Tags [");
      const char* gap = "";
      // Tag 270 with the texts a and b gives [270 (a) 270 (b)]. The gap is empty until the first
      // pair is written, and a tag without texts adds nothing and leaves it unchanged.
      for (const OPITiffTag20* t = opi->tiffTags20; t; t = t->next) {
        for (const OPITextNode* n = t->texts; n; n = n->next) {
          StreamPrintf(s, "%s%u ", gap, t->tag);
          WritePDFString(n->text ? n->text : "", 0);
          gap = " ";
        }
      }
      PutResourceText("]\r\n");
    }
    if (opi->seen & kOPISeenDimensions20) WriteReals("Size", opi->dimensions20, 2);
    if (opi->seen & kOPISeenCropRect20) WriteReals("CropRect", opi->cropRect20, 4);
    if (opi->seen & kOPISeenOverprint20) WritePDFKey("Overprint", kPDFBoolean, opi->overprint20 != 0);
    if (opi->seen & kOPISeenInks) {
      // Monochrome inks are an array of name and density pairs, such as [/monochrome (Black) 0.5].
      // The other types are a single name, and anything but registration becomes full_color.
      if (opi->inksType == kOPIMonochrome) {
        PutResourceText("/Inks [/monochrome");
        // A null ink list stops the loop at once and leaves an array holding only /monochrome,
        // whatever the count says.
        for (uint32_t i = 0; opi->inks && i < opi->inkCount; ++i) {
          PutResourceText(" ");
          WritePDFString(opi->inks[i].name ? opi->inks[i].name : "", kSpaceAfter);
          WritePDFValue(kPDFReal, PDFValueOf(&opi->inks[i].density), 0);
        }
        PutResourceText("]\r\n");
      } else {
        WritePDFKey("Inks", kPDFName, PDFValueOf(opi->inksType == kOPIRegistration ? "registration" : "full_color"));
      }
    }
    if (opi->seen & kOPISeenIncludedDimensions) {
      int32_t size[2] = {static_cast<int32_t>(opi->includedDimensions[0]), static_cast<int32_t>(opi->includedDimensions[1])};
      WriteInts("IncludedImageDimensions", size, 2);
    }
    if (opi->seen & kOPISeenIncludedQuality) WriteReal("IncludedImageQuality", opi->includedQuality);
    EndPDFDict();
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

// --- graphics states, halftones and functions -------------------------------------------------------

void WriteExtGStateResource(PDFResource* r) {
  auto* gs = reinterpret_cast<ExtGStateResource*>(r);
  // Each bit marks an entry as set, whatever its value, so an overprint of zero with its bit set
  // gives /OP false. Entries held by pointer must also be non-null.
  uint16_t e = gs->entries;
  HalftoneResource* referencedHalftone = nullptr;
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("ExtGState"));
  if (e & kExtGStateSA) WritePDFKey("SA", kPDFBoolean, gs->strokeAdjust != 0);
  if (e & kExtGStateOP) WritePDFKey("OP", kPDFBoolean, gs->overprint != 0);
  if ((e & kExtGStateBG) && gs->blackGeneration) WriteFunctionKey("BG", gs->blackGeneration);
  if ((e & kExtGStateUCR) && gs->undercolorRemoval) WriteFunctionKey("UCR", gs->undercolorRemoval);
  if ((e & kExtGStateHT) && gs->halftone) {
    // A halftone shared with the default graphics state is written as the name Default. In that
    // case referencedHalftone stays null and the halftone is not finished here.
    auto* defaults = reinterpret_cast<ExtGStateResource*>(g_pdfJob.defaultExtGState);
    if (defaults && defaults->halftone == gs->halftone) {
      WritePDFKey("HT", kPDFName, PDFValueOf("Default"));
    } else {
      referencedHalftone = gs->halftone;
      WritePDFKey("HT", kPDFReference, ResourceObjectNumber(&gs->halftone->head, true));
    }
  }
  // TR needs a function for all four components; if one is missing, the entry is left out.
  bool transfers = (e & kExtGStateTR) && gs->transfer[0] && gs->transfer[1] && gs->transfer[2] && gs->transfer[3];
  if (transfers) {
    // The pointers are compared, not the contents. Four equal but separate functions therefore
    // still give the array form.
    if (gs->transfer[0] == gs->transfer[1] && gs->transfer[0] == gs->transfer[2] && gs->transfer[0] == gs->transfer[3]) {
      WriteFunctionKey("TR", gs->transfer[0]);
    } else {
      PutResourceText("/TR [");
      for (int32_t i = 0; i < 4; ++i) WriteFunctionValue(gs->transfer[i], i < 3 ? kSpaceAfter : 0);
      PutResourceText("]\r\n");
    }
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  // The references above reserved object numbers, and the objects behind them are completed only
  // now that the graphics state's object has ended. The conditions repeat those used for writing
  // the entries, and a new entry with a reference needs its own line here.
  if ((e & kExtGStateBG) && gs->blackGeneration) Finish(&gs->blackGeneration->head);
  if ((e & kExtGStateUCR) && gs->undercolorRemoval) Finish(&gs->undercolorRemoval->head);
  if (transfers)
    for (FunctionResource* f : gs->transfer) Finish(&f->head);
  // When all four transfers are one function, the loop before this finishes it four times, so it
  // depends on FinishPDFResource accepting a resource that is already finished.
  if (referencedHalftone) Finish(&referencedHalftone->head);
}

void WriteHalftoneResource(PDFResource* r) {
  auto* ht = reinterpret_cast<HalftoneResource*>(r);
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Halftone"));
  WritePDFKey("HalftoneType", kPDFInteger, ht->type);
  if (ht->name) WritePDFKey("HalftoneName", kPDFString, PDFValueOf(ht->name));
  // Stays null for type 5, which makes the shared Finish call after the switch do nothing.
  FunctionResource* transfer = nullptr;
  // The members first, second and third mean different things by type: first is a frequency for
  // type 1, an entry count for type 5 and a width for types 6 and 10. They may be read only where
  // the type is known.
  switch (ht->type) {
    case 1:
      WriteReal("Frequency", ht->first.frequency);
      WriteReal("Angle", ht->second.angle);
      if (ht->third.accurateScreens) WritePDFKey("AccurateScreens", kPDFBoolean, 1);
      if (ht->spotFunction) WriteFunctionKey("SpotFunction", ht->spotFunction);
      transfer = ht->transferFunction;
      if (transfer) WriteFunctionKey("TransferFunction", transfer);
      EndPDFDict();
      break;
    case 5:
      for (int32_t i = 0; i < ht->first.entryCount; ++i) {
        const HalftoneEntry& entry = ht->second.entries[i];
        // A colorant is named by its index in the name table, or by its own text when the index is
        // negative.
        const char* key = entry.nameIndex >= 0 ? PDFNameText(entry.nameIndex) : entry.nameText;
        if (!entry.halftone) FatalSystemError(kFatalHalftoneType);
        WritePDFKey(key ? key : "", kPDFReference, ResourceObjectNumber(&entry.halftone->head, true));
      }
      EndPDFDict();
      break;
    case 6:
    case 10:
      // Types 6 and 10 keep their two sizes in the same fields and differ only in the key names.
      WritePDFKey(ht->type == 6 ? "Width" : "Xsquare", kPDFInteger, ht->first.width);
      WritePDFKey(ht->type == 6 ? "Height" : "Ysquare", kPDFInteger, ht->second.height);
      transfer = ht->third.transfer;
      if (transfer) WriteFunctionKey("TransferFunction", transfer);
      // This call finishes the dictionary with its Length and filter entries before the data,
      // which is why this case has no EndPDFDict of its own.
      WriteFilteredStreamFromTemp(r->tempStream, 'B');
      break;
    default: FatalSystemError(kFatalHalftoneType);
  }
  EndPDFObject();
  CheckPDFFileError();
  // The parts are finished after the halftone's object has ended, since each may write an object.
  // The type is tested again because spotFunction is used for type 1 only and the entries exist
  // for type 5 only.
  if (ht->type == 1) Finish(ht->spotFunction ? &ht->spotFunction->head : nullptr);
  Finish(transfer ? &transfer->head : nullptr);
  if (ht->type == 5)
    for (int32_t i = 0; i < ht->first.entryCount; ++i)
      if (HalftoneResource* h = ht->second.entries[i].halftone) Finish(&h->head);
}

void WriteFunctionResource(PDFResource* r) {
  auto* f = reinterpret_cast<FunctionResource*>(r);
  // Only sampled functions without a predefined name get an object. Returning before
  // ResourceObjectNumber is called means the others do not use up a number.
  if (f->predefinedName >= 0 || f->functionType != 0) return;
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("FunctionType", kPDFInteger, f->functionType);
  // Domain and Encode hold a pair for each input, Range and Decode a pair for each output. One
  // input and four outputs give 2 numbers in Domain, 8 in Range and 1 in Size.
  WriteReals("Domain", f->domain, 2 * f->inputs);
  WriteReals("Range", f->range, 2 * f->outputs);
  WritePDFKey("BitsPerSample", kPDFInteger, f->bitsPerSample);
  WriteInts("Size", f->size, f->inputs);
  // An order of 1 is the PDF default and is left out.
  if (f->order != 1) WritePDFKey("Order", kPDFInteger, f->order);
  if (f->proc) WritePDFKey("Proc", kPDFString, PDFValueOf(f->proc));
  if (f->encode) WriteReals("Encode", f->encode, 2 * f->inputs);
  if (f->decode) WriteReals("Decode", f->decode, 2 * f->outputs);
  WriteFilteredStreamFromTemp(r->tempStream, 'F');
  EndPDFObject();
  CheckPDFFileError();
}

// --- colour spaces, property lists, CMaps ---------------------------------------------------------

int32_t ColorSpaceWrittenAtPageEnd(PDFResource*, int32_t scope) { return scope == kScopePageEnd; }

// Builds the colour space array from the outside in. Pattern, Indexed and Separation each open a
// bracket around the base family, and the brackets are closed in the reverse order further down. A
// plain device space returns before a number is taken, because its name can be written wherever it
// is used.
void WriteColorSpaceResource(PDFResource* r) {
  auto* cs = reinterpret_cast<PDFColorSpaceRecord*>(r);
  bool pattern = (cs->flags & kColorSpacePattern) != 0;
  bool indexed = (cs->flags & kColorSpaceStaysIndexed) != 0;
  bool separation = (cs->flags & kColorSpaceSeparation) != 0;
  bool cie = cs->family == kFamilyLab || cs->family == kFamilyCalGray || cs->family == kFamilyCalRGB;
  if (!pattern && !indexed && !separation && !cie) return;
  StreamRecord* s = Out();
  BeginPDFObject(ResourceObjectNumber(r, true));
  if (pattern) PutResourceText("[/Pattern ");
  if (indexed) PutResourceText("[/Indexed ");
  if (separation) {
    PutResourceText("[/Separation ");
    WritePDFValue(kPDFName, PDFValueOf(cs->colorant ? cs->colorant : ""), kSpaceAfter);
  }
  if (cie) {
    StreamPrintf(s, "[%s ", ColorSpaceFamilyText(cs));
    BeginPDFDict();
    if (cs->family == kFamilyLab) {
      // For Lab the first four values of the matrix field hold the a and b range. The range -100
      // to 100 for both is the PDF default and is omitted.
      static const float kLabRange[4] = {-100, 100, -100, 100};
      bool standard = true;
      for (int32_t i = 0; i < 4; ++i) standard = standard && cs->matrix[i] == kLabRange[i];
      if (!standard) WriteReals("Range", cs->matrix, 4);
    } else if (cs->family == kFamilyCalGray) {
      if (cs->gamma[0] != 1.0f) WriteReal("Gamma", cs->gamma[0]);
    } else {
      // A gamma of 1 for all components and an identity matrix are defaults, so either is written
      // only when it differs.
      if (!(cs->gamma[0] == 1.0f && cs->gamma[1] == 1.0f && cs->gamma[2] == 1.0f)) WriteReals("Gamma", cs->gamma, 3);
      if (!IsIdentity9(cs->matrix)) WriteReals("Matrix", cs->matrix, 9);
    }
    WriteReals("WhitePoint", cs->whitePoint, 3);
    // Comparing with 0.0f also matches negative zero, so a black point of -0 is omitted as the
    // default too. WhitePoint is required by PDF and has no such test.
    if (!(cs->blackPoint[0] == 0.0f && cs->blackPoint[1] == 0.0f && cs->blackPoint[2] == 0.0f))
      WriteReals("BlackPoint", cs->blackPoint, 3);
    // The dictionary is closed by hand so that the array's bracket follows directly.
    PutResourceText(">>]");
  } else {
    PutResourceText(ColorSpaceFamilyText(cs));
  }
  if (separation) {
    WritePDFSpace();
    // Without a tint function the name Identity stands in the function's place.
    if (cs->tintFunction) {
      WriteFunctionValue(reinterpret_cast<FunctionResource*>(cs->tintFunction), 0);
    } else {
      PutResourceText("/Identity");
    }
    PutResourceText("]");
  }
  int32_t lookupObject = 0;
  int32_t entries = 0;
  if (indexed) {
    // The table is rounded up to a power of two. A hival of 4 means five colours, which become
    // eight entries, so 7 is written as the highest index.
    entries = NextPowerOfTwo(cs->hival + 1);
    lookupObject = AllocPDFObjectNumber();
    StreamPrintf(s, " %d %d 0 R]", entries - 1, lookupObject);
  }
  if (pattern) PutResourceText("]");
  WritePDFNewLine();
  EndPDFObject();
  if (indexed) {
    // With three components and a hival of 4, count is 15 palette bytes and padded is 24. A null
    // palette passes a count of 0, so the whole table is padding.
    int32_t count = (cs->hival + 1) * cs->components;
    int32_t padded = entries * cs->components;
    char* text = static_cast<char*>(PDFAllocOrLimit(static_cast<uint32_t>(ASCII85BlockRoom(padded))));
    // The buffer is freed by the second function if writing raises an error, and by the call after
    // this one otherwise. Exactly one of the two must run.
    RunGuarded(
        [&] {
          int32_t length = EncodeASCII85Block(cs->palette, cs->palette ? count : 0, padded, text);
          BeginPDFObject(lookupObject);
          BeginPDFDict();
          WritePDFKey("Filter", kPDFName, PDFValueOf("ASCII85Decode"));
          WritePDFKey("Length", kPDFInteger, length);
          EndPDFDict();
          WriteStreamBytes(text, length);
          EndPDFObject();
        },
        [&] { PDFFree(text); });
    PDFFree(text);
  }
  // The tint function was referred to above and may write its own object, so it waits until the
  // colour space and its lookup table are closed.
  if (separation && cs->tintFunction) Finish(cs->tintFunction);
  CheckPDFFileError();
}

void WritePropertiesResource(PDFResource* r) {
  auto* p = reinterpret_cast<PropertiesResource*>(r);
  // A named dictionary: pdfmark writes that object itself.
  if (r->flags & kResourceOwnBit) return;
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  // An empty or missing table still gives an empty dictionary, because the page's resources refer
  // to this object.
  if (p->entries && ObjHashCount(p->entries) > 0) WritePdfmarkDictEntries(p->entries);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

void WriteCMapResource(PDFResource* r) {
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("CMap"));
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

// --- pdfmark streams ----------------------------------------------------------------------------------

void WritePdfmarkStreamBody(int32_t tempStream, ObjHashTable* dictionary) {
  // Stays -1 when there is no data, and each later step tests it.
  int32_t copy = -1;
  if (tempStream >= 0) {
    // Closing comes first so that the copy sees all the data. The source is then removed, which
    // means this call uses up the caller's stream and its number must not be used afterwards.
    CloseTempStream(tempStream);
    copy = CopyTempStreamFiltered(tempStream, 'G');
    RemoveTempFile(tempStream);
  }
  RunGuarded(
      [&] {
        BeginPDFDict();
        // The extra two bytes are the CR LF that the filtered copy adds below. Without data,
        // Length is 0 and no filter entry is written.
        WritePDFKey("Length", kPDFInteger, copy >= 0 ? TempStreamLength(copy) + 2 : 0);
        if (copy >= 0) WriteStreamFilterEntry();
        if (dictionary && ObjHashCount(dictionary) > 0) WritePdfmarkDictEntries(dictionary);
        EndPDFDict();
        if (copy >= 0) {
          CopyTempStreamToPDF(copy, 0, true);
        } else {
          // The object must still be a stream, so an empty one is opened for the caller's
          // EndPDFObject to close.
          BeginPDFStream();
        }
      },
      [&] {
        if (copy >= 0) {
          // The removal runs under its own handler, so that a failure in it does not take the
          // place of the error already being handled.
          HandlerFrame f;
          RunProtected(f, [&] { RemoveTempFile(copy); });
        }
      });
  // Removes the copy after a normal run; the guard above does so only after an error.
  if (copy >= 0) RemoveTempFile(copy);
}
