/*
 * Holds the fixed table of gallery pictures, as categories, pages and entries, and answers which
 * variations are unlocked, new or viewed. An entry is a flat list of picture ids ended by 0, which
 * its type divides into variations of one or two pictures. The variation queries go through
 * ForEachPicture, which checks the index and hands each id to the unlocked and viewed flags; the
 * entry queries are built on them.
 */
#include "Game/AppendixPart/Cg/CgTable.h"

#include <initializer_list>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Lib/app/Report.h"

namespace {

// Both ends are included: {87, 102} stands for 16 pictures.
struct SIdRange {
    uint32_t First, Last;
};

// Every entry has type 0 and no sound; each category has one page.
SCgEntry MakeEntry(std::initializer_list<SIdRange> ranges) {
    // The empty braces zero all slots, and the zeros left after the last id mark the end of the
    // list.
    SCgEntry entry = {CG_TYPE_SINGLE, -1, {}};
    uint32_t n = 0;
    // Ranges are added in the order given, which becomes the viewing order: {161, 166}, {158, 160}
    // puts 161 in slot 0 and 158 in slot 6. Ids beyond kCgPictureSlots are dropped.
    for (const SIdRange& range : ranges)
        for (uint32_t id = range.First; id <= range.Last && n < kCgPictureSlots; ++id) entry.Pictures[n++] = id;
    return entry;
}

const SCgEntry kEntries0[] = {
    MakeEntry({{87, 102}}),   MakeEntry({{103, 119}}), MakeEntry({{120, 131}}),
    MakeEntry({{132, 151}}),  MakeEntry({{152, 157}}), MakeEntry({{161, 166}, {158, 160}}),
    MakeEntry({{168, 175}, {167, 167}}), MakeEntry({{177, 184}, {176, 176}}), MakeEntry({{185, 188}}),
    MakeEntry({{189, 197}}),
};
const SCgEntry kEntries1[] = {
    MakeEntry({{198, 217}}), MakeEntry({{218, 229}}), MakeEntry({{230, 245}, {255, 256}, {246, 254}}),
    MakeEntry({{257, 268}}), MakeEntry({{269, 277}}), MakeEntry({{278, 289}}),
    MakeEntry({{290, 292}}), MakeEntry({{293, 304}}), MakeEntry({{305, 313}}),
    MakeEntry({{314, 325}}),
};
const SCgEntry kEntries2[] = {MakeEntry({{326, 349}}), MakeEntry({{350, 373}})};

// Takes the length from the array type, so a page's count follows when entries are added or
// removed.
template <size_t N>
constexpr uint32_t Count(const SCgEntry (&)[N]) {
    return static_cast<uint32_t>(N);
}

const SCgPage kPages0[] = {{0, Count(kEntries0), kEntries0}};
const SCgPage kPages1[] = {{1, Count(kEntries1), kEntries1}};
const SCgPage kPages2[] = {{2, Count(kEntries2), kEntries2}};
const SCgCategory kCategories[kCgCategoryCount] = {{1, kPages0}, {1, kPages1}, {1, kPages2}};

// Calls f(id) for each picture of the variation; false for no entry or an invalid variation.
template <class F>
bool ForEachPicture(const SCgEntry* entry, uint32_t variation, F f) {
    if (!entry || variation >= GetCgVariationCount(entry)) return false;
    const uint32_t n = GetCgPicturesPerVariation(entry);
    // With two pictures per variation, variation 2 covers slots 4 and 5. The check above keeps the
    // range within the listed ids.
    for (uint32_t i = variation * n; i < variation * n + n; ++i) f(entry->Pictures[i]);
    return true;
}

}  // namespace

const SCgCategory* GetCgCategory(uint32_t index) {
    if (index >= kCgCategoryCount) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return &kCategories[index];
}

// Gives 1 even for a null entry, so it can be used as a divisor.
uint32_t GetCgPicturesPerVariation(const SCgEntry* entry) {
    return entry && (entry->Type == CG_TYPE_VERTICAL || entry->Type == CG_TYPE_WIDE) ? 2 : 1;
}

// Counts ids up to the first 0 or the end of the slots. Five ids in pairs give 2 variations; the
// odd one is reported and left out.
uint32_t GetCgVariationCount(const SCgEntry* entry) {
    if (!entry) return 0;
    uint32_t ids = 0;
    while (ids < kCgPictureSlots && entry->Pictures[ids] != 0) ++ids;
    const uint32_t n = GetCgPicturesPerVariation(entry);
    if (ids % n != 0) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return ids / n;
}

// All pictures of the variation must be unlocked. The visit stands left of the && because it has
// to finish before the flag is read; an invalid variation gives false.
bool IsCgVariationUnlocked(const SCgEntry* entry, uint32_t variation) {
    bool all = true;
    return ForEachPicture(entry, variation, [&](uint32_t id) { all = all && IsCgUnlocked(id); }) && all;
}

// One picture that is unlocked but not yet viewed is enough.
bool IsCgVariationNew(const SCgEntry* entry, uint32_t variation) {
    bool any = false;
    return ForEachPicture(entry, variation, [&](uint32_t id) { any = any || (IsCgUnlocked(id) && !IsCgViewed(id)); }) &&
           any;
}

// Marks each picture of the variation; a null entry or an invalid variation changes nothing.
void SetCgVariationViewed(const SCgEntry* entry, uint32_t variation) {
    ForEachPicture(entry, variation, [](uint32_t id) { MarkCgViewed(id); });
}

uint32_t CountCgUnlockedVariations(const SCgEntry* entry) {
    uint32_t count = 0;
    const uint32_t variations = GetCgVariationCount(entry);
    for (uint32_t v = 0; v < variations; ++v) count += IsCgVariationUnlocked(entry, v) ? 1 : 0;
    return count;
}

bool IsCgEntryUnlocked(const SCgEntry* entry) { return CountCgUnlockedVariations(entry) > 0; }

// Stops at the first new variation; a null entry has no variations and gives false.
bool IsCgEntryNew(const SCgEntry* entry) {
    const uint32_t variations = GetCgVariationCount(entry);
    for (uint32_t v = 0; v < variations; ++v)
        if (IsCgVariationNew(entry, v)) return true;
    return false;
}
