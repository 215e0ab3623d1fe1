// Services shared by the font writers: subset tags, eexec encryption, plain text, stream copies, XUIDs and object services.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct StreamRecord;
struct VMEvent;

// Seven characters: 'A' plus each 4-bit group of the id's low 24 bits from
// the highest, then "+"; no terminator.
void MakeSubsetTag(char* buffer, int32_t id);

// Eexec output: off unless the Type 1 writer turns it on.
void SetEexecOn(bool on);
bool EexecOn();
// The number of bytes written in the current eexec section.
int32_t EexecCount();
// Starts a section: four random plain bytes whose cipher neither starts with
// white space nor is all hexadecimal digits (nothing when off).
void BeginEexec(StreamRecord* s);
void EexecWrite(const uint8_t* data, int32_t length, StreamRecord* s);
void EexecWriteText(const char* text, StreamRecord* s);
// Copies count bytes in portions of 1024, encrypted or plain; ioerror on a short read or a failing target.
void CopyFontStreamBytes(StreamRecord* source, StreamRecord* target, int32_t count, bool encrypt);
// The seed source of BeginEexec (tests fix it); null restores the millisecond clock.
void SetEexecSeedSource(int32_t (*clock)());

// Writes n bytes (none when n is 0 or less); ioerror when the target takes fewer.
void WriteBytes(const uint8_t* data, int32_t n, StreamRecord* s);
// The stream's position; ioerror when it cannot tell it.
int32_t StreamOffset(StreamRecord* s);
// Writes the text without its terminator; answers its length.
int32_t WriteText(const char* text, StreamRecord* s);
// Texts up to a null entry.
void WriteTextList(const char* const* texts, StreamRecord* s);

// The substitute program of a font name: a temporary file name, or null.
const char* SubstFontStream(const char* fontName);
// Frees the substitute cache (the font database's clean-up).
void FreeSubstFontCache();
// The faux-font writer that fills a substitute stream: installed by the font database.
using SubstProgramWriter = bool (*)(const char* fontName, StreamRecord* s);
void SetSubstProgramWriter(SubstProgramWriter writer);

// XUID triple.
struct XUID {
  int32_t count;
  int32_t* values;  // owned
  int32_t present;
};
void ClearObject(XUID* x);
// From the font's XUID (reals rounded); cleared without one; limitcheck when memory fails.
void ReadXUID(const PSObject& font, XUID* out);
void FreeXUID(XUID* x);
bool XUIDEqual(const XUID& a, const XUID& b);

// Object services.
void MakeFilterObject(const PSObject& source, const PSObject* parameters, const char* filterName, PSObject* out);
// The named file opened with the access text as a file object, in local VM.
void MakeNameFromText(const char* fileName, const char* access, PSObject* out);
void CloseFileObject(const PSObject& file);
// Non-zero when the object goes away with the restore or collection of the
// event; a local object that stays has its save level lowered to the level
// restored to.
int32_t ObjectRestoreState(PSObject* object, const VMEvent* event);
// Calls proc for the array itself when global, then for each name, string, file, dictionary or array element.
void EnumCompositeObjects(const PSObject& array, void (*proc)(const PSObject& object, void* data), void* data);
