/* A plug-in for the host's tests (never in the plugins folder). Reading, its
 * "image file" is a text of KEY=VALUE lines saying what to describe and how to
 * misbehave; the pixels are a pattern of the coordinates. Writing, it records
 * what the host handed it as text: the description, every selector, every row.
 *
 * Reading keys: mode width height depth planes (the description), hres vres
 * (dpi; hfixed/vfixed give the raw 16.16 words), palette (1: coloured),
 * fail (the selector that answers an error), narrow (1: a block one pixel
 * short), channels (1: RGB one plane at a time), counter (1: pixel 0 of row 0
 * is the number of reads the module's data word counted), leave (1: leave a
 * memory handle for the host to free).
 * Writing: FAKE_PLUGIN_FAIL names a selector that answers an error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "recognizer/image/plugins/pluginabi.h"

#define EXPORT __attribute__((visibility("default")))

#ifdef FAKE_BAD_ABI
static const QuorPiMI kBad = {0, "Bad ABI", 0, 1, 1, 1, {"BAD"}};
static const QuorPiMI* const kResources[] = {&kBad, NULL};
EXPORT const QuorPluginTable QuorPluginFormats = {QUOR_PLUGIN_TABLE_MAGIC, 99, sizeof(QuorPluginTable), kResources};
#else
static const QuorPiMI kFake = {0, "Fake Pictures", 0, 2, 1, 1, {"PCX", "pcc"}};
static const QuorPiMI kMany = {0, "Many Extensions", 1, 6, 1, 0, {"aaa", "bbb", "ccc", "ddd", "eee", "fff"}};
static const QuorPiMI kNone = {0, "No Extensions", 0, 0, 1, 1, {""}};
static const QuorPiMI kUnreached = {0, "Unreached", 0, 1, 1, 1, {"unr"}};
/* Resources 1, 2, 3, then a gap: resource 5 is never read. */
static const QuorPiMI* const kResources[] = {&kFake, &kMany, &kNone, NULL, &kUnreached, NULL};
EXPORT const QuorPluginTable QuorPluginFormats = {QUOR_PLUGIN_TABLE_MAGIC, QUOR_PLUGIN_ABI_VERSION,
                                                  sizeof(QuorPluginTable), kResources};
#endif

typedef struct Settings {
  int mode, width, height, depth, planes, hres, vres, hfixed, vfixed, palette, fail, narrow, channels, counter, leave;
} Settings;

/* The transfer's state; the module is loaded for each transfer, the count
 * of reads lives in the host's data word. */
typedef struct State {
  intptr_t reads;
  Settings s;
  uint8_t* block;
  int rowBytes;
  int next;
  int plane;
  FILE* out;        /* writing: the record */
  int writeFail;
} State;

static State state;

static void ReadSettings(int fd, Settings* s) {
  memset(s, 0, sizeof *s);
  s->mode = 1;
  s->width = 16;
  s->height = 8;
  s->depth = 8;
  s->planes = 1;
  s->hres = s->vres = 300;
  s->fail = -1;
  char text[4096];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  text[n > 0 ? n : 0] = 0;
  for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
    char key[32];
    int value = 0;
    if (sscanf(line, "%31[^=]=%d", key, &value) != 2) continue;
    if (!strcmp(key, "mode")) s->mode = value;
    else if (!strcmp(key, "width")) s->width = value;
    else if (!strcmp(key, "height")) s->height = value;
    else if (!strcmp(key, "depth")) s->depth = value;
    else if (!strcmp(key, "planes")) s->planes = value;
    else if (!strcmp(key, "hres")) s->hres = value;
    else if (!strcmp(key, "vres")) s->vres = value;
    else if (!strcmp(key, "hfixed")) s->hfixed = value;
    else if (!strcmp(key, "vfixed")) s->vfixed = value;
    else if (!strcmp(key, "palette")) s->palette = value;
    else if (!strcmp(key, "fail")) s->fail = value;
    else if (!strcmp(key, "narrow")) s->narrow = value;
    else if (!strcmp(key, "channels")) s->channels = value;
    else if (!strcmp(key, "counter")) s->counter = value;
    else if (!strcmp(key, "leave")) s->leave = value;
  }
}

/* The pattern: 1 bit (x + y) % 3 == 0 set; deeper (x + 3y) masked; RGB (x, y, x + y). */
static void FillRow(const State* st, int y, int plane, uint8_t* row) {
  const Settings* s = &st->s;
  memset(row, 0, (size_t)st->rowBytes);
  for (int x = 0; x < s->width; ++x) {
    if (s->planes == 3) {
      int v[3] = {x & 255, y & 255, (x + y) & 255};
      if (s->channels)
        row[x] = (uint8_t)v[plane];
      else
        for (int c = 0; c < 3; ++c) row[3 * x + c] = (uint8_t)v[c];
    } else if (s->depth == 1) {
      if ((x + y) % 3 == 0) row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
    } else if (s->depth == 4) {
      row[x / 2] |= (uint8_t)(((x + 3 * y) & 15) << ((x & 1) ? 0 : 4));
    } else {
      row[x] = (uint8_t)((x + 3 * y) & 255);
    }
  }
  if (s->counter && y == 0) row[0] = (uint8_t)st->reads;
}

/* One row a block, so that every block is seen; the planes one after another with channels. */
static void NextReadBlock(QuorPluginParams* p, State* st) {
  if (st->next >= st->s.height) {
    if (st->s.channels && st->plane < 2) {
      ++st->plane;
      st->next = 0;
    } else {
      p->data = NULL;
      return;
    }
  }
  FillRow(st, st->next, st->plane, st->block);
  p->data = st->block;
  p->top = (int16_t)st->next;
  p->bottom = (int16_t)(st->next + 1);
  p->left = 0;
  p->right = (int16_t)(st->s.width - (st->s.narrow ? 1 : 0));
  p->loPlane = (int16_t)(st->s.channels ? st->plane : 0);
  p->hiPlane = (int16_t)(st->s.channels ? st->plane : st->s.planes - 1);
  p->rowBytes = st->rowBytes;
  ++st->next;
}

static int16_t ReadStart(QuorPluginParams* p, State* st) {
  ReadSettings(p->fileHandle, &st->s);
  const Settings* s = &st->s;
  p->imageMode = (int16_t)s->mode;
  p->width = (int16_t)s->width;
  p->height = (int16_t)s->height;
  p->depth = (int16_t)s->depth;
  p->planes = (int16_t)s->planes;
  p->hResolution = s->hfixed ? s->hfixed : s->hres * 65536;
  p->vResolution = s->vfixed ? s->vfixed : s->vres * 65536;
  for (int i = 0; i < 256; ++i) {
    p->redLUT[i] = (uint8_t)(s->palette ? i : 255 - i);
    p->greenLUT[i] = (uint8_t)(s->palette ? 255 - i : 255 - i);
    p->blueLUT[i] = (uint8_t)(255 - i);
  }
  st->rowBytes = s->planes == 3 && !s->channels ? 3 * s->width : (s->width * s->depth + 7) / 8;
  st->rowBytes = (st->rowBytes + 3) & ~3;
  free(st->block);
  st->block = calloc(1, (size_t)st->rowBytes + 8);
  if (!st->block) return -108;
  st->next = 0;
  st->plane = 0;
  if (s->leave) p->leftHandle = p->newHandle(100);
  NextReadBlock(p, st);
  return 0;
}

static void Record(State* st, const char* text) {
  if (st->out) fputs(text, st->out);
}

static int16_t WriteStart(QuorPluginParams* p, State* st) {
  char line[256];
  snprintf(line, sizeof line, "image mode=%d depth=%d planes=%d width=%d height=%d hres=%d vres=%d lut=%d,%d,%d\n",
           p->imageMode, p->depth, p->planes, p->width, p->height, p->hResolution >> 16, p->vResolution >> 16,
           p->redLUT[1], p->greenLUT[1], p->blueLUT[1]);
  Record(st, line);
  st->rowBytes = p->planes == 3 ? 3 * p->width : (p->width * p->depth + 7) / 8;
  free(st->block);
  st->block = calloc(1, (size_t)st->rowBytes * 2 + 8);
  if (!st->block) return -108;
  st->s.height = p->height;
  st->s.width = p->width;
  st->next = 0;
  return 0;
}

/* Two rows a block. */
static void NextWriteBlock(QuorPluginParams* p, State* st) {
  if (st->next >= st->s.height) {
    p->data = NULL;
    return;
  }
  int last = st->next + 2 < st->s.height ? st->next + 2 : st->s.height;
  p->data = st->block;
  p->top = (int16_t)st->next;
  p->bottom = (int16_t)last;
  p->loPlane = 0;
  p->hiPlane = (int16_t)(p->planes - 1);
  p->rowBytes = st->rowBytes;
  st->next = last;
}

static void RecordBlock(QuorPluginParams* p, State* st) {
  for (int y = p->top; y < p->bottom; ++y) {
    char line[64];
    snprintf(line, sizeof line, "row %d", y);
    Record(st, line);
    const uint8_t* row = st->block + (size_t)(y - p->top) * (size_t)st->rowBytes;
    for (int i = 0; i < st->rowBytes; ++i) {
      snprintf(line, sizeof line, " %02x", row[i]);
      Record(st, line);
    }
    Record(st, "\n");
  }
}

EXPORT void ENTRYPOINT1(int16_t selector, QuorPluginParams* p, intptr_t* data, int16_t* result) {
  State* st = &state;
  *result = 0;
  if (p->size != (int32_t)sizeof(QuorPluginParams) || p->signature != QUOR_PLUGIN_SIGNATURE ||
      p->minusOne != -1 || p->maxData != 32767 || !p->blockSuite || p->blockSuite->version != 2 ||
      p->blockSuite->space() != 1000000) {
    *result = -30;
    return;
  }
  if (selector >= kQuorSelectorOptionsPrepare) {
    if (selector == kQuorSelectorOptionsPrepare) {
      int fd = dup(p->fileHandle);
      st->out = fd >= 0 ? fdopen(fd, "w") : NULL;
      const char* fail = getenv("FAKE_PLUGIN_FAIL");
      st->writeFail = fail ? atoi(fail) : -1;
    }
    char line[32];
    snprintf(line, sizeof line, "sel %d\n", selector);
    Record(st, line);
    if (selector == st->writeFail) *result = -1;
    else if (selector == kQuorSelectorWriteStart) *result = WriteStart(p, st);
    else if (selector == kQuorSelectorWriteContinue) RecordBlock(p, st);
    if (*result == 0 && (selector == kQuorSelectorWriteStart || selector == kQuorSelectorWriteContinue))
      NextWriteBlock(p, st);
    if (selector == kQuorSelectorWriteFinish && st->out) {
      fclose(st->out);
      st->out = NULL;
    }
    return;
  }
  if (selector == st->s.fail && selector != kQuorSelectorReadPrepare && selector != kQuorSelectorReadStart) {
    *result = -1;
    return;
  }
  switch (selector) {
    case kQuorSelectorReadPrepare:
      st->reads = ++*data;
      ReadSettings(p->fileHandle, &st->s);
      if (st->s.fail == kQuorSelectorReadPrepare) *result = -1;
      return;
    case kQuorSelectorReadStart:
      *result = st->s.fail == kQuorSelectorReadStart ? -1 : ReadStart(p, st);
      return;
    case kQuorSelectorReadContinue:
      NextReadBlock(p, st);
      return;
    case kQuorSelectorReadFinish:
      free(st->block);
      st->block = NULL;
      return;
    default:
      return;
  }
}
