// The image pipeline: a band's record set up from the job options, its samples run through the stage chain, joined bands, and the inline or XObject form.
#include "pdfout/images/imagepipeline.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/pdfdevice.h"
#include "interp/graphics/image.h"
#include "interp/paths/pathrecords.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/content/colorops.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagechoice.h"
#include "pdfout/images/imageparams.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/images/imagestages.h"
#include "pdfout/images/samplememory.h"
#include "pdfout/images/imageconversions.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/pools.h"

namespace {

// The record the next band may continue, remembered when a band arrives.
PDFImageRecord* g_joinable = nullptr;
// The colour space the stages of the band in progress read.
PDFColorSpaceRecord* g_stageColorSpace = nullptr;

ImageElement* NewImageElement() {
  auto* e = reinterpret_cast<ImageElement*>(AllocPooledObject(&g_imageClass));
  if (!e) PDFRaiseLimitCheck();
  // Clears what follows the common head and leaves the head as the pool delivered it; the two
  // links are set separately. The reference taken below belongs to the caller.
  std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0, sizeof(ImageElement) - sizeof(ContentElement));
  e->head.next = e->head.previous = nullptr;
  RetainPooledObject(&e->head);
  return e;
}

// The next pointer is read before the node is freed. Both ends of the list are cleared, so the
// record can take new bands or be freed again.
void FreeBands(PDFImageRecord* r) {
  for (ImageBand* b = r->bands; b;) {
    ImageBand* n = b->next;
    ReleaseSampleBlock(b->block);
    PDFFree(b);
    b = n;
  }
  r->bands = r->lastBand = nullptr;
}

// Objects of one class that write the same state.
bool SameObject(const ContentElement* a, const ContentElement* b) {
  // Equal pointers also cover two missing objects. Distinct objects of a kind without an equal
  // function count as different.
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  return a->kind->equal && a->kind->equal(a, b);
}

// Whether two image elements may share one image: both masks or both not, under the same clip and
// graphics state. The fill colour counts for masks alone, because sampled images bring their own
// colours.
bool Compatible(const ImageElement* a, const ImageElement* b) {
  const bool mask = a->record->flags & kImageMask;
  return mask == ((b->record->flags & kImageMask) != 0) && SameObject(a->clip, b->clip) &&
         SameObject(a->extGState, b->extGState) && (!mask || SameObject(a->fillColor, b->fillColor));
}

// b's bands join the end of a's. A last band left without rows (its partial
// row withdrawn, or none produced) gives its place to b's first band, so
// that an image drawn a row at a time keeps about a band per output row.
void AppendBands(PDFImageRecord* a, PDFImageRecord* b) {
  ImageBand* first = b->bands;
  ImageBand* last = b->lastBand;
  // b lets go of its list first, so freeing b later cannot free bands that now belong to a.
  b->bands = b->lastBand = nullptr;
  if (!first) return;
  ImageBand* tail = a->lastBand;
  if (tail && tail->rows == 0) {
    ReleaseSampleBlock(tail->block);
    tail->bytesPerRow = first->bytesPerRow;
    tail->rows = first->rows;
    tail->block = first->block;
    tail->next = first->next;
    // When b had a single band, its node is freed just below and a's old tail node, which took
    // over the contents, is the end of the list.
    if (last == first) last = tail;
    PDFFree(first);
  } else if (tail) {
    tail->next = first;
  } else {
    a->bands = first;
  }
  a->lastBand = last;
}

// An absolute tolerance: page corners that differ by less than a thousandth count as the same,
// which absorbs rounding in the matrix products.
bool NearlyEqual(float a, float b) { return std::fabs(a - b) < 0.001f; }
FloatPoint Corner(const Matrix& m, float u, float v) { return TransformPointValue(u, v, &m); }
bool Same(const FloatPoint& a, const FloatPoint& b) { return NearlyEqual(a.x, b.x) && NearlyEqual(a.y, b.y); }

// The word holds source samples in its upper half and target samples in its lower half: 3 over 1
// gives a third. A zero source, as in a fresh record, means no scaling.
float TargetOverSource(uint32_t word) {
  uint32_t s = word >> 16, t = word & 0xFFFFu;
  return s ? float(t) / float(s) : 1.0f;
}

// The decode array: kept when it is neither the default nor its inverse.
void SetUpDecode(PDFImageRecord* r, const ImageSamples* samples, const ImageRecord* band) {
  // A mask has no decode array to compare; its polarity alone decides whether the samples are
  // inverted.
  if (r->flags & kImageMask) {
    if (band->polarity) r->flags |= kImageInvert;
    return;
  }
  if (!samples->decode) return;
  const int32_t n = samples->components;
  float ranges[8];
  const PDFColorSpaceRecord* cs = r->colorSpace;
  // Indices decode to themselves by default, so the range for 8 bits is 0 to 255 rather than a
  // range of colour values.
  if (cs && (cs->flags & kColorSpaceIndexed)) {
    ranges[0] = 0;
    ranges[1] = float((1u << samples->bits) - 1);
  } else {
    ImageDecodeRanges(ranges);
  }
  // The array is compared with the default ranges and with the same ranges swapped. Where the
  // default is 0 1, an array of 1 0 leaves inverse true and becomes the invert flag, with no array
  // stored.
  bool same = true, inverse = true;
  for (int32_t c = 0; c < n && c < 4; ++c) {
    float lo = samples->decode[2 * c], hi = samples->decode[2 * c + 1];
    if (lo != ranges[2 * c] || hi != ranges[2 * c + 1]) same = false;
    if (lo != ranges[2 * c + 1] || hi != ranges[2 * c]) inverse = false;
  }
  if (same) return;
  if (inverse) {
    r->flags |= kImageInvert;
    return;
  }
  // Eight zero-filled floats are allocated whatever the component count, because SameImageSetup
  // compares eight.
  r->decode = static_cast<float*>(PDFAllocZeroed(8, sizeof(float)));
  if (!r->decode) PDFRaiseLimitCheck();
  for (int32_t i = 0; i < 2 * n && i < 8; ++i) r->decode[i] = samples->decode[i];
}

// Fills the record in an order that matters: the colour space comes before the decode array, the
// resampling before the output size, and the output size before the comparison with a pending
// band. The filter is chosen last, when the output template is complete.
void SetUpImageRecord(PDFDevice* device, const PDFPaintOperands* paint, const ImageRecord* band, int32_t h,
                      const Matrix& imageMatrix, PDFImageRecord* r, ImageElement* e) {
  const ImageSamples* samples = band->samples;
  r->ctm = *paint->ctm;
  ConcatMatrices(&r->ctm, PDFDeviceMatrix(device), &r->userToDevice);
  // Goes out through the saved devices to the outermost one. Its matrix gives the page position,
  // while userToDevice above uses the matrix of the device being painted on.
  PDFDevice* outer = device;
  while (PDFDeviceSaved(outer)) outer = PDFDeviceSaved(outer);
  ConcatMatrices(&r->ctm, PDFDeviceMatrix(outer), &r->userToPage);
  PSObject params = ImageParamsDict();
  if (!(r->flags & kImageMask)) {
    MakePDFColorSpaceRecord(paint->color, &r->colorSpace, 1);
    ImageRenderingIntent(&r->renderingIntent);
  }
  // A single component has just one plane, so it counts as interleaved whatever the flag says.
  const bool interleaved = (samples->flags & kImageInterleaved) || samples->components == 1;
  SampleLayout& l = r->layouts[0];
  l.bytesPerRow = samples->bytesPerRow;
  l.samplesPerRow = samples->width;
  l.rows = h;
  l.components = (r->flags & kImageMask) ? 1 : samples->components;
  l.planes = interleaved ? 1 : samples->components;
  l.bitsPerComponent = samples->bits;
  if (samples->bits == 12) r->flags |= kImage12Bit;
  if (samples->flags & kImageInterpolate) r->flags |= kImageInterpolates;
  // 12-bit samples leave the stages with 8 bits; the source layout above keeps the 12.
  r->bits = samples->bits == 12 ? 8 : samples->bits;
  r->components = l.components;
  ChooseDownsampling(r, params, imageMatrix);
  // Image space (in output samples) to user space, and the band's place on the page.
  Matrix scaled = imageMatrix, inverse, m;
  const float fx = TargetOverSource(r->xResampling), fy = TargetOverSource(r->yResampling);
  scaled.a *= fx;
  scaled.b *= fx;
  scaled.tx *= fx;
  scaled.c *= fy;
  scaled.d *= fy;
  scaled.ty *= fy;
  InvertMatrix(&scaled, &r->imageToUser);
  // Maps the unit square to the band's source rows, with its v = 0 edge at the band's end. For
  // rowsSoFar 30 and 10 rows, v = 0 gives row 30 and v = 1 gives row 20. ImagePlacementRelation
  // relies on this direction.
  Matrix unit{float(samples->width), 0, 0, float(-h), 0, float(r->rowsSoFar)};
  InvertMatrix(&imageMatrix, &inverse);
  ConcatMatrices(&unit, &inverse, &m);
  ConcatMatrices(&m, &r->userToPage, &r->bandPlacement);
  PDFImageRecord* continued = nullptr;
  // Must run while r->colorSpace is still the source space: once the palette is dropped, an
  // Indexed decode array would be compared with the wrong ranges.
  SetUpDecode(r, samples, band);
  const PDFColorSpaceRecord* cs = r->colorSpace;
  const bool sepByFunction = cs && (cs->flags & kColorSpaceSeparation);
  const bool indexed = cs && (cs->flags & kColorSpaceIndexed);
  // Indices can stay only when they are copied unchanged. Downsampling may average them and 12-bit
  // samples are cut to 8, so those images are expanded to the base space.
  const bool staysIndexed = indexed && !(cs->flags & kColorSpaceIndexedGray) && cs->hival <= 255 &&
                            samples->bits != 12 && !ImageIsDownsampled(r);
  int32_t outComponents = ((r->flags & kImageMask) || staysIndexed || sepByFunction) ? 1 : (cs ? cs->components : 1);
  // The stages read the source space; the choices and the output see the
  // space the samples will have.
  g_stageColorSpace = r->colorSpace;
  if (indexed && !staysIndexed) DropExpandedIndexed(r);
  else if (cs && (cs->flags & kColorSpaceToAlternate)) DropConvertedSeparation(r);
  ChooseImageDepth(r, params);
  r->outputWidth = ImageOutputWidth(r, l.samplesPerRow);
  r->outputRows = ImageBandOutputRows(r, h);
  if (g_joinable && ImagePlacementRelation(g_joinable, r) == 6) continued = g_joinable;
  // The comparison above wrote its result into r. Zero makes MergeImageElements compare again,
  // with the output rows as they stand after the phase is inherited.
  r->relation = 0;
  if (continued) {
    // A downsampled band may begin in the middle of an output row that the pending band left open.
    // Taking over that phase can change how many rows this band yields, so they are counted again.
    InheritImagePhase(r, continued);
    r->outputRows = ImageBandOutputRows(r, h);
  }
  if (ImageIsDownsampled(r) && r->downsampleType == 0 && !EnsureImageAccumulators(r)) PDFRaiseLimitCheck();
  if (ImageParamIsTrue(params, pdfname::ConvertImagesToIndexed)) r->flags |= kImageIndexedReduction;
  if (ImageParamIsTrue(params, pdfname::ConvertCMYKImagesToRGB)) r->flags |= kImageCMYKToRGB;
  SampleLayout& t = r->outputTemplate;
  t.samplesPerRow = r->outputWidth;
  t.rows = r->outputRows;
  t.components = outComponents;
  t.bitsPerComponent = r->bits;
  t.planes = 1;
  // Bits rounded up to bytes: 5 samples of 4 bits in 3 components give (60 + 7) / 8 = 8. The
  // 64-bit product keeps wide rows from overflowing.
  t.bytesPerRow = int32_t((int64_t(r->bits) * r->outputWidth * outComponents + 7) / 8);
  ImageBandSource source{h, samples->bytesPerRow, l.components, interleaved, samples->rows};
  ChooseImageFilter(r, source, params, continued);
  SetImageFilterNames(r);
  (void)e;
}

}  // namespace

// Whether the samples of two records can stand in one image. Colour spaces are compared by
// pointer, which works because equal spaces are matched to one cached record; masks have none to
// compare.
bool SameImageSetup(const PDFImageRecord* a, const PDFImageRecord* b) {
  if ((a->flags & kImageInvert) != (b->flags & kImageInvert) || (a->flags & kImageMask) != (b->flags & kImageMask))
    return false;
  if ((a->decode == nullptr) != (b->decode == nullptr)) return false;
  if (a->decode && std::memcmp(a->decode, b->decode, 8 * sizeof(float)) != 0) return false;
  if (a->xResampling != b->xResampling || a->yResampling != b->yResampling || a->bits != b->bits ||
      a->outputWidth != b->outputWidth)
    return false;
  return (a->flags & kImageMask) || a->colorSpace == b->colorSpace;
}

// Tells how b lies to a by their unit square corners on the page: 2 in the same place, 3 and 4
// beside a at its u = 1 or u = 0 edge, 5 before a, 6 after a, and 1 for anything else. The result
// is also stored in b, so a call changes b. With a on rows 0 to 10 and b on rows 10 to 20, b's v =
// 1 edge meets a's v = 0 edge and the answer is 6.
int32_t ImagePlacementRelation(PDFImageRecord* a, PDFImageRecord* b) {
  if (!SameImageSetup(a, b)) return b->relation = 1;
  const Matrix &p = a->bandPlacement, &q = b->bandPlacement;
  if (a->outputWidth == b->outputWidth && a->outputRows == b->outputRows && Same(Corner(p, 0, 0), Corner(q, 0, 0)) &&
      Same(Corner(p, 1, 1), Corner(q, 1, 1)))
    return b->relation = 2;
  // Bands side by side must have equal heights, and bands above each other equal widths; otherwise
  // the joined area would not be a rectangle.
  if (a->outputRows == b->outputRows) {
    if (Same(Corner(q, 0, 0), Corner(p, 1, 0)) && Same(Corner(q, 0, 1), Corner(p, 1, 1))) return b->relation = 3;
    if (Same(Corner(p, 0, 0), Corner(q, 1, 0)) && Same(Corner(p, 0, 1), Corner(q, 1, 1))) return b->relation = 4;
  }
  if (a->outputWidth == b->outputWidth) {
    if (Same(Corner(q, 0, 0), Corner(p, 0, 1)) && Same(Corner(q, 1, 0), Corner(p, 1, 1))) return b->relation = 5;
    if (Same(Corner(p, 0, 0), Corner(q, 0, 1)) && Same(Corner(p, 1, 0), Corner(q, 1, 1))) return b->relation = 6;
  }
  return b->relation = 1;
}

// Turns one band of an image into a content element. Bands that cannot show are dropped first,
// then the record is set up, its samples run through the stages, and the element is added with a
// single band of output samples. Joining it to an earlier element is left to MergeImageElements.
void PDFImage(PDFDevice* device, ImageRecord* band, int32_t, int32_t rowsSoFar, const Matrix* imageMatrix,
              const PDFPaintOperands* paint) {
  EnsurePDFFileOpen();
  if (PDFDeviceSuppressed(device) || IsClipPathEmpty(paint->clip)) return;
  if (band->maskFlag && PDFColorPaintsNothing(paint)) return;
  PDFPageContentState* s = PDFDeviceContentState(device);
  if (!s) PDFRaiseLimitCheck();
  const ImageSamples* samples = band->samples;
  const int32_t h = int32_t(band->chunkEndRow) - int32_t(band->chunkFirstRow);
  if (h <= 0 || samples->width <= 0) return;
  Matrix inverse, toDevice;
  InvertMatrix(imageMatrix, &inverse);
  // Image space to user space to device space, used here just to find the box the band covers.
  ConcatMatrices(&inverse, paint->ctm, &toDevice);
  PDFCorners corners;
  TransformedBBox(PDFBox{0, float(rowsSoFar - h), float(samples->width), float(rowsSoFar)}, &corners, &toDevice);
  ContentElement* clip = GetContentGState(s, &g_clipClass, paint);
  if (!clip) PDFRaiseLimitCheck();
  // Tested before anything is allocated, so an invisible band leaves no element or record behind.
  const int32_t visibility = MarkVisibility(device, clip, &corners);
  if (visibility == kMarkInvisible) return;

  ImageElement* e = NewImageElement();
  auto* r = reinterpret_cast<PDFImageRecord*>(AllocZeroedPDFResource(kImageKind));
  if (!r) {
    ReleasePooledObject(&e->head);
    PDFRaiseLimitCheck();
  }
  r->head.tempStream = -1;
  // Zero could be a name index, so -1 stands for no filter; WriteImageUse tests for encoding >= 0.
  r->encoding = -1;
  r->ccittK = -1;
  r->filterParams = MakeNull();
  // The element owns the record from here on, and ReleaseImageElement frees both.
  e->record = r;
  e->visibility = visibility;
  // The element holds its own references to clip, fill colour and graphics state;
  // ReleaseImageElement gives them back.
  RetainPooledObject(clip);
  e->clip = clip;
  if (band->maskFlag) {
    r->flags |= kImageMask;
    e->fillColor = GetContentGState(s, &g_fillColorClass, paint);
    RetainPooledObject(e->fillColor);
  }
  e->extGState = GetContentGState(s, &g_extGStateClass, paint);
  RetainPooledObject(e->extGState);
  if ((band->maskFlag && !e->fillColor) || !e->extGState) {
    ReleasePooledObject(&e->head);
    PDFRaiseLimitCheck();
  }
  if (PDFDeviceKind(device) == kPDFDevicePage) r->flags |= kImageOnPage;
  r->rowsSoFar = rowsSoFar;
  RunGuarded(
      [&] {
        OpenImageTempStream();
        // The band may continue the last pending image element.
        g_joinable = nullptr;
        // Just the last element of the content can be continued. Anything painted in between would
        // otherwise end up on the wrong side of the joined image.
        if (ContentElement* last = s->tail; last && last->kind == &g_imageClass) {
          auto* le = reinterpret_cast<ImageElement*>(last);
          if (!le->finished && Compatible(le, e)) g_joinable = le->record;
        }
        SetUpImageRecord(device, paint, band, h, *imageMatrix, r, e);
      },
      [&] {
        g_joinable = nullptr;
        ResetImageTempStream();
        ReleasePooledObject(&e->head);
      });
  // Known only after the setup has made the colour space. The band is then given up before any
  // samples are converted.
  if (r->colorSpace && (r->colorSpace->flags & kColorSpaceInvisible)) {
    ResetImageTempStream();
    ReleasePooledObject(&e->head);
    return;
  }
  // The stages must see the source space, with its palette or tint transform, so it is put in for
  // their run. Both the normal and the failure path put the output space back.
  PDFColorSpaceRecord* output = r->colorSpace;
  r->colorSpace = g_stageColorSpace;
  RunGuarded(
      [&] {
        if (!BuildImageStages(r, samples->rows) || !RunImageStages(r)) PDFRaiseLimitCheck();
        r->colorSpace = output;
        auto* node = static_cast<ImageBand*>(PDFAllocZeroed(1, sizeof(ImageBand)));
        if (!node) PDFRaiseLimitCheck();
        // Layout 0 describes the source and layout n the result of stage n, so the finished
        // samples are at stageCount.
        SampleLayout& last = r->layouts[r->stageCount];
        node->block = last.block;
        // The block moves to the band node; clearing the layout leaves it with one owner.
        last.block = nullptr;
        node->bytesPerRow = r->outputTemplate.bytesPerRow;
        node->rows = r->outputRows;
        r->bands = r->lastBand = node;
      },
      [&] {
        r->colorSpace = output;
        // A stage may fail after earlier ones have allocated, so the blocks of the layouts up to
        // stageCount are released.
        for (int32_t i = 0; i <= r->stageCount && i < kImageStages; ++i) {
          ReleaseSampleBlock(r->layouts[i].block);
          r->layouts[i].block = nullptr;
        }
        g_joinable = nullptr;
        ResetImageTempStream();
        ReleasePooledObject(&e->head);
      });
  // The phase of a continued band is already taken over; the bands are joined at the merge.
  ResetImageTempStream();
  AddContentElement(s, &e->head);
}

// Tries to take the added element's samples into the last one. 1 means they were moved and the
// added record has no bands left; 0 means both elements stand as they are, samples untouched.
int32_t MergeImageElements(ContentElement* lastElement, ContentElement* addedElement, int32_t, PDFPageContentState*) {
  auto* last = reinterpret_cast<ImageElement*>(lastElement);
  auto* added = reinterpret_cast<ImageElement*>(addedElement);
  PDFImageRecord* a = last->record;
  PDFImageRecord* b = added->record;
  if (last->finished || !Compatible(last, added)) return 0;
  // Zero means the relation has not been worked out since the setup finished.
  const int32_t relation = b->relation ? b->relation : ImagePlacementRelation(a, b);
  if (relation != 1 && last->visibility != 1) last->visibility = added->visibility;
  // A later image in the same place covers the earlier one, so its samples replace them. A mask
  // leaves unpainted places where the earlier one shows through, so masks are kept apart.
  if (relation == 2 && !(a->flags & kImageMask)) {
    FreeBands(a);
    a->bands = b->bands;
    a->lastBand = b->lastBand;
    b->bands = b->lastBand = nullptr;
    return 1;
  }
  if (relation == 6) {
    // Adds the heights and takes b's origin, since v = 0 is the end of the image. In plain row
    // units, rows 0 to 10 (d -10, ty 10) and 10 to 20 (d -10, ty 20) give d -20 and ty 20, which
    // spans rows 20 to 0.
    a->bandPlacement.c += b->bandPlacement.c;
    a->bandPlacement.d += b->bandPlacement.d;
    a->bandPlacement.tx = b->bandPlacement.tx;
    a->bandPlacement.ty = b->bandPlacement.ty;
    a->outputRows += b->outputRows;
    // The next band goes on from where b stopped, so the row phase comes from b.
    a->rowCounters[0] = b->rowCounters[0];
    a->rowCounters[1] = b->rowCounters[1];
    // rowsSoFar and the matrices are taken from b together, because WriteImageUse places the image
    // from its last row and needs the matrices that belong to that row.
    a->rowsSoFar = b->rowsSoFar;
    a->imageToUser = b->imageToUser;
    a->ctm = b->ctm;
    a->userToPage = b->userToPage;
    a->userToDevice = b->userToDevice;
    AppendBands(a, b);
    // The pending record must be the one that lives on, as b gives its bands away here.
    if (g_joinable == b) g_joinable = a;
    return 1;
  }
  return 0;
}

// Equal means the same state, the same setup and the same place; the sample values are not
// compared. The placement test also stores its result in y's record.
int32_t ImageElementsEqual(const ContentElement* x, const ContentElement* y) {
  auto* a = reinterpret_cast<const ImageElement*>(x);
  auto* b = reinterpret_cast<const ImageElement*>(y);
  if (!Compatible(a, b)) return 0;
  return SameImageSetup(a->record, b->record) && ImagePlacementRelation(a->record, b->record) == 2;
}

// Chooses between an inline image and an XObject. The result is the sample size in bytes for an
// inline image and 0 for an XObject.
int32_t DecideInlineImage(PDFDevice* device, PDFImageRecord* r) {
  const bool mask = r->flags & kImageMask;
  const bool named = !mask && r->colorSpace && ColorSpaceWrittenByName(r->colorSpace);
  // Also set for masks and for images without a colour space, so that FinishImageElement marks no
  // colour space resource for them.
  if (!named) r->flags |= kImageUnnamedColorSpace;
  if ((named && !IsLevel12OrLater()) || r->opi) return 0;
  int64_t size = 0;
  for (ImageBand* b = r->bands; b; b = b->next) size += int64_t(b->rows) * b->bytesPerRow;
  // The size is taken before compression. 900 bytes go inline at once; 3000 bytes do so with a
  // mark count of 20000 (23000) but not with 30000 (33000); from 4096 bytes on the image becomes
  // an XObject.
  if (size < 1024 || (size < 4096 && size + PDFDeviceMarkCount(device) < 32768)) {
    r->flags |= kImageInline;
    return int32_t(size);
  }
  return 0;
}

// Closes the element to further bands, runs the conversions that need the whole image and marks
// the resources it uses. The finished flag makes a second call harmless, so EmitImageElement can
// call it for an element that has not been through here.
void FinishImageElement(ContentElement* element, PDFDevice* device, PDFPageContentState*) {
  auto* e = reinterpret_cast<ImageElement*>(element);
  if (e->finished) return;
  e->finished = 1;
  if (g_joinable == e->record) g_joinable = nullptr;
  PDFImageRecord* r = e->record;
  OpenImageTempStream();
  r->imageStream = ImageTempStream();
  RunGuarded(
      [&] {
        // The reduction comes first: if it succeeds, the CMYK conversion has only the palette to
        // convert and not the samples.
        if (r->flags & kImageIndexedReduction) ReduceToIndexed(r);
        if (r->flags & kImageCMYKToRGB) ConvertCMYKImageToRGB(r);
      },
      [&] { ResetImageTempStream(); });
  ResetImageTempStream();
  // Read after the conversions, since both may replace the record's colour space.
  const PDFColorSpaceRecord* cs = r->colorSpace;
  // The flag follows the finished image: 8 for one-component Indexed samples with a palette not
  // marked gray, 2 for masks, gray and Separation, 4 for the rest.
  if (cs && !(r->flags & kImageMask) && (cs->flags & kColorSpaceIndexed) && r->components == 1 && cs->palette &&
      !(cs->flags & kColorSpaceIndexedGray))
    SetPDFDeviceFlags(device, 8);
  else if ((r->flags & kImageMask) || !cs || cs->family == kFamilyDeviceGray || cs->family == kFamilyCalGray ||
           (cs->flags & kColorSpaceSeparation))
    SetPDFDeviceFlags(device, 2);
  else
    SetPDFDeviceFlags(device, 4);
  const int32_t size = DecideInlineImage(device, r);
  // Inline samples add to the content's size; an XObject is instead a resource the page has to
  // list.
  if (size > 0) AddPDFDeviceMarkCount(device, size);
  else MarkResourceUsed(device, &r->head);
  if (r->flags & kImageMask) {
    if (e->fillColor) MarkResourceUsedHere(device, reinterpret_cast<FillColorObject*>(e->fillColor)->color);
  } else if (cs && !(r->flags & kImageUnnamedColorSpace)) {
    MarkResourceUsed(device, const_cast<PDFResource*>(&cs->head));
  }
  if (e->extGState) MarkResourceUsed(device, ExtGStateObjectResource(e->extGState));
  // Left until now because merged bands replace both matrices.
  ConcatMatrices(&r->imageToUser, &r->userToDevice, &r->placement);
}

// Writes the state before the image: a pending restore first, as it would undo what follows, then
// the clip, the fill colour for a mask, and the graphics state.
void EmitImageElement(ContentElement* element, PDFDevice* device, void*) {
  auto* e = reinterpret_cast<ImageElement*>(element);
  PDFPageContentState* s = PDFDeviceContentState(device);
  if (!e->finished) FinishImageElement(element, device, s);
  if (s->pendingQ) {
    PopContentGState(s);
    s->pendingQ = 0;
  }
  EmitClipState(reinterpret_cast<ClipStateRecord*>(e->clip), device, &e->visibility);
  if (e->record->flags & kImageMask) EmitContentObject(e->fillColor, device, nullptr);
  EmitContentObject(e->extGState, device, nullptr);
  WriteImageUse(device, e->record);
}

namespace {

// A copy of the filter dictionary with the entries the encoder needs.
PSObject EncoderParams(PDFImageRecord* r) {
  PSObject d;
  // Room for the DCT case, which adds six entries; the fax case adds three.
  const uint32_t extra = 6;
  uint32_t length = ObjType(r->filterParams) == PSObjectType::Dictionary ? ObjectLength(r->filterParams) : 0;
  NewDict(length + extra, &d);
  if (length) {
    DictEnumerate(
        r->filterParams,
        [](const PSObject& key, const PSObject& value, void* data) -> int32_t {
          DictStore(*static_cast<PSObject*>(data), key, value);
          return 0;
        },
        &d);
  }
  // Stored after the copied entries, so these values win over entries of the same name. The rows
  // are final by now, with merged bands included.
  DictStore(d, PDFName(pdfname::Rows), MakeInteger(r->outputRows));
  DictStore(d, PDFName(pdfname::Columns), MakeInteger(r->outputWidth));
  if (r->encoding == pdfname::DCTEncode) {
    DictStore(d, PDFName(pdfname::Colors), MakeInteger(r->components));
    DictStore(d, PDFName(pdfname::QFactor), MakeReal(r->dctQFactor));
    DictStore(d, PDFName(pdfname::ColorTransform), MakeInteger(r->dct16Rows));
    // The block columns are the MCUs of a row: a restart marker ends every MCU row.
    DictStore(d, PDFName(pdfname::DCTRestartInterval), MakeInteger(r->dctBlockColumns));
  } else {
    DictStore(d, PDFName(pdfname::K), MakeInteger(r->ccittK));
  }
  return d;
}

// Writes the samples in band order and releases a block as soon as it is out, so a record's
// samples can be copied once.
void CopyBands(PDFImageRecord* r, StreamRecord* out) {
  OpenImageTempStream();
  RunGuarded(
      [&] {
        for (ImageBand* b = r->bands; b; b = b->next) {
          const uint64_t bytes = uint64_t(b->rows) * uint64_t(b->bytesPerRow);
          SampleBlock* block = b->block;
          // A band can have no rows, for instance when downsampling has not completed one.
          if (!block || bytes == 0) continue;
          if (block->kind == kSampleBlockMemory) {
            if (StreamWriteBlock(block->data, 1, int32_t(bytes), out) != int32_t(bytes)) PDFRaiseIOError();
          } else {
            StreamRecord* in = ImageTempStream();
            // Blocks not in memory lie in the image temp stream. Seek takes a 32-bit position, so
            // an offset beyond that range raises an error instead of wrapping.
            if (!in || block->offset > uint64_t(INT32_MAX) || in->procs->Seek(in, int32_t(block->offset), 0) < 0)
              PDFRaiseIOError();
            CopyStreamBytes(in, out, int32_t(bytes));
          }
          ReleaseSampleBlock(block);
          b->block = nullptr;
        }
      },
      [&] { ResetImageTempStream(); });
  ResetImageTempStream();
}

// The abbreviations allowed in inline images. Null, as for DCT or no filter, makes the caller
// leave the name out.
const char* ShortFilterName(int32_t encoding) {
  if (encoding == pdfname::CCITTFaxEncode) return "CCF";
  if (encoding == pdfname::RunLengthEncode) return "RL";
  if (encoding == pdfname::LZWEncode) return "LZW";
  if (encoding == pdfname::FlateEncode) return "Fl";
  return nullptr;
}

}  // namespace

int32_t WriteImageUse(PDFDevice* device, PDFImageRecord* r) {
  StreamRecord* out = PDFDeviceContentStream(device);
  const float fy = ImageIsDownsampled(r) ? TargetOverSource(r->yResampling) : 1.0f;
  // Output rows are counted from the image's end: 100 source rows at a third give 33.3, rounded up
  // to 34 because a started output row is a whole row in the samples.
  Matrix unit{float(r->outputWidth), 0, 0, float(-r->outputRows), 0, std::ceil(float(r->rowsSoFar) * fy)}, m;
  ConcatMatrices(&unit, &r->placement, &m);
  StreamPrintf(out, "q%s%^1.4f %^1.4f %^1.4f %^1.4f %^1.4f %^1.4f cm%s", "\r\n", double(m.a), double(m.b), double(m.c),
               double(m.d), double(m.tx), double(m.ty), "\r\n");
  const bool inlineImage = r->flags & kImageInline;
  const bool ascii85 = g_pdfFileParams.ascii85;
  if (!inlineImage) {
    if (r->encoding == pdfname::DCTEncode || r->encoding == pdfname::CCITTFaxEncode) r->filterParams = EncoderParams(r);
    const int32_t index = CreateTempStream('I');
    // Kept in the record so the resource can find its samples later; the failure path sets it back
    // to -1 when the file is removed.
    r->head.tempStream = index;
    RunGuarded(
        [&] {
          // The filter pushed last receives the samples first, so they are compressed and then
          // turned into ASCII. A reader undoes this in the order A85, then the encoder.
          if (ascii85) PushTempStreamFilter(index, pdfname::ASCII85Encode, nullptr);
          if (r->encoding >= 0)
            PushTempStreamFilter(index, r->encoding,
                                 ObjType(r->filterParams) == PSObjectType::Null ? nullptr : &r->filterParams);
          CopyBands(r, TempStreamStream(index));
          PopTempStreamFilters(index);
          CloseTempStream(index);
        },
        [&] {
          r->head.tempStream = -1;
          RemoveTempFile(index);
        });
    StreamPrintf(out, "/%s%d Do%sQ%s", "Im", r->head.index, "\r\n", "\r\n");
    FinishPDFResource(&r->head);
    return 1;
  }
  // Inline.
  int32_t rows = 0;
  // Counted from the bands, so that /H agrees with the rows CopyBands writes.
  for (ImageBand* b = r->bands; b; b = b->next) rows += b->rows;
  StreamPrintf(out, "BI%s/W %d%s/H %d%s/BPC %d%s", "\r\n", r->outputWidth, "\r\n", rows, "\r\n", r->bits, "\r\n");
  if (r->flags & kImageMask) {
    StreamPrintf(out, "/IM true%s", "\r\n");
  } else if (r->colorSpace) {
    if (r->flags & kImageUnnamedColorSpace) StreamPrintf(out, "/CS %s%s", ColorSpaceNameText(r->colorSpace), "\r\n");
    else StreamPrintf(out, "/CS /%s%d%s", "CS", r->colorSpace->head.index, "\r\n");
    const int32_t family = r->colorSpace->family;
    if (r->renderingIntent && (family == kFamilyCalRGB || family == kFamilyLab)) {
      PSObject name = RenderingIntentName(r->renderingIntent);
      StreamPrintf(out, "/Intent ");
      WritePDFName(out, name);
      StreamPrintf(out, "\r\n");
    }
  }
  if (r->flags & kImageInterpolates) StreamPrintf(out, "/I true%s", "\r\n");
  const int32_t content = PDFDeviceContentStreamIndex(device);
  // The content stream is compressed as a whole in this case, so the samples go in plain and no /F
  // entry is written.
  if (TempStreamHasFilters(content) || device->filteredLater) {
    StreamPrintf(out, "ID ");
    CopyBands(r, out);
    StreamPrintf(out, "%sEI%sQ%s", "\r\n", "\r\n", "\r\n");
    return 1;
  }
  // Inline images never carry DCT.
  if (r->encoding == pdfname::DCTEncode) {
    r->encoding = DefaultImageEncoding();
    r->filterParams = MakeNull();
  }
  // Built after the possible change of encoding above, so the dictionary fits the filter in use.
  if (r->encoding == pdfname::CCITTFaxEncode) r->filterParams = EncoderParams(r);
  const char* shortName = ShortFilterName(r->encoding);
  if (ascii85) {
    if (r->encoding == pdfname::CCITTFaxEncode)
      StreamPrintf(out, "/F [/A85 /CCF]%s/DP [null <</K %1d /Columns %1d>>]%s", "\r\n", r->ccittK, r->outputWidth, "\r\n");
    else if (shortName)
      StreamPrintf(out, "/F [/A85 /%s]%s", shortName, "\r\n");
    else
      StreamPrintf(out, "/F /A85%s", "\r\n");
    // ASCII85 data may start with white space, so a line end can follow ID.
    StreamPrintf(out, "ID%s", "\r\n");
  } else {
    if (r->encoding == pdfname::CCITTFaxEncode)
      StreamPrintf(out, "/F /CCF%s/DP <</K %1d /Columns %1d>>%s", "\r\n", r->ccittK, r->outputWidth, "\r\n");
    else if (shortName)
      StreamPrintf(out, "/F /%s%s", shortName, "\r\n");
    // Binary samples begin right after one white-space byte; a CR LF here would put its second
    // byte into the data.
    StreamPrintf(out, "ID ");
  }
  // The device has no content stream while the filters sit on it. Both paths attach it again, the
  // failure path only if that has not happened yet.
  SetPDFDeviceContentStream(device, -1);
  // Stays 0 when no filter was pushed, and then nothing is popped from the content stream.
  int32_t pushed = 0;
  RunGuarded(
      [&] {
        if (ascii85) pushed += PushTempStreamFilter(content, pdfname::ASCII85Encode, nullptr);
        if (r->encoding >= 0)
          pushed += PushTempStreamFilter(content, r->encoding,
                                         ObjType(r->filterParams) == PSObjectType::Null ? nullptr : &r->filterParams);
        CopyBands(r, TempStreamStream(content));
        if (pushed) PopTempStreamFilters(content);
        SetPDFDeviceContentStream(device, content);
      },
      [&] {
        if (pushed) PopTempStreamFilters(content);
        if (PDFDeviceContentStreamIndex(device) < 0) SetPDFDeviceContentStream(device, content);
      });
  StreamPrintf(PDFDeviceContentStream(device), "%sEI%sQ%s", "\r\n", "\r\n", "\r\n");
  return 1;
}

// Frees the element and gives back its references. A record already finished as a resource is left
// alone, as its number may stand in written content.
void ReleaseImageElement(ContentElement* element) {
  auto* e = reinterpret_cast<ImageElement*>(element);
  if (PDFImageRecord* r = e->record) {
    // Without this the next band could be compared with a freed record.
    if (g_joinable == r) g_joinable = nullptr;
    if (!(r->head.flags & kResourceFinished)) {
      // Frees what the record holds but leaves its flags, which are read next to choose how the
      // record itself is freed.
      FreeImageRecord(&r->head);
      // An inline record gives its index back.
      if (r->flags & kImageInline) FreePDFResourceAndShrink(&r->head);
      else FreePDFResource(&r->head);
    }
  }
  e->record = nullptr;
  ReleasePooledObject(e->clip);
  ReleasePooledObject(e->fillColor);
  ReleasePooledObject(e->extGState);
  FreePooledObject(element);
}

// Releases the bands, accumulators and decode array but not the record itself. The opi pointer is
// just cleared, so whatever it refers to is not freed here.
void FreeImageRecord(PDFResource* head) {
  auto* r = reinterpret_cast<PDFImageRecord*>(head);
  FreeBands(r);
  ReleaseImageAccumulators(r);
  PDFFree(r->decode);
  r->decode = nullptr;
  r->opi = nullptr;
}

// The filter dictionary is an interpreter object held from a writer record, so it is marked here
// to survive a collection. A null object has nothing to mark.
void CollectImageRecord(PDFResource* head, void (*mark)(const PSObject& object, GCState* state), GCState* state) {
  auto* r = reinterpret_cast<PDFImageRecord*>(head);
  if (ObjType(r->filterParams) != PSObjectType::Null) mark(r->filterParams, state);
}
