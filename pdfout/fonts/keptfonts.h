// Fonts kept from earlier jobs: the registrations their loading made, replayed when a later job finds them.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct VMEvent;

// A font loaded in global VM outlives the job that loaded it, but the PDF
// records its definition made end with that job. So that a later job writes
// the font as it would have had it loaded the font itself, each find of a
// font (findresource of Font or CIDFont, selectfont) is followed: the
// registrations a find that loads the font makes are kept with the font;
// a later find that loads nothing runs them again, in their order, for
// those fonts that are not registered in the job yet.

// The hooks the interpreter calls at each find.
void InstallKeptFontHooks();
// RegisterPDFFont notes each registration it made.
void NoteFontRegistration(const PSObject& key, const PSObject& font, int32_t fontType);
// The registrations kept with the font run again when the font is not
// registered in the job yet; true when the font had any.
bool ReplayKeptFont(const PSObject& font);

// The job's list of registrations starts and ends empty.
void ResetKeptFontJob();
// Registrations and kept fonts whose objects a restore or a collection
// takes leave.
void RestoreKeptFonts(const VMEvent* event);
// A new run of the interpreter: what the last one kept lived in its memory.
void ForgetKeptFonts();
// The number of fonts kept (tests).
int32_t KeptFontCount();
