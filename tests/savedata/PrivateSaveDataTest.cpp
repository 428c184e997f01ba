// The game's block of the save state ("LSPD"): its framing against bytes built from the
// parts' own writers and by hand, read back, its refusals, and a mutation run over it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;

// The bytes that write leaves in a fresh file.
std::vector<uint8_t> WrittenBy(const std::function<HRESULT(CRWFile&)>& write) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"part.bin");
    {
        CRWFile file;
        EXPECT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
        EXPECT_EQ(write(file), S_OK);
    }
    return ReadWholeFile(path);
}

// Reads bytes through read from a real file (the parts read on the file's handle).
HRESULT ReadFrom(const std::vector<uint8_t>& bytes, const std::function<HRESULT(CRWFile&)>& read) {
    CTempFolder folder;
    const std::wstring path = folder.File(L"read.bin");
    if (!WriteWholeFile(path, bytes)) return E_FAIL;
    CRWFile file;
    HRESULT hr = file.Open(path.c_str(), true, false, false);
    return SUCCEEDED(hr) ? read(file) : hr;
}

// The stored variables need names; the game's come from its definitions.
class LocalSavePrivateData : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GetLocalVariableNameList()->Add(L"pv", 3), S_OK); }
    void TearDown() override { GetLocalVariableNameList()->Remove(L"pv"); }
};

void Fill(CLocalSavePrivateData& d) {
    ASSERT_EQ(d.Initialize(), S_OK);
    *d.GetScenarioVariables()->GetValuePtr(3) = 77;
    d.GetSceneParamList()->GetRoot()->SetCurrentWindow(0);
    d.SetMovie(5, 2);
    d.GetAdvBlock().BootKind = CAdvSaveData::BOOT_RESUME;
    d.GetCommonStatus().Set(0, 12);
    d.GetCommonStatus().Set(1, 4);
    d.GetCommonStatus().Add(2, 2);
}

Bytes AdvByHand(uint8_t boot) {
    Bytes record;
    record.BeginCrc().Raw("ADVs").U8(boot).Zeros(21).Zeros(1040).U32(0).U8(0).U32(0xFFFFFFFF).U8(0).EndCrc();
    Bytes b;
    b.BeginCrc().Raw("ADVC").U32(0).U32(static_cast<uint32_t>(record.Data.size())).EndCrc();
    return b.Append(record);
}

Bytes CommonByHand(int32_t a, int32_t b, int32_t c) {
    Bytes head, counters;
    head.BeginCrc().Raw("GCMD").U32(0).U32(14).EndCrc();
    counters.BeginCrc().U32(a).U32(b).U32(c).EndCrc();
    return head.Append(counters);
}

// The block of Fill: the parts' own stored forms between the framing built by hand.
Bytes FilledByHand(CLocalSavePrivateData& d, uint32_t version = 1) {
    Bytes parts;
    auto append = [&](const std::function<HRESULT(CRWFile&)>& write) {
        const std::vector<uint8_t> bytes = WrittenBy(write);
        parts.Data.insert(parts.Data.end(), bytes.begin(), bytes.end());
    };
    uint32_t n = 0;
    append([&](CRWFile& f) { return d.GetSceneParamList()->Write(&f); });
    append([&](CRWFile& f) { return d.GetTextInfoPack()->Write(f.GetHandle()); });
    append([&](CRWFile& f) { return d.GetScenarioVariables()->Write(f.GetHandle(), &n); });
    append([&](CRWFile& f) { return WriteArgumentLists(f.GetHandle(), d.GetParamStacks()); });
    append([&](CRWFile& f) { return d.GetTextRecord()->Write(f.GetHandle()); });
    append([&](CRWFile& f) { return d.GetObjects().WriteChunk(f.GetHandle()); });
    append([&](CRWFile& f) { return d.GetSoundState().WriteState(f.GetHandle()); });
    append([&](CRWFile& f) { return d.GetSoundStack().Save(f.GetHandle()); });
    parts.U32(5).U32(2).Append(AdvByHand(0)).Append(CommonByHand(9, 4, 2));
    Bytes b;
    b.BeginCrc().Raw("LSPD").U32(version).U32(static_cast<uint32_t>(parts.Data.size())).EndCrc();
    return b.Append(parts);
}

TEST_F(LocalSavePrivateData, BlockIsThePartsInOrderAndReadsBack) {
    CLocalSavePrivateData d;
    Fill(d);
    EXPECT_TRUE(d.IsMoviePlaying());
    const std::vector<uint8_t> bytes = WrittenBy([&](CRWFile& f) { return d.Write(&f); });
    const Bytes expected = FilledByHand(d);
    EXPECT_EQ(bytes, expected.Data);

    // Version 0 reads as version 1 does.
    for (uint32_t version : {1u, 0u}) {
        CLocalSavePrivateData back;
        ASSERT_EQ(back.Initialize(), S_OK);
        EXPECT_FALSE(back.IsMoviePlaying());
        ASSERT_EQ(ReadFrom(FilledByHand(d, version).Data, [&](CRWFile& f) { return back.Read(&f); }), S_OK) << version;
        EXPECT_EQ(*back.GetScenarioVariables()->GetValuePtr(3), 77);
        EXPECT_EQ(back.GetMovieNumber(), 5u);
        EXPECT_EQ(back.GetMovieMode(), 2u);
        EXPECT_EQ(back.GetAdvBlock().BootKind, 0);
        EXPECT_EQ(back.GetCommonStatus().Get(0), 9);
        EXPECT_EQ(back.GetCommonStatus().Get(2), 2);
        EXPECT_EQ(WrittenBy([&](CRWFile& f) { return back.Write(&f); }), bytes);
    }

    // A copy writes the same block; a reset one writes the cleared parts.
    CLocalSavePrivateData copy;
    ASSERT_EQ(copy.Initialize(), S_OK);
    ASSERT_EQ(copy.CopyFrom(&d), S_OK);
    EXPECT_EQ(WrittenBy([&](CRWFile& f) { return copy.Write(&f); }), bytes);
    ASSERT_EQ(copy.Reset(), S_OK);
    EXPECT_FALSE(copy.IsMoviePlaying());
    EXPECT_EQ(*copy.GetScenarioVariables()->GetValuePtr(3), 0);
    EXPECT_EQ(copy.GetAdvBlock().BootKind, 1);
    EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);
}

TEST_F(LocalSavePrivateData, RefusedBlocksEndWithTheirCodes) {
    CLocalSavePrivateData d;
    Fill(d);
    const std::vector<uint8_t> good = FilledByHand(d).Data;
    // A later version is refused before any part is read: its parts are not even there.
    Bytes later;
    later.BeginCrc().Raw("LSPD").U32(2).U32(0).EndCrc();
    Bytes other;
    other.BeginCrc().Raw("LSPX").U32(1).U32(0).EndCrc();
    std::vector<uint8_t> commonCounter = good;
    commonCounter[commonCounter.size() - 3] ^= 1;  // inside the counters, CRC as it was
    const struct {
        const char* Name;
        std::vector<uint8_t> Data;
        HRESULT Expected;
    } cases[] = {
        {"version 2", later.Data, static_cast<HRESULT>(0x8004020A)},
        {"other tag", other.Data, static_cast<HRESULT>(0x8007049C)},
        {"counter changed", commonCounter, static_cast<HRESULT>(0x80040205)},
    };
    for (const auto& c : cases) {
        CLocalSavePrivateData back;
        ASSERT_EQ(back.Initialize(), S_OK);
        EXPECT_EQ(ReadFrom(c.Data, [&](CRWFile& f) { return back.Read(&f); }), c.Expected) << c.Name;
    }
    EXPECT_EQ(d.Read(nullptr), E_INVALIDARG);
    EXPECT_EQ(d.Write(nullptr), E_INVALIDARG);
}

TEST(GameCommonStatus, CountersStayInTheirRanges) {
    CGameCommonStatusSaveData s;
    const struct {
        uint32_t Which;
        int32_t Start, Set, Step, Expected;
    } cases[] = {
        {0, 0, 12, 0, 9}, {0, 0, -4, 0, 0}, {1, 0, 3, -20, 0}, {1, 0, 3, 20, 5}, {2, 0, 5, -2, 3}, {0, 0, 8, 100, 9},
    };
    for (const auto& c : cases) {
        s.Clear();
        s.Set(c.Which, c.Set);
        s.Add(c.Which, c.Step);
        EXPECT_EQ(s.Get(c.Which), c.Expected) << c.Which << " " << c.Set << " " << c.Step;
    }
    // Stored counters out of range come back within it.
    const std::vector<uint8_t> wild = CommonByHand(50, -3, 7).Data;
    CGameCommonStatusSaveData back;
    CMemoryFile file(wild);
    ASSERT_EQ(back.Read(&file), S_OK);
    EXPECT_EQ(back.Get(0), 9);
    EXPECT_EQ(back.Get(1), 0);
    EXPECT_EQ(back.Get(2), 5);
}

TEST_F(LocalSavePrivateData, EveryVariantEndsWithACodeOrTheBytesItHolds) {
    CLocalSavePrivateData d;
    Fill(d);
    const std::vector<uint8_t> good = FilledByHand(d).Data;
    const size_t n = good.size();
    const size_t common = n - 28, adv = common - (14 + 1078), movie = adv - 8;
    const SaveTestBytes::CrcRuns runs = {{0, 12}, {adv, 12}, {adv + 14, 1076}, {common, 12}, {common + 14, 12}};
    CTempFolder folder;
    const std::wstring path = folder.File(L"variant.bin");
    const size_t variants = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& v) {
        if (!WriteWholeFile(path, v)) return false;
        CLocalSavePrivateData back;
        if (FAILED(back.Initialize())) return false;
        CRWFile file;
        if (FAILED(file.Open(path.c_str(), true, false, false))) return false;
        const HRESULT hr = back.Read(&file);
        // Every part ends with its own failure code; what is read whole is what the bytes hold.
        if (FAILED(hr)) return true;
        return v.size() >= n && back.GetMovieNumber() == ByteOrder::GetU32(v.data() + movie) &&
               back.GetAdvBlock().BootKind == v[adv + 18] && back.GetCommonStatus().Get(0) <= 9;
    });
    EXPECT_GE(variants, 10000u);
}

}  // namespace
