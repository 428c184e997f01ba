// The adventure block of the save state against bytes built by hand, its failures, and a
// mutation run over its reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "Game/AdvPart/AdvSaveData.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;

using SaveTestBytes::Written;

// The "ADVs" record of a block whose fields are the given ones.
struct SRecordFields {
    uint8_t Boot = 1;
    uint8_t Vibrate = 0, Shake = 0, Lines = 0, Smooth = 0;
    uint32_t SmoothPriority = 0;
    std::wstring File, Label;
    uint32_t Reserved = 0;
    uint8_t Advance = 0;
    uint32_t Flags = 0xFFFFFFFF;
    uint8_t MapPending = 0;
};

Bytes RecordByHand(const SRecordFields& f) {
    Bytes b;
    b.BeginCrc().Raw("ADVs").U8(f.Boot).U8(0).U8(f.Vibrate).U32(0).U8(f.Shake).U32(0).U8(f.Lines).U32(0);
    b.U8(f.Smooth).U32(f.SmoothPriority).Text(f.File, 520).Text(f.Label, 520).U32(f.Reserved).U8(f.Advance);
    return b.U32(f.Flags).U8(f.MapPending).EndCrc();
}

Bytes ChunkByHand(const Bytes& payload, uint32_t version = 0) {
    Bytes b;
    b.BeginCrc().Raw("ADVC").U32(version).U32(static_cast<uint32_t>(payload.Data.size())).EndCrc();
    return b.Append(payload);
}

CAdvSaveData SmoothOnly() {
    CAdvSaveData d;
    d.BootKind = CAdvSaveData::BOOT_RESUME;
    d.SmoothActive = true;
    d.SmoothPriority = 0x1234;
    d.SmoothParam = SSmoothParam{3, -7, 200};
    wcscpy(d.FieldMapReturnFile, L"town");
    wcscpy(d.FieldMapReturnLabel, L"gate");
    d.ReservedWord = 0xA1B2C3D4;
    d.TextAdvanceMode = 1;
    d.SetSettingFlag(1, false);
    d.MapLoadPending = true;
    return d;
}

Bytes SmoothOnlyByHand() {
    SRecordFields f;
    f.Boot = 0;
    f.Smooth = 1;
    f.SmoothPriority = 0x1234;
    f.File = L"town";
    f.Label = L"gate";
    f.Reserved = 0xA1B2C3D4;
    f.Advance = 1;
    f.Flags = 0xFFFFFFFD;
    f.MapPending = 1;
    Bytes payload = RecordByHand(f);
    payload.BeginCrc().Raw("SMTH").U32(3).U32(static_cast<uint32_t>(-7)).U32(200).EndCrc();
    return ChunkByHand(payload);
}

TEST(AdvSaveData, FreshBlockIsTheRecordAlone) {
    CAdvSaveData fresh;
    EXPECT_EQ(fresh.BootKind, 1);
    for (uint32_t item = 0; item < 5; ++item) EXPECT_TRUE(fresh.GetSettingFlag(item)) << item;
    EXPECT_FALSE(fresh.GetSettingFlag(5));
    const std::vector<uint8_t> bytes = Written(fresh);
    EXPECT_EQ(bytes, ChunkByHand(RecordByHand({})).Data);
    EXPECT_EQ(bytes.size(), 14u + 1078u);
}

TEST(AdvSaveData, SmoothOnlyRoundTripsByteForByte) {
    const std::vector<uint8_t> bytes = Written(SmoothOnly());
    EXPECT_EQ(bytes, SmoothOnlyByHand().Data);

    CAdvSaveData back;
    CMemoryFile file(bytes);
    ASSERT_EQ(back.Read(&file), S_OK);
    EXPECT_EQ(back.BootKind, 0);
    EXPECT_TRUE(back.SmoothActive);
    EXPECT_EQ(back.SmoothParam.Offset, -7);
    EXPECT_EQ(back.SmoothParam.PassCount, 3u);
    EXPECT_STREQ(back.FieldMapReturnLabel, L"gate");
    EXPECT_FALSE(back.GetSettingFlag(1));
    EXPECT_TRUE(back.GetSettingFlag(2));
    EXPECT_EQ(Written(back), bytes);
}

TEST(AdvSaveData, EveryEffectRecordComesBackInItsOrder) {
    CAdvSaveData d;
    d.VibrateActive = d.ShakeActive = d.SpeedLinesActive = d.SmoothActive = true;
    d.VibrateParam.AmplitudeX = 0x30000;
    d.VibrateParam.Count = -1;
    d.ShakeParam = SShakeParam{5, -6, 100, 4, 1, 1};
    ASSERT_EQ(MakeConcentratedLineParam(&d.SpeedLinesParam, 2, nullptr, 0x00FF00, true, false), S_OK);
    d.SmoothParam = SSmoothParam{10, 4096, 255};
    const std::vector<uint8_t> bytes = Written(d);
    ASSERT_EQ(bytes.size(), 14u + 1078 + kVibrateRecordSize + kShakeRecordSize + kFocusLineRecordSize + kSmoothRecordSize);
    const size_t at = 14 + 1078;
    const std::string tags[] = {std::string(bytes.begin() + at, bytes.begin() + at + 4),
                                std::string(bytes.begin() + at + kVibrateRecordSize, bytes.begin() + at + kVibrateRecordSize + 4)};
    EXPECT_EQ(tags[0], "VIBB");
    EXPECT_EQ(tags[1], "SHAK");

    CAdvSaveData back;
    CMemoryFile file(bytes);
    ASSERT_EQ(back.Read(&file), S_OK);
    EXPECT_EQ(back.VibrateParam.AmplitudeX, 0x30000u);
    EXPECT_EQ(back.ShakeParam.RangeY, -6);
    EXPECT_EQ(back.SpeedLinesParam.Colour, d.SpeedLinesParam.Colour);
    EXPECT_EQ(back.SmoothParam.Offset, 4096);
    EXPECT_EQ(Written(back), bytes);
}

TEST(AdvSaveData, RefusedBlocksEndWithTheirCodes) {
    const std::vector<uint8_t> good = SmoothOnlyByHand().Data;
    std::vector<uint8_t> changed = good;
    changed[14 + 30] ^= 0x10;  // inside the return file, CRC left as it was
    std::vector<uint8_t> retagged = good;
    retagged[14 + 3] = 'S';
    SaveTestBytes::RefitCrc(retagged, 14, 1076);
    std::vector<uint8_t> bootKind5 = good;  // a boot kind the adventure has no start for, with a good CRC
    bootKind5[14 + 4] = 5;
    SaveTestBytes::RefitCrc(bootKind5, 14, 1076);
    std::vector<uint8_t> bootKind255 = bootKind5;
    bootKind255[14 + 4] = 255;
    SaveTestBytes::RefitCrc(bootKind255, 14, 1076);
    const struct {
        const char* Name;
        std::vector<uint8_t> Data;
        HRESULT Expected;
    } cases[] = {
        {"version 1", ChunkByHand(RecordByHand({}), 1).Data, static_cast<HRESULT>(0x8004020A)},
        {"other chunk", [] { Bytes b; b.BeginCrc().Raw("ADVX").U32(0).U32(0).EndCrc(); return b.Data; }(),
         static_cast<HRESULT>(0x8007049C)},
        {"changed byte", changed, static_cast<HRESULT>(0x80040205)},
        {"other record tag", retagged, static_cast<HRESULT>(0x80040205)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 18), static_cast<HRESULT>(0x80040205)},
        {"boot kind 5", bootKind5, static_cast<HRESULT>(0x80040205)},
        {"boot kind 255", bootKind255, static_cast<HRESULT>(0x80040205)},
    };
    for (const auto& c : cases) {
        CAdvSaveData back;
        CMemoryFile file(c.Data);
        EXPECT_EQ(back.Read(&file), c.Expected) << c.Name;
    }
    CAdvSaveData d;
    EXPECT_EQ(d.Read(nullptr), E_INVALIDARG);
    EXPECT_EQ(d.Write(nullptr), E_INVALIDARG);
    EXPECT_EQ(d.CopyFrom(nullptr), E_INVALIDARG);
}

TEST(AdvSaveData, TextsWithoutTerminatorAreCutAtTheirLastUnit) {
    SRecordFields f;
    f.File = std::wstring(260, L'F');
    f.Label = std::wstring(260, L'L');
    const std::vector<uint8_t> bytes = ChunkByHand(RecordByHand(f)).Data;
    CAdvSaveData back;
    CMemoryFile file(bytes);
    ASSERT_EQ(back.Read(&file), S_OK);
    EXPECT_EQ(std::wstring(back.FieldMapReturnFile), std::wstring(259, L'F'));
    EXPECT_EQ(std::wstring(back.FieldMapReturnLabel), std::wstring(259, L'L'));
}

TEST(AdvSaveData, CopyAndClearLeaveTheStepByteAlone) {
    CAdvSaveData a = SmoothOnly(), b;
    a.StepByte = 9;
    b.StepByte = 4;
    ASSERT_EQ(b.CopyFrom(&a), S_OK);
    EXPECT_EQ(b.StepByte, 4);
    EXPECT_EQ(Written(b), Written(a));
    b.Clear();
    EXPECT_EQ(b.StepByte, 4);
    EXPECT_EQ(Written(b), Written(CAdvSaveData()));
}

TEST(AdvSaveData, EveryVariantEndsWithACodeOrTheBytesItHolds) {
    CAdvSaveData all = SmoothOnly();
    all.ShakeActive = true;
    all.ShakeParam = SShakeParam{5, -6, 100, 4, 1, 1};
    const std::vector<uint8_t> good = Written(all);
    const size_t shake = 14 + 1078, smooth = shake + kShakeRecordSize;
    const SaveTestBytes::CrcRuns runs = {{0, 12}, {14, 1076}, {shake, kShakeRecordSize - 2}, {smooth, kSmoothRecordSize - 2}};
    const std::vector<HRESULT> codes = {static_cast<HRESULT>(0x8007049C), static_cast<HRESULT>(0x80040205),
                                        static_cast<HRESULT>(0x8004020A), E_FILE_END};
    const size_t variants = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& v) {
        CAdvSaveData back;
        CMemoryFile file(v);
        const HRESULT hr = back.Read(&file);
        if (FAILED(hr)) return std::find(codes.begin(), codes.end(), hr) != codes.end();
        // Read whole: the fields are the bytes' and the texts end inside their buffers.
        const uint8_t* r = v.data() + 14;
        return back.BootKind == r[4] && back.BootKind <= CAdvSaveData::BOOT_STACKED && back.SmoothActive == (r[21] != 0) &&
               back.SettingFlags == ByteOrder::GetU32(r + 1071) && wcsnlen(back.FieldMapReturnFile, 260) < 260 &&
               wcsnlen(back.FieldMapReturnLabel, 260) < 260 &&
               back.FieldMapReturnFile[0] == static_cast<wchar_t>(ByteOrder::GetU16(r + 26));
    });
    EXPECT_GE(variants, 10000u);
}

}  // namespace
