// Graphics-state resources: ExtGState dictionaries and halftones.
#include "pdfout/resources/gsresources.h"

#include "pdfout/device/pdferrors.h"

// The device-related state is not written yet: every mark shares one gs
// object that writes nothing.
ExtGStateResource* MakeExtGStateResource(PDFDevice*) { return nullptr; }

PDFResource* MakeDefaultExtGState() {
  PDFResource* r = AllocZeroedPDFResource(kExtGStateKind);
  if (!r) PDFRaiseLimitCheck();
  reinterpret_cast<ExtGStateResource*>(r)->entries = kExtGStateMade;
  return r;
}

void InitExtGStateObject(ContentElement* e, PDFDevice* device, void*) {
  reinterpret_cast<ExtGStateObject*>(e)->resource = MakeExtGStateResource(device);
}

void EmitExtGStateObject(ContentElement*, PDFDevice*, void*) {}

void ReleaseExtGStateObject(ContentElement* e) {
  reinterpret_cast<ExtGStateObject*>(e)->resource = nullptr;
  FreePooledObject(e);
}

int32_t ExtGStateObjectsEqual(const ContentElement* a, const ContentElement* b) {
  return reinterpret_cast<const ExtGStateObject*>(a)->resource == reinterpret_cast<const ExtGStateObject*>(b)->resource;
}

bool ExtGStateObjectCurrent(const ContentElement* e, PDFDevice*) { return e != nullptr; }

PDFResource* ExtGStateObjectResource(const ContentElement* e) {
  ExtGStateResource* r = e ? reinterpret_cast<const ExtGStateObject*>(e)->resource : nullptr;
  return r ? &r->head : nullptr;
}
