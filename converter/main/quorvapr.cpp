// quorvapr: converts PostScript and EPS files to PDF.
#include "converter/app.h"

int main(int argc, char** argv) { return QuorvaprMain(argc, argv); }
