// pdfmark's forms (BP, EP, SP), PostScript XObjects (PS) and marked content (BMC, BDC, EMC, MP, DP).
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/resources/pooledobjects.h"

struct ObjHashTable;
struct PDFDevice;
struct PDFResource;

// Marked-content element (content class 0x80).
struct MarkedContentElement {
  ContentElement head;
  int32_t kind;  // the name-table index of BDC, BMC, DP, EMC or MP
  char* tag;     // owned; null for EMC
  int32_t tagLength;
  int32_t propertyNumber;  // a named property list's object, 0 when none
  PDFResource* properties;  // a Properties resource, or null
};

// Placed PostScript XObject element (content class 0x20).
struct PSXObjectElement {
  ContentElement head;
  PDFResource* form;
};

// The positional kinds: the operands gathered into an array.
void MarkedContentMark(const PSObject& ops, const PSObject& kind);
void SPMark(const PSObject& ops);
// The key/value kinds.
void BPMark(const PSObject& dict);
void EPMark(const PSObject& dict);
void PSMark(const PSObject& dict);

// A redirection of the page's drawing begins: marked content opened from
// here on belongs to its stream. Answers the stream outside it.
int32_t EnterMarkedContentStream();
// Before the redirection ends: what its stream holds open is closed there,
// and drawing goes to the outer stream again.
void LeaveMarkedContentStream(PDFDevice* device, int32_t outer);
// A page is being output or erased: every BP still open is ended, with a
// warning each, and an OPI proxy still open ends too.
void EndOpenPdfmarkForms();
// The marked-content depth and the open forms are forgotten (file end).
void ResetPdfmarkForms();

// Writes the pdfmark values of a table that holds entries (property lists,
// pdfmark stream dictionaries).
void WritePdfmarkDictEntries(ObjHashTable* entries);

// The element classes' procedures.
void EmitMarkedContentElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseMarkedContentElement(ContentElement* e);
void EmitPSXObjectElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleasePSXObjectElement(ContentElement* e);
// The Properties kind's free procedure: the entries and their table.
void FreePropertiesResource(PDFResource* r);
