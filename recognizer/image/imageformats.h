// Image-format lists and the image plug-in host: the readable
// and writable lists of formats (the built-in TIFF format and every format an
// ELF plug-in "*.8bi" of the plugins folder declares), the filter arrays the
// file dialogs and the file-kind tables read, and one read or write through a
// plug-in.
#pragma once
#include <cstdint>

#include "recognizer/framework/keyedlist.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imagesniff.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/image/inputrequest.h"

// Field sizes of a format entry, terminator included. The module path holds
// a path of the server (4,095 bytes); a title 50 characters, an extension list 30.
constexpr int32_t kFormatModuleChars = 4096;
constexpr int32_t kFormatExtensionChars = 31;
constexpr int32_t kFormatTitleChars = 51;
// The built-in format's module is kBuiltInFormatModule (imagewriter.h).

struct ImageFormatEntry {
  char module[kFormatModuleChars];
  char extensions[kFormatExtensionChars];  // "*.tif;" and so on
  char title[kFormatTitleChars];
};

// The lists (node key: the process id; name: the format name; data: the
// entry), sorted by name; the filter arrays and the process that built them.
struct ImageFormatState {
  kwKeyedList readable;
  kwKeyedList writable;
  char** readableArray = nullptr;
  char** writableArray = nullptr;
  int32_t arrayProcess = 0;
  // Module data words by module path, for the life of the program.
  kwKeyedList moduleData;
  // The plugins folder a test or a setting chose; empty: GetPluginsFolder.
  char pluginsFolder[kFormatModuleChars] = {};
};
ImageFormatState& ImageFormatGlobals();
// Frees the lists, the arrays and the module data words.
void ResetImageFormatState();

// The plugins folder: the one set here (a test), else the setting
// PluginsFolder of [ScrivServe], else the data folder's plugins.
void SetImagePluginsFolder(const char* folder);
const char* ImagePluginsFolder();

// Removes this process's entries and arrays and builds them again: the
// built-in rows, the plug-ins' formats, the arrays. -100.
Status BuildImageFormatLists();
// Adds the formats of one plug-in module (folder + "/" + file); a file that
// is no plug-in of ours is skipped.
void ReadPluginInfo(const char* folder, const char* file);
// When this process built the arrays, frees them; then removes this
// process's entries of both lists. -100.
Status FreeImageFormatLists();
// The readable array: pairs (title, extensions), first "All Formats", a pair
// of nulls last; the writable array: pairs, then one null. Built when missing,
// empty or made by another process. 9011 when memory ran out.
Status GetImportFormatList(char*** out);
Status GetExportFormatList(char*** out);

// The entry of index (0-based; -1: by the path's extension) among count
// entries of a list starting at first; none when nothing matches.
ImageFormatEntry* FindImageFormat(const char* path, int16_t index, kwKeyedNode* first, int16_t count);
// The same on the readable or writable list, the first node and count of this process's list.
ImageFormatEntry* FindReadableFormat(const char* path, int16_t index);
ImageFormatEntry* FindWritableFormat(const char* path, int16_t index);
// Whether the entry is the built-in TIFF format (module "_DEFAULT").
bool IsBuiltInFormat(const ImageFormatEntry* e);
// Whether the entry's extension list names the extension (its first three
// characters, without regard to case).
bool FormatListsExtension(const ImageFormatEntry* e, const char* extension);
// The readable entry of this process for a file whose first bytes are of
// the kind: the built-in format for a TIFF, the plug-in listing png for a
// PNG, jpg or jpe for a JPEG; none for another kind or a missing plug-in.
ImageFormatEntry* FindReadableFormatForKind(ImageFileKind kind);
// Whether the entry is the one by content of a page image kind (the
// built-in TIFF format, or a plug-in listing png, jpg or jpe).
bool IsPageImageFormat(const ImageFormatEntry* e);

// One image read or written through a plug-in; the request's showProgress and
// allowStop as for every image read. A failed read leaves handle 0.
Status ReadThroughPlugin(const char* module, const char* path, BitmapHandle* out, kwInputImageRequest& request);
Status ReadPluginImage(kwInputImageRequest& request, const ImageFormatEntry& entry);
Status WriteThroughPlugin(const char* module, const char* path, BitmapHandle bitmap, kwInputImageRequest& request);
Status WritePluginImage(kwInputImageRequest& request, const ImageFormatEntry& entry);

// The format rows of the file-kind tables (kinds 2, 13 and 1) come from these lists: registered with FillFileKindTable when this
// library is linked; a program may call this to be sure.
void RegisterImageFormatKindRows();

// The data word of a module (0 at first use); none when memory ran out.
intptr_t* PluginDataWord(const char* module);
