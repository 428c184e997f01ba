// The field map's block of the save state: its stored form against bytes built by hand, its
// refusals, a mutation run, and the event and place-flag rules the map and its commands use.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "Game/FieldMap/FieldMapSaveData.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;
using SaveTestBytes::CVariantFile;

SFieldMapEvent Event(int32_t character, const wchar_t* place, const wchar_t* label = L"lab",
                     const wchar_t* heading = L"head") {
    SFieldMapEvent e = {};
    e.Character = character;
    e.FaceIndex = character < 0 ? -1 : character + 10;
    wcsncpy(e.Heading, heading, FIELD_MAP_HEADING_CHARS - 1);
    wcsncpy(e.Place, place, FIELD_MAP_NAME_CHARS - 1);
    wcsncpy(e.File, L"story", FIELD_MAP_SCENARIO_CHARS - 1);
    wcsncpy(e.Label, label, FIELD_MAP_SCENARIO_CHARS - 1);
    return e;
}

Bytes EventByHand(const SFieldMapEvent& e) {
    Bytes b;
    b.BeginCrc().Raw("FMPe").U32(static_cast<uint32_t>(e.Character)).U32(static_cast<uint32_t>(e.FaceIndex));
    b.Text(e.Heading, 36).Text(e.Place, 64).Text(e.File, 256).Text(e.Label, 256);
    return b.EndCrc();
}

Bytes FlagsByHand(const std::wstring& name, uint8_t visible, uint8_t autoSave) {
    Bytes b;
    return b.BeginCrc().Raw("FMPp").Text(name, 64).U8(visible).U8(autoSave).EndCrc();
}

struct SHeaderFields {
    std::wstring MapName;
    std::vector<int32_t> Values = {-1, -1, -1, -1, 1, 1, 0, 0, 0, -1};
    std::wstring SaveTitle;
    uint8_t StartMode = 0;
    uint32_t Counts[3] = {0, 0, 0};
};

Bytes HeaderByHand(const SHeaderFields& h) {
    Bytes b;
    b.BeginCrc().Raw("FMPs").Text(h.MapName, 64);
    for (int32_t v : h.Values) b.U32(static_cast<uint32_t>(v));
    b.Text(h.SaveTitle, 64).U8(h.StartMode).U32(h.Counts[0]).U32(h.Counts[1]).U32(h.Counts[2]);
    return b.EndCrc();
}

Bytes ChunkByHand(const Bytes& payload, uint32_t version = 0, const char* tag = "FMPC") {
    Bytes b;
    b.BeginCrc().Raw(tag).U32(version).U32(static_cast<uint32_t>(payload.Data.size())).EndCrc();
    return b.Append(payload);
}

HRESULT Add(CFieldMapSaveData& d, const SFieldMapEvent& e) { return d.AddEvent(&e); }

HRESULT ReadBytes(CVariantFile& file, const std::vector<uint8_t>& bytes, CFieldMapSaveData* block) {
    CRWFile* held = file.Hold(bytes);
    return held ? block->Read(held) : E_FAIL;
}

// A block with two character events (one of them at the same place as a place event), two
// place events and place flags set out of name order.
void FillBlock(CFieldMapSaveData& d) {
    ASSERT_EQ(d.SetMapName(L"town"), S_OK);
    ASSERT_EQ(Add(d, Event(1, L"Park", L"meet1")), S_OK);
    ASSERT_EQ(Add(d, Event(2, L"Station", L"meet2")), S_OK);
    const SFieldMapEvent park = Event(-1, L"Park", L"parkAlone"), shop = Event(-1, L"Shop", L"shopAlone");
    ASSERT_EQ(d.SetPlaceEvent(&park), S_OK);
    ASSERT_EQ(d.SetPlaceEvent(&shop), S_OK);
    ASSERT_EQ(d.SetPlaceVisible(L"Station", false), S_OK);
    ASSERT_EQ(d.SetPlaceAutoSave(L"Park", false), S_OK);
    ASSERT_EQ(d.SetPlaceVisible(L"Amber", true), S_OK);
    d.CameraIndex = 3;
    d.DateDisplayMode = 2;
    d.ScriptValue2 = 9;
    d.TargetValue = 40;
    wcscpy(d.SaveTitle, L"Day 1");
    d.StartMode = 1;
}

Bytes FilledByHand() {
    SHeaderFields h;
    h.MapName = L"town";
    h.Values = {3, -1, -1, -1, 2, 1, 9, 0, 40, -1};
    h.SaveTitle = L"Day 1";
    h.StartMode = 1;
    h.Counts[0] = 2;
    h.Counts[1] = 2;
    h.Counts[2] = 3;
    Bytes payload = HeaderByHand(h);
    payload.Append(EventByHand(Event(1, L"Park", L"meet1"))).Append(EventByHand(Event(2, L"Station", L"meet2")));
    payload.Append(EventByHand(Event(-1, L"Park", L"parkAlone"))).Append(EventByHand(Event(-1, L"Shop", L"shopAlone")));
    // Ordinal name order: upper case before lower case, shorter prefix first.
    payload.Append(FlagsByHand(L"Amber", 1, 1)).Append(FlagsByHand(L"Park", 1, 0)).Append(FlagsByHand(L"Station", 0, 1));
    return ChunkByHand(payload);
}

}  // namespace

TEST(FieldMapSaveData, FreshBlockIsTheHeaderRecordAlone) {
    const CFieldMapSaveData fresh;
    const std::vector<uint8_t> bytes = SaveTestBytes::Written(fresh);
    EXPECT_EQ(bytes, ChunkByHand(HeaderByHand(SHeaderFields())).Data);
    ASSERT_EQ(bytes.size(), 14u + 187u);
    EXPECT_EQ(UpdateCrc16(bytes.data() + 14, 187, nullptr), 0);

    CVariantFile file;
    CFieldMapSaveData back;
    FillBlock(back);
    ASSERT_EQ(ReadBytes(file, bytes, &back), S_OK);
    EXPECT_EQ(SaveTestBytes::Written(back), bytes);
    EXPECT_EQ(back.GetEventCount() + back.GetPlaceEventCount() + back.GetPlaceFlagCount(), 0u);
}

TEST(FieldMapSaveData, FilledBlockRoundTripsByteForByte) {
    CFieldMapSaveData d;
    FillBlock(d);
    const Bytes expected = FilledByHand();
    EXPECT_EQ(SaveTestBytes::Written(d), expected.Data);

    CVariantFile file;
    CFieldMapSaveData back;
    ASSERT_EQ(ReadBytes(file, expected.Data, &back), S_OK);
    EXPECT_EQ(SaveTestBytes::Written(back), expected.Data);
    EXPECT_STREQ(back.GetMapName(), L"town");
    ASSERT_EQ(back.GetEventCount(), 2u);
    EXPECT_STREQ(back.GetEvent(1)->Label, L"meet2");
    EXPECT_EQ(back.GetEvent(1)->FaceIndex, 12);
    EXPECT_FALSE(back.IsPlaceVisible(L"Station"));
    EXPECT_FALSE(back.IsPlaceAutoSave(L"Park"));
    EXPECT_EQ(back.TargetValue, 40);
    EXPECT_EQ(back.StartMode, 1);

    // A copy writes the same bytes; a reset block the fresh ones.
    CFieldMapSaveData copy;
    ASSERT_EQ(copy.CopyFrom(&d), S_OK);
    EXPECT_EQ(SaveTestBytes::Written(copy), expected.Data);
    copy.Reset();
    EXPECT_EQ(SaveTestBytes::Written(copy), ChunkByHand(HeaderByHand(SHeaderFields())).Data);
}

// Each refused block ends with its code; a version or tag refused leaves the block untouched.
TEST(FieldMapSaveData, RefusedBlocksEndWithTheirCodes) {
    const std::vector<uint8_t> good = FilledByHand().Data;
    const size_t firstEvent = 14 + 187, firstFlags = firstEvent + 4 * 626;

    std::vector<uint8_t> badEvent = good;  // a byte of the second event, its CRC as it was
    badEvent[firstEvent + 626 + 100] ^= 0x40;
    std::vector<uint8_t> eventTag = good;
    eventTag[firstEvent + 3] = 'x';
    SaveTestBytes::RefitCrc(eventTag, firstEvent, 624);
    std::vector<uint8_t> headerTag = good;
    headerTag[14 + 3] = 'S';
    SaveTestBytes::RefitCrc(headerTag, 14, 185);
    std::vector<uint8_t> flagName = good;  // a flag name without a terminator
    for (size_t i = 0; i < 64; i += 2) flagName[firstFlags + 4 + i] = 'a';
    SaveTestBytes::RefitCrc(flagName, firstFlags, 70);
    std::vector<uint8_t> emptyFlag = good;
    for (size_t i = 0; i < 64; ++i) emptyFlag[firstFlags + 4 + i] = 0;
    SaveTestBytes::RefitCrc(emptyFlag, firstFlags, 70);
    std::vector<uint8_t> emptyPlace = good;  // a place event without a place name
    for (size_t i = 0; i < 64; ++i) emptyPlace[firstEvent + 2 * 626 + 48 + i] = 0;
    SaveTestBytes::RefitCrc(emptyPlace, firstEvent + 2 * 626, 624);
    SHeaderFields many;
    many.Counts[0] = 0x10000000;  // more records than the chunk holds
    SHeaderFields fourEvents;
    fourEvents.Counts[1] = 4;

    const struct {
        const char* Name;
        std::vector<uint8_t> Data;
        HRESULT Expected;
        bool Untouched;
    } cases[] = {
        {"version 1", ChunkByHand(HeaderByHand(SHeaderFields()), 1).Data, static_cast<HRESULT>(0x8004020A), true},
        {"other chunk tag", ChunkByHand(HeaderByHand(SHeaderFields()), 0, "FMPX").Data,
         static_cast<HRESULT>(0x8007049C), true},
        {"cut chunk header", std::vector<uint8_t>(good.begin(), good.begin() + 10), E_FILE_END, true},
        {"damaged event", badEvent, static_cast<HRESULT>(0x80040205), false},
        {"event tag", eventTag, static_cast<HRESULT>(0x80040205), false},
        {"header tag", headerTag, static_cast<HRESULT>(0x80040205), false},
        {"counts beyond the chunk", ChunkByHand(HeaderByHand(many)).Data, static_cast<HRESULT>(0x80040205), false},
        {"records missing", ChunkByHand(HeaderByHand(fourEvents)).Data, static_cast<HRESULT>(0x80040205), false},
        {"unterminated flag name", flagName, E_INVALIDARG, false},
        {"empty flag name", emptyFlag, E_INVALIDARG, false},
        {"place event without place", emptyPlace, E_INVALIDARG, false},
    };
    CVariantFile file;
    for (const auto& c : cases) {
        CFieldMapSaveData back;
        back.ScriptValue3 = 55;
        EXPECT_EQ(ReadBytes(file, c.Data, &back), c.Expected) << c.Name;
        EXPECT_EQ(back.ScriptValue3 == 55, c.Untouched) << c.Name;
    }
    CFieldMapSaveData d;
    EXPECT_EQ(d.Read(nullptr), E_INVALIDARG);
    EXPECT_EQ(d.Write(nullptr), E_INVALIDARG);
}

// Text fields filled to their last unit are cut there: every text read is terminated.
TEST(FieldMapSaveData, UnterminatedTextsAreCutAtTheirLastUnit) {
    SHeaderFields h;
    h.MapName = std::wstring(40, L'm');
    h.SaveTitle = std::wstring(40, L't');
    h.Counts[0] = 1;
    Bytes payload = HeaderByHand(h);
    Bytes event;
    event.BeginCrc().Raw("FMPe").U32(1).U32(2);
    event.Text(std::wstring(40, L'h'), 36).Text(std::wstring(40, L'p'), 64);
    event.Text(std::wstring(200, L'f'), 256).Text(std::wstring(200, L'l'), 256).EndCrc();
    payload.Append(event);

    CVariantFile file;
    CFieldMapSaveData back;
    ASSERT_EQ(ReadBytes(file, ChunkByHand(payload).Data, &back), S_OK);
    EXPECT_EQ(std::wstring(back.GetMapName()), std::wstring(31, L'm'));
    EXPECT_EQ(std::wstring(back.SaveTitle), std::wstring(31, L't'));
    const SFieldMapEvent* e = back.GetEvent(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::wstring(e->Heading), std::wstring(17, L'h'));
    EXPECT_EQ(std::wstring(e->Place), std::wstring(31, L'p'));
    EXPECT_EQ(std::wstring(e->File), std::wstring(127, L'f'));
    EXPECT_EQ(std::wstring(e->Label), std::wstring(127, L'l'));
}

TEST(FieldMapSaveData, EveryVariantEndsWithACodeOrTheBytesItHolds) {
    const std::vector<uint8_t> good = FilledByHand().Data;
    const size_t firstEvent = 14 + 187, firstFlags = firstEvent + 4 * 626;
    SaveTestBytes::CrcRuns runs = {{0, 12}, {14, 185}};
    for (size_t i = 0; i < 4; ++i) runs.push_back({firstEvent + i * 626, 624});
    for (size_t i = 0; i < 3; ++i) runs.push_back({firstFlags + i * 72, 70});
    CVariantFile file;
    const size_t variants = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& v) {
        CFieldMapSaveData back;
        const HRESULT hr = ReadBytes(file, v, &back);
        if (FAILED(hr)) return true;
        // Read whole: the values are those of the bytes, every text is terminated and every
        // event names its place.
        bool ok = back.TargetValue == static_cast<int32_t>(ByteOrder::GetU32(v.data() + 14 + 4 + 64 + 32)) &&
                  back.StartMode == v[14 + 172] && wcsnlen(back.GetMapName(), 32) < 32;
        for (uint32_t i = 0; ok && i < back.GetEventCount(); ++i) {
            const SFieldMapEvent* e = back.GetEvent(i);
            ok = e->Place[0] != 0 && wcsnlen(e->Label, 128) < 128 && wcsnlen(e->File, 128) < 128;
        }
        for (uint32_t i = 0; ok && i < back.GetPlaceEventCount(); ++i) ok = back.GetPlaceEvent(i)->Place[0] != 0;
        return ok;
    });
    EXPECT_GE(variants, 10000u);
}

TEST(FieldMapSaveData, EventListsKeepTheirOrderAndCompareNamesAsTheMapDoes) {
    CFieldMapSaveData d;
    const wchar_t* places[] = {L"A", L"B", L"B", L"C", L"B"};
    for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(Add(d, Event(i % 2, places[i])), S_OK);
    EXPECT_EQ(d.CountEventsByPlace(L"B"), 3u);
    EXPECT_EQ(d.CountEventsByPlace(L"b"), 0u);  // exact names
    EXPECT_EQ(d.CountEventsByCharacter(1), 2u);
    // Consecutive and last records of a place go, the others keep their order.
    d.RemoveEventsByPlace(L"B");
    ASSERT_EQ(d.GetEventCount(), 2u);
    EXPECT_STREQ(d.GetEvent(0)->Place, L"A");
    EXPECT_STREQ(d.GetEvent(1)->Place, L"C");
    EXPECT_EQ(d.GetEvent(2), nullptr);
    d.RemoveEventsByCharacter(0);
    ASSERT_EQ(d.GetEventCount(), 1u);
    EXPECT_EQ(d.GetEvent(0)->Character, 1);
    const SFieldMapEvent noPlace = Event(1, L"");
    EXPECT_EQ(d.AddEvent(&noPlace), E_INVALIDARG);
    EXPECT_EQ(d.AddEvent(nullptr), E_INVALIDARG);
    EXPECT_EQ(d.CountEventsByPlace(nullptr), 0u);

    // A place event of a place named in other letter case replaces the stored one.
    const SFieldMapEvent first = Event(-1, L"Park", L"one"), second = Event(-1, L"PARK", L"two");
    ASSERT_EQ(d.SetPlaceEvent(&first), S_OK);
    ASSERT_EQ(d.SetPlaceEvent(&second), S_OK);
    ASSERT_EQ(d.GetPlaceEventCount(), 1u);
    EXPECT_STREQ(d.GetPlaceEvent(0)->Label, L"two");
    EXPECT_EQ(d.SetPlaceEvent(nullptr), S_OK);
    EXPECT_EQ(d.GetPlaceEventCount(), 1u);
}

TEST(FieldMapSaveData, PlaceFlagsAndNames) {
    CFieldMapSaveData d;
    EXPECT_TRUE(d.IsPlaceVisible(L"Nowhere"));
    ASSERT_EQ(d.SetPlaceVisible(L"Hill", false), S_OK);
    ASSERT_EQ(d.SetPlaceVisible(L"Hill", false), S_OK);
    ASSERT_EQ(d.SetPlaceAutoSave(L"Hill", false), S_OK);
    EXPECT_EQ(d.GetPlaceFlagCount(), 1u);
    EXPECT_FALSE(d.IsPlaceVisible(L"Hill"));
    EXPECT_FALSE(d.IsPlaceAutoSave(L"Hill"));
    ASSERT_EQ(d.SetPlaceVisible(L"Hill", true), S_OK);
    EXPECT_TRUE(d.IsPlaceVisible(L"Hill"));
    EXPECT_FALSE(d.IsPlaceAutoSave(L"Hill"));

    const std::wstring tooLong(32, L'x');
    EXPECT_EQ(d.SetPlaceVisible(tooLong.c_str(), false), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(d.GetPlaceFlagCount(), 1u);
    EXPECT_TRUE(d.IsPlaceVisible(tooLong.c_str()));
    EXPECT_TRUE(d.IsPlaceVisible(nullptr));
    EXPECT_EQ(d.SetPlaceAutoSave(nullptr, true), E_INVALIDARG);

    EXPECT_EQ(d.SetMapName(tooLong.c_str()), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(d.GetMapName()), std::wstring(31, L'x'));
    d.ClearEvents();
    EXPECT_EQ(d.GetPlaceFlagCount(), 0u);
    EXPECT_STREQ(d.GetMapName(), L"");
}

// Text fields are kept as whole buffers: a unit after the terminator, even the buffer's last,
// comes back when the block is read and written again.
TEST(FieldMapSaveData, ReadAndRewriteKeepTheUnitsAfterATerminator) {
    std::vector<uint8_t> bytes = FilledByHand().Data;
    const size_t header = 14, firstEvent = 14 + 187;
    // The last unit of the map name, of the save title and of the first event's label.
    const size_t lastUnits[] = {header + 4 + 62, header + 4 + 64 + 40 + 62, firstEvent + 4 + 8 + 36 + 64 + 256 + 254};
    for (size_t at : lastUnits) ByteOrder::PutU16(&bytes[at], 0x3042);
    bytes[header + 4 + 20] = 'x';  // inside the map name, after "town" and its terminator
    SaveTestBytes::RefitCrc(bytes, header, 185);
    SaveTestBytes::RefitCrc(bytes, firstEvent, 624);

    CVariantFile file;
    CFieldMapSaveData back;
    ASSERT_EQ(ReadBytes(file, bytes, &back), S_OK);
    EXPECT_STREQ(back.GetMapName(), L"town");
    EXPECT_STREQ(back.GetEvent(0)->Label, L"meet1");
    EXPECT_EQ(SaveTestBytes::Written(back), bytes);
}

// A header record whose CRC fails has its fields read into the block all the same (the block
// keeps what was read); one with another tag is not read, and the block keeps its reset values.
TEST(FieldMapSaveData, ADamagedHeaderRecordLeavesWhatItHeldInTheBlock) {
    SHeaderFields h;
    h.MapName = L"harbour";
    h.Values = {4, 5, 6, 7, 2, 3, 8, 9, 10, 77};
    h.SaveTitle = L"Night";
    std::vector<uint8_t> bytes = ChunkByHand(HeaderByHand(h)).Data;
    bytes[14 + 186] ^= 0x01;  // the stored CRC's low byte

    CVariantFile file;
    CFieldMapSaveData back;
    back.ScriptValue3 = 55;
    EXPECT_EQ(ReadBytes(file, bytes, &back), static_cast<HRESULT>(0x80040205));
    EXPECT_STREQ(back.GetMapName(), L"harbour");
    EXPECT_STREQ(back.SaveTitle, L"Night");
    EXPECT_EQ(back.CameraIndex, 4);
    EXPECT_EQ(back.ScriptValue3, 77);

    bytes[14 + 186] ^= 0x01;
    bytes[14 + 3] = 'S';
    SaveTestBytes::RefitCrc(bytes, 14, 185);
    back.ScriptValue3 = 55;
    EXPECT_EQ(ReadBytes(file, bytes, &back), static_cast<HRESULT>(0x80040205));
    EXPECT_STREQ(back.GetMapName(), L"");
    EXPECT_EQ(back.CameraIndex, -1);
    EXPECT_EQ(back.ScriptValue3, -1);
}
