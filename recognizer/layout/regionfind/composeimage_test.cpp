// COMPOSE_IMAGE on test-made pages: text regions from the working image,
// pictures from the loaded image (judged by ImageMagick's compare), the
// picture winning an overlap, palettes without pure black or white, and the
// pages it leaves alone.
#include "recognizer/layout/regionfind/composeimage.h"

#include <algorithm>

#include "recognizer/layout/regionfind/regionfixture.h"

namespace {

// A colourful loaded page and a working image of black bars.
Picture Loaded(int w, int h) {
  // Channel values wrap at 256: at x = 37 the first channel is 259 and is stored as 3.
  // Neighbouring pixels differ, so a copy shifted by one pixel would show.
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = Rgb{uint8_t(x * 7), uint8_t(y * 5), uint8_t((x + y) * 3)};
  return p;
}
Picture Working(int w, int h) {
  // Cells of 4 by 6 pixels, one in three of them black along each row: in the top row x = 0 to 3
  // is black, then x = 12 to 15.
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = (x / 4 + y / 6) % 3 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  return p;
}

TEST_F(ColourKSTest, TextFromTheWorkingImagePicturesFromTheLoadedOne) {
  const int w = 120, h = 90;
  Picture loaded = Loaded(w, h), working = Working(w, h);
  BitmapHandle o = Colour(loaded), wk = Bilevel(working);
  kwPageBBO* page = Page(o, wk);
  // The edges are top, bottom, left, right, with bottom and right exclusive. The picture overlaps
  // the text in rows 40 to 59 and columns 64 to 99, where the loaded pixels must win.
  const kwRect text(10, 60, 8, 100), picture(40, 80, 64, 112), graphic(70, 85, 0, 30);
  AddRegion(BBO_TEXT_REGION, text, wk);
  AddRegion(BBO_IMAGE_REGION, picture, wk);
  AddRegion(BBO_GRAPHIC_REGION, graphic, wk);
  // A region type that neither pass copies; its corner must come out white although both images
  // have pixels there.
  AddRegion(BBO_UNKNOWN_REGION, kwRect(0, 8, 0, 8), wk);
  kwComposeImageKS ks;
  ASSERT_EQ(ks.RunOnBBO(page), kStatusOk);
  BitmapHandle composed = page->GetResolution(kWorkImage);
  ASSERT_NE(composed, wk);
  ASSERT_NE(composed, o);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(composed, &info), kStatusOk);
  EXPECT_EQ(info.depth, 24);
  EXPECT_EQ(BGetXRes(composed), 300);
  // No region's mask is left on the images.
  for (BitmapHandle h : {composed, o}) {
    // BGetInfo gives the whole bounds and BGetWindowInfo the current window, so equal sizes show
    // that the window was put back. The old working image is not looked at, since the run has
    // freed it.
    kwBitmapInfo whole, window;
    ASSERT_EQ(BGetInfo(h, &whole), kStatusOk);
    ASSERT_EQ(BGetWindowInfo(h, &window), kStatusOk);
    EXPECT_EQ(window.rect.right - window.rect.left, whole.rect.right - whole.rect.left);
    EXPECT_EQ(window.rect.bottom - window.rect.top, whole.rect.bottom - whole.rect.top);
  }

  // White paper; the text region's working pixels; the picture and graphic regions' loaded pixels last.
  Picture expected(w, h);
  auto inside = [](const kwRect& r, int x, int y) { return y >= r.top && y < r.bottom && x >= r.left && x < r.right; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The order of the two tests follows the two passes: the later assignment overwrites the
      // text's pixel in the overlap.
      if (inside(text, x, y)) expected.at(x, y) = working.at(x, y);
      if (inside(picture, x, y) || inside(graphic, x, y)) expected.at(x, y) = loaded.at(x, y);
    }
  EXPECT_EQ(CompareAE(Read(composed), expected), 0);
  // The judge tells pictures apart.
  EXPECT_EQ(CompareAE(loaded, working), long(std::count_if(loaded.v.begin(), loaded.v.end(), [&](const Rgb& c) {
              // The pixel's index comes from its address within the vector, which works because
              // the lambda takes the element by reference. A matching count of differing pixels
              // shows that the zero above is not what the comparison gives for just any pair.
              size_t i = size_t(&c - loaded.v.data());
              return !(c == working.v[i]);
            })));
}

TEST_F(ColourKSTest, PalettesWithoutPureBlackOrWhiteComposeAt24Bits) {
  struct Row {
    const char* name;
    bool black, white;
    uint8_t depth;
    bool palette;
  } rows[] = {
      {"black and white in the palette: 8 bits with it", true, true, 8, true},
      {"no pure black: 24 bits, no palette", false, true, 24, false},
      {"no pure white: 24 bits, no palette", true, false, 24, false},
  };
  for (const Row& row : rows) {
    BitmapPalette palette;
    palette.count = 256;
    // A ramp from 20 at entry 0 to 220 at entry 255, so pure black and pure white exist only where
    // the row puts them in.
    for (int i = 0; i < 256; ++i) palette.rgb[i][0] = palette.rgb[i][1] = palette.rgb[i][2] = uint8_t(20 + i * 200 / 255);
    if (row.black) palette.rgb[0][0] = palette.rgb[0][1] = palette.rgb[0][2] = 0;
    if (row.white) palette.rgb[255][0] = palette.rgb[255][1] = palette.rgb[255][2] = 255;
    Picture loaded(64, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        // Steps through entries 0, 4, 8 up to 252, so each pixel is an exact palette colour and
        // entry 0, the black one where the row has it, is used.
        uint8_t v = palette.rgb[(x * 4) % 256][0];
        loaded.at(x, y) = Rgb{v, v, v};
      }
    BitmapHandle o = Colour(loaded, &palette), wk = Bilevel(Working(64, 32));
    kwPageBBO* page = Page(o, wk);
    // The region covers the whole page, so the result must equal the loaded picture at either
    // depth.
    AddRegion(BBO_IMAGE_REGION, kwRect(0, 32, 0, 64), wk);
    kwComposeImageKS ks;
    ASSERT_EQ(ks.RunOnBBO(page), kStatusOk) << row.name;
    BitmapHandle composed = page->GetResolution(kWorkImage);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(composed, &info), kStatusOk) << row.name;
    EXPECT_EQ(info.depth, row.depth) << row.name;
    EXPECT_EQ(BGetPalette(composed) != nullptr, row.palette) << row.name;
    EXPECT_EQ(CompareAE(Read(composed), loaded), 0) << row.name;
    // The blackboard is emptied and set up again, so that the next row starts without this row's
    // page.
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
}

TEST_F(ColourKSTest, PagesComposeImageLeavesAlone) {
  // A 1-bit loaded image.
  BitmapHandle bilevel = Bilevel(Working(40, 30)), other = Bilevel(Working(40, 30));
  kwPageBBO* page = Page(bilevel, other);
  // The picture region gives the run something to copy, so the unchanged handle shows that the
  // depth test stopped it.
  AddRegion(BBO_IMAGE_REGION, kwRect(0, 30, 0, 40), other);
  kwComposeImageKS ks;
  EXPECT_EQ(ks.RunOnBBO(page), kStatusOk);
  EXPECT_EQ(page->GetResolution(kWorkImage), other);
  // No working image of its own: both handles are the loaded image.
  TheBlackboard().Clear();
  ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  BitmapHandle colour = Colour(Loaded(40, 30));
  page = Page(colour, -1);
  EXPECT_EQ(ks.RunOnBBO(page), kStatusOk);
  EXPECT_EQ(page->GetResolution(kWorkImage), colour);
  // Not a page.
  kwBBO word(BBO_WORD, kwRect(0, 1, 0, 1));
  // The type is tested before the cast to a page, so a word is refused; a null object gets the
  // same status, whereas RunOnList takes a null list as nothing to do.
  EXPECT_EQ(ks.RunOnBBO(&word), kStatusWrongObject);
  EXPECT_EQ(ks.RunOnBBO(nullptr), kStatusWrongObject);
}

}  // namespace
