/* The image plug-in ABI of the recognition server, the Pictorel plug-in
 * format on Linux: what an ELF module "*.8bi" in the plugins folder exports
 * and what the host hands it. A plug-in includes only this header.
 *
 * A module exports two symbols with C linkage:
 *   - QUOR_PLUGIN_TABLE_SYMBOL ("QuorPluginFormats"): a QuorPluginTable, the
 *     "PiMI" resources of the Win32 original: resource 1, 2, ... until a null;
 *   - QUOR_PLUGIN_ENTRY_SYMBOL ("ENTRYPOINT1"): the entry, called with one
 *     of the selectors below, the parameter block, the address of the
 *     module's data word (kept by the host between calls, 0 at first use) and
 *     the address of a result word (0 success; any other value an error).
 * A file in the folder without the table, or with another ABI version, is
 * no plug-in and is skipped.
 *
 * The parameter block holds the format's fields in its order (the Win32
 * block's offsets in the comments), its size first; other fields stay zero. */
#ifndef QUOR_PLUGIN_ABI_H
#define QUOR_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_PLUGIN_ABI_VERSION 1
#define QUOR_PLUGIN_TABLE_MAGIC 0x50694D49u /* 'PiMI' */
#define QUOR_PLUGIN_TABLE_SYMBOL "QuorPluginFormats"
#define QUOR_PLUGIN_ENTRY_SYMBOL "ENTRYPOINT1"
#define QUOR_PLUGIN_SIGNATURE 0x3842494Du /* '8BIM': the bytes "MIB8" in memory */
#define QUOR_PLUGIN_MAX_EXTENSIONS 16

/* Selectors of the entry. */
enum {
  kQuorSelectorAbout = 0,
  kQuorSelectorReadPrepare = 1,
  kQuorSelectorReadStart = 2,
  kQuorSelectorReadContinue = 3,
  kQuorSelectorReadFinish = 4,
  kQuorSelectorOptionsPrepare = 5,
  kQuorSelectorOptionsStart = 6,
  kQuorSelectorOptionsContinue = 7,
  kQuorSelectorOptionsFinish = 8,
  kQuorSelectorEstimatePrepare = 9,
  kQuorSelectorEstimateStart = 10,
  kQuorSelectorEstimateContinue = 11,
  kQuorSelectorEstimateFinish = 12,
  kQuorSelectorWritePrepare = 13,
  kQuorSelectorWriteStart = 14,
  kQuorSelectorWriteContinue = 15,
  kQuorSelectorWriteFinish = 16
};

/* Image modes (offset 44 of the Win32 block). */
enum { kQuorModeBitmap = 0, kQuorModeGrey = 1, kQuorModeIndexed = 2, kQuorModeRGB = 3 };

/* One "PiMI" resource: its fields as the host reads them. */
typedef struct QuorPiMI {
  uint16_t reserved;          /* offset 0: not read */
  const char* name;           /* the format name */
  int16_t itemCount;          /* n, the 8-byte items before the extensions (not used on Linux) */
  int16_t extensionCount;     /* the resource is ignored when it is not positive */
  uint8_t reads;              /* the plug-in reads this format */
  uint8_t writes;             /* the plug-in writes this format */
  char extensions[QUOR_PLUGIN_MAX_EXTENSIONS][4]; /* the first three characters of each are used */
} QuorPiMI;

typedef struct QuorPluginTable {
  uint32_t magic;                     /* QUOR_PLUGIN_TABLE_MAGIC */
  uint32_t abiVersion;                /* QUOR_PLUGIN_ABI_VERSION */
  uint32_t tableSize;                 /* sizeof(QuorPluginTable) */
  const QuorPiMI* const* resources;   /* resource 1, 2, ...; a null ends them */
} QuorPluginTable;

/* The host's memory handles (the memory-handle suite's new and dispose). */
typedef struct QuorGlobalBlock* QuorHandle;

/* Host suites: a version, the number of procedures, then the procedures. */
typedef struct QuorMemoryBlockSuite {  /* version 2, 5 procedures */
  int16_t version;
  int16_t count;
  int16_t (*allocate)(int32_t size, QuorHandle* out); /* a zero-filled block; 0 */
  void* (*lock)(QuorHandle handle, uint8_t moveHigh);
  void (*unlock)(QuorHandle handle);
  void (*release)(QuorHandle handle);
  int32_t (*space)(void);                              /* 1,000,000 */
} QuorMemoryBlockSuite;

typedef struct QuorStubSuite {  /* version 3, 4 procedures */
  int16_t version;
  int16_t count;
  int32_t (*stub0)(void);
  int32_t (*stub1)(void);
  void (*stub2)(void);
  int32_t (*stub3)(void);
} QuorStubSuite;

typedef struct QuorMemoryHandleSuite {  /* version 1, 4 procedures */
  int16_t version;
  int16_t count;
  QuorHandle (*newHandle)(int32_t size);
  void (*disposeHandle)(QuorHandle handle);
  int32_t (*getSize)(QuorHandle handle);
  int16_t (*setSize)(QuorHandle handle, int32_t size);  /* 0 */
} QuorMemoryHandleSuite;

/* The file record (offset 40): int16 0, int32 0, the path's length (at most
 * 255, the path itself is whole), the path with its terminator. */
typedef struct QuorFileRecord {
  int16_t reserved0;
  int32_t reserved4;
  uint8_t pathLength;
  char path[4096];
} QuorFileRecord;

/* The platform record (offset 968): the active window, none without one. */
typedef struct QuorPlatformRecord {
  void* activeWindow;
} QuorPlatformRecord;

/* The parameter block. */
typedef struct QuorPluginParams {
  int32_t size;                          /* sizeof(QuorPluginParams), set by the host */
  uint8_t (*abortProc)(void);            /*   4: the stop test, always false */
  void (*progressProc)(int32_t done, int32_t total); /* 8: does nothing */
  int32_t maxData;                       /*  12: 32767, the largest block the host asks for */
  int32_t fileHandle;                    /*  32: the image file's descriptor */
  const QuorFileRecord* fileRecord;      /*  40 */
  int16_t imageMode;                     /*  44: kQuorMode... */
  int16_t height;                        /*  46: rows */
  int16_t width;                         /*  48: pixels */
  int16_t depth;                         /*  50: read: bits per plane; write: bits per pixel */
  int16_t planes;                        /*  52: 1, or 3 for RGB */
  int32_t hResolution;                   /*  56: dpi, 16.16 */
  int32_t vResolution;                   /*  60: dpi, 16.16 */
  uint8_t redLUT[256];                   /*  64 */
  uint8_t greenLUT[256];                 /* 320 */
  uint8_t blueLUT[256];                  /* 576 */
  void* data;                            /* 832: the current block; null ends the transfer */
  int16_t top;                           /* 836: first row of the block */
  int16_t left;                          /* 838: must be 0 */
  int16_t bottom;                        /* 840: the row after the block's last */
  int16_t right;                         /* 842: must be the width */
  int16_t loPlane;                       /* 844 */
  int16_t hiPlane;                       /* 846 */
  int32_t rowBytes;                      /* 852: bytes from one row of the block to the next */
  uint32_t signature;                    /* 896: QUOR_PLUGIN_SIGNATURE */
  int16_t minusOne;                      /* 904: -1 */
  QuorHandle leftHandle;                 /* 908: a handle the plug-in may leave; freed by the host */
  QuorHandle (*newHandle)(int32_t size); /* 912 */
  void (*disposeHandle)(QuorHandle handle); /* 916 */
  const QuorPlatformRecord* platform;    /* 968 */
  const QuorMemoryBlockSuite* blockSuite; /* 972 */
  const QuorStubSuite* stubSuite;        /* 976 */
  void (*doNothing)(void);               /* 980 */
  int32_t (*answerZero)(void);           /* 984 */
  const QuorMemoryHandleSuite* handleSuite; /* 988 */
} QuorPluginParams;

/* The entry's type. The module's data word is pointer-sized, as the
 * original's 32-bit word was on Win32, so that a plug-in may keep a pointer. */
typedef void (*QuorPluginEntry)(int16_t selector, QuorPluginParams* params, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
