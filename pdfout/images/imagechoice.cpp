// Downsampling, depth and filter choice: the class of an image, the resolution test and the automatic filter.
#include "pdfout/images/imagechoice.h"

#include <cmath>

#include "interp/access.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imageparams.h"
#include "pdfout/images/imagerecord.h"

namespace {

// Settles for one image record how far it is reduced, at what depth it is written and with which
// filter, reading a dictionary of options and storing the answers in the record.
// ChooseDownsampling has to run first, then ChooseImageDepth, then ChooseImageFilter: the depth
// can rise only for a reduced image, and the filter depends on the depth chosen. The options come
// in colour, gray and mono sets, which KeysOf picks by class. SetImageFilterNames finally turns
// the encoding into the names of the decoding filters. Option values of a wrong type mostly raise
// PostScript errors.
enum ImageClass { kClassColor, kClassGray, kClassMono };

struct ClassKeys {
  int32_t downsample, resolution, type, depth, encode, autoFilter, filter, dict, acsDict;
  int32_t raise;
};

const ClassKeys& KeysOf(ImageClass c) {
  static const ClassKeys keys[3] = {
      {pdfname::DownsampleColorImages, pdfname::ColorImageResolution, pdfname::ColorImageDownsampleType,
       pdfname::ColorImageDepth, pdfname::EncodeColorImages, pdfname::AutoFilterColorImages,
       pdfname::ColorImageFilter, pdfname::ColorImageDict, pdfname::ColorACSImageDict, pdfname::RaiseColorImageDepth},
      {pdfname::DownsampleGrayImages, pdfname::GrayImageResolution, pdfname::GrayImageDownsampleType,
       pdfname::GrayImageDepth, pdfname::EncodeGrayImages, pdfname::AutoFilterGrayImages, pdfname::GrayImageFilter,
       pdfname::GrayImageDict, pdfname::GrayACSImageDict, pdfname::RaiseGrayImageDepth},
      {pdfname::DownsampleMonoImages, pdfname::MonoImageResolution, pdfname::MonoImageDownsampleType,
       pdfname::MonoImageDepth, pdfname::EncodeMonoImages, -1, pdfname::MonoImageFilter, pdfname::MonoImageDict, -1,
       pdfname::RaiseMonoImageDepth},
  };
  return keys[c];
}

int32_t ClassBits(const PDFImageRecord* r) {
  int32_t b = r->layouts[0].bitsPerComponent;
  return b == 12 ? 8 : b;
}

ImageClass ChoiceClass(const PDFImageRecord* r) {
  if (ImageClassComponents(r) >= 2) return kClassColor;
  return ClassBits(r) == 1 ? kClassMono : kClassGray;
}

// The depth choice looks at the colour space alone.
ImageClass DepthClass(const PDFImageRecord* r) {
  const PDFColorSpaceRecord* cs = r->colorSpace;
  // A Separation space with 4 components counts as colour here, while ImageClassComponents gives 1
  // for it and ChoiceClass makes it gray or mono.
  if (cs && cs->components > 1 && !(r->flags & kImageMask)) return kClassColor;
  return r->layouts[0].bitsPerComponent == 1 ? kClassMono : kClassGray;
}

bool SwitchOn(const PSObject& params, int32_t key) { return ImageParamIsTrue(params, key); }

bool IsDict(const PSObject& o) { return ObjType(o) == PSObjectType::Dictionary; }

// Encoding and dictionary of the record set together.
void SetEncoding(PDFImageRecord* r, int32_t encoding, const PSObject& params) {
  r->encoding = encoding;
  r->filterParams = params;
}

void SetDefault(PDFImageRecord* r) { SetEncoding(r, DefaultImageEncoding(), MakeNull()); }

// Step 5 of the gray and colour choice: the automatic filter, else the class
// filter when it is DCT with a dictionary, else the default.
void ChooseContinuousFilter(PDFImageRecord* r, const ImageBandSource& band, const PSObject& params,
                            const ClassKeys& k, const PDFImageRecord* continued) {
  if (ChooseAutoFilter(r, band, params, continued)) return;
  PSObject filter, dict;
  if (FindImageParam(params, k.filter, &filter) && IsPDFName(filter, pdfname::DCTEncode) &&
      FindImageParam(params, k.dict, &dict) && IsDict(dict)) {
    SetEncoding(r, pdfname::DCTEncode, dict);
    return;
  }
  SetDefault(r);
}

float VectorLength(const Matrix& m, float x, float y) {
  float u = m.a * x + m.c * y, v = m.b * x + m.d * y;
  return std::sqrt(u * u + v * v);
}

}  // namespace

int32_t ImageClassComponents(const PDFImageRecord* r) {
  if (r->flags & kImageMask) return 1;
  const PDFColorSpaceRecord* cs = r->colorSpace;
  if (!cs || (cs->flags & kColorSpaceSeparation)) return 1;
  return cs->components;
}

bool ImageIsDownsampled(const PDFImageRecord* r) {
  // Each word holds the source resolution in its high half and the target in its low half: 300 <<
  // 16 | 150 counts as reduced, the neutral 1:1 does not. Both directions have to shrink.
  return (r->xResampling & 0xFFFFu) < (r->xResampling >> 16) && (r->yResampling & 0xFFFFu) < (r->yResampling >> 16);
}

void NoDownsampling(PDFImageRecord* r) {
  r->xResampling = r->yResampling = (1u << 16) | 1u;
  r->downsampleType = 0;
}

void ChooseDownsampling(PDFImageRecord* r, const PSObject& params, const Matrix& imageMatrix) {
  NoDownsampling(r);
  if (!(r->flags & kImageOnPage)) return;
  const ClassKeys& k = KeysOf(ChoiceClass(r));
  PSObject on, res, type;
  if (!FindImageParam(params, k.downsample, &on) || !FindImageParam(params, k.resolution, &res) ||
      !FindImageParam(params, k.type, &type))
    PDFRaiseUndefined();
  if (ObjType(on) == PSObjectType::Null || ObjType(res) == PSObjectType::Null) return;
  if (ObjType(on) != PSObjectType::Boolean) PDFRaiseTypeCheck();
  // A false switch returns before the resolution's type and range are checked, so a bad resolution
  // raises nothing while downsampling is off.
  if (!ObjBool(on)) return;
  if (ObjType(res) != PSObjectType::Integer) PDFRaiseTypeCheck();
  int32_t t = ObjInt(res);
  if (t < 1) PDFRaiseRangeCheck();

  Matrix inv, m;
  InvertMatrix(&imageMatrix, &inv);
  // m leads from image samples to page units of 1/72 inch. At 300 samples per inch one sample
  // covers 0.24 units, and 72 / 0.24 gives back 300.
  ConcatMatrices(&inv, &r->userToPage, &m);
  // The two angles of a pair agree when the matrix is a rotation combined with scaling: the first
  // two pairs fit scaling before or after the rotation, the last two the same with a mirrored
  // axis.
  const float angles[4][2] = {
      {std::atan2(m.b, m.a), std::atan2(-m.c, m.d)},
      {std::atan2(-m.c, m.a), std::atan2(m.b, m.d)},
      {std::atan2(m.b, m.a), std::atan2(m.c, -m.d)},
      {std::atan2(m.c, m.a), std::atan2(m.b, -m.d)},
  };
  uint32_t xres = 0, yres = 0;
  bool found = false;
  for (const auto& pair : angles) {
    if (std::fabs(pair[0] - pair[1]) <= 0.001f) {
      float theta = pair[0];
      float cs = std::cos(theta), sn = std::sin(theta);
      xres = uint32_t(std::trunc(72.0f / VectorLength(m, cs, sn) + 0.5f));
      yres = uint32_t(std::trunc(72.0f / VectorLength(m, -sn, cs) + 0.5f));
      found = true;
      break;
    }
  }
  if (!found) {
    // A skewed image gets one common resolution, from the largest stretch among both axes and both
    // diagonals. The squared diagonals are halved because (1, 1) has a squared length of 2. The
    // largest stretch yields the lowest resolution.
    float q = std::fmax(std::fmax(VectorLength(m, 1, 0) * VectorLength(m, 1, 0), VectorLength(m, 0, 1) * VectorLength(m, 0, 1)),
                        std::fmax(VectorLength(m, 1, 1) * VectorLength(m, 1, 1) / 2, VectorLength(m, 1, -1) * VectorLength(m, 1, -1) / 2));
    xres = yres = uint32_t(std::trunc(72.0f / std::sqrt(q)));
  }
  const uint32_t w = uint32_t(r->layouts[0].samplesPerRow), h = uint32_t(r->layouts[0].rows);
  const uint32_t ut = uint32_t(t);
  // Each resolution has to fit in 16 bits to share a word with the target, and a zero would divide
  // by zero in the next test.
  if (xres == 0 || yres == 0 || xres > 0xFFFF || yres > 0xFFFF || ut > 0xFFFF) return;
  // Reduction needs at least twice the target in both directions: 300 passes for 150, but not for
  // 151. The divisions round the new size up, so 300 samples become (150 * 300 - 1) / 300 + 1 =
  // 150. The width must really shrink, while the row count may stay the same.
  if (!(2 * ut <= xres && 2 * ut <= yres && (ut * w - 1) / xres + 1 < w && (ut * h - 1) / yres + 1 <= h)) return;
  // The type is checked only once the resolution test has passed, so a wrong one goes unnoticed at
  // low resolutions.
  if (ObjType(type) != PSObjectType::Name) PDFRaiseTypeCheck();
  int32_t kind;
  if (IsPDFName(type, pdfname::Average)) kind = 0;
  else if (IsPDFName(type, pdfname::Subsample)) kind = 1;
  else PDFRaiseTypeCheck();
  r->xResampling = (xres << 16) | ut;
  r->yResampling = (yres << 16) | ut;
  r->downsampleType = kind;
  r->rowCounters[0] = r->rowCounters[1] = 0;
}

void ChooseImageDepth(PDFImageRecord* r, const PSObject& params) {
  r->bits = ClassBits(r);
  if (r->flags & kImageMask) return;
  const PDFColorSpaceRecord* cs = r->colorSpace;
  if (cs && cs->sampleConverter) {
    r->bits = 8;
    return;
  }
  if (cs && (cs->flags & kColorSpaceStaysIndexed)) return;
  const ClassKeys& k = KeysOf(DepthClass(r));
  PSObject depth;
  if (!FindImageParam(params, k.depth, &depth)) PDFRaiseTypeCheck();
  if (ObjType(depth) == PSObjectType::Real) return;
  if (ObjType(depth) != PSObjectType::Integer) PDFRaiseTypeCheck();
  int32_t d = ObjInt(depth);
  if (d != 1 && d != 2 && d != 4 && d != 8) return;
  // Lowering needs no switch, so 8 goes to 4 at once; going from 4 to 8 takes the raise switch and
  // an image already marked as reduced.
  if (d <= r->bits) r->bits = d;
  else if (ImageParamIsTrue(params, k.raise) && ImageIsDownsampled(r)) r->bits = d;
}

int32_t DefaultImageEncoding() { return UseFlateForStreams() ? pdfname::FlateEncode : pdfname::LZWEncode; }

int32_t InheritAutoFilter(PDFImageRecord* r, const PDFImageRecord* continued) {
  if (!continued) return 0;
  r->encoding = continued->encoding;
  r->filterParams = continued->filterParams;
  r->flags = (r->flags & ~kImageAutoFilter) | (continued->flags & kImageAutoFilter);
  return 1;
}

int32_t LooksContinuousTone(int32_t rows, int32_t rowBytes, int32_t components, bool interleaved,
                            const uint8_t* const* data) {
  if (components < 1) return 0;
  const int32_t step = interleaved ? components : 1;
  const int32_t width = interleaved ? rowBytes / components : rowBytes;
  int32_t continuous = 0;
  for (int32_t c = 0; c < components; ++c) {
    const uint8_t* base = interleaved ? data[0] + c : data[c];
    uint64_t k = 0;
    double s = 0, q = 0;
    auto pair = [&](int32_t a, int32_t b) {
      int32_t d = a > b ? a - b : b - a;
      // Equal neighbours are left out of the count, so large flat areas cannot hide hard edges by
      // pulling the mean down.
      if (d > 0) {
        ++k;
        s += d;
        q += double(d) * d;
      }
    };
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* row = base + size_t(y) * size_t(rowBytes);
      for (int32_t x = 0; x + 1 < width; ++x) pair(row[x * step], row[(x + 1) * step]);
      if (y + 1 < rows) {
        const uint8_t* next = row + rowBytes;
        for (int32_t x = 0; x < width; ++x) pair(row[x * step], next[x * step]);
      }
    }
    // With no differences at all the component counts as continuous, which also spares the
    // division by zero.
    bool tone = true;
    if (k) {
      double mean = s / double(k);
      // The factors are 100/255 and its square, which puts the differences on a scale of 0 to 100.
      // The mean limit of 20 is thus a difference of 51: neighbours that jump between 0 and 255
      // reach 100 and fail.
      double var = (q / double(k) - mean * mean) * 0.15378700499807768;
      tone = mean * 0.3921568627450981 < 20.0 && var >= -324.0 && var <= 324.0;
    }
    if (tone) ++continuous;
  }
  return components == 1 ? continuous : continuous >= 2 ? 1 : 0;
}

int32_t ChooseAutoFilter(PDFImageRecord* r, const ImageBandSource& band, const PSObject& params,
                         const PDFImageRecord* continued) {
  // Taken before the options are read, so a continued image keeps one encoding and dictionary even
  // if the options have changed.
  if (InheritAutoFilter(r, continued)) return 1;
  const bool one = r->layouts[0].components == 1;
  const ClassKeys& k = KeysOf(one ? kClassGray : kClassColor);
  if (!ImageParamIsTrue(params, k.autoFilter)) {
    r->flags &= ~kImageAutoFilter;
    return 0;
  }
  // Samples of other depths are not measured, since LooksContinuousTone reads one byte per sample;
  // they count as continuous.
  bool tone = r->layouts[0].bitsPerComponent != 8;
  // More than a twofold reduction also counts as continuous without a look at the samples: 600 to
  // 150 does, 300 to 150 does not.
  if (!tone && ImageIsDownsampled(r)) {
    tone = (r->xResampling >> 16) > 2 * (r->xResampling & 0xFFFFu) || (r->yResampling >> 16) > 2 * (r->yResampling & 0xFFFFu);
  }
  if (!tone) tone = LooksContinuousTone(band.rows, band.bytesPerRow, band.components, band.interleaved, band.planes);
  // Bands under 1024 bytes go to the default filter: 32 rows of 32 bytes just qualify, 20 rows of
  // 30 do not. The 64-bit product avoids overflow.
  if (tone && int64_t(band.rows) * band.bytesPerRow >= 1024) {
    PSObject dict;
    // A null dictionary does not pass in the end: ChooseImageFilter raises a typecheck for DCT
    // without one.
    if (!FindImageParam(params, k.acsDict, &dict)) dict = MakeNull();
    SetEncoding(r, pdfname::DCTEncode, dict);
  } else {
    SetDefault(r);
  }
  r->flags |= kImageAutoFilter;
  return 1;
}

void ChooseImageFilter(PDFImageRecord* r, const ImageBandSource& band, const PSObject& params,
                       const PDFImageRecord* continued) {
  // -1 means no compression; it stays when the class's encode switch is off or the component count
  // is 2 or above 4.
  SetEncoding(r, -1, MakeNull());
  const int32_t n = ImageClassComponents(r);
  const int32_t d = r->bits;
  const PDFColorSpaceRecord* cs = r->colorSpace;
  // Comes first because an Indexed space reports its base's components: with 3 of them it would
  // otherwise reach the DCT choice, and lossy coding would alter the indices.
  if (!(r->flags & kImageMask) && cs && (cs->flags & kColorSpaceStaysIndexed)) {
    if (SwitchOn(params, pdfname::EncodeColorImages)) SetDefault(r);
  } else if (n == 1 && d == 1) {
    PSObject filter, dict;
    if (SwitchOn(params, pdfname::EncodeMonoImages) && FindImageParam(params, pdfname::MonoImageFilter, &filter)) {
      if (ObjType(filter) != PSObjectType::Name) PDFRaiseTypeCheck();
      if (!FindImageParam(params, pdfname::MonoImageDict, &dict)) dict = MakeNull();
      if (IsPDFName(filter, pdfname::CCITTFaxEncode)) {
        if (IsDict(dict)) SetEncoding(r, pdfname::CCITTFaxEncode, dict);
      } else if (IsPDFName(filter, pdfname::RunLengthEncode)) {
        SetEncoding(r, pdfname::RunLengthEncode, MakeInteger(0));
      } else {
        SetDefault(r);
      }
    }
  } else if (n == 1 && (d == 2 || d == 4)) {
    if (SwitchOn(params, pdfname::EncodeGrayImages)) SetDefault(r);
  } else if (n == 1) {
    if (SwitchOn(params, pdfname::EncodeGrayImages)) ChooseContinuousFilter(r, band, params, KeysOf(kClassGray), continued);
  } else if (n == 3 || n == 4) {
    if (SwitchOn(params, pdfname::EncodeColorImages)) {
      if (d == 8) ChooseContinuousFilter(r, band, params, KeysOf(kClassColor), continued);
      else SetDefault(r);
    }
  }
  if (r->encoding == pdfname::DCTEncode && d != 8) SetDefault(r);
  r->dctBlockColumns = 0;
  r->dct16Rows = 0;
  r->dctQFactor = 0.5f;
  r->ccittK = -1;
  if (r->encoding == pdfname::DCTEncode) {
    PSObject vs, first, qf;
    if (!IsDict(r->filterParams) || !DictFind(r->filterParams, PDFName(pdfname::VSamples), &vs)) PDFRaiseTypeCheck();
    PSObjectType t = ObjType(vs);
    if ((t != PSObjectType::Array && t != PSObjectType::PackedArray) || ObjectLength(vs) < 1) PDFRaiseTypeCheck();
    ArrayGet(vs, 0, &first);
    if (ObjType(first) != PSObjectType::Integer) PDFRaiseTypeCheck();
    // Columns are rounded up to whole blocks: a width of 33 gives 5 blocks of 8 or, when the first
    // sampling factor is 2 or more, 3 blocks of 16.
    if (ObjInt(first) < 2) {
      r->dctBlockColumns = (r->outputWidth + 7) / 8;
    } else {
      r->dctBlockColumns = (r->outputWidth + 15) / 16;
      r->dct16Rows = 1;
    }
    if (DictFind(r->filterParams, PDFName(pdfname::QFactor), &qf)) {
      if (ObjType(qf) == PSObjectType::Integer) r->dctQFactor = float(ObjInt(qf));
      else if (ObjType(qf) == PSObjectType::Real) r->dctQFactor = ObjReal(qf);
      else PDFRaiseTypeCheck();
    }
  } else if (r->encoding == pdfname::CCITTFaxEncode) {
    PSObject kv;
    if (DictFind(r->filterParams, PDFName(pdfname::K), &kv) && ObjType(kv) == PSObjectType::Integer) r->ccittK = ObjInt(kv);
  }
}

const char* ImageDecodeFilterName(int32_t encoding) {
  if (encoding == pdfname::CCITTFaxEncode) return "CCITTFaxDecode";
  if (encoding == pdfname::DCTEncode) return "DCTDecode";
  if (encoding == pdfname::FlateEncode) return "FlateDecode";
  if (encoding == pdfname::LZWEncode) return "LZWDecode";
  if (encoding == pdfname::RunLengthEncode) return "RunLengthDecode";
  return nullptr;
}

void SetImageFilterNames(PDFImageRecord* r) {
  const char* decode = ImageDecodeFilterName(r->encoding);
  r->filterNames[0] = r->filterNames[1] = nullptr;
  // A PDF filter list is applied in order when decoding, so ASCII85, the outermost layer, has to
  // come first. An uncompressed image still gets that one name.
  if (g_pdfFileParams.ascii85) {
    r->filterNames[0] = "ASCII85Decode";
    r->filterNames[1] = decode;
    r->filterCount = decode ? 2 : 1;
  } else {
    r->filterNames[0] = decode;
    r->filterCount = decode ? 1 : 0;
  }
}
