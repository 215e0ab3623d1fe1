/* What the image plug-ins do alike with the host: a stream of their own on
 * the file the host opened, and the host's block of whole rows described. */
#ifndef RECOGNIZER_IMAGE_PLUGINS_PLUGINSTREAM_H
#define RECOGNIZER_IMAGE_PLUGINS_PLUGINSTREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "recognizer/image/plugins/pluginabi.h"

/* A stream on a duplicate of the host's file descriptor, so that closing it
 * leaves the host's open; null when that fails. MODE is fopen's. */
static inline FILE* OpenHostStream(const QuorPluginParams* p, const char* mode) {
  int fd = dup(p->fileHandle);
  FILE* file = fd >= 0 ? fdopen(fd, mode) : NULL;
  if (!file && fd >= 0) close(fd);
  return file;
}

/* The block in DATA: rows TOP to BOTTOM (exclusive) of the whole width and
 * every plane, ROW_BYTES apart. */
static inline void DescribeRows(QuorPluginParams* p, void* data, int32_t top, int32_t bottom, size_t rowBytes) {
  p->data = data;
  p->top = (int16_t)top;
  p->bottom = (int16_t)bottom;
  p->left = 0;
  p->right = p->width;
  p->loPlane = 0;
  p->hiPlane = (int16_t)(p->planes - 1);
  p->rowBytes = (int32_t)rowBytes;
}

#endif
