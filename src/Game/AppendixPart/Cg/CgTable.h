// The picture gallery's table: three categories of pages of entries; an entry is a group of
// pictures (its variations), each picture a background picture id. An entry opens when every
// picture of one of its variations has been seen in the game; viewing a variation in the
// gallery marks its pictures viewed. Both picture sets live in the global save.
#pragma once
#include <cstdint>

constexpr uint32_t kCgPictureSlots = 256;  // ids of an entry, the list ending at the first 0
constexpr uint32_t kCgMaxEntriesPerPage = 16;
constexpr uint32_t kCgCategoryCount = 3;

// Entry types: pictures per variation and the total size of a variation.
enum : int32_t {
    CG_TYPE_SINGLE = 0,    // one picture
    CG_TYPE_VERTICAL = 1,  // two pictures: the first's width, twice its height
    CG_TYPE_WIDE = 2,      // two pictures: twice the first's width, its height
};

struct SCgEntry {
    int32_t Type;
    int32_t Sound;  // CgVoice sound number, -1 none
    uint32_t Pictures[kCgPictureSlots];
};

struct SCgPage {
    uint32_t ThumbnailPicture;  // content number in "ApxCgThumb.wag"
    uint32_t EntryCount;        // at most 16
    const SCgEntry* Entries;
};

struct SCgCategory {
    uint32_t PageCount;
    const SCgPage* Pages;
};

// The category record for 0..2; null (reported) otherwise.
const SCgCategory* GetCgCategory(uint32_t index);
uint32_t GetCgPicturesPerVariation(const SCgEntry* entry);
uint32_t GetCgVariationCount(const SCgEntry* entry);
bool IsCgVariationUnlocked(const SCgEntry* entry, uint32_t variation);
bool IsCgVariationNew(const SCgEntry* entry, uint32_t variation);
void SetCgVariationViewed(const SCgEntry* entry, uint32_t variation);
bool IsCgEntryUnlocked(const SCgEntry* entry);
bool IsCgEntryNew(const SCgEntry* entry);
// The number of unlocked variations.
uint32_t CountCgUnlockedVariations(const SCgEntry* entry);
