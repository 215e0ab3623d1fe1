/*
 * Supplies the function table through which the image maker creates, traces and deletes contour
 * lists.
 */
#include "recognizer/layout/lines/makercontours.h"

#include "recognizer/image/contourservices.h"
#include "recognizer/layout/lines/chartracer.h"

namespace {

kwContourList* NewList() { return new kwContourList(); }

Status TraceImage(kwContourList& list, const kwCharImage& image, int16_t mode) {
  kwCharImageTracer tracer;
  tracer.SetMode(mode);
  return tracer.Begin(list, image);
}

void DeleteList(kwContourList* list) { delete list; }

// Static storage keeps the table valid after registration, which passes only its address.
const kwContourServices kServices = {NewList, TraceImage, DeleteList};

}  // namespace

void RegisterContourTracing() { RegisterContourServices(&kServices); }
