// OPI comment records: what the DSC parser collects from an OPI 1.3 or 2.0 block, attached to forms and images.
#pragma once
#include <cstdint>

// Which fields were seen (each is taken at its first occurrence).
enum : uint32_t {
  kOPISeenCropRect20 = 1u << 0,
  kOPISeenDimensions20 = 1u << 1,
  kOPISeenFileName20 = 1u << 2,
  kOPISeenInks = 1u << 3,
  kOPISeenOverprint20 = 1u << 4,
  kOPISeenIncludedDimensions = 1u << 5,
  kOPISeenIncludedQuality = 1u << 6,
  kOPISeenMainImage = 1u << 7,
  kOPISeenTiffTags20 = 1u << 8,
  kOPISeenTiffTags13 = 1u << 9,
  kOPISeenColor = 1u << 10,
  kOPISeenColorType = 1u << 11,
  kOPISeenCropFixed = 1u << 12,
  kOPISeenCropRect13 = 1u << 13,
  kOPISeenDimensions13 = 1u << 14,
  kOPISeenFileName13 = 1u << 15,
  kOPISeenGrayMap = 1u << 16,
  kOPISeenID = 1u << 17,
  kOPISeenOverprint13 = 1u << 18,
  kOPISeenPosition = 1u << 19,
  kOPISeenResolution = 1u << 20,
  kOPISeenTint = 1u << 21,
  kOPISeenTransparency = 1u << 22,
  kOPISeenType = 1u << 23,
  kOPISeenObjectComments = 1u << 24,
};

// %ALDImageColorType codes.
enum : int32_t { kOPIProcess = 0, kOPISpot = 1, kOPISeparation = 2, kOPIIntrinsic = 3 };
// %%ImageInks codes.
enum : int32_t { kOPIFullColor = 0, kOPIRegistration = 1, kOPIMonochrome = 2 };

struct OPIInk {
  char* name;
  float density;
};
struct OPITextNode {
  OPITextNode* next;
  char* text;
};
// %%TIFFASCIITag (2.0): a tag and its texts.
struct OPITiffTag20 {
  OPITiffTag20* next;
  uint32_t tag;
  OPITextNode* texts;
};
// %ALDImageASCIITag (1.3): a tag and one text.
struct OPITiffTag13 {
  OPITiffTag13* next;
  uint32_t tag;
  char* text;
};

// One record per OPI block; texts and lists are owned. Lists are newest first.
struct OPIInfo {
  int32_t converted;  // %%Vaprilled
  uint32_t seen;
  // OPI 2.0
  float cropRect20[4];
  float dimensions20[2];
  char* fileName20;
  int32_t inksType;
  uint32_t inkCount;
  OPIInk* inks;
  int32_t overprint20;
  uint32_t includedDimensions[2];
  float includedQuality;
  char* mainImage;
  OPITiffTag20* tiffTags20;
  // OPI 1.3
  OPITiffTag13* tiffTags13;
  float color[4];
  char* colorName;
  int32_t colorType;
  float cropFixed[4];
  uint32_t cropRect13[4];
  uint32_t dimensions13[2];
  char* fileName13;
  uint16_t grayMapCount;
  uint16_t* grayMap;
  char* id;
  int32_t overprint13;
  float position[8];
  float resolution[2];
  float tint;
  int32_t transparency;
  uint32_t type[2];
  char* objectComments;
};
