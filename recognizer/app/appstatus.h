// Status codes of the server application beyond the framework's.
#pragma once
#include "recognizer/framework/status.h"

constexpr Status kStatusFileInUse = 9004;          // a file in use or locked
constexpr Status kStatusNoColour = 9018;           // a mark without colour
constexpr Status kStatusNoDrawingContext = 9021;   // no device context, region or pen
constexpr Status kStatusFaceMissing = 9023;         // a face is not installed
constexpr Status kStatusProfileFailed = 9027;      // a settings read or write failed
constexpr Status kStatusStartFailed = 9028;        // a program did not start
constexpr Status kStatusInputMissing = 9041;       // an input file that is not there
constexpr Status kStatusInputUnreadable = 9042;    // an input file that cannot be read
constexpr Status kStatusInputRefused = 9043;       // an input that is not a page image
constexpr Status kStatusNoImageReader = 9044;      // a page image that no image input reads
constexpr Status kStatusNothingRead = 9046;        // a page on which nothing was read
constexpr Status kStatusEscapeRefused = 9073;      // the printer driver refused an escape
constexpr Status kStatusNoPrinter = 9075;          // the PDF printer driver is not installed
constexpr Status kStatusPrintFailed = 9076;        // printing failed
constexpr Status kStatusHelpFailed = 9090;         // the help did not open
constexpr Status kStatusReadOnlyOutput = 9094;     // the output path is a read-only file
constexpr Status kStatusNoEscapeThunk = 9096;      // the escape thunk library is missing
constexpr Status kStatusRootFolder = 9098;         // a folder whose files may not be deleted
