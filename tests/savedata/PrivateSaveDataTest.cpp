// The game's blocks of the save state: the state proper ("LSPD"), a state with its thumbnail
// ("LSPS"), the registered local save data ("LSD_") and the list of past states ("LSH_"),
// against bytes built from the parts' own writers and by hand, read back, their refusals and
// mutation runs over each; then the state files by file index and the game's hooks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/LocalSave.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/DeviceFixture.h"
#include "common/QuietRenderDevice.h"
#include "common/TestSupport.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;
using SaveTestBytes::CVariantFile;

// The bytes that write leaves in a fresh file.
std::vector<uint8_t> WrittenBy(const std::function<HRESULT(CRWFile&)>& write) {
    // The folder has to outlive the file and the final read. The inner block closes the file
    // before its bytes are read back, so everything written has reached it by then.
    CTempFolder folder;
    const std::wstring path = folder.File(L"part.bin");
    {
        CRWFile file;
        // EXPECT is used because a failing ASSERT returns without a value, which does not compile
        // in a function that returns one. After a failure the caller still gets whatever bytes are
        // there.
        EXPECT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
        EXPECT_EQ(write(file), S_OK);
    }
    return ReadWholeFile(path);
}

// Reads bytes through read from a real file (the parts read on the file's handle).
HRESULT ReadFrom(const std::vector<uint8_t>& bytes, const std::function<HRESULT(CRWFile&)>& read) {
    // A file that cannot be set up gives E_FAIL or the code of Open, so a case that expects S_OK
    // or a code of the reader fails visibly instead of passing by accident.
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
    // The list of names is shared by the whole process, so TearDown takes the name out again. The
    // index 3 is the variable the tests set and compare through GetValuePtr(3).
    void SetUp() override { ASSERT_EQ(GetLocalVariableNameList()->Add(L"pv", 3), S_OK); }
    void TearDown() override { GetLocalVariableNameList()->Remove(L"pv"); }
};

// Initialize comes first, then one recognisable value in each part that is checked later. The
// counters end as 9, 4 and 2: setting the first to 12 is cut to its maximum of 9, and the third
// gets there by a step of 2. FilledByHand repeats these values, so the two have to change
// together.
void Fill(CLocalSavePrivateData& d) {
    ASSERT_EQ(d.Initialize(), S_OK);
    *d.GetScenarioVariables()->GetValuePtr(3) = 77;
    d.GetSceneParamList()->GetRoot()->SetCurrentWindow(0);
    d.SetMovie(5, 2);
    d.GetAdvBlock().BootKind = CAdvSaveData::BOOT_RESUME;
    d.GetCommonStatus().Set(0, 12);
    d.GetCommonStatus().Set(1, 4);
    d.GetCommonStatus().Add(2, 2);
    d.GetFieldMapBlock().ScriptValue2 = 6;
}

// The record is 4 + 1 + 21 + 1040 + 4 + 1 + 4 + 1 = 1076 bytes and its CRC, 1078 in all. With 14
// bytes of head and 4 of tag before it, the boot kind lies 18 bytes into the chunk, where
// HoldsWhatTheBytesHold looks for it.
Bytes AdvByHand(uint8_t boot) {
    Bytes record;
    record.BeginCrc().Raw("ADVs").U8(boot).Zeros(21).Zeros(1040).U32(0).U8(0).U32(0xFFFFFFFF).U8(0).EndCrc();
    Bytes b;
    b.BeginCrc().Raw("ADVC").U32(0).U32(static_cast<uint32_t>(record.Data.size())).EndCrc();
    return b.Append(record);
}

// A field map block with no events and script value 2 set.
Bytes FieldMapByHand(int32_t scriptValue2) {
    // The tag and 64 zero bytes put the ten numbers at 68. Script value 2 is the seventh of them,
    // at 68 + 6 * 4 = 92. The record ends at 185 bytes and its CRC makes it 187.
    Bytes record;
    record.BeginCrc().Raw("FMPs").Zeros(64);
    for (int32_t v : {-1, -1, -1, -1, 1, 1, scriptValue2, 0, 0, -1}) record.U32(static_cast<uint32_t>(v));
    record.Zeros(64).U8(0).U32(0).U32(0).U32(0).EndCrc();
    Bytes b;
    b.BeginCrc().Raw("FMPC").U32(0).U32(static_cast<uint32_t>(record.Data.size())).EndCrc();
    return b.Append(record);
}

// The payload size of 14 is the three counters and their CRC, so the chunk takes 28 bytes. The
// values are written as given, which lets a test store counters out of range.
Bytes CommonByHand(int32_t a, int32_t b, int32_t c) {
    Bytes head, counters;
    head.BeginCrc().Raw("GCMD").U32(0).U32(14).EndCrc();
    counters.BeginCrc().U32(a).U32(b).U32(c).EndCrc();
    return head.Append(counters);
}

// The block of Fill: the parts' own stored forms between the framing built by hand.
Bytes FilledByHand(CLocalSavePrivateData& d, uint32_t version = 1, bool withFieldMap = true) {
    // The first eight parts come from their own writers, so a comparison with this block proves
    // their order and the framing, not their inner form. The movie pair, the adventure block, the
    // field map and the counters are built by hand. The version and the field map can be varied to
    // make older states.
    Bytes parts;
    auto append = [&](const std::function<HRESULT(CRWFile&)>& write) {
        const std::vector<uint8_t> bytes = WrittenBy(write);
        parts.Data.insert(parts.Data.end(), bytes.begin(), bytes.end());
    };
    // The variables' writer wants a place for a count; the block does not use it.
    uint32_t n = 0;
    append([&](CRWFile& f) { return d.GetSceneParamList()->Write(&f); });
    append([&](CRWFile& f) { return d.GetTextInfoPack()->Write(&f); });
    append([&](CRWFile& f) { return d.GetScenarioVariables()->Write(&f, &n); });
    append([&](CRWFile& f) { return WriteArgumentLists(&f, d.GetParamStacks()); });
    append([&](CRWFile& f) { return d.GetTextRecord()->Write(&f); });
    append([&](CRWFile& f) { return d.GetObjects().WriteChunk(&f); });
    append([&](CRWFile& f) { return d.GetSoundState().WriteState(&f); });
    append([&](CRWFile& f) { return d.GetSoundStack().Save(&f); });
    // The movie number and mode stand bare between two chunks, with no tag and no CRC of their
    // own.
    parts.U32(5).U32(2).Append(AdvByHand(0));
    if (withFieldMap) parts.Append(FieldMapByHand(6));
    parts.Append(CommonByHand(9, 4, 2));
    Bytes b;
    // The size in the head counts all the parts but not the 14 bytes of the head, so it can be
    // filled in only after the parts are put together.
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
        // Each version is read into a fresh object, so no value can be left from the round before.
        // Writing it again gives the version 1 bytes even when version 0 was read.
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
        EXPECT_EQ(back.GetFieldMapBlock().ScriptValue2, 6);
        EXPECT_EQ(WrittenBy([&](CRWFile& f) { return back.Write(&f); }), bytes);
    }

    // A state written before the field map had its block reads with the map block reset.
    {
        CLocalSavePrivateData back;
        ASSERT_EQ(back.Initialize(), S_OK);
        // The 99 is set beforehand so that the 0 expected after the read proves a reset and not an
        // untouched field. The counters behind the missing block have to be found all the same.
        back.GetFieldMapBlock().ScriptValue2 = 99;
        ASSERT_EQ(ReadFrom(FilledByHand(d, 1, false).Data, [&](CRWFile& f) { return back.Read(&f); }), S_OK);
        EXPECT_EQ(back.GetFieldMapBlock().ScriptValue2, 0);
        EXPECT_EQ(back.GetCommonStatus().Get(0), 9);
    }

    // A copy writes the same block; a reset one writes the cleared parts.
    CLocalSavePrivateData copy;
    // The copy is initialized before it takes the other's state. Reset is then tried on this
    // filled copy, so each cleared value below really had to change.
    ASSERT_EQ(copy.Initialize(), S_OK);
    ASSERT_EQ(copy.CopyFrom(&d), S_OK);
    EXPECT_EQ(WrittenBy([&](CRWFile& f) { return copy.Write(&f); }), bytes);
    ASSERT_EQ(copy.Reset(), S_OK);
    EXPECT_FALSE(copy.IsMoviePlaying());
    EXPECT_EQ(*copy.GetScenarioVariables()->GetValuePtr(3), 0);
    EXPECT_EQ(copy.GetAdvBlock().BootKind, 1);
    EXPECT_EQ(copy.GetFieldMapBlock().ScriptValue2, 0);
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
    // The last two bytes are the CRC, so the third from the end is the high byte of the last
    // counter. The head of the counters stays valid and only their own CRC disagrees.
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
        // The three codes tell the causes apart: 0x8004020A for a version that is not known,
        // 0x8007049C for another tag and 0x80040205 for damage inside a part.
        EXPECT_EQ(ReadFrom(c.Data, [&](CRWFile& f) { return back.Read(&f); }), c.Expected) << c.Name;
    }
    EXPECT_EQ(d.Read(nullptr), E_INVALIDARG);
    EXPECT_EQ(d.Write(nullptr), E_INVALIDARG);
}

// Set and Add both cut to the counter's range instead of refusing. For counter 1, 3 - 20 ends at 0
// and 3 + 20 at 5; for counter 0, 8 + 100 ends at 9.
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
    // The CRCs of these bytes are right, so the read succeeds and the counters are cut like set
    // ones: 50 to 9, -3 to 0 and 7 to 5.
    CGameCommonStatusSaveData back;
    CMemoryFile file(wild);
    ASSERT_EQ(back.Read(&file), S_OK);
    EXPECT_EQ(back.Get(0), 9);
    EXPECT_EQ(back.Get(1), 0);
    EXPECT_EQ(back.Get(2), 5);
}

// Offsets of the parts of one "LSPD" chunk that starts at state, for re-fitting and checking.
struct SStateLayout {
    // The offsets count from the start of the whole file and not from the chunk. Runs lists pairs
    // of start and length, where each run is followed directly by its CRC.
    size_t Movie, Adv, FieldMap, Common;
    SaveTestBytes::CrcRuns Runs;
};
// The offsets are counted back from the end, because the parts before the movie pair vary in
// length while the last three chunks are fixed: 28 bytes of counters, 14 + 187 of field map and 14
// + 1078 of adventure block. The movie pair takes the 8 bytes before those. A new part at the end
// of the block would shift all of these.
SStateLayout LayoutOfState(size_t state, size_t stateSize) {
    const size_t common = state + stateSize - 28, fieldMap = common - (14 + 187), adv = fieldMap - (14 + 1078);
    return {adv - 8,
            adv,
            fieldMap,
            common,
            {{state, 12}, {adv, 12}, {adv + 14, 1076}, {fieldMap, 12}, {fieldMap + 14, 185}, {common, 12}, {common + 14, 12}}};
}
// The same for an "LSPS" chunk at first, around its state.
SStateLayout LayoutOfSet(size_t first, size_t stateSize) {
    // The state starts behind the 14-byte head of the set. stateSize is the size of the state
    // alone; the thumbnail that follows it must not be counted, or the offsets taken from the end
    // would be wrong.
    SStateLayout at = LayoutOfState(first + 14, stateSize);
    at.Runs.insert(at.Runs.begin(), {first, 12});
    return at;
}

// The size is tested first, so a shortened variant is not read past its end. The other offsets all
// lie before the counters, which makes this one test enough. The first counter is checked against
// its limit and not against the bytes, since the reader cuts it into range.
bool HoldsWhatTheBytesHold(CLocalSavePrivateData& d, const std::vector<uint8_t>& v, const SStateLayout& at) {
    return v.size() >= at.Common + 28 && d.GetMovieNumber() == ByteOrder::GetU32(v.data() + at.Movie) &&
           d.GetAdvBlock().BootKind == v[at.Adv + 18] &&
           d.GetFieldMapBlock().ScriptValue2 == static_cast<int32_t>(ByteOrder::GetU32(v.data() + at.FieldMap + 14 + 92)) &&
           d.GetCommonStatus().Get(0) <= 9;
}

// Each variant is read twice, from a real file and from memory, and both reads have to end with
// the same code. A successful read then also has to agree with the bytes at the known offsets. The
// runs let a changed head or record get a fitting CRC, so variants reach the checks behind the
// checksum.
TEST_F(LocalSavePrivateData, EveryVariantEndsWithACodeOrTheBytesItHolds) {
    CLocalSavePrivateData d;
    Fill(d);
    const std::vector<uint8_t> good = FilledByHand(d).Data;
    const SStateLayout at = LayoutOfState(0, good.size());
    CVariantFile file;
    const size_t variants = SaveTestBytes::RunMutations(good, at.Runs, 10000, [&](const std::vector<uint8_t>& v) {
        CRWFile* held = file.Hold(v);
        CLocalSavePrivateData back, fromMemory;
        if (!held || FAILED(back.Initialize()) || FAILED(fromMemory.Initialize())) return false;
        const HRESULT hr = back.Read(held);
        // A state file is read whole into memory first: the same bytes end the same way there.
        CMemoryRWFile memory;
        // Take is given a copy because the variant itself is const and is still needed for the
        // comparison below.
        memory.Take(std::vector<uint8_t>(v));
        if (fromMemory.Read(&memory) != hr) return false;
        // Every part ends with its own failure code; what is read whole is what the bytes hold.
        return FAILED(hr) || HoldsWhatTheBytesHold(back, v, at);
    });
    EXPECT_GE(variants, 10000u);
}

// ---- A state with its thumbnail, the local save data and the history ----

// A chunk around a payload, built by hand.
Bytes Chunk(const char* tag, uint32_t version, const Bytes& payload) {
    // The size field counts the payload alone. The head has its CRC to itself, so a payload that
    // is damaged or of the wrong kind can be wrapped in a valid head.
    Bytes b;
    b.BeginCrc().Raw(tag).U32(version).U32(static_cast<uint32_t>(payload.Data.size())).EndCrc();
    return b.Append(payload);
}

// The thumbnail record of a set without pixels: a black 160 x 90 picture.
Bytes BlackThumbnailRecord() {
    Bytes b;
    // Takes the record from the writer itself, called with no image, so the set tests need no
    // device and do not depend on the form of the picture.
    b.Data = WrittenBy([](CRWFile& f) { return WriteSaveThumbnail(&f, nullptr); });
    return b;
}

Bytes SetByHand(CLocalSavePrivateData& d, const Bytes& thumbnail) {
    // The state comes first and the thumbnail last, both inside one payload.
    return Chunk("LSPS", 0, Bytes(FilledByHand(d)).Append(thumbnail));
}

// The count and the current index are given apart from the entries, so a record can claim more
// entries than follow it. The chunk's head and this record take 14 bytes each, which puts the
// first entry at 28.
Bytes HistoryByHand(uint32_t count, uint32_t current, const std::vector<Bytes>& entries) {
    Bytes payload;
    payload.BeginCrc().Raw("LSHH").U32(count).U32(current).EndCrc();
    for (const Bytes& e : entries) payload.Append(e);
    return Chunk("LSH_", 0, payload);
}

// Another class behind the interfaces.
class COtherSet : public ILocalSavePrivateDataSet {
public:
    CSSurface* GetThumbnail() override { return nullptr; }
    ILocalSavePrivateData* GetSetPrivateData() override { return nullptr; }
    HRESULT TakeThumbnail(CSSurface*) override { return S_OK; }
};
class COtherSaveData : public ILocalSaveData {
public:
    HRESULT InitializeDataSet() override { return S_OK; }
    void ReleaseDataSet() override {}
    CScenarioVariable* GetScenarioVariables() override { return nullptr; }
};
class COtherHistory : public ILocalSaveHistory {};

TEST_F(LocalSavePrivateData, SetAndLocalSaveDataAreTheirChunksAroundTheState) {
    CLocalSaveData data;
    ASSERT_EQ(data.Initialize(), S_OK);
    ASSERT_NE(data.GetPrivateDataSet(), nullptr);
    // The set hands out the very objects the save data owns, so the addresses are compared and not
    // the contents.
    EXPECT_EQ(data.GetPrivateDataSet()->GetSetPrivateData(), data.GetPrivateData());
    EXPECT_EQ(data.GetPrivateDataSet()->GetThumbnail(), data.Set().GetThumbnail());
    Fill(data.Private());
    const Bytes set = SetByHand(data.Private(), BlackThumbnailRecord());
    EXPECT_EQ(WrittenBy([&](CRWFile& f) { return data.Set().Write(&f); }), set.Data);
    const Bytes whole = Chunk("LSD_", 0, set);
    const std::vector<uint8_t> bytes = WrittenBy([&](CRWFile& f) { return data.Write(&f); });
    EXPECT_EQ(bytes, whole.Data);

    CLocalSaveData back;
    ASSERT_EQ(back.Initialize(), S_OK);
    ASSERT_EQ(ReadFrom(bytes, [&](CRWFile& f) { return back.Read(&f); }), S_OK);
    EXPECT_EQ(back.Private().GetMovieNumber(), 5u);
    EXPECT_EQ(*back.GetScenarioVariables()->GetValuePtr(3), 77);
    EXPECT_EQ(WrittenBy([&](CRWFile& f) { return back.Write(&f); }), bytes);

    // Copies take the other's state; the header copy comes from the header record.
    const SLocalSaveHeaderLive header{123456789012ull, 3, 0x1234, 0xCAFEF00D, 7, 2};
    // The header copy is taken after bytes was written. The copy made below carries it and still
    // writes the same bytes, which shows that the header copy is not part of the stored chunk.
    ASSERT_EQ(data.TakeHeader(&header), S_OK);
    CLocalSaveData copy;
    ASSERT_EQ(copy.Initialize(), S_OK);
    ASSERT_EQ(copy.CopyFrom(&data), S_OK);
    EXPECT_EQ(copy.Private().GetHeaderCopy().PlayTimeMs, 123456789012ull);
    EXPECT_EQ(copy.Private().GetHeaderCopy().FlagWord, 0xCAFEF00Du);
    EXPECT_EQ(WrittenBy([&](CRWFile& f) { return copy.Write(&f); }), bytes);
    ASSERT_EQ(copy.Reset(), S_OK);
    EXPECT_EQ(copy.Private().GetMovieNumber(), 0u);
    EXPECT_EQ(copy.Private().GetHeaderCopy().PlayTimeMs, 0u);

    COtherSaveData otherData;
    COtherSet otherSet;
    // The calls run while the table is built, from top to bottom; the loop afterwards only
    // compares their results. The copy was reset before, and nothing further down depends on its
    // contents.
    const struct {
        const char* Name;
        HRESULT Got, Expected;
    } refusals[] = {
        {"copy of null", copy.CopyFrom(nullptr), E_INVALIDARG},
        {"copy of another class", copy.CopyFrom(&otherData), static_cast<HRESULT>(0x80040204)},
        {"set copy of null", copy.Set().CopyFrom(nullptr), E_INVALIDARG},
        {"set copy of another class", copy.Set().CopyFrom(&otherSet), static_cast<HRESULT>(0x80040204)},
        {"null header", copy.TakeHeader(nullptr), E_INVALIDARG},
        {"null thumbnail", copy.Set().TakeThumbnail(nullptr), E_INVALIDARG},
        {"read of null", copy.Read(nullptr), E_INVALIDARG},
        {"set write to null", copy.Set().Write(nullptr), E_INVALIDARG},
    };
    for (const auto& r : refusals) EXPECT_EQ(r.Got, r.Expected) << r.Name;

    // Released, the set no longer points at its parts.
    data.Release();
    // The save data still returns its set after the release, but both pointers inside are null, so
    // a holder of the set has to test them.
    EXPECT_EQ(data.GetPrivateDataSet()->GetThumbnail(), nullptr);
    EXPECT_EQ(data.GetPrivateDataSet()->GetSetPrivateData(), nullptr);
}

TEST_F(LocalSavePrivateData, RefusedOuterChunksEndWithTheirCodes) {
    CLocalSaveData data;
    ASSERT_EQ(data.Initialize(), S_OK);
    Fill(data.Private());
    const Bytes state = FilledByHand(data.Private());
    const Bytes set = SetByHand(data.Private(), BlackThumbnailRecord());
    const struct {
        const char* Name;
        std::vector<uint8_t> Data;
        // The same bytes go through both readers. A set read as the local save data fails on its
        // tag, and so does the save data read as a set. The tag is therefore judged before the
        // version: a set of version 1 gives the version code to the set's reader and the tag code
        // to the other.
        HRESULT Set, Whole;  // read as a set, read as the local save data
    } cases[] = {
        {"set of version 1", Chunk("LSPS", 1, Bytes(state).Append(BlackThumbnailRecord())).Data,
         static_cast<HRESULT>(0x8004020A), static_cast<HRESULT>(0x8007049C)},
        {"save data of version 1", Chunk("LSD_", 1, set).Data, static_cast<HRESULT>(0x8007049C),
         static_cast<HRESULT>(0x8004020A)},
        {"set without its thumbnail", Chunk("LSPS", 0, state).Data, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF),
         static_cast<HRESULT>(0x8007049C)},
    };
    for (const auto& c : cases) {
        CLocalSavePrivateDataSet back;
        ASSERT_EQ(back.Initialize(), S_OK);
        EXPECT_EQ(ReadFrom(c.Data, [&](CRWFile& f) { return back.Read(&f); }), c.Set) << c.Name;
        CLocalSaveData whole;
        ASSERT_EQ(whole.Initialize(), S_OK);
        EXPECT_EQ(ReadFrom(c.Data, [&](CRWFile& f) { return whole.Read(&f); }), c.Whole) << c.Name;
    }
}

TEST_F(LocalSavePrivateData, EveryLocalSaveDataVariantEndsWithACodeOrTheBytesItHolds) {
    CLocalSaveData data;
    ASSERT_EQ(data.Initialize(), S_OK);
    Fill(data.Private());
    const size_t stateSize = FilledByHand(data.Private()).Data.size();
    const std::vector<uint8_t> good = Chunk("LSD_", 0, SetByHand(data.Private(), BlackThumbnailRecord())).Data;
    // The outer chunk's head takes 14 bytes, so the set starts at 14 and its state at 28. The run
    // of the outer head is not known to LayoutOfSet and is added here.
    SStateLayout at = LayoutOfSet(14, stateSize);
    at.Runs.insert(at.Runs.begin(), {0, 12});
    CVariantFile file;
    const size_t variants = SaveTestBytes::RunMutations(good, at.Runs, 10000, [&](const std::vector<uint8_t>& v) {
        CRWFile* held = file.Hold(v);
        CLocalSaveData back;
        if (!held || FAILED(back.Initialize())) return false;
        const HRESULT hr = back.Read(held);
        // The thumbnail is not compared here: a variant that changes it passes as long as the read
        // ends with a code or the state still agrees with the bytes.
        return FAILED(hr) || HoldsWhatTheBytesHold(back.Private(), v, at);
    });
    EXPECT_GE(variants, 10000u);
}

// Entries told apart by their variable 3: 1, 2, 3 and so on.
void FillHistory(CLocalSaveHistory& h, uint32_t entries) {
    // Fill initializes the entry and gives each one the same values, so variable 3 has to be set
    // after it or every entry would end as 77.
    for (uint32_t i = 0; i < entries; ++i) {
        CLocalSavePrivateDataSet* entry = nullptr;
        ASSERT_EQ(h.AddEntry(&entry), S_OK);
        Fill(entry->Private());
        *entry->Private().GetScenarioVariables()->GetValuePtr(3) = static_cast<int32_t>(i + 1);
    }
}

std::vector<int32_t> EntriesOf(CLocalSaveHistory& h) {
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < h.GetCount(); ++i) {
        CLocalSavePrivateDataSet* entry = h.GetEntry(i);
        // A missing entry is shown as -1, which cannot be mistaken for a real one because
        // FillHistory numbers from 1.
        values.push_back(entry ? *entry->Private().GetScenarioVariables()->GetValuePtr(3) : -1);
    }
    return values;
}

TEST_F(LocalSavePrivateData, HistoryIsItsRecordAndItsEntriesInOrder) {
    CLocalSaveHistory history;
    ASSERT_EQ(history.Initialize(), S_OK);
    FillHistory(history, 2);
    CLocalSavePrivateDataSet chosen;
    ASSERT_EQ(chosen.Initialize(), S_OK);
    // Selecting copies the entry into the set it is given and makes that entry the current one.
    ASSERT_EQ(history.SelectEntry(&chosen, 1), S_OK);
    EXPECT_EQ(*chosen.Private().GetScenarioVariables()->GetValuePtr(3), 2);
    EXPECT_EQ(history.GetCurrentIndex(), 1u);
    EXPECT_EQ(history.GetPreviousIndex(), 0u);

    std::vector<Bytes> entries;
    for (uint32_t i = 0; i < 2; ++i) {
        // GetEntryAround counts from the current entry, which is 1 here, so the offsets -1 and 0
        // give the entries 0 and 1 in stored order.
        CLocalSavePrivateData& d = history.GetEntryAround(static_cast<int32_t>(i) - 1)->Private();
        entries.push_back(SetByHand(d, BlackThumbnailRecord()));
    }
    const std::vector<uint8_t> bytes = WrittenBy([&](CRWFile& f) { return history.Write(&f); });
    EXPECT_EQ(bytes, HistoryByHand(2, 1, entries).Data);

    CLocalSaveHistory back;
    ASSERT_EQ(ReadFrom(bytes, [&](CRWFile& f) { return back.Read(&f); }), S_OK);
    EXPECT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(back.GetCurrentIndex(), 1u);
    EXPECT_EQ(EntriesOf(back), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(WrittenBy([&](CRWFile& f) { return back.Write(&f); }), bytes);

    CLocalSaveHistory copy;
    // The target starts with three entries and the source has two, so the copy has to drop entries
    // as well as overwrite them.
    FillHistory(copy, 3);
    ASSERT_EQ(copy.CopyFrom(&history), S_OK);
    EXPECT_EQ(WrittenBy([&](CRWFile& f) { return copy.Write(&f); }), bytes);

    // Refusals: the list stays as it was.
    COtherSet otherSet;
    COtherHistory otherHistory;
    // The refused selections must not move the current index. The one into another class uses
    // index 0, a valid entry, so moving the index before the class check would show below.
    const struct {
        const char* Name;
        HRESULT Got, Expected;
    } refusals[] = {
        {"no entry 2", copy.SelectEntry(&chosen, 2), static_cast<HRESULT>(0x80070103)},
        {"select into another class", copy.SelectEntry(&otherSet, 0), static_cast<HRESULT>(0x80040204)},
        {"check of null", copy.CheckEntry(nullptr), E_INVALIDARG},
        {"check of another class", copy.CheckEntry(&otherSet), static_cast<HRESULT>(0x80040204)},
        {"check of a set", copy.CheckEntry(&chosen), S_OK},
        {"copy of null", copy.CopyFrom(nullptr), E_INVALIDARG},
        {"copy of another class", copy.CopyFrom(&otherHistory), static_cast<HRESULT>(0x80040204)},
    };
    for (const auto& r : refusals) EXPECT_EQ(r.Got, r.Expected) << r.Name;
    EXPECT_EQ(copy.GetCurrentIndex(), 1u);
    // The current index is 1 of two entries: one further is 2, past the end, and two back is -1,
    // before the start. Both give null.
    EXPECT_EQ(copy.GetEntryAround(1), nullptr);
    EXPECT_EQ(copy.GetEntryAround(-2), nullptr);
    EXPECT_EQ(EntriesOf(copy), (std::vector<int32_t>{1, 2}));
}

TEST_F(LocalSavePrivateData, RefusedHistoriesKeepTheirEntries) {
    CLocalSaveData data;
    ASSERT_EQ(data.Initialize(), S_OK);
    Fill(data.Private());
    const Bytes entry = SetByHand(data.Private(), BlackThumbnailRecord());
    Bytes otherRecord;
    otherRecord.BeginCrc().Raw("LSHX").U32(1).U32(0).EndCrc().Append(entry);
    Bytes brokenRecord = HistoryByHand(1, 0, {entry});
    // The record starts at 14 and holds a tag, the count and then the current index at its byte 8,
    // so this changes the second byte of that index.
    brokenRecord.Data[14 + 9] ^= 1;  // the current index, CRC as it was
    const struct {
        const char* Name;
        std::vector<uint8_t> Data;
        HRESULT Expected;
    } cases[] = {
        {"another tag", Chunk("LSHX", 0, Bytes()).Data, static_cast<HRESULT>(0x8007049C)},
        {"version 1", Chunk("LSH_", 1, Bytes()).Data, static_cast<HRESULT>(0x8004020A)},
        {"1001 entries", HistoryByHand(1001, 0, {entry}).Data, static_cast<HRESULT>(0x80040205)},
        // More entries than the bytes left could hold is damage too, found before any entry.
        {"900 entries in one entry's bytes", HistoryByHand(900, 0, {entry}).Data, static_cast<HRESULT>(0x80040205)},
        {"record of another tag", Chunk("LSH_", 0, otherRecord).Data, static_cast<HRESULT>(0x80040205)},
        {"record changed", brokenRecord.Data, static_cast<HRESULT>(0x80040205)},
    };
    for (const auto& c : cases) {
        CLocalSaveHistory history;
        // The history holds three entries before the read, and they have to be there after each
        // refusal. The reader must therefore finish these checks before it lets go of its old
        // list; clearing first would lose the player's history to a damaged file.
        FillHistory(history, 3);
        EXPECT_EQ(ReadFrom(c.Data, [&](CRWFile& f) { return history.Read(&f); }), c.Expected) << c.Name;
        EXPECT_EQ(history.GetCount(), 3u) << c.Name;
    }
}

TEST_F(LocalSavePrivateData, TrimDropsTheEntriesFarthestFromTheCurrentOne) {
    // First case: with index 4 current, values 1 and 2 lie farthest away and go; two entries
    // before the current one are gone, so its index becomes 4 - 2 = 2. Second case: with index 1
    // current the farthest are 5 and 4, at the end, and the index stays 1.
    const struct {
        uint32_t Maximum, Entries, Current;
        std::vector<int32_t> Left;
        uint32_t CurrentAfter;
    } cases[] = {
        {3, 5, 4, {3, 4, 5}, 2},
        {3, 5, 1, {1, 2, 3}, 1},
        {1, 5, 0, {1, 2, 3}, 0},  // never below three
        {10, 5, 4, {1, 2, 3, 4, 5}, 4},
    };
    for (const auto& c : cases) {
        CLocalSaveHistory history;
        FillHistory(history, c.Entries);
        CLocalSavePrivateDataSet chosen;
        ASSERT_EQ(chosen.Initialize(), S_OK);
        ASSERT_EQ(history.SelectEntry(&chosen, c.Current), S_OK);
        // SetMaximum comes after the entries are added and selected, so what is left is the work
        // of the one Trim call that follows.
        history.SetMaximum(c.Maximum);
        history.Trim();
        EXPECT_EQ(history.GetCurrentIndex(), c.CurrentAfter) << c.Maximum << " " << c.Current;
        EXPECT_EQ(EntriesOf(history), c.Left) << c.Maximum << " " << c.Current;
    }
}

// One entry: the order of several is shown above, and every entry is read by the same steps.
TEST_F(LocalSavePrivateData, EveryHistoryVariantEndsWithACodeOrTheEntriesItHolds) {
    CLocalSaveHistory history;
    FillHistory(history, 1);
    const size_t stateSize = FilledByHand(history.GetEntry(0)->Private()).Data.size();
    const size_t setSize = SetByHand(history.GetEntry(0)->Private(), BlackThumbnailRecord()).Data.size();
    const std::vector<uint8_t> good = WrittenBy([&](CRWFile& f) { return history.Write(&f); });
    // The 28 bytes are the chunk's head and the history's record. The check guards the offsets
    // below, which would miss their fields if the framing grew.
    ASSERT_EQ(good.size(), 28 + setSize);
    // The set starts at 28 and its state at 42. The two heads before it are added as runs of their
    // own, so a changed count or index can reach the reader with a fitting CRC.
    const SStateLayout entry = LayoutOfSet(28, stateSize);
    SaveTestBytes::CrcRuns runs = {{0, 12}, {14, 12}};
    runs.insert(runs.end(), entry.Runs.begin(), entry.Runs.end());
    CVariantFile file;
    const size_t variants = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& v) {
        CRWFile* held = file.Hold(v);
        if (!held) return false;
        CLocalSaveHistory back;
        if (FAILED(back.Read(held))) return true;
        // The record starts at 14, so its count lies at 18 and its current index at 22. Both have
        // to come back exactly as stored.
        if (back.GetCount() != ByteOrder::GetU32(v.data() + 18) || back.GetCurrentIndex() != ByteOrder::GetU32(v.data() + 22))
            return false;
        for (uint32_t i = 0; i < back.GetCount(); ++i) {
            CLocalSavePrivateDataSet* read = back.GetEntry(i);
            // The bytes hold a single entry, so a variant that reads back with a second one is a
            // failure whatever that entry contains.
            if (i >= 1 || !read || !HoldsWhatTheBytesHold(read->Private(), v, entry)) return false;
        }
        return true;
    });
    EXPECT_GE(variants, 10000u);
}

// ---- The thumbnail on a device ----

class LocalSavePrivateDataSetOnDevice : public DeviceFixture {
protected:
    // The base class comes first because it prepares the device, and TearDown goes the opposite
    // way.
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_EQ(GetLocalVariableNameList()->Add(L"pv", 3), S_OK);
    }
    void TearDown() override {
        GetLocalVariableNameList()->Remove(L"pv");
        DeviceFixture::TearDown();
    }
};

// A 160 x 90 surface in the given format whose pixel (x, y) tells x and y apart.
void MakePattern(CSSurface& surface, D3DFORMAT format) {
    ASSERT_EQ(surface.Create(&g_Graphics, 160, 90, format), S_OK);
    SSaveThumbnailImage image;
    image.Width = 160;
    image.Height = 90;
    // Red steps by 8 for each column and runs over its byte after 32 columns; the surplus falls
    // into the top byte. Green follows the row, and blue changes with the sum of both, so shifted
    // or swapped rows and columns show up.
    for (uint32_t y = 0; y < 90; ++y)
        for (uint32_t x = 0; x < 160; ++x) image.Pixels.push_back((x * 8) << 16 | (y * 2) << 8 | ((x + y) & 0xF8));
    ASSERT_EQ(CopyThumbnailImageToSurface(&surface, image), S_OK);
}

SSaveThumbnailImage ImageOf(CSSurface* surface) {
    SSaveThumbnailImage image;
    // EXPECT keeps the function able to return; after a failed read the caller compares the image
    // as it was left.
    EXPECT_EQ(ReadSurfaceImage(surface, &image), S_OK);
    return image;
}

TEST_F(LocalSavePrivateDataSetOnDevice, ThumbnailIsTakenWrittenReadAndCopied) {
    // The body needs the surfaces of a real device, so it stops here when the fixture has skipped
    // the test or failed to set itself up.
    if (IsSkipped() || HasFatalFailure()) return;
    CLocalSavePrivateDataSet set;
    ASSERT_EQ(set.Initialize(), S_OK);
    ASSERT_NE(set.GetThumbnail()->GetSurface(), nullptr);
    EXPECT_EQ(set.GetThumbnail()->GetWidth(), 160u);
    EXPECT_EQ(set.GetThumbnail()->GetHeight(), 90u);
    const SSaveThumbnailImage blank = ImageOf(set.GetThumbnail());
    ASSERT_EQ(blank.Pixels.size(), 160u * 90);
    EXPECT_EQ(std::count(blank.Pixels.begin(), blank.Pixels.end(), 0u), 160 * 90);

    // Taken from a picture of another format, the colours are the picture's.
    CSSurface picture;
    MakePattern(picture, D3DFMT_A8R8G8B8);
    // The expected picture is read back from the source surface and not taken from the formula, so
    // what the top byte held does not enter the comparison.
    const SSaveThumbnailImage expected = ImageOf(&picture);
    ASSERT_EQ(set.TakeThumbnail(&picture), S_OK);
    EXPECT_EQ(ImageOf(set.GetThumbnail()).Pixels, expected.Pixels);
    // One pixel is checked against the formula so that two equally wrong pictures cannot pass. For
    // x = 159 and y = 89, red is 1272 & 0xFF = 248, green 178 and blue 248.
    EXPECT_EQ(expected.Pixels[89 * 160 + 159], (159u * 8 & 0xFF) << 16 | 178u << 8 | (248u & 0xF8));

    const std::vector<uint8_t> bytes = WrittenBy([&](CRWFile& f) { return set.Write(&f); });
    CLocalSavePrivateDataSet back, copy;
    ASSERT_EQ(back.Initialize(), S_OK);
    ASSERT_EQ(ReadFrom(bytes, [&](CRWFile& f) { return back.Read(&f); }), S_OK);
    EXPECT_EQ(ImageOf(back.GetThumbnail()).Pixels, expected.Pixels);
    ASSERT_EQ(copy.Initialize(), S_OK);
    ASSERT_EQ(copy.CopyFrom(&back), S_OK);
    EXPECT_EQ(ImageOf(copy.GetThumbnail()).Pixels, expected.Pixels);

    // Reset blanks it again.
    ASSERT_EQ(copy.Reset(), S_OK);
    const SSaveThumbnailImage reset = ImageOf(copy.GetThumbnail());
    EXPECT_EQ(std::count(reset.Pixels.begin(), reset.Pixels.end(), 0u), 160 * 90);
}

// ---- State files by file index and the game's hooks ----

// The state files go to a temporary save folder.
class StateFiles : public LocalSavePrivateData {
protected:
    void SetUp() override {
        // The order matters: the names first, then the folder, then the global save data. TearDown
        // undoes them in reverse, since g_LocalSaveData and the folders are shared by the whole
        // process and would carry over into later tests.
        LocalSavePrivateData::SetUp();
        SetFoldersForTest(nullptr, nullptr, (m_folder.Path() + L"\\").c_str());
        ASSERT_EQ(g_LocalSaveData.Initialize(), S_OK);
    }
    void TearDown() override {
        g_LocalSaveData.Release();
        SetFoldersForTest(nullptr, nullptr, L"");
        LocalSavePrivateData::TearDown();
    }
    // The index is padded to three digits, so 0 gives tavel000.bin and 122 gives tavel122.bin. The
    // name has to follow the one the game uses, as the tests look into the files directly.
    std::wstring File(uint32_t index) const {
        wchar_t name[32];
        swprintf(name, 32, L"tavel%03u.bin", index);
        return m_folder.File(name);
    }
    CTempFolder m_folder;
};

TEST_F(StateFiles, RestorePointsStoreAResumedStateAsARestart) {
    CLocalSavePrivateData& current = g_LocalSaveData.Private();
    const struct {
        // Boot is the kind set in the running state and Stored the kind expected in the file. They
        // differ for BOOT_RESUME, which is stored as BOOT_RESTORE_POINT; a scene label goes
        // through unchanged.
        HRESULT (*Write)();
        uint32_t Index;
        uint8_t Boot, Stored;
    } cases[] = {
        {WriteStateFile123, 123, CAdvSaveData::BOOT_RESUME, CAdvSaveData::BOOT_RESTORE_POINT},
        {WriteStateFile124, 124, CAdvSaveData::BOOT_RESUME, CAdvSaveData::BOOT_RESTORE_POINT},
        {WriteStateFile125, 125, CAdvSaveData::BOOT_SCENE_LABEL, CAdvSaveData::BOOT_SCENE_LABEL},
    };
    for (const auto& c : cases) {
        current.GetAdvBlock().BootKind = c.Boot;
        // The movie number is set to the file's index, so reading it back proves that the state
        // came from this very write and from the right file.
        current.SetMovie(c.Index, 1);
        ASSERT_EQ(c.Write(), S_OK) << c.Index;
        // The change of kind is for the file alone: the running state has to keep its own, or the
        // game would go on with a state marked as a restore point.
        EXPECT_EQ(current.GetAdvBlock().BootKind, c.Boot) << c.Index;
        CLocalSavePrivateData back;
        ASSERT_EQ(back.Initialize(), S_OK);
        ASSERT_EQ(ReadLocalSavePrivateData(c.Index, &back), S_OK) << c.Index;
        EXPECT_EQ(back.GetAdvBlock().BootKind, c.Stored) << c.Index;
        EXPECT_EQ(back.GetMovieNumber(), c.Index);
    }
    EXPECT_EQ(GetCommonStatusSaveData(), &current.GetCommonStatus());
}

// A part that cannot store its state when the pre-save event comes: the state file is not
// written (a restore point is skipped), and the failure is returned.
TEST_F(StateFiles, AFailedPreSaveEventSkipsTheStateFile) {
    CLocalSavePrivateData& current = g_LocalSaveData.Private();
    // The movie number is 4 for the first write and 8 for the refused one, so a file written by
    // mistake would differ from the bytes kept in before.
    current.SetMovie(4, 1);
    ASSERT_EQ(WriteLocalSavePrivateData(123, &current), S_OK);  // no controller: nothing to tell
    const std::vector<uint8_t> before = ReadWholeFile(File(123));
    ASSERT_TRUE(InitUIRoot());
    CQuietRenderDevice device;
    CTaskController* tasks = nullptr;
    ASSERT_TRUE(StartTestTasks(&tasks, GetUIRoot(), &device));
    tasks->GetRootTask()->SetEventHandler([](CTaskInfo*, int32_t code, intptr_t) -> int32_t {
        // Only the pre-save event is answered with a failure; other events get 0, so the task
        // system itself keeps running normally.
        return code == TASK_EVENT_PRE_SAVE ? static_cast<int32_t>(E_ACCESSDENIED) : 0;
    });
    current.SetMovie(8, 1);
    CThisGame game;
    // The result is kept and everything is taken down before it is compared. The global pointer is
    // cleared before the controller is deleted, so nothing can reach it afterwards, and the UI
    // root goes last because the tasks were started on it.
    const HRESULT written = game.WriteLocalSave(123);
    g_pTaskController = nullptr;
    tasks->ReleaseAll();
    delete tasks;
    ReleaseUIRoot();
    EXPECT_EQ(written, E_ACCESSDENIED);
    EXPECT_EQ(ReadWholeFile(File(123)), before);
}

TEST_F(StateFiles, GameHooksWriteAndReadTheCurrentState) {
    CThisGame game;
    CLocalSavePrivateData& current = g_LocalSaveData.Private();
    Fill(current);
    EXPECT_EQ(game.GetThumbnailOption(), 1);
    ASSERT_EQ(game.WriteLocalSave(122), S_OK);
    const std::vector<uint8_t> written = ReadWholeFile(File(122));
    // A state file is the bare state block, without the set or save data chunks around it. The
    // resumed boot kind is stored as it is for this index.
    EXPECT_EQ(written, FilledByHand(current).Data);
    // No temporary file may be left beside the finished one after a successful write.
    EXPECT_EQ(GetFileAttributesW((File(122) + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);

    // The state is cleared between the write and the read, so the values found afterwards can come
    // only from the file.
    ASSERT_EQ(current.Reset(), S_OK);
    EXPECT_EQ(game.GetThumbnailOption(), 0);
    ASSERT_EQ(game.ReadLocalSave(122), S_OK);
    EXPECT_EQ(current.GetMovieNumber(), 5u);
    EXPECT_EQ(*current.GetScenarioVariables()->GetValuePtr(3), 77);

    // Index 0 is the global save; a missing file and a null state are refused.
    EXPECT_EQ(WriteLocalSavePrivateData(0, &current), E_INVALIDARG);
    // The refusal has to come before any file is opened: not even an empty file 0 may appear.
    EXPECT_EQ(GetFileAttributesW(File(0).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(WriteLocalSavePrivateData(123, nullptr), E_INVALIDARG);
    EXPECT_EQ(ReadLocalSavePrivateData(122, nullptr), E_INVALIDARG);
    // The folder is new for each test, so the file 124 written by another test is not there.
    EXPECT_EQ(ReadLocalSavePrivateData(124, &current), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // A file that refuses the write keeps what it held.
    ASSERT_TRUE(SetFileAttributesW(File(122).c_str(), FILE_ATTRIBUTE_READONLY));
    // The new movie number makes the state differ from the file, so the comparison below would
    // notice a write that went through.
    current.SetMovie(9, 0);
    EXPECT_TRUE(FAILED(game.WriteLocalSave(122)));
    // The attribute is taken off again so that the file can be deleted with the temporary folder.
    SetFileAttributesW(File(122).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadWholeFile(File(122)), written);

    // A new game from a loaded state keeps the variables and starts at the opening scenario.
    current.GetTextInfoPack()->AddVoiceId(42);
    // The voice id and the command offset are set to values other than their cleared ones, so the
    // zeros expected after the reset show that they were really cleared. Variable 3 still has to
    // hold 77 from the loaded state.
    current.GetSceneParamList()->SetCommandOffset(300);
    ASSERT_EQ(g_LocalSaveData.ResetForNewGame(), S_OK);
    EXPECT_STREQ(current.GetSceneParamList()->GetScenarioFile(), L"main2");
    EXPECT_EQ(current.GetSceneParamList()->GetCommandOffset(), 0);
    EXPECT_EQ(current.GetTextInfoPack()->GetVoiceId(0), 0u);
    EXPECT_EQ(*current.GetScenarioVariables()->GetValuePtr(3), 77);

    // Shutdown releases the registered data.
    ASSERT_EQ(game.OnShutdown(), S_OK);
    // TearDown releases the same data once more after this, so Release has to bear being called
    // twice.
    EXPECT_EQ(g_LocalSaveData.GetPrivateDataSet()->GetSetPrivateData(), nullptr);
}

TEST(LocalSaveCasts, NullGivesOneAndAnotherClassIsRefused) {
    CLocalSaveData data;
    CLocalSaveHistory history;
    CLocalSavePrivateDataSet set;
    COtherSaveData otherData;
    COtherHistory otherHistory;
    COtherSet otherSet;
    // The pointers start at valid objects so that a change on the null path can be seen: the cast
    // answers S_FALSE and leaves the pointer alone. A caller that checks with FAILED alone goes on
    // with whatever the pointer held before.
    CLocalSaveData* dataOut = &data;
    CLocalSaveHistory* historyOut = &history;
    CLocalSavePrivateDataSet* setOut = &set;
    EXPECT_EQ(CastToLocalSaveData(nullptr, &dataOut), S_FALSE);
    EXPECT_EQ(dataOut, &data);
    EXPECT_EQ(CastToLocalSaveHistory(nullptr, &historyOut), S_FALSE);
    EXPECT_EQ(CastToPrivateDataSet(nullptr, &setOut), S_FALSE);
    EXPECT_EQ(CastToLocalSaveData(&otherData, &dataOut), static_cast<HRESULT>(0x80040204));
    EXPECT_EQ(CastToLocalSaveHistory(&otherHistory, &historyOut), static_cast<HRESULT>(0x80040204));
    EXPECT_EQ(CastToPrivateDataSet(&otherSet, &setOut), static_cast<HRESULT>(0x80040204));
    // Cleared first, so that the addresses found below prove that the successful casts set them.
    dataOut = nullptr;
    historyOut = nullptr;
    setOut = nullptr;
    EXPECT_EQ(CastToLocalSaveData(&data, &dataOut), S_OK);
    EXPECT_EQ(dataOut, &data);
    EXPECT_EQ(CastToLocalSaveHistory(&history, &historyOut), S_OK);
    EXPECT_EQ(historyOut, &history);
    EXPECT_EQ(CastToPrivateDataSet(&set, &setOut), S_OK);
    EXPECT_EQ(setOut, &set);
}

}  // namespace
