// Marked-content property lists: the resources of BDC and DP properties given as dictionaries.
#pragma once

#include "pdfout/resources/pools.h"

struct ObjHashTable;

// Kind 9 ("Properties", names "MC"): the property dictionary's entries, by key name.
struct PropertiesResource {
  PDFResource head;
  ObjHashTable* entries;
};
