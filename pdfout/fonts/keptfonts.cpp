// Fonts kept from earlier jobs: the registrations their loading made, replayed when a later job finds them.
#include "pdfout/fonts/keptfonts.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/resops.h"
#include "interp/vm/save.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/fontresources.h"

namespace {

// Replays nest when registering a font finds another (its OrigFont); a
// chain deeper than this is not followed.
constexpr int32_t kReplayDepth = 8;

struct Registration {
  PSObject key;
  PSObject font;  // null once a restore or a collection took it
  int32_t fontType;
};

struct RegistrationList {
  Registration* items;
  int32_t count;
  int32_t capacity;
};

struct KeptFont {
  PSObject font;
  RegistrationList list;
};

// The job's registrations in their order, those a replay ran included: a
// find notes where the list stood when it began.
RegistrationList g_job{};
KeptFont* g_kept = nullptr;
int32_t g_keptCount = 0;
int32_t g_keptCapacity = 0;
int32_t g_replayDepth = 0;

void Append(RegistrationList* list, const Registration& r) {
  if (list->count == list->capacity) {
    int32_t capacity = list->capacity ? list->capacity * 2 : 16;
    list->items = static_cast<Registration*>(
        PDFResizeOrLimit(list->items, static_cast<uint32_t>(capacity) * sizeof(Registration)));
    list->capacity = capacity;
  }
  list->items[list->count++] = r;
}

void FreeList(RegistrationList* list) {
  PDFFree(list->items);
  *list = RegistrationList{};
}

bool Live(const Registration& r) { return ObjType(r.font) == PSObjectType::Dictionary; }

KeptFont* FindKept(const PSObject& font) {
  for (int32_t i = 0; i < g_keptCount; ++i)
    if (fontlookup::SameObject(g_kept[i].font, font)) return &g_kept[i];
  return nullptr;
}

void DropKept(int32_t i) {
  FreeList(&g_kept[i].list);
  g_kept[i] = g_kept[--g_keptCount];
}

// A find that loaded the font: the registrations since its start stay with
// the font, when all of them live in global VM as the font does (what local
// VM holds ends with the job anyway).
void KeepFont(const PSObject& font, int32_t mark) {
  if (!IsGlobalObj(font)) return;
  RegistrationList list{};
  for (int32_t i = mark; i < g_job.count; ++i) {
    const Registration& r = g_job.items[i];
    if (!Live(r)) continue;
    if (!IsGlobalObj(r.font) || !IsGlobalObj(r.key)) {
      FreeList(&list);
      return;
    }
    RunGuarded([&] { Append(&list, r); }, [&] { FreeList(&list); });
  }
  if (list.count == 0) return;
  if (KeptFont* k = FindKept(font)) {
    FreeList(&k->list);
    k->list = list;
    return;
  }
  if (g_keptCount == g_keptCapacity) {
    int32_t capacity = g_keptCapacity ? g_keptCapacity * 2 : 16;
    auto* grown = static_cast<KeptFont*>(PDFResize(g_kept, static_cast<uint32_t>(capacity) * sizeof(KeptFont)));
    if (!grown) {
      FreeList(&list);
      PDFRaiseLimitCheck();
    }
    g_kept = grown;
    g_keptCapacity = capacity;
  }
  g_kept[g_keptCount++] = KeptFont{font, list};
}

int32_t BeginFind() { return g_pdfJob.outputActive ? g_job.count : 0; }

void EndFind(int32_t mark, const PSObject& font) {
  if (!g_pdfJob.outputActive || ObjType(font) != PSObjectType::Dictionary) return;
  if (mark < 0 || mark > g_job.count) return;
  if (g_job.count > mark) {
    KeepFont(font, mark);
  } else {
    ReplayKeptFont(font);
  }
}

const FontFindHooks kHooks = {BeginFind, EndFind};

}  // namespace

void InstallKeptFontHooks() { SetFontFindHooks(&kHooks); }

void NoteFontRegistration(const PSObject& key, const PSObject& font, int32_t fontType) {
  Append(&g_job, Registration{key, font, fontType});
}

bool ReplayKeptFont(const PSObject& font) {
  if (!g_pdfJob.outputActive || ObjType(font) != PSObjectType::Dictionary) return false;
  KeptFont* k = FindKept(font);
  if (!k) return false;
  if (FontRegisteredInJob(font) || g_replayDepth >= kReplayDepth) return true;
  // A copy: registering runs the font's procedures, which may find fonts.
  int32_t count = k->list.count;
  auto* items = static_cast<Registration*>(PDFAllocOrLimit(static_cast<uint32_t>(count) * sizeof(Registration)));
  for (int32_t i = 0; i < count; ++i) items[i] = k->list.items[i];
  ++g_replayDepth;
  RunGuarded(
      [&] {
        for (int32_t i = 0; i < count; ++i) {
          const Registration& r = items[i];
          Append(&g_job, r);
          if (Live(r) && !FontRegisteredInJob(r.font)) ReregisterPDFFont(r.key, r.font, r.fontType);
        }
      },
      [&] {
        --g_replayDepth;
        PDFFree(items);
      });
  --g_replayDepth;
  PDFFree(items);
  return true;
}

void ResetKeptFontJob() { FreeList(&g_job); }

void RestoreKeptFonts(const VMEvent* event) {
  auto track = [&](Registration& r) {
    if (!Live(r)) return;
    bool gone = TrackHeldObject(&r.font, event);
    gone = TrackHeldObject(&r.key, event) || gone;
    if (gone) {
      r.font = MakeNull();
      r.key = MakeNull();
    }
  };
  for (int32_t i = 0; i < g_job.count; ++i) track(g_job.items[i]);
  for (int32_t i = 0; i < g_keptCount;) {
    if (TrackHeldObject(&g_kept[i].font, event)) {
      DropKept(i);
      continue;
    }
    for (int32_t j = 0; j < g_kept[i].list.count; ++j) track(g_kept[i].list.items[j]);
    ++i;
  }
}

void ForgetKeptFonts() {
  g_job = RegistrationList{};
  g_kept = nullptr;
  g_keptCount = 0;
  g_keptCapacity = 0;
  g_replayDepth = 0;
}

int32_t KeptFontCount() { return g_keptCount; }
