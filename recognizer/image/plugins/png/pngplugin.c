/* The PNG plug-in png.8bi over libpng (the plug-in format of
 * pluginabi.h): "PNG File", read and written at 1 bit (bitmap mode,
 * 1 as black), in grey (0 as black), with a palette and in RGB. The
 * resolution comes from pHYs in pixels per metre (none: 0, which the host
 * takes as 72 dpi). Alpha (and a transparent colour or palette entry) is
 * laid on white paper, 16-bit samples become 8 bits, grey of 2 and 4 bits
 * becomes 8 bits, palettes are handed at 8 bits an index (but a 1-bit palette
 * of black and white, handed as a bitmap).
 *
 * The state of one transfer lives in the module's data word between the
 * selectors; the file is the host's descriptor. */
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "recognizer/image/plugins/pluginabi.h"
#include "recognizer/image/plugins/pluginstream.h"

#define EXPORT __attribute__((visibility("default")))

static const QuorPiMI kPngFormat = {
    0, "PNG File", 0, 1, 1, 1, {"PNG"},
};
static const QuorPiMI* const kResources[] = {&kPngFormat, NULL};

EXPORT const QuorPluginTable QuorPluginFormats = {
    QUOR_PLUGIN_TABLE_MAGIC, QUOR_PLUGIN_ABI_VERSION, sizeof(QuorPluginTable), kResources,
};

/* Error results of the entry. */
enum { kErrRead = -1, kErrWrite = -2, kErrMemory = -108, kErrFormat = -3 };

typedef struct Transfer {
  FILE* file;
  png_structp png;
  png_infop info;
  int writing;
  uint8_t* image;     /* read: the decoded image; write: one block */
  size_t rowBytes;    /* of the image or the block */
  int32_t rows;       /* rows per block */
  int32_t next;       /* the next block's first row */
  int32_t height;
  int32_t top;        /* write: the image's first row in the host's numbering */
  int invertBits;     /* 1-bit grey: PNG has 0 as black, the host 1 */
  int alpha;          /* read: the rows come with alpha, laid on white */
  uint8_t* decoded;   /* read: the decoded image (interlaced) or one decoded row */
  size_t decodedBytes;
  png_uint_32 width;
  int colours;        /* read: colour samples a pixel (1 or 3) */
  int whole;          /* read: decoded whole (interlaced) */
  int bitMap;         /* read, a black and white palette: 0 index 1 black, 1 index 0 black,
                         2 both black, 3 both white */
} Transfer;

/* The largest decoded image: a page of 15 inches at 600 dpi in colour with
 * alpha takes about 324 MB. */
#define kMaxImageBytes ((uint64_t)1 << 30)

/* A sample with its alpha laid on white paper. */
static uint8_t OnWhite(unsigned value, unsigned alpha) {
  return (uint8_t)((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

static void Discard(Transfer* t) {
  if (!t) return;
  if (t->png) {
    if (t->writing)
      png_destroy_write_struct(&t->png, &t->info);
    else
      png_destroy_read_struct(&t->png, &t->info, NULL);
  }
  if (t->file) fclose(t->file);
  free(t->image);
  free(t->decoded);
  free(t);
}

static void OnError(png_structp png, png_const_charp message) {
  (void)message;
  png_longjmp(png, 1);
}
static void OnWarning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

/* dpi in 16.16 from pixels per metre, rounded to whole dots per inch (a
 * 300 dpi image is stored as 11811 per metre, 299.9994 dpi). */
static int32_t FixedDpi(png_uint_32 perMetre) {
  double dpi = perMetre * 0.0254 + 0.5;
  if (dpi < 1 || dpi >= 32767) return 0;
  return (int32_t)dpi << 16;
}

/* One decoded row as the host takes it: alpha laid on white, bilevel rows
 * with 1 as black. */
static void FinishRow(const Transfer* t, const uint8_t* in, uint8_t* out) {
  if (t->alpha) {
    for (png_uint_32 x = 0; x < t->width; ++x, in += t->colours + 1)
      for (int c = 0; c < t->colours; ++c) *out++ = OnWhite(in[c], in[t->colours]);
    return;
  }
  if (t->bitMap >= 2) {
    memset(out, t->bitMap == 2 ? 0xFF : 0x00, t->rowBytes);
  } else if (t->invertBits || t->bitMap == 1) {
    for (size_t i = 0; i < t->rowBytes; ++i) out[i] = (uint8_t)~in[i];
  } else if (out != in) {
    memcpy(out, in, t->rowBytes);
  }
}

/* The next block of rows for the host (null at the end); 0, or an error. */
static int16_t SetReadBlock(QuorPluginParams* p, Transfer* t) {
  if (t->next >= t->height) {
    p->data = NULL;
    return 0;
  }
  int32_t last = t->next + t->rows < t->height ? t->next + t->rows : t->height;
  if (!t->whole) {
    if (setjmp(png_jmpbuf(t->png))) return kErrRead;
    for (int32_t y = t->next; y < last; ++y) {
      png_read_row(t->png, t->decoded, NULL);
      FinishRow(t, t->decoded, t->image + (size_t)(y - t->next) * t->rowBytes);
    }
  }
  DescribeRows(p, t->whole ? t->image + (size_t)t->next * t->rowBytes : t->image, t->next, last, t->rowBytes);
  t->next = last;
  return 0;
}

static int16_t ReadStart(QuorPluginParams* p, intptr_t* data) {
  Transfer* t = calloc(1, sizeof *t);
  if (!t) return kErrMemory;
  *data = (intptr_t)t;
  t->file = OpenHostStream(p, "rb");
  if (!t->file) return kErrRead;
  unsigned char signature[8];
  if (fread(signature, 1, 8, t->file) != 8 || png_sig_cmp(signature, 0, 8) != 0) return kErrFormat;
  t->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, OnError, OnWarning);
  if (!t->png) return kErrMemory;
  t->info = png_create_info_struct(t->png);
  if (!t->info) return kErrMemory;
  if (setjmp(png_jmpbuf(t->png))) return kErrRead;
  png_init_io(t->png, t->file);
  png_set_sig_bytes(t->png, 8);
  png_read_info(t->png, t->info);
  png_uint_32 width = png_get_image_width(t->png, t->info), height = png_get_image_height(t->png, t->info);
  int bitDepth = png_get_bit_depth(t->png, t->info), colour = png_get_color_type(t->png, t->info);
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return kErrFormat;
  int transparency = png_get_valid(t->png, t->info, PNG_INFO_tRNS) != 0;
  memset(p->redLUT, 0, sizeof p->redLUT);
  memset(p->greenLUT, 0, sizeof p->greenLUT);
  memset(p->blueLUT, 0, sizeof p->blueLUT);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = NULL;
    int count = 0;
    if (!png_get_PLTE(t->png, t->info, &palette, &count)) return kErrFormat;
    png_bytep alpha = NULL;
    int alphas = 0;
    if (transparency) png_get_tRNS(t->png, t->info, &alpha, &alphas, NULL);
    for (int i = 0; i < count && i < 256; ++i) {
      unsigned a = alpha && i < alphas ? alpha[i] : 255;
      p->redLUT[i] = OnWhite(palette[i].red, a);
      p->greenLUT[i] = OnWhite(palette[i].green, a);
      p->blueLUT[i] = OnWhite(palette[i].blue, a);
    }
    /* A palette of black and white alone is a bilevel page, as a 1-bit
     * palette TIFF is: handed as a bitmap (1 as black), so that it keeps
     * the bilevel road and its resolution limits. */
    int ink[2] = {0, 0}, bilevel = bitDepth == 1 && count >= 1 && count <= 2;
    for (int i = 0; bilevel && i < count; ++i) {
      int black = p->redLUT[i] == 0 && p->greenLUT[i] == 0 && p->blueLUT[i] == 0;
      int white = p->redLUT[i] == 255 && p->greenLUT[i] == 255 && p->blueLUT[i] == 255;
      bilevel = black || white;
      ink[i] = black;
    }
    if (bilevel) {
      if (count == 1) ink[1] = ink[0];
      /* Index 1 as black is the host's form; the other maps are made of it. */
      t->bitMap = ink[1] && !ink[0] ? 0 : !ink[1] && ink[0] ? 1 : ink[0] ? 2 : 3;
      memset(p->redLUT, 0, sizeof p->redLUT);
      memset(p->greenLUT, 0, sizeof p->greenLUT);
      memset(p->blueLUT, 0, sizeof p->blueLUT);
      p->imageMode = kQuorModeBitmap;
      p->depth = 1;
    } else {
      if (bitDepth < 8) png_set_packing(t->png);
      p->imageMode = kQuorModeIndexed;
      p->depth = 8;
    }
    p->planes = 1;
  } else {
    /* Alpha, and a transparent colour as alpha, are laid on white paper. */
    if (bitDepth == 16) png_set_strip_16(t->png);
    if (transparency) png_set_tRNS_to_alpha(t->png);
    t->alpha = transparency || (colour & PNG_COLOR_MASK_ALPHA) != 0;
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
      if (bitDepth == 1 && !t->alpha) {
        p->imageMode = kQuorModeBitmap;
        p->depth = 1;
        t->invertBits = 1;
      } else {
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(t->png);
        p->imageMode = kQuorModeGrey;
        p->depth = 8;
      }
      p->planes = 1;
    } else {
      p->imageMode = kQuorModeRGB;
      p->depth = 8;
      p->planes = 3;
    }
  }
  int passes = png_set_interlace_handling(t->png);
  (void)passes;
  png_read_update_info(t->png, t->info);
  size_t decodedBytes = png_get_rowbytes(t->png, t->info);
  int channels = png_get_channels(t->png, t->info);
  t->rowBytes = ((size_t)width * (size_t)(p->depth * p->planes) + 7) / 8;
  if (t->alpha ? channels != p->planes + 1 || decodedBytes < (size_t)width * (size_t)channels
               : decodedBytes < t->rowBytes)
    return kErrFormat;
  if (!t->alpha) t->rowBytes = decodedBytes;
  t->decodedBytes = decodedBytes;
  t->width = width;
  t->colours = p->planes;
  t->height = (int32_t)height;
  t->rows = (int32_t)(p->maxData > 0 && (size_t)p->maxData >= t->rowBytes ? (size_t)p->maxData / t->rowBytes : 1);
  if (t->rows > t->height) t->rows = t->height;
  /* A file without interlacing is decoded a block at a time as the host
   * asks, so that the host's size checks come before the image is in
   * memory; an interlaced one is decoded whole. The sizes in 64 bits,
   * checked before anything is allocated. */
  t->whole = png_get_interlace_type(t->png, t->info) != PNG_INTERLACE_NONE;
  uint64_t decodedSize = (uint64_t)decodedBytes * (t->whole ? height : 1);
  uint64_t imageSize = (uint64_t)t->rowBytes * (uint64_t)(t->whole ? (int32_t)height : t->rows);
  if (decodedSize > kMaxImageBytes || imageSize > kMaxImageBytes) return kErrMemory;
  t->decoded = malloc((size_t)decodedSize);
  t->image = malloc((size_t)imageSize);
  if (!t->decoded || !t->image) return kErrMemory;
  if (t->whole) {
    png_bytep* rows = malloc(sizeof(png_bytep) * height);
    if (!rows) return kErrMemory;
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = t->decoded + (size_t)y * decodedBytes;
    if (setjmp(png_jmpbuf(t->png))) {
      free(rows);
      return kErrRead;
    }
    png_read_image(t->png, rows);
    free(rows);
    for (png_uint_32 y = 0; y < height; ++y)
      FinishRow(t, t->decoded + (size_t)y * decodedBytes, t->image + (size_t)y * t->rowBytes);
  }
  png_uint_32 xppu = 0, yppu = 0;
  int unit = 0;
  p->hResolution = p->vResolution = 0;
  if (png_get_pHYs(t->png, t->info, &xppu, &yppu, &unit) && unit == PNG_RESOLUTION_METER) {
    p->hResolution = FixedDpi(xppu);
    p->vResolution = FixedDpi(yppu);
  }
  p->width = (int16_t)width;
  p->height = (int16_t)height;
  t->next = 0;
  return SetReadBlock(p, t);
}

/* Write: the host has set the image's description; the file is written a block at a time. */
static int16_t WriteStart(QuorPluginParams* p, intptr_t* data) {
  Transfer* t = calloc(1, sizeof *t);
  if (!t) return kErrMemory;
  *data = (intptr_t)t;
  t->writing = 1;
  t->file = OpenHostStream(p, "wb");
  if (!t->file) return kErrWrite;
  int32_t width = p->width, height = p->height;
  if (width <= 0 || height <= 0) return kErrFormat;
  int colour = 0, bitDepth = 8, planes = 1;
  switch (p->imageMode) {
    case kQuorModeBitmap:
      if (p->depth != 1) return kErrFormat;
      colour = PNG_COLOR_TYPE_GRAY;
      bitDepth = 1;
      t->invertBits = 1;
      break;
    case kQuorModeGrey:
      if (p->depth != 4 && p->depth != 8) return kErrFormat;
      colour = PNG_COLOR_TYPE_GRAY;
      bitDepth = p->depth;
      break;
    case kQuorModeIndexed:
      if (p->depth != 1 && p->depth != 4 && p->depth != 8) return kErrFormat;
      colour = PNG_COLOR_TYPE_PALETTE;
      bitDepth = p->depth;
      break;
    case kQuorModeRGB:
      if (p->depth != 24 || p->planes != 3) return kErrFormat;
      colour = PNG_COLOR_TYPE_RGB;
      bitDepth = 8;
      planes = 3;
      break;
    default:
      return kErrFormat;
  }
  t->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, OnError, OnWarning);
  if (!t->png) return kErrMemory;
  t->info = png_create_info_struct(t->png);
  if (!t->info) return kErrMemory;
  if (setjmp(png_jmpbuf(t->png))) return kErrWrite;
  png_init_io(t->png, t->file);
  png_set_IHDR(t->png, t->info, (png_uint_32)width, (png_uint_32)height, bitDepth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    int count = 1 << bitDepth;
    for (int i = 0; i < count; ++i) {
      palette[i].red = p->redLUT[i];
      palette[i].green = p->greenLUT[i];
      palette[i].blue = p->blueLUT[i];
    }
    png_set_PLTE(t->png, t->info, palette, count);
  }
  int32_t hdpi = p->hResolution >> 16, vdpi = p->vResolution >> 16;
  if (hdpi > 0 && vdpi > 0)
    png_set_pHYs(t->png, t->info, (png_uint_32)(hdpi / 0.0254 + 0.5), (png_uint_32)(vdpi / 0.0254 + 0.5),
                 PNG_RESOLUTION_METER);
  png_write_info(t->png, t->info);
  t->rowBytes = ((size_t)width * (size_t)(bitDepth * planes) + 7) / 8;
  t->rows = (int32_t)(p->maxData > 0 && (size_t)p->maxData >= t->rowBytes ? (size_t)p->maxData / t->rowBytes : 1);
  t->image = malloc(t->rowBytes * (size_t)t->rows);
  if (!t->image) return kErrMemory;
  t->top = p->top;
  t->height = height;
  t->next = 0;
  return 0;
}

/* The next block the host is to fill (null when every row was written). */
static void SetWriteBlock(QuorPluginParams* p, Transfer* t) {
  if (t->next >= t->height) {
    p->data = NULL;
    return;
  }
  int32_t last = t->next + t->rows < t->height ? t->next + t->rows : t->height;
  p->data = t->image;
  p->top = (int16_t)(t->top + t->next);
  p->bottom = (int16_t)(t->top + last);
  p->loPlane = 0;
  p->hiPlane = (int16_t)(p->planes - 1);
  p->rowBytes = (int32_t)t->rowBytes;
  t->next = last;
}

static int16_t WriteBlock(QuorPluginParams* p, Transfer* t) {
  if (setjmp(png_jmpbuf(t->png))) return kErrWrite;
  int32_t rows = p->bottom - p->top;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = t->image + (size_t)r * t->rowBytes;
    if (t->invertBits)
      for (size_t i = 0; i < t->rowBytes; ++i) row[i] = (uint8_t)~row[i];
    png_write_row(t->png, row);
  }
  return 0;
}

static int16_t WriteFinish(Transfer* t) {
  if (!t || !t->png) return kErrWrite;
  if (setjmp(png_jmpbuf(t->png))) return kErrWrite;
  png_write_end(t->png, t->info);
  if (fflush(t->file) != 0) return kErrWrite;
  return 0;
}

EXPORT void ENTRYPOINT1(int16_t selector, QuorPluginParams* p, intptr_t* data, int16_t* result) {
  Transfer* t = (Transfer*)*data;
  *result = 0;
  if (!p || p->size != (int32_t)sizeof(QuorPluginParams) || p->signature != QUOR_PLUGIN_SIGNATURE) {
    *result = kErrFormat;
    return;
  }
  switch (selector) {
    case kQuorSelectorReadPrepare:
    case kQuorSelectorOptionsPrepare:
    case kQuorSelectorOptionsStart:
    case kQuorSelectorOptionsContinue:
    case kQuorSelectorOptionsFinish:
    case kQuorSelectorEstimatePrepare:
    case kQuorSelectorEstimateStart:
    case kQuorSelectorEstimateContinue:
    case kQuorSelectorEstimateFinish:
    case kQuorSelectorWritePrepare:
      /* A transfer left over from one that failed is dropped. */
      if (t && (selector == kQuorSelectorReadPrepare || selector == kQuorSelectorWritePrepare)) {
        Discard(t);
        *data = 0;
      }
      return;
    case kQuorSelectorReadStart:
      *result = ReadStart(p, data);
      if (*result != 0) {
        Discard((Transfer*)*data);
        *data = 0;
      }
      return;
    case kQuorSelectorReadContinue:
      *result = t && !t->writing ? SetReadBlock(p, t) : kErrRead;
      return;
    case kQuorSelectorReadFinish:
    case kQuorSelectorWriteFinish: {
      if (selector == kQuorSelectorWriteFinish && t && t->writing && t->next >= t->height) *result = WriteFinish(t);
      else if (selector == kQuorSelectorWriteFinish) *result = kErrWrite;
      Discard(t);
      *data = 0;
      return;
    }
    case kQuorSelectorWriteStart:
      *result = WriteStart(p, data);
      if (*result == 0) {
        SetWriteBlock(p, (Transfer*)*data);
      } else {
        Discard((Transfer*)*data);
        *data = 0;
      }
      return;
    case kQuorSelectorWriteContinue:
      if (!t || !t->writing) {
        *result = kErrWrite;
        return;
      }
      *result = WriteBlock(p, t);
      if (*result == 0) SetWriteBlock(p, t);
      return;
    default:
      return;
  }
}
