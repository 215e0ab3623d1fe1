// kwtool run's document: --doc OUT.qsd keeps the document that the pages of
// the run are built into from the blackboard, --text OUT.txt exports it as
// "ASCII Text" when the run ends. In the job's order: the document file of a
// file's first page starts anew (unless pages are appended), the page's
// image file and page in it become the job's current ones before the page
// is recognized, the page is built and appended after it, and the export
// follows the last page. The document is built where the job keeps it (the
// work folder, or DIR/STEM.qsd of --output); OUT.qsd and OUT.txt are written
// only by a run that ends with every page done, and are replaced whole.
#pragma once
#include <cstddef>
#include <string>

#include "recognizer/framework/status.h"

class kwFileSpec;
class kwJobInfo;

struct RunDocument {
  std::string doc;   // --doc
  std::string text;  // --text
  bool exported = false;  // the run ends with an export of the document (--format)
  bool Wanted() const { return !doc.empty() || !text.empty() || exported; }
  // The document file the pages go to, fixed at the run's first page; it
  // comes from the recognizer's pools, so FinishRunDocument gives it back.
  kwFileSpec* built = nullptr;
};

// --doc or --text at argv[*i] with its value: 1 read (*i at the value), 0 not
// one of them, -1 a usage error (its exit status in *code).
int ReadRunDocOption(int argc, char** argv, int* i, RunDocument* d, int* code);
// After the options: 0, or a usage error's exit status (several image files
// into one document need --append; OUT.qsd and OUT.txt not one file).
int CheckRunDocOptions(const RunDocument& d, size_t images, bool append);
// Before the page's image is read: the job's current input file and page in
// it; with a document wanted, the document of a file's first page starts
// anew unless pages are appended. -100 or the failure's status.
Status BeginRunPage(RunDocument& d, kwJobInfo& job, const std::string& image, int16_t index);
// After the page was recognized: with a document wanted, the page built from
// the blackboard and appended to the document file. -100 or its status.
Status SaveRunPage(RunDocument& d, kwJobInfo& job);
// At the run's end with its exit status so far: when it is 0, the text
// exported and the document put in place; a document built in the work
// folder goes in any case. The exit status.
int FinishRunDocument(RunDocument& d, int code);
