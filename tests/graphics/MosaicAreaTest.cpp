#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/MosaicAreaUl.h"
#include "common/TestSupport.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) { ByteOrder::AppendU32(out, v); }
void PutCrc(std::vector<uint8_t>& out, uint16_t crc) { ByteOrder::AppendCrc(out, crc); }

struct SBlockArea {
    uint8_t Type;
    int32_t Values[4];
};

// Builds a block by hand: header, entry table, header CRC, then the records.
std::vector<uint8_t> BuildBlock(const std::vector<SBlockArea>& areas, uint32_t countField) {
    std::vector<uint8_t> block = {'M', 'O', 'Z', '0'};
    PutU32(block, countField);
    const uint32_t recordsAt = 10 + 7 * static_cast<uint32_t>(areas.size());
    for (size_t i = 0; i < areas.size(); ++i) {
        std::vector<uint8_t> record;
        for (int32_t v : areas[i].Values) PutU32(record, static_cast<uint32_t>(v));
        block.push_back(areas[i].Type);
        PutU32(block, recordsAt + 16 * static_cast<uint32_t>(i));
        PutCrc(block, UpdateCrc16(record.data(), 16, nullptr));
    }
    PutCrc(block, UpdateCrc16(block.data(), static_cast<uint32_t>(block.size()), nullptr));
    for (const SBlockArea& area : areas)
        for (int32_t v : area.Values) PutU32(block, static_cast<uint32_t>(v));
    return block;
}

}  // namespace

TEST(MosaicArea, EmptyBlockIsTenBytes) {
    CTempFolder folder;
    CMosaicArea empty;
    const std::wstring path = folder.File(L"empty.moz");
    ASSERT_EQ(empty.WriteToFile(path.c_str()), MOSAIC_OK);
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(memcmp(bytes.data(), "MOZ0\0\0\0\0", 8), 0);
    EXPECT_EQ(UpdateCrc16(bytes.data(), 10, nullptr), 0);
    EXPECT_EQ(bytes, BuildBlock({}, 0));
    CMosaicArea read;
    EXPECT_EQ(read.ReadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())), MOSAIC_OK);
    EXPECT_EQ(read.GetCount(), 0u);
}

TEST(MosaicArea, FileRoundTripKeepsAreasInOrder) {
    CTempFolder folder;
    CMosaicArea areas;
    const SMosaicAreaRecord circle = {100, 80, 12, 20}, rect = {-5, 7, 30, 40};
    ASSERT_EQ(areas.AddArea(MOSAIC_CIRCLE, &circle), MOSAIC_OK);
    ASSERT_EQ(areas.AddArea(MOSAIC_RECT, &rect), MOSAIC_OK);
    ASSERT_EQ(areas.AddArea(MOSAIC_CIRCLE, &circle), MOSAIC_OK);
    const std::wstring path = folder.File(L"areas.moz");
    ASSERT_EQ(areas.WriteToFile(path.c_str()), MOSAIC_OK);
    // The writer's bytes are the block a reader expects.
    EXPECT_EQ(ReadWholeFile(path), BuildBlock({{0, {100, 80, 12, 20}}, {1, {-5, 7, 30, 40}}, {0, {100, 80, 12, 20}}}, 3));

    CMosaicArea read;
    ASSERT_EQ(read.ReadFromFile(path.c_str()), MOSAIC_OK);
    ASSERT_EQ(read.GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.GetArea(i)->Type, areas.GetArea(i)->Type);
        EXPECT_EQ(memcmp(&read.GetArea(i)->Record, &areas.GetArea(i)->Record, 16), 0);
    }
    EXPECT_EQ(read.ReadFromFile(folder.File(L"missing.moz").c_str()), MOSAIC_E_OPEN);
}

TEST(MosaicArea, DamagedBlocksReadAsEmpty) {
    const SBlockArea circle = {0, {10, 10, 5, 5}};
    std::vector<uint8_t> good = BuildBlock({circle, circle}, 2);
    CMosaicArea read;
    ASSERT_EQ(read.ReadFromMemory(good.data(), static_cast<uint32_t>(good.size())), MOSAIC_OK);
    ASSERT_EQ(read.GetCount(), 2u);

    struct SCase {
        const char* Name;
        std::vector<uint8_t> Block;
        uint32_t Expected;
    };
    std::vector<uint8_t> badRecord = good;
    badRecord[badRecord.size() - 1] ^= 1;
    std::vector<uint8_t> badHeader = good;
    badHeader[10] ^= 1;  // a record position
    std::vector<uint8_t> badMagic = good;
    badMagic[3] = '1';
    std::vector<uint8_t> tooMany = BuildBlock({}, 1025);
    std::vector<uint8_t> zeroRadius = BuildBlock({{0, {10, 10, 5, 0}}}, 1);
    std::vector<uint8_t> badType = BuildBlock({{2, {10, 10, 5, 5}}}, 1);
    std::vector<uint8_t> seekAtEnd = BuildBlock({circle}, 1);
    seekAtEnd.resize(seekAtEnd.size() - 16);  // the record position equals the size
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 6);
    const SCase cases[] = {
        {"record CRC", badRecord, MOSAIC_E_DAMAGED},   {"header CRC", badHeader, MOSAIC_E_DAMAGED},
        {"magic", badMagic, MOSAIC_E_MAGIC},           {"count 1025", tooMany, MOSAIC_E_DAMAGED},
        {"zero radius", zeroRadius, MOSAIC_E_DAMAGED}, {"type 2", badType, MOSAIC_E_DAMAGED},
        {"seek to the end", seekAtEnd, MOSAIC_E_SEEK}, {"truncated", truncated, MOSAIC_E_READ},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(read.ReadFromMemory(good.data(), static_cast<uint32_t>(good.size())), MOSAIC_OK);
        EXPECT_EQ(read.ReadFromMemory(c.Block.data(), static_cast<uint32_t>(c.Block.size())), c.Expected) << c.Name;
        EXPECT_EQ(read.GetCount(), 0u) << c.Name;
    }
    EXPECT_EQ(read.ReadFromMemory(nullptr, 10), MOSAIC_E_ARGUMENT);
}

TEST(MosaicArea, HoldsAtMost1024Areas) {
    std::vector<SBlockArea> many(1024, SBlockArea{1, {0, 0, 1, 1}});
    std::vector<uint8_t> block = BuildBlock(many, 1024);
    CMosaicArea read;
    ASSERT_EQ(read.ReadFromMemory(block.data(), static_cast<uint32_t>(block.size())), MOSAIC_OK);
    EXPECT_EQ(read.GetCount(), 1024u);
    const SMosaicAreaRecord one = {0, 0, 1, 1};
    EXPECT_EQ(read.AddArea(MOSAIC_RECT, &one), MOSAIC_E_FULL);
    CMosaicArea other;
    EXPECT_EQ(other.AddArea(2, &one), MOSAIC_E_ARGUMENT);
    EXPECT_EQ(other.AddArea(MOSAIC_RECT, nullptr), MOSAIC_E_ARGUMENT);
}

TEST(MosaicArea, EditingHelpers) {
    CMosaicArea areas;
    const SMosaicAreaRecord rect = {10, 20, 30, 40}, circle = {100, 100, 5, 8};
    areas.AddArea(MOSAIC_RECT, &rect);
    areas.AddArea(MOSAIC_CIRCLE, &circle);
    RECT bounds;
    GetMosaicAreaBounds(&bounds, areas.GetArea(1), nullptr);
    const RECT circleBounds = {92, 95, 108, 105};
    EXPECT_TRUE(EqualRect(&bounds, &circleBounds));
    EXPECT_EQ(areas.HitTest(15, 25), 0);
    EXPECT_EQ(areas.HitTest(107, 104), 1);
    EXPECT_EQ(areas.HitTest(108, 100), -1);

    SMosaicArea resized = *areas.GetArea(0);
    ResizeMosaicArea(&resized, areas.GetArea(0), -35, 5);  // width 30 - 35 = -5 flips
    EXPECT_EQ(resized.Record.X, 5);
    EXPECT_EQ(resized.Record.RadiusYOrWidth, 6);
    EXPECT_EQ(resized.Record.RadiusXOrHeight, 45);
    SMosaicArea dragged = *areas.GetArea(0);
    DragMosaicAreaEdge(&dragged, areas.GetArea(0), 5, 0, 0, 0, 0);  // left edge right by 5
    EXPECT_EQ(dragged.Record.X, 15);
    EXPECT_EQ(dragged.Record.RadiusYOrWidth, 25);

    wchar_t text[64];
    EXPECT_GT(FormatMosaicArea(text, 64, areas.GetArea(1)), 0);
    EXPECT_STREQ(text, L"x:100  y:100  hr:8  vr:5");
    EXPECT_STREQ(MosaicAreaTypeName(1), L"rect");
    EXPECT_TRUE(areas.RemoveArea(0));
    EXPECT_FALSE(areas.RemoveArea(1));
    EXPECT_EQ(areas.GetCount(), 1u);
}
