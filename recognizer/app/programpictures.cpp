// The pictures compiled into the server, as text pixmaps: one character a
// pixel. '.' is the face key and 's' the shadow key (both turn into the
// system colours when a small picture is loaded), 'k' black, 'w' white,
// 'r' red, 'd' dark red, 'g' green, 'G' dark green, 'y' yellow, 'b' blue.
#include <cstring>
#include <strings.h>

#include "recognizer/app/namedbmp.h"

namespace {

constexpr uint32_t kFaceKey = 0xFFFF00, kShadowKey = 0x800080;

uint32_t PixelOf(char c) {
  switch (c) {
    case 's': return kShadowKey;
    case 'k': return 0x000000;
    case 'w': return 0xFFFFFF;
    case 'r': return 0x0000FF;
    case 'd': return 0x000080;
    case 'g': return 0x00FF00;
    case 'G': return 0x008000;
    case 'y': return 0x00FFFF;
    case 'b': return 0xFF0000;
    default: return kFaceKey;
  }
}

const char* const kLed0[] = {
    "....ssss....", "..ssGGGGss..", ".sGGGGGGGGw.", ".sGGGGGGGGw.", "sGGGGGGGGGGw", "sGGGGGGGGGGw",
    "sGGGGGGGGGGw", "sGGGGGGGGGGw", ".sGGGGGGGGw.", ".sGGGGGGGGw.", "..wwGGGGww..", "....wwww....",
};
const char* const kLed1[] = {
    "....ssss....", "..ssggggss..", ".sggwwggggw.", ".sgwwggggggw", "sggwgggggggw", "sgggggggggGw",
    "sgggggggggGw", "sggggggggGGw", ".sggggggGGw.", ".sgggGGGGGw.", "..wwGGGGww..", "....wwww....",
};
const char* const kStop0[] = {
    "......rrrrrrrr......", ".....rrrrrrrrrr.....", "....rrrrrrrrrrrr....", "...rrwwrwwwrwwrrr...",
    "...rwrrrrwrrwrwrr...", "...rrwrrrwrrwrwrr...", "...rrrwrrwrrwrwrr...", "...rwwrrrwrrrwwrr...",
    "....rrrrrrrrrrrr....", ".....rrrrrrrrrr.....", "......rrrrrrrr......",
};

// The throbber: a bar of four blocks, one lit, moving one place a frame.
void MakeThrobber(int32_t frame, uint32_t* out) {
  for (int32_t y = 0; y < 11; ++y) {
    for (int32_t x = 0; x < 29; ++x) {
      uint32_t p = PixelOf('.');
      if (y == 0 || x == 0) p = PixelOf('s');
      else if (y == 10 || x == 28) p = PixelOf('w');
      else if (y >= 2 && y <= 8 && x >= 2 && x <= 26 && (x - 2) % 7 < 5) {
        const int32_t block = (x - 2) / 7;
        p = block == frame ? PixelOf('b') : PixelOf('s');
      }
      out[y * 29 + x] = p;
    }
  }
}

// The About picture: a framed field with the program's mark, a blue page
// with lines of text on it.
void MakeAbout(uint32_t* out, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p = 0xFFFFFF;
      if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) p = 0x800000;
      else if (x >= 12 && x < 52 && y >= 10 && y < h - 10) {
        p = 0xF0E0D0;
        if (x == 12 || x == 51 || y == 10 || y == h - 11) p = 0x800000;
        else if ((y - 14) % 6 == 0 && x >= 16 && x < 48) p = 0x404040;
      } else if (x >= 64 && x < w - 12 && (y - 16) % 10 < 3 && y > 12 && y < h - 12) {
        p = 0x800000;
      }
      out[y * w + x] = p;
    }
  }
}

constexpr int32_t kAboutWidth = 200, kAboutHeight = 80;
constexpr int32_t kMaxPictures = 32;

struct PictureTable {
  bool made = false;
  uint32_t led0[144], led1[144], stop0[220], throb[4][319], about[kAboutWidth * kAboutHeight];
  kwProgramPicture pictures[kMaxPictures];
  int32_t count = 0;
  int32_t builtIn = 0;
};

PictureTable& Pictures() {
  static PictureTable t;
  return t;
}

void Decode(const char* const* rows, int32_t w, int32_t h, uint32_t* out) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) out[y * w + x] = PixelOf(rows[y][x]);
}

void MakeTable() {
  PictureTable& t = Pictures();
  if (t.made) return;
  t.made = true;
  Decode(kLed0, 12, 12, t.led0);
  Decode(kLed1, 12, 12, t.led1);
  Decode(kStop0, 20, 11, t.stop0);
  for (int32_t f = 0; f < 4; ++f) MakeThrobber(f, t.throb[f]);
  MakeAbout(t.about, kAboutWidth, kAboutHeight);
  t.pictures[0] = {"LED0", 12, 12, t.led0};
  t.pictures[1] = {"LED1", 12, 12, t.led1};
  t.pictures[2] = {"STOP_0", 20, 11, t.stop0};
  t.pictures[3] = {"THROB_0", 29, 11, t.throb[0]};
  t.pictures[4] = {"THROB_1", 29, 11, t.throb[1]};
  t.pictures[5] = {"THROB_2", 29, 11, t.throb[2]};
  t.pictures[6] = {"THROB_3", 29, 11, t.throb[3]};
  t.pictures[7] = {"AboutPict", kAboutWidth, kAboutHeight, t.about};
  t.count = t.builtIn = 8;
}

}  // namespace

const kwProgramPicture* FindProgramPicture(const char* name) {
  if (!name) return nullptr;
  MakeTable();
  PictureTable& t = Pictures();
  for (int32_t i = 0; i < t.count; ++i)
    if (strcasecmp(t.pictures[i].name, name) == 0) return &t.pictures[i];
  return nullptr;
}

bool AddProgramPicture(const kwProgramPicture& picture) {
  MakeTable();
  PictureTable& t = Pictures();
  if (t.count >= kMaxPictures || FindProgramPicture(picture.name)) return false;
  t.pictures[t.count++] = picture;
  return true;
}

void ResetProgramPictures() {
  MakeTable();
  Pictures().count = Pictures().builtIn;
}
