// The graphics resource writers: form and image XObjects, OPI dictionaries, patterns, graphics states, halftones, functions, colour spaces, property lists, CMaps and pdfmark streams.
#pragma once
#include <cstdint>

struct ObjHashTable;
struct OPIInfo;
struct PDFResource;

// The write procedures of the resource kinds.
void WriteFormResource(PDFResource* r);
void WriteImageResource(PDFResource* r);
void WritePatternResource(PDFResource* r);
void WriteExtGStateResource(PDFResource* r);
void WriteHalftoneResource(PDFResource* r);
void WriteFunctionResource(PDFResource* r);
void WriteColorSpaceResource(PDFResource* r);
void WritePropertiesResource(PDFResource* r);
void WriteCMapResource(PDFResource* r);
// Colour spaces are written at the end of the first page that used them.
int32_t ColorSpaceWrittenAtPageEnd(PDFResource* r, int32_t scope);

// An OPI dictionary object (the OPI 1.3 fields).
void WriteOPIDict(const OPIInfo* opi, int32_t objectNumber);
// The dictionary and data of a pdfmark stream inside an object the caller
// begun and ends: the data (when the stream is not -1) re-encoded with
// ASCII85 (when on) and Flate or LZW; the entries come from the table.
void WritePdfmarkStreamBody(int32_t tempStream, ObjHashTable* dictionary);
