// Pictures of the program by name: the pictures compiled into the program
// (text pixmaps), the named bitmap that loads one and re-colours the face
// and shadow keys of a small one to the system colours, and the shared
// reference to a cached named bitmap.
#pragma once
#include <cstdint>

#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

constexpr int32_t kClassResBitmap = 2, kClassNamedBmp = 3;
// Pictures with fewer pixels than this are re-coloured when they are loaded.
constexpr int32_t kRecolourPixelLimit = 9000;

// A picture of the program: width x height colours (0x00BBGGRR), row by row.
struct kwProgramPicture {
  const char* name;
  int32_t width;
  int32_t height;
  const uint32_t* pixels;
};
// The picture of a name (without regard to case), or none.
const kwProgramPicture* FindProgramPicture(const char* name);
// Adds a picture to the program's for this run (the pixels stay the
// caller's); false when the name is taken or the table is full.
bool AddProgramPicture(const kwProgramPicture& picture);
// Forgets the pictures added.
void ResetProgramPictures();

class kwNamedBmp : public kwFillRect {
 public:
  // 9022 in ConstructionStatus when the program has no picture of the name.
  explicit kwNamedBmp(const char* name);
  ~kwNamedBmp() override;
  kwNamedBmp(const kwNamedBmp&) = delete;
  kwNamedBmp& operator=(const kwNamedBmp&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  Status FillWithBrush(const kwRect& rect, int32_t brush) override;
  Status FillWithColor(const kwRect& rect, uint32_t colour) override;
  // Draws at the point on the current drawing context (true without one).
  virtual bool Draw(const kwPoint& point);
  void GetSize(int16_t* width, int16_t* height) const {
    *width = width_;
    *height = height_;
  }
  // Loads the pixels again, re-coloured when the picture is small.
  Status Reload();
  const char* GetName() const { return name_.GetText(); }
  bool NeedsRecolour() const { return recolour_ != 0; }
  void MarkForRecolour() { recolour_ = 1; }
  // The pixels as last loaded (none before the first draw).
  const uint32_t* Pixels() const { return pixels_; }

 private:
  kwNamedBmp* next_ = nullptr;  // the list of all named bitmaps
  kwNamedBmp* prev_ = nullptr;
  int16_t width_ = 0, height_ = 0;
  kwString name_;
  uint8_t recolour_ = 1;
  const kwProgramPicture* picture_ = nullptr;
  uint32_t* pixels_ = nullptr;
  friend void MarkBitmapsForRecolour();
};

class kwResBitmap {
 public:
  // Shares the cached named bitmap of the name, made on first use; on
  // failure no picture and its status in ConstructionStatus.
  explicit kwResBitmap(const char* name);
  ~kwResBitmap();
  kwResBitmap(const kwResBitmap&) = delete;
  kwResBitmap& operator=(const kwResBitmap&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  void GetSize(int16_t* width, int16_t* height) const;
  // False without a picture.
  bool Draw(const kwPoint& point);
  kwNamedBmp* Picture() const { return picture_; }

 private:
  kwNamedBmp* picture_ = nullptr;
};

// Deletes every cached named bitmap (program end).
void ClearBitmapCache();
// Every named bitmap is loaded and re-coloured again before its next draw.
void MarkBitmapsForRecolour();
int32_t LiveBitmapReferences();
void ResetBitmapState();
