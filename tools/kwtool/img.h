// kwtool img: page images through the recognizer's image code. img.cpp
// holds the group's table; each subcommand lives in a file of its own.
#pragma once

// A subcommand, called with the arguments after "img" (argv[0] is the subcommand's word).
int ImgBinarizeCommand(int argc, char** argv);
int ImgReduceCommand(int argc, char** argv);
int ImgInfoCommand(int argc, char** argv);
int ImgFormatsCommand(int argc, char** argv);
int ImgConvertCommand(int argc, char** argv);
int ImgPrintCommand(int argc, char** argv);
// The page in a GTK window with the marks of a file; 2 without a display.
int ImgViewCommand(int argc, char** argv);
