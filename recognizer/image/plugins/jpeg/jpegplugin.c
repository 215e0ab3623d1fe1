/* The JPEG plug-in jpeg.8bi over libjpeg-turbo (the plug-in format of
 * pluginabi.h): "JPEG File", read only. Grey JPEGs are handed in grey (0 as
 * black), every other colour space as RGB: YCbCr and RGB through the
 * library, CMYK and YCCK as the library gives CMYK, turned into RGB (the
 * values of an Adobe file are stored inverted). Baseline and progressive
 * files alike; the rows are decoded a block at a time as the host asks.
 *
 * The resolution comes from the JFIF density when it has a unit, else from
 * the EXIF resolution tags; none: 0, which the host takes as 72 dpi. The
 * EXIF orientation is not applied: the page is handed as it is stored, as
 * the other formats are, and the page driver's orientation finding turns it.
 *
 * The state of one transfer lives in the module's data word between the
 * selectors; the file is the host's descriptor. */
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "recognizer/image/plugins/pluginabi.h"
#include "recognizer/image/plugins/pluginstream.h"

#define EXPORT __attribute__((visibility("default")))

static const QuorPiMI kJpegFormat = {
    0, "JPEG File", 0, 2, 1, 0, {"JPG", "JPE"},
};
static const QuorPiMI* const kResources[] = {&kJpegFormat, NULL};

EXPORT const QuorPluginTable QuorPluginFormats = {
    QUOR_PLUGIN_TABLE_MAGIC, QUOR_PLUGIN_ABI_VERSION, sizeof(QuorPluginTable), kResources,
};

/* Error results of the entry. */
enum { kErrRead = -1, kErrWrite = -2, kErrMemory = -108, kErrFormat = -3 };

/* The most the library may take for one file (a progressive file keeps
 * every coefficient of the image): far above a page of 15 inches at 600 dpi
 * in colour, far below what a header claiming 65,000 pixels a side asks. */
#define kMaxLibraryMemory (1536L * 1024 * 1024)

typedef struct ErrorManager {
  struct jpeg_error_mgr base;
  jmp_buf jump;
} ErrorManager;

typedef struct Transfer {
  FILE* file;
  struct jpeg_decompress_struct jpeg;
  ErrorManager error;
  int started;        /* jpeg_create_decompress was called */
  int cmyk;           /* CMYK rows turned into RGB */
  int inverted;       /* Adobe CMYK: the values are stored inverted */
  uint8_t* block;     /* the rows handed to the host */
  uint8_t* line;      /* one decoded CMYK row */
  size_t rowBytes;    /* of a handed row */
  int32_t rows;       /* rows per block */
  int32_t next;       /* the next block's first row */
  int32_t height;
} Transfer;

static void Discard(Transfer* t) {
  if (!t) return;
  if (t->started) jpeg_destroy_decompress(&t->jpeg);
  if (t->file) fclose(t->file);
  free(t->block);
  free(t->line);
  free(t);
}

static void OnError(j_common_ptr info) {
  ErrorManager* error = (ErrorManager*)info->err;
  longjmp(error->jump, 1);
}
/* Warnings are not shown, but data that ends before the image does is a
 * failed read: the library would hand the missing rows in grey. */
static void OnMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) OnError(info);
}

/* dpi in 16.16 from a density and its unit (1 per inch, 2 per centimetre,
 * 3 per inch as EXIF says 2 and 4 per centimetre as EXIF says 3), rounded
 * to whole dots per inch; 0 when there is none. */
static int32_t FixedDpi(double density, int perCentimetre) {
  double dpi = (perCentimetre ? density * 2.54 : density) + 0.5;
  if (!(dpi >= 1) || dpi >= 32767) return 0;
  return (int32_t)dpi << 16;
}

static uint32_t Get16(const uint8_t* p, int big) { return big ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0]; }
static uint32_t Get32(const uint8_t* p, int big) {
  return big ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
             : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

/* The resolution of an EXIF block ("Exif\0\0" and a TIFF header): tags
 * 282 and 283 (rationals) and 296 (2 inch, 3 centimetre) of the first
 * directory. Every offset is checked against the block. */
static int ExifResolution(const uint8_t* data, size_t size, int32_t* h, int32_t* v) {
  if (size < 14 || memcmp(data, "Exif\0\0", 6) != 0) return 0;
  const uint8_t* tiff = data + 6;
  size_t n = size - 6;
  int big;
  if (tiff[0] == 'I' && tiff[1] == 'I') big = 0;
  else if (tiff[0] == 'M' && tiff[1] == 'M') big = 1;
  else return 0;
  if (Get16(tiff + 2, big) != 42) return 0;
  uint64_t ifd = Get32(tiff + 4, big);
  if (ifd + 2 > n) return 0;
  uint32_t count = Get16(tiff + ifd, big);
  if (ifd + 2 + (uint64_t)count * 12 > n) return 0;
  double x = 0, y = 0;
  uint32_t unit = 2;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = tiff + ifd + 2 + (uint64_t)i * 12;
    uint32_t tag = Get16(e, big), type = Get16(e + 2, big);
    if ((tag == 282 || tag == 283) && type == 5) {
      uint64_t at = Get32(e + 8, big);
      if (at + 8 > n) continue;
      uint32_t num = Get32(tiff + at, big), den = Get32(tiff + at + 4, big);
      if (den == 0) continue;
      if (tag == 282) x = (double)num / den;
      else y = (double)num / den;
    } else if (tag == 296 && type == 3) {
      unit = Get16(e + 8, big);
    }
  }
  if (unit != 2 && unit != 3) return 0;
  if (x <= 0 || y <= 0) return 0;
  *h = FixedDpi(x, unit == 3);
  *v = FixedDpi(y, unit == 3);
  return *h != 0 && *v != 0;
}

static void Resolution(Transfer* t, QuorPluginParams* p) {
  struct jpeg_decompress_struct* j = &t->jpeg;
  p->hResolution = p->vResolution = 0;
  if (j->saw_JFIF_marker && (j->density_unit == 1 || j->density_unit == 2) && j->X_density && j->Y_density) {
    p->hResolution = FixedDpi(j->X_density, j->density_unit == 2);
    p->vResolution = FixedDpi(j->Y_density, j->density_unit == 2);
    if (p->hResolution && p->vResolution) return;
  }
  for (jpeg_saved_marker_ptr m = j->marker_list; m; m = m->next) {
    int32_t h = 0, v = 0;
    if (m->marker == JPEG_APP0 + 1 && ExifResolution(m->data, m->data_length, &h, &v)) {
      p->hResolution = h;
      p->vResolution = v;
      return;
    }
  }
  p->hResolution = p->vResolution = 0;
}

/* The next block of rows for the host (null at the end); 0, or an error. */
static int16_t ReadBlock(QuorPluginParams* p, Transfer* t) {
  if (t->next >= t->height) {
    p->data = NULL;
    return 0;
  }
  if (setjmp(t->error.jump)) return kErrRead;
  int32_t last = t->next + t->rows < t->height ? t->next + t->rows : t->height;
  for (int32_t y = t->next; y < last; ++y) {
    uint8_t* out = t->block + (size_t)(y - t->next) * t->rowBytes;
    JSAMPROW row = t->cmyk ? t->line : out;
    if (jpeg_read_scanlines(&t->jpeg, &row, 1) != 1) return kErrRead;
    if (t->cmyk) {
      JDIMENSION width = t->jpeg.output_width;
      for (JDIMENSION x = 0; x < width; ++x) {
        unsigned c = t->line[4 * x], m = t->line[4 * x + 1], ye = t->line[4 * x + 2], k = t->line[4 * x + 3];
        if (!t->inverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        /* c, m, ye, k are now how much of each is absent. */
        out[3 * x] = (uint8_t)((c * k + 127) / 255);
        out[3 * x + 1] = (uint8_t)((m * k + 127) / 255);
        out[3 * x + 2] = (uint8_t)((ye * k + 127) / 255);
      }
    }
  }
  DescribeRows(p, t->block, t->next, last, t->rowBytes);
  t->next = last;
  return 0;
}

static int16_t ReadStart(QuorPluginParams* p, intptr_t* data) {
  Transfer* t = calloc(1, sizeof *t);
  if (!t) return kErrMemory;
  *data = (intptr_t)t;
  t->file = OpenHostStream(p, "rb");
  if (!t->file) return kErrRead;
  unsigned char signature[3];
  if (fread(signature, 1, 3, t->file) != 3 || signature[0] != 0xFF || signature[1] != 0xD8 || signature[2] != 0xFF)
    return kErrFormat;
  rewind(t->file);
  struct jpeg_decompress_struct* j = &t->jpeg;
  j->err = jpeg_std_error(&t->error.base);
  t->error.base.error_exit = OnError;
  t->error.base.emit_message = OnMessage;
  if (setjmp(t->error.jump)) return kErrRead;
  jpeg_create_decompress(j);
  t->started = 1;
  j->mem->max_memory_to_use = kMaxLibraryMemory;
  jpeg_stdio_src(j, t->file);
  jpeg_save_markers(j, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(j, TRUE) != JPEG_HEADER_OK) return kErrFormat;
  if (j->image_width == 0 || j->image_height == 0 || j->image_width > 32767 || j->image_height > 32767)
    return kErrFormat;
  memset(p->redLUT, 0, sizeof p->redLUT);
  memset(p->greenLUT, 0, sizeof p->greenLUT);
  memset(p->blueLUT, 0, sizeof p->blueLUT);
  switch (j->jpeg_color_space) {
    case JCS_GRAYSCALE:
      j->out_color_space = JCS_GRAYSCALE;
      p->imageMode = kQuorModeGrey;
      p->planes = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      j->out_color_space = JCS_CMYK;
      t->cmyk = 1;
      t->inverted = j->saw_Adobe_marker;
      p->imageMode = kQuorModeRGB;
      p->planes = 3;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      j->out_color_space = JCS_RGB;
      p->imageMode = kQuorModeRGB;
      p->planes = 3;
      break;
    default:
      return kErrFormat;
  }
  p->depth = 8;
  Resolution(t, p);
  jpeg_start_decompress(j);
  if (j->output_width != j->image_width || j->output_height != j->image_height ||
      j->output_components != (t->cmyk ? 4 : p->planes))
    return kErrFormat;
  p->width = (int16_t)j->output_width;
  p->height = (int16_t)j->output_height;
  t->height = (int32_t)j->output_height;
  t->rowBytes = (size_t)j->output_width * (size_t)p->planes;
  t->rows = (int32_t)(p->maxData > 0 && (size_t)p->maxData >= t->rowBytes ? (size_t)p->maxData / t->rowBytes : 1);
  if (t->rows > t->height) t->rows = t->height;
  t->block = malloc(t->rowBytes * (size_t)t->rows);
  if (t->cmyk) t->line = malloc((size_t)j->output_width * 4);
  if (!t->block || (t->cmyk && !t->line)) return kErrMemory;
  t->next = 0;
  return ReadBlock(p, t);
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
      /* A transfer left over from one that failed is dropped. */
      if (t) {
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
      *result = t ? ReadBlock(p, t) : kErrRead;
      return;
    case kQuorSelectorReadFinish:
      Discard(t);
      *data = 0;
      return;
    case kQuorSelectorWritePrepare:
    case kQuorSelectorWriteStart:
    case kQuorSelectorWriteContinue:
    case kQuorSelectorWriteFinish:
      /* The format is read only. */
      *result = kErrWrite;
      return;
    default:
      return;
  }
}
