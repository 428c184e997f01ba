#include "Game/StaffRole/StaffRoleData.h"

#include <vector>

namespace {

// The credits: each block is a heading and the names under it (name numbers, counted
// through the name sheets); the closing words are the last heading. Their texts are drawn
// by demo/staffroll in the same order.
struct SCreditBlock {
    int32_t Heading;
    std::vector<int32_t> Names;
};
const std::vector<SCreditBlock>& CreditBlocks() {
    static const std::vector<SCreditBlock> blocks = {
        {0, {0}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4, 5}}, {5, {6, 7}}, {6, {8}}, {7, {9}}, {8, {10}}, {9, {}},
    };
    return blocks;
}

constexpr int32_t kHeadingAdvance = 56;
// The scenes are 640 x 360, shown in the middle of the screen.
constexpr float kSceneX = 320.0f;
constexpr float kSceneY = 180.0f;
constexpr int32_t kNameAdvance = 44;

SStaffRoleItem Heading(int32_t number) {
    return {kHeadingAdvance, kCreditHeadingSheet, 640, 1, 0, number * kCreditCellPitch, kCreditCellWidth,
            kCreditCellHeight};
}

SStaffRoleItem Name(int32_t number) {
    return {kNameAdvance, kCreditNameSheets[number / kCreditNamesPerSheet], 640 + kCreditCellWidth / 2, 2, 0,
            (number % kCreditNamesPerSheet) * kCreditCellPitch, kCreditCellWidth, kCreditCellHeight};
}

// The credits with empty spacers after each block, so that the list has count items and its
// advances add up to total.
std::vector<SStaffRoleItem> BuildList(uint32_t count, int32_t total) {
    std::vector<std::vector<SStaffRoleItem>> blocks;
    int32_t used = 0;
    uint32_t items = 0;
    for (const SCreditBlock& block : CreditBlocks()) {
        std::vector<SStaffRoleItem> out{Heading(block.Heading)};
        for (int32_t name : block.Names) out.push_back(Name(name));
        for (const SStaffRoleItem& item : out) used += item.Advance;
        items += static_cast<uint32_t>(out.size());
        blocks.push_back(out);
    }
    const uint32_t spacers = count - items;
    const int32_t spare = total - used;
    std::vector<SStaffRoleItem> list;
    uint32_t placed = 0;
    int32_t given = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        list.insert(list.end(), blocks[b].begin(), blocks[b].end());
        // The spacers are shared out over the gaps after every block; the last block gets the rest.
        const uint32_t upTo = b + 1 == blocks.size() ? spacers
                                                     : static_cast<uint32_t>(spacers * (b + 1) / blocks.size());
        for (; placed < upTo; ++placed) {
            const int32_t advance = placed + 1 == spacers ? spare - given : spare / static_cast<int32_t>(spacers);
            given += advance;
            list.push_back({advance, kCreditHeadingSheet, 0, 0, 0, 0, 0, 0});
        }
    }
    return list;
}

// The first picture is held 5 s and fades out over 5 s; each further picture fades in over
// 1 s, stays 16 s and fades out over 1 s, layers 1 and 0 taking turns; then rest keys pad
// the set to count keys.
std::vector<SStaffRoleKey> BuildKeys(int32_t first, const std::vector<int32_t>& further, uint32_t count) {
    std::vector<SStaffRoleKey> keys;
    SStaffRoleKey state{};
    for (SStaffRoleLayer& layer : state.Layers) layer = {kStaffRoleNoPicture, kSceneX, kSceneY, 0};
    auto push = [&](int32_t length) {
        state.Length = length;
        keys.push_back(state);
    };
    auto layerOf = [](size_t i) { return i % 2 == 0 ? 1 : 0; };
    state.Layers[0] = {first, kSceneX, kSceneY, 255};
    push(100);
    push(5000);
    state.Layers[0].Alpha = 0;
    if (!further.empty()) state.Layers[layerOf(0)].Picture = further[0];
    push(5000);
    for (size_t i = 0; i < further.size(); ++i) {
        SStaffRoleLayer& layer = state.Layers[layerOf(i)];
        layer.Alpha = 255;
        push(1000);
        push(16000);
        layer.Alpha = 0;
        if (i + 1 < further.size()) state.Layers[layerOf(i + 1)].Picture = further[i + 1];
        push(1000);
    }
    while (keys.size() < count) push(1000);
    return keys;
}

struct SBuiltRolls {
    std::vector<SStaffRoleItem> ListA, ListB;
    std::vector<SStaffRoleKey> Keys0, Keys1, Keys2, Keys3;
    SStaffRoleRecord Rolls[4];
    const SStaffRoleRecord* Table[5];
};

SStaffRoleRecord MakeRecord(const std::vector<SStaffRoleItem>& items, const std::vector<SStaffRoleKey>& keys,
                            int32_t duration, uint32_t scrollEnd) {
    return {items.data(), static_cast<uint32_t>(items.size()), 0, keys.data(), static_cast<uint32_t>(keys.size()),
            duration, 3000, duration, scrollEnd, 2000, 1, true, 0, 0, 0, 1, nullptr, 0};
}

void Build(SBuiltRolls& r) {
    r.ListA = BuildList(273, 17770);
    r.ListB = BuildList(164, 11512);
    r.Keys0 = BuildKeys(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 24, 0}, 49);
    // The three sets of the shorter rolls differ in four stretches of layer 1.
    r.Keys1 = BuildKeys(0, {21, 14, 22, 15, 23, 16, 24, 17, 19, 18, 20}, 36);
    r.Keys2 = BuildKeys(0, {25, 14, 26, 15, 21, 16, 22, 17, 19, 18, 20}, 36);
    r.Keys3 = BuildKeys(0, {23, 14, 24, 15, 25, 16, 26, 17, 19, 18, 20}, 36);
    r.Rolls[0] = MakeRecord(r.ListA, r.Keys0, 260000, 260000);
    r.Rolls[1] = MakeRecord(r.ListB, r.Keys1, 165000, 160000);
    r.Rolls[2] = MakeRecord(r.ListB, r.Keys2, 165000, 160000);
    r.Rolls[3] = MakeRecord(r.ListB, r.Keys3, 165000, 160000);
    for (int i = 0; i < 4; ++i) r.Table[i] = &r.Rolls[i];
    r.Table[4] = nullptr;
}

const SBuiltRolls& BuiltRolls() {
    static SBuiltRolls rolls;
    static const bool built = (Build(rolls), true);
    (void)built;
    return rolls;
}

}  // namespace

const SStaffRoleRecord* const* StaffRoleRecordTable() { return BuiltRolls().Table; }
