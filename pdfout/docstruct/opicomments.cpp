// OPI comments: the OPI 1.3 and 2.0 blocks the DSC parser collects into one OPI record, and the record's copy and release.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/docstruct/dscparser.h"

namespace {

using namespace dsc;

// Reads OPI blocks as contexts on the DSC parser's stack. DSCOpenOPI13 and DSCOpenOPI20 push a
// context whose handler receives the comments that follow and fills the OPIInfo held by
// p->opiContext. Once the header part is over, the handler is swapped for SkipToEndOPI, which
// waits for the end code and pops the context. Fields with a bit in seen are taken at their first
// occurrence, except the TIFF tags, which accumulate. The client is told of a context's begin
// after the push and of its end before the pop. CopyOPIInfo and FreeOPIInfo duplicate and release
// a record with everything it owns.
const char* OpiSkipBlanks(const char* t) {
  while (*t == ' ' || *t == '\t') ++t;
  return t;
}

// The copy belongs to the record and outlives the scanned string; FreeOPIInfo gives it back with
// PDFFree.
char* Own(const std::string& s) { return PDFCopyText(s.c_str(), static_cast<uint32_t>(s.size())); }

// Zeroed memory makes a valid empty record: no seen bits, null texts and lists, zero counts.
// FreeOPIInfo can therefore take it at any stage of filling.
OPIInfo* NewOPIInfo() { return static_cast<OPIInfo*>(PDFAllocZeroedOrLimit(1, sizeof(OPIInfo))); }

// The record of the innermost OPI block.
OPIInfo* Record(DSCParser* p) { return p->opiContext ? p->opiContext->opi.get() : nullptr; }

// False for a null record too, so callers guarded by it need no null test of their own. It only
// tests; the caller sets the bit after storing the value.
bool First(OPIInfo* r, uint32_t bit) { return r && !(r->seen & bit); }

// Each scan starts where the previous one stopped, so the values are taken in order; out needs
// room for n of them.
void Reals(DSCParser* p, const char* rest, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) rest = ScanDSCReal(p, rest, &out[i]);
}
void UInts(DSCParser* p, const char* rest, uint32_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) rest = ScanDSCUInt(p, rest, &out[i]);
}

// true 1, false 0, anything else -1.
int32_t Boolean(DSCParser* p, const char* rest) {
  int32_t c;
  std::string token;
  ScanDSCToken(p, rest, &token, &c);
  // The -1 lets each caller choose its own fallback: the overprint fields become 0, transparency
  // becomes 1.
  return c == True ? 1 : c == False ? 0 : -1;
}

// Declared ahead because the header handlers install handlers that are defined after them.
void SkipToEndOPI(DSCParser* p, int32_t code, const char* rest);
void OPI13Header(DSCParser* p, int32_t code, const char* rest);
void OPI20Header(DSCParser* p, int32_t code, const char* rest);
void IncludedImage(DSCParser* p, int32_t code, const char* rest);

// Both codes are kept in the context; SkipToEndOPI later compares incoming comments with the end
// code.
DSCContext* PushOPI(DSCParser* p, int32_t opening, int32_t end, void (*handler)(DSCParser*, int32_t, const char*)) {
  auto* c = new DSCContext();
  c->cls = kDSCClassSimple;
  c->kind = kDSCSimpleOPI;
  c->handler = handler;
  c->openingCode = opening;
  c->endCode = end;
  c->outer = p->stack;
  p->stack = c;
  // A block opened while another OPI context is set gets no record of its own. opiContext stays
  // where it is and Record() keeps returning the outer block's record, where fields already seen
  // are not overwritten.
  if (!p->opiContext) {
    // The deleter ties the record to the context's life, so whoever needs it longer must take a
    // CopyOPIInfo.
    c->opi = std::unique_ptr<OPIInfo, void (*)(OPIInfo*)>(NewOPIInfo(), FreeOPIInfo);
    p->opiContext = c;
  }
  return c;
}

// Call it only with the new context on top of the stack, since class and kind are read from there.
void Begins(DSCParser* p) {
  if (p->ops && p->ops->contextBegins) p->ops->contextBegins(p->ops, p, p->stack->cls, p->stack->kind, p->client);
}

// The client is told first, while the context is still on the stack and its record can still be
// read.
void Close(DSCParser* p) {
  if (p->ops && p->ops->contextEnds) p->ops->contextEnds(p->ops, p, p->stack->cls, p->stack->kind, p->client);
  PopDSCContext(p);
}

// A value is stored before its seen bit is set, so a set bit means that the field is filled.
// Repeated comments are dropped without a warning.
void RecordALD(DSCParser* p, OPIInfo* r, int32_t code, const char* rest) {
  std::string token;
  int32_t c;
  switch (code) {
    case ALDImageID:
      if (!First(r, kOPISeenID)) return;
      ScanDSCToken(p, rest, &token, nullptr);
      r->id = Own(CopyDSCText(token));
      r->seen |= kOPISeenID;
      return;
    case ALDObjectComments:
      if (!First(r, kOPISeenObjectComments)) return;
      ScanDSCTextArg(p, rest, &token);
      r->objectComments = Own(token);
      r->seen |= kOPISeenObjectComments;
      return;
    case ALDImageDimensions:
      if (First(r, kOPISeenDimensions13)) UInts(p, rest, r->dimensions13, 2), r->seen |= kOPISeenDimensions13;
      return;
    case ALDImageCropRect:
      if (First(r, kOPISeenCropRect13)) UInts(p, rest, r->cropRect13, 4), r->seen |= kOPISeenCropRect13;
      return;
    case ALDImageCropFixed:
      if (First(r, kOPISeenCropFixed)) Reals(p, rest, r->cropFixed, 4), r->seen |= kOPISeenCropFixed;
      return;
    case ALDImagePosition:
      if (First(r, kOPISeenPosition)) Reals(p, rest, r->position, 8), r->seen |= kOPISeenPosition;
      return;
    case ALDImageResolution:
      if (First(r, kOPISeenResolution)) Reals(p, rest, r->resolution, 2), r->seen |= kOPISeenResolution;
      return;
    case ALDImageColorType:
      if (!First(r, kOPISeenColorType)) return;
      ScanDSCToken(p, rest, &token, &c);
      r->colorType = c == Process ? kOPIProcess : c == Spot ? kOPISpot : c == Separation ? kOPISeparation
                   : c == Intrinsic ? kOPIIntrinsic : -1;
      // An unknown word still counts as seen, with spot as the fallback, so a later valid comment
      // does not replace it.
      if (r->colorType < 0) {
        DSCWarning(p, "Illegal %ALDImageColorType");
        r->colorType = kOPISpot;
      }
      r->seen |= kOPISeenColorType;
      return;
    case ALDImageColor: {
      if (!First(r, kOPISeenColor)) return;
      float v[4];
      // The four reals come first and the name follows, so the scan position has to be carried
      // through the loop.
      for (float& f : v) rest = ScanDSCReal(p, rest, &f);
      std::string name;
      ScanDSCTextArg(p, rest, &name);
      std::memcpy(r->color, v, sizeof v);
      r->colorName = Own(name);
      r->seen |= kOPISeenColor;
      return;
    }
    case ALDImageTint: {
      if (!First(r, kOPISeenTint)) return;
      ScanDSCReal(p, rest, &r->tint);
      // The range includes both ends: 0.4 is kept, while 1.5 and -0.2 both become 1 after the
      // warning.
      if (r->tint < 0 || r->tint > 1) {
        DSCWarning(p, "Tint value is out of range");
        r->tint = 1.0f;
      }
      r->seen |= kOPISeenTint;
      return;
    }
    case ALDImageOverprint: {
      if (!First(r, kOPISeenOverprint13)) return;
      int32_t b = Boolean(p, rest);
      if (b < 0) DSCWarning(p, "Illegal value for %ALDImageOverprint");
      // Only an explicit true gives 1; an illegal value ends up as 0.
      r->overprint13 = b > 0 ? 1 : 0;
      r->seen |= kOPISeenOverprint13;
      return;
    }
    case ALDImageTransparency: {
      if (!First(r, kOPISeenTransparency)) return;
      int32_t b = Boolean(p, rest);
      if (b < 0) DSCWarning(p, "Illegal value for %ALDImageTransparency");
      // The opposite fallback to overprint: only an explicit false gives 0, so an illegal value is
      // stored as 1.
      r->transparency = b == 0 ? 0 : 1;
      r->seen |= kOPISeenTransparency;
      return;
    }
    case ALDImageType:
      if (First(r, kOPISeenType)) UInts(p, rest, r->type, 2), r->seen |= kOPISeenType;
      return;
    case ALDImageGrayMap: {
      if (!First(r, kOPISeenGrayMap)) return;
      // Collected here first, so the record stays untouched unless the whole map passes the
      // checks. After a rejection the seen bit is still clear and a later gray map can be taken.
      uint16_t values[256];
      int32_t count = 0;
      bool bad = false;
      const char* t = OpiSkipBlanks(rest);
      // The bound lets count reach 257, one more than the array holds. The extra value is not
      // stored, but it makes the count test below reject a map of 300 values instead of cutting it
      // to 256.
      while (*t && count <= 256) {
        uint32_t v;
        t = OpiSkipBlanks(ScanDSCUInt(p, t, &v));
        // Tested before the cast, which would wrap: 65536 would be stored as 0.
        if (v > 65535) bad = true;
        if (count < 256) values[count] = static_cast<uint16_t>(v);
        ++count;
        if (*t && (*t < '0' || *t > '9')) break;
      }
      if (bad) {
        DSCWarning(p, "Illegal value for %ALDImageGrayMap");
        return;
      }
      if (count != 2 && count != 16 && count != 256) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Illegal number of values (%d) in %%ALDImageGrayMap", count);
        DSCWarning(p, msg);
        return;
      }
      r->grayMap = static_cast<uint16_t*>(PDFAllocOrLimit(static_cast<uint32_t>(count) * sizeof(uint16_t)));
      std::memcpy(r->grayMap, values, static_cast<size_t>(count) * sizeof(uint16_t));
      r->grayMapCount = static_cast<uint16_t>(count);
      r->seen |= kOPISeenGrayMap;
      return;
    }
  }
}

void OPI13Header(DSCParser* p, int32_t code, const char* rest) {
  OPIInfo* r = Record(p);
  // Relies on the order of the enumerators. A code inside this range without a case in RecordALD
  // is ignored.
  if (code >= ALDImageID && code <= ALDImageTransparency) {
    RecordALD(p, r, code, rest);
  } else if (code == -2) {
    // The tag number is joined to the keyword, so it is parsed from the line itself:
    // "%ALDImageASCIITag306: abc" gives tag 306 and the text abc. Without digits or without the
    // colon right after them the comment is refused.
    const char* line = p->currentLine ? p->currentLine : "";
    const char* prefix = "%ALDImageASCIITag";
    if (std::strncmp(line, prefix, std::strlen(prefix)) == 0) {
      const char* t = line + std::strlen(prefix);
      char* end = nullptr;
      unsigned long tag = std::strtoul(t, &end, 10);
      if (end != t && *end == ':') {
        std::string text;
        std::string token;
        ScanDSCToken(p, end + 1, &token, nullptr);
        if (!token.empty() && r) {
          auto* node = static_cast<OPITiffTag13*>(PDFAllocZeroedOrLimit(1, sizeof(OPITiffTag13)));
          node->tag = static_cast<uint32_t>(tag);
          node->text = Own(token);
          // Prepending keeps the list newest first; a repeated tag adds another node.
          node->next = r->tiffTags13;
          r->tiffTags13 = node;
          r->seen |= kOPISeenTiffTags13;
          return;
        }
      }
      DSCWarning(p, "Error in TIFF ASCII tag");
    } else {
      DSCWarning(p, "Unknown comment in OPI 1.3 header");
    }
  } else if (code == BeginObject) {
    // Told before the handler changes, so the client can act between the header and the body. A
    // wrong object type only warns, and the body is still entered.
    if (p->ops && p->ops->headerEnded) p->ops->headerEnded(p->ops, p, p->client);
    std::string token;
    int32_t c;
    ScanDSCToken(p, rest, &token, &c);
    if (c != Image) DSCWarning(p, "Expected %%BeginObject: image");
    // The body closes at %%EndObject.
    if (p->stack) p->stack->handler = SkipToEndOPI;
  } else {
    DSCFatal(p, "Invalid OPI 1.3 comment");
  }
}

// The body of a block: its end code closes it; other comments are generic.
void SkipToEndOPI(DSCParser* p, int32_t code, const char* rest) {
  if (code == -3 || code == -2) return;
  // The end code comes from the context on top, so this one function closes a 1.3 block at
  // EndObject, a 2.0 block at EndOPI and an included image at EndIncludedImage.
  if (p->stack && code == p->stack->endCode) {
    CheckDSCLineEnd(p, rest);
    Close(p);
    return;
  }
  // A nested block is pushed on top of this context, whose handler takes over again once the
  // nested one is popped.
  if (code == ALDImageFileName) {
    DSCOpenOPI13(p, rest);
    return;
  }
  if (code == BeginOPI) {
    DSCOpenOPI20(p, rest);
    return;
  }
  // Any other comment: an end of an outer context or misplaced.
  DSCContext* c = p->stack;
  // Counts the layers to close, beginning with the current one. If EndOPI arrives inside an
  // included image, the 2.0 block matches at n = 2 and both are closed, innermost first.
  int32_t n = 1;
  for (DSCContext* o = c ? c->outer : nullptr; o; o = o->outer) {
    ++n;
    // The sign test keeps a negative code from matching a context whose endCode is negative.
    if (code < 0 || o->endCode != code) continue;
    char msg[64];
    std::snprintf(msg, sizeof msg, "%d context-layers terminated prematurely", n);
    DSCWarning(p, msg);
    for (int32_t i = 0; i < n && p->stack; ++i) Close(p);
    return;
  }
  DSCWarning(p, "Misplaced DSC comment");
}

void OPI20Header(DSCParser* p, int32_t code, const char* rest) {
  OPIInfo* r = Record(p);
  std::string token;
  int32_t c;
  switch (code) {
    case Vaprilled:
      if (r) r->converted = 1;
      return;
    case ImageCropRect:
      if (First(r, kOPISeenCropRect20)) Reals(p, rest, r->cropRect20, 4), r->seen |= kOPISeenCropRect20;
      return;
    case ImageDimensions:
      if (First(r, kOPISeenDimensions20)) Reals(p, rest, r->dimensions20, 2), r->seen |= kOPISeenDimensions20;
      return;
    case ImageFileName:
      if (!First(r, kOPISeenFileName20)) return;
      ScanDSCToken(p, rest, &token, nullptr);
      r->fileName20 = Own(CopyDSCText(token));
      r->seen |= kOPISeenFileName20;
      return;
    case MainImage:
      if (!First(r, kOPISeenMainImage)) return;
      ScanDSCTextArg(p, rest, &token);
      r->mainImage = Own(token);
      r->seen |= kOPISeenMainImage;
      return;
    case ImageInks: {
      if (!First(r, kOPISeenInks)) return;
      rest = ScanDSCToken(p, rest, &token, &c);
      if (c == FullColor) r->inksType = kOPIFullColor;
      else if (c == Registration) r->inksType = kOPIRegistration;
      else if (c == Monochrome) r->inksType = kOPIMonochrome;
      else {
        // The seen bit stays clear, so a later comment with a valid type is still taken.
        DSCWarning(p, "Ignoring illegal type of %%ImageInks");
        return;
      }
      // Only this type carries a list: a count, then pairs of name and density. A count of 300 is
      // cut to 256 and the remaining pairs are not read.
      if (c == Monochrome) {
        uint32_t n;
        rest = ScanDSCUInt(p, rest, &n);
        if (n > 256) n = 256;
        // Zeroed and attached before the names are copied, so if a copy fails, the record can be
        // freed with the missing names still null. The request is never for zero elements.
        r->inks = static_cast<OPIInk*>(PDFAllocZeroedOrLimit(n ? n : 1, sizeof(OPIInk)));
        r->inkCount = n;
        for (uint32_t i = 0; i < n; ++i) {
          rest = ScanDSCToken(p, rest, &token, nullptr);
          r->inks[i].name = Own(CopyDSCText(token));
          rest = ScanDSCReal(p, rest, &r->inks[i].density);
        }
      }
      r->seen |= kOPISeenInks;
      return;
    }
    case ImageOverprint: {
      if (!First(r, kOPISeenOverprint20)) return;
      int32_t b = Boolean(p, rest);
      if (b < 0) DSCWarning(p, "Illegal value for %%ImageOverprint");
      r->overprint20 = b > 0 ? 1 : 0;
      r->seen |= kOPISeenOverprint20;
      return;
    }
    case TIFFASCIITag: {
      // Tags accumulate and so bypass First(), which leaves the null test to be made here.
      if (!r) return;
      uint32_t tag;
      rest = ScanDSCUInt(p, rest, &tag);
      auto* node = static_cast<OPITiffTag20*>(PDFAllocZeroedOrLimit(1, sizeof(OPITiffTag20)));
      node->tag = tag;
      node->next = r->tiffTags20;
      // Linked before the texts are read, so a failure midway leaves a node that the record owns.
      // The texts are appended at the tail and keep their order, unlike the tags.
      r->tiffTags20 = node;
      OPITextNode** tail = &node->texts;
      for (;;) {
        rest = ScanDSCToken(p, rest, &token, &c);
        if (c == -1) break;
        auto* t = static_cast<OPITextNode*>(PDFAllocZeroedOrLimit(1, sizeof(OPITextNode)));
        t->text = Own(CopyDSCText(token));
        *tail = t;
        tail = &t->next;
      }
      r->seen |= kOPISeenTiffTags20;
      return;
    }
    case BeginIncludedImage: {
      // The block's handler is changed before the image context covers it. Once the image is
      // popped, the block then accepts its end code instead of header comments.
      if (p->stack) p->stack->handler = SkipToEndOPI;
      auto* ctx = new DSCContext();
      ctx->cls = kDSCClassSimple;
      ctx->kind = kDSCSimpleIncludedImage;
      ctx->handler = IncludedImage;
      ctx->openingCode = code;
      ctx->endCode = EndIncludedImage;
      ctx->outer = p->stack;
      p->stack = ctx;
      Begins(p);
      return;
    }
    case -2:
      DSCWarning(p, "Unknown comment in OPI 2.0 header");
      return;
    default:
      return;  // PostScript code and other comments, %%EndOPI too, before the included image
  }
}

// Whatever is not handled here, the end code included, goes to SkipToEndOPI, which acts on the
// image context because that one is on top.
void IncludedImage(DSCParser* p, int32_t code, const char* rest) {
  OPIInfo* r = Record(p);
  if (code == IncludedImageDimensions) {
    if (First(r, kOPISeenIncludedDimensions))
      UInts(p, rest, r->includedDimensions, 2), r->seen |= kOPISeenIncludedDimensions;
  } else if (code == IncludedImageQuality) {
    if (First(r, kOPISeenIncludedQuality)) ScanDSCReal(p, rest, &r->includedQuality), r->seen |= kOPISeenIncludedQuality;
  } else if (code == -2) {
    DSCWarning(p, "Unknown comment in IncludedImage (OPI)");
  } else {
    SkipToEndOPI(p, code, rest);
  }
}

// A field that was never filled stays null in the copy instead of becoming an empty text.
char* CopyText(const char* t) { return t ? PDFCopyText(t, static_cast<uint32_t>(std::strlen(t))) : nullptr; }

}  // namespace

// Record() is asked after the push, which may have created the record. The name is stored before
// Begins, so the client's callback already finds it.
void DSCOpenOPI13(DSCParser* p, const char* rest) {
  PushOPI(p, ALDImageFileName, EndObject, OPI13Header);
  OPIInfo* r = Record(p);
  if (First(r, kOPISeenFileName13)) {
    std::string name;
    ScanDSCTextArg(p, rest, &name);
    r->fileName13 = Own(name);
    r->seen |= kOPISeenFileName13;
  }
  Begins(p);
}

void DSCOpenOPI20(DSCParser* p, const char* rest) {
  PushOPI(p, BeginOPI, EndOPI, OPI20Header);
  float version;
  ScanDSCReal(p, rest, &version);
  // Another version only warns; the block is then read by the 2.0 rules all the same.
  if (version != 2.0f) DSCWarning(p, "Unknown OPI version (expected 2.0)");
  Begins(p);
}

OPIInfo* CopyOPIInfo(const OPIInfo* r) {
  if (!r) return nullptr;
  OPIInfo* c = NewOPIInfo();
  *c = *r;
  // The struct copy brought over the source's own pointers. They are cleared before anything can
  // fail, since freeing a partial copy would otherwise release memory that the source still owns.
  c->fileName20 = c->mainImage = c->colorName = c->fileName13 = c->id = c->objectComments = nullptr;
  c->inks = nullptr;
  c->grayMap = nullptr;
  c->tiffTags20 = nullptr;
  c->tiffTags13 = nullptr;
  c->inkCount = 0;
  c->grayMapCount = 0;
  // Freed whole when any part fails.
  struct Guard {
    OPIInfo* c;
    bool done = false;
    ~Guard() { if (!done) FreeOPIInfo(c); }
  } guard{c};
  c->fileName20 = CopyText(r->fileName20);
  c->mainImage = CopyText(r->mainImage);
  c->colorName = CopyText(r->colorName);
  c->fileName13 = CopyText(r->fileName13);
  c->id = CopyText(r->id);
  c->objectComments = CopyText(r->objectComments);
  // A source list with a count of 0 becomes null in the copy, while the seen bit and the ink type
  // carry over.
  if (r->inks && r->inkCount) {
    c->inks = static_cast<OPIInk*>(PDFAllocZeroedOrLimit(r->inkCount, sizeof(OPIInk)));
    c->inkCount = r->inkCount;
    for (uint32_t i = 0; i < r->inkCount; ++i) {
      c->inks[i].name = CopyText(r->inks[i].name);
      c->inks[i].density = r->inks[i].density;
    }
  }
  if (r->grayMap && r->grayMapCount) {
    c->grayMap = static_cast<uint16_t*>(PDFAllocOrLimit(r->grayMapCount * 2u));
    std::memcpy(c->grayMap, r->grayMap, r->grayMapCount * 2u);
    c->grayMapCount = r->grayMapCount;
  }
  // Appending through a pointer to the last link keeps the source's order, newest first. Each node
  // is linked before its text is copied, so the guard can reach it.
  OPITiffTag13** t13 = &c->tiffTags13;
  for (const OPITiffTag13* t = r->tiffTags13; t; t = t->next) {
    auto* n = static_cast<OPITiffTag13*>(PDFAllocZeroedOrLimit(1, sizeof(OPITiffTag13)));
    *t13 = n;
    n->tag = t->tag;
    n->text = CopyText(t->text);
    t13 = &n->next;
  }
  OPITiffTag20** t20 = &c->tiffTags20;
  for (const OPITiffTag20* t = r->tiffTags20; t; t = t->next) {
    auto* n = static_cast<OPITiffTag20*>(PDFAllocZeroedOrLimit(1, sizeof(OPITiffTag20)));
    *t20 = n;
    n->tag = t->tag;
    OPITextNode** tail = &n->texts;
    for (const OPITextNode* x = t->texts; x; x = x->next) {
      auto* y = static_cast<OPITextNode*>(PDFAllocZeroedOrLimit(1, sizeof(OPITextNode)));
      *tail = y;
      y->text = CopyText(x->text);
      tail = &y->next;
    }
    t20 = &n->next;
  }
  guard.done = true;
  return c;
}

// Accepts null and partly filled records. It is also the deleter of the record held by a context.
void FreeOPIInfo(OPIInfo* r) {
  if (!r) return;
  PDFFree(r->fileName20);
  PDFFree(r->mainImage);
  PDFFree(r->colorName);
  PDFFree(r->fileName13);
  PDFFree(r->id);
  PDFFree(r->objectComments);
  for (uint32_t i = 0; r->inks && i < r->inkCount; ++i) PDFFree(r->inks[i].name);
  PDFFree(r->inks);
  PDFFree(r->grayMap);
  for (OPITiffTag13* t = r->tiffTags13; t;) {
    // The link is read before the node that holds it is freed.
    OPITiffTag13* next = t->next;
    PDFFree(t->text);
    PDFFree(t);
    t = next;
  }
  for (OPITiffTag20* t = r->tiffTags20; t;) {
    OPITiffTag20* next = t->next;
    for (OPITextNode* x = t->texts; x;) {
      OPITextNode* n = x->next;
      PDFFree(x->text);
      PDFFree(x);
      x = n;
    }
    PDFFree(t);
    t = next;
  }
  PDFFree(r);
}
