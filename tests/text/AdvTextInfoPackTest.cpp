// The message text state pack: its saved chunk (exact bytes, round trips, damaged voice
// counts, names without a terminator), copies over longer packs, the setters and the text
// mode questions, and a mutation run over damaged packs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Common/SaveControl/LocalSaveUtility.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "text/MessageTestSupport.h"

namespace {

// A failed write is recorded without stopping, and whatever the file holds is still returned. The
// scratch file is emptied first, so earlier contents are lost: take any position or bytes you need
// before calling this.
std::vector<uint8_t> Saved(CScratchHandle& file, const CAdvTextInfoPack& pack) {
    EXPECT_EQ(pack.Write(file.Empty()), S_OK);
    return file.Bytes();
}

// A pack holding something in every part, all of it committed.
void Fill(CAdvTextInfoPack& pack, int lines) {
    // The assertions leave only this helper, not the test that called it; a failure here lets the
    // caller go on with a half-filled pack.
    ASSERT_EQ(pack.SetTextSource(42, L"scene_07"), S_OK);
    ASSERT_EQ(pack.SetSkinName(L"frame_a"), S_OK);
    // The mode has to come before SetShowName, which is refused in normal mode.
    ASSERT_TRUE(pack.SetTextMode(ADV_TEXT_MODE_EXTENDED));
    ASSERT_TRUE(pack.SetShowName(true));
    pack.Flags = ADV_TEXT_FLAG_NAME;
    pack.DefColorIndex = 3;
    pack.FontId = 1;
    pack.Spare[0] = 17;
    pack.Reserved = 0xABCD;
    pack.CharEffect = 4;
    ASSERT_EQ(pack.AddVoiceId(100005), S_OK);
    ASSERT_EQ(pack.AddVoiceId(200001), S_OK);
    // This is record 0 and each "\n" opens another, so the pack ends up with lines + 1 records:
    // Fill(pack, 3) gives four.
    std::string text = "\x96\xBC\x91\x4F";  // the speaker's name
    for (int i = 0; i < lines; ++i) text += "\nline " + std::to_string(i);
    ASSERT_EQ(pack.Stream.AppendText(text.c_str()), S_OK);
    const std::vector<uint8_t> ruby = MakeRubyTextBlock("\x82\xA0");
    const STextRubyInfo r = {1, 1, 0, 2, 1, ruby.data(), 0};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pack.Ruby[i].AddRuby(&r), S_OK);
        const uint8_t data[] = {1, 2, 3};
        const STextHyperlinkInfo l = {7, 1, 0, 2, 8, 9, sizeof data, data, 0};
        ASSERT_EQ(pack.Links[i].Add(&l), S_OK);
        pack.Links[i].MarkAllApplied();
        const STextFontInfo f = {-1, 1, 1, 2, 6, FONT_COLOR_DEFAULT, 0x102030};
        ASSERT_EQ(pack.Fonts[i].Add(&f), S_OK);
    }
    pack.Ruby[0].MarkAllApplied();
    const STextIndentInfo n = {2, 24, 0};
    ASSERT_EQ(pack.Indents.Add(&n), S_OK);
    const STextDefColorInfo c = {0, 0, 3, 0};
    ASSERT_EQ(pack.DefColors.Add(&c), S_OK);
    const AdvFaceWindow::SFaceSaveRecord face = {1, {2, 300, 4, 5, 6}};
    ASSERT_EQ(pack.Face.AddRecord(&face), S_OK);
    ASSERT_EQ(pack.MarkAllApplied(), S_OK);
    // Has to follow the text, since it caches the last record's index, length and width from the
    // stream.
    pack.UpdateTextMetrics();
}

// Recomputes the CRC of n bytes beginning at from and stores it in the two bytes right after them,
// so n must leave the CRC itself out. Reseal(bytes, 8, 449) covers bytes 8 to 456 and writes 457
// and 458.
void Reseal(std::vector<uint8_t>& bytes, size_t from, size_t n) {
    uint16_t crc = 0;
    UpdateCrc16(bytes.data() + from, static_cast<uint32_t>(n), &crc);
    ByteOrder::PutCrc(bytes.data() + from + n, crc);
}

}  // namespace

TEST(AdvTextInfoPack, ChunkBytesOfAFreshPack) {
    CScratchHandle file(L"pack.bin");
    CAdvTextInfoPack pack;
    const std::vector<uint8_t> bytes = Saved(file, pack);
    // Chunk header, the 441-byte record and its CRC, then the nine parts.
    const size_t parts = 18 + 2 * 10 + 2 * 10 + 2 * 10 + 10 + 10 + 12;
    // The empty parts add up to 110 bytes, so the file has 8 + 443 + 110 = 561 and the size field,
    // which leaves out the 8-byte header, holds 553.
    ASSERT_EQ(bytes.size(), 8u + 443u + parts);
    EXPECT_EQ(ByteOrder::GetU16(bytes.data()), 0xDAFA);
    EXPECT_EQ(ByteOrder::GetU32(bytes.data() + 2), bytes.size() - 8);
    // Running the CRC over data followed by its own stored CRC gives 0, so one call checks both.
    // Here 6 bytes are covered and the last 2 are the CRC.
    EXPECT_EQ(Crc16Of(bytes.data(), 8), 0);
    // From here offsets count from the start of the record, 8 less than the offset in the file.
    const uint8_t* p = bytes.data() + 8;
    EXPECT_EQ(std::string(p, p + 4), "ATxI");
    EXPECT_EQ(Crc16Of(p, 443), 0);  // the header CRC covers 441 bytes
    EXPECT_EQ(ByteOrder::GetU32(p + 8), 0u);    // no voices
    EXPECT_EQ(ByteOrder::GetU32(p + 279), 0xFFFFFFFFu);  // no colour index
    EXPECT_EQ(ByteOrder::GetU32(p + 283), 0xFFFFFFFFu);  // the skin's font
    EXPECT_EQ(ByteOrder::GetU32(p + 287), 0u);
    EXPECT_EQ(ByteOrder::GetU32(p + 291), 465u);
    EXPECT_EQ(ByteOrder::GetU32(p + 295), 0xFFFFFFFFu);
    EXPECT_EQ(ByteOrder::GetU32(p + 299), 0xFFFFFFFFu);
    const char* tags[] = {"VBTS", "RUBY", "RUBY", "HYLK", "HYLK", "FONT", "FONT", "INDT", "CDCl", "FAMs"};
    size_t at = 8 + 443;
    // Walks from part to part by the size each has when empty: VBTS starts at 451, the first RUBY
    // at 469 and FAMs at 549, which ends at 561, the end of the file.
    for (const char* tag : tags) {
        EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4), tag);
        at += std::string(tag) == "VBTS" ? 18 : std::string(tag) == "FAMs" ? 12 : 10;
    }
}

TEST(AdvTextInfoPack, SavedPacksRoundTripByteForByte) {
    CScratchHandle file(L"pack.bin");
    CAdvTextInfoPack pack;
    Fill(pack, 3);
    const std::vector<uint8_t> bytes = Saved(file, pack);
    EXPECT_EQ(ByteOrder::GetU32(bytes.data() + 8 + 8), 2u);  // two voices after the record
    // The voice ids, 4 bytes each, sit between the record and its CRC and are covered by it. Two
    // ids move the CRC from offset 441 to 449 of the record, so 441 + 8 + 2 bytes are checked.
    EXPECT_EQ(Crc16Of(bytes.data() + 8, 441 + 8 + 2), 0);
    CAdvTextInfoPack back;
    ASSERT_EQ(back.Read(file.Put(bytes)), S_OK);
    // Checked before the next Saved call, which rewrites the same scratch file and moves its
    // position.
    EXPECT_EQ(file.Position(), bytes.size());
    EXPECT_EQ(Saved(file, back), bytes);
    EXPECT_STREQ(back.ScenarioName, L"scene_07");
    EXPECT_STREQ(back.SkinName, L"frame_a");
    EXPECT_EQ(back.GetVoiceId(1), 200001u);
    // An index past the last voice answers 0, which is also the id that AddVoiceId does not store.
    EXPECT_EQ(back.GetVoiceId(2), 0u);
    EXPECT_EQ(back.TextIndex, 42u);
    // The name record and the three lines.
    EXPECT_EQ(back.Stream.GetRecordCount(), 4u);
    EXPECT_EQ(back.Face.GetCount(), 1u);
    EXPECT_EQ(back.LastRecord, 0);  // the cached end is left to the caller
    back.UpdateTextMetrics();
    EXPECT_EQ(back.LastRecord, 3);
    EXPECT_EQ(back.LastLength, 6u);  // "line 2"
    EXPECT_EQ(back.LastWidth, 6);

    // Two packs one after the other: each reader stops at its own chunk's end.
    CAdvTextInfoPack second;
    second.SetTextSource(1, L"b");
    // The file is emptied once and both packs are written through the same handle, so the second
    // chunk follows directly on the first.
    CRWFile* h = file.Empty();
    ASSERT_EQ(pack.Write(h), S_OK);
    ASSERT_EQ(second.Write(h), S_OK);
    file.Rewind();
    CAdvTextInfoPack r1, r2;
    ASSERT_EQ(r1.Read(h), S_OK);
    ASSERT_EQ(r2.Read(h), S_OK);
    EXPECT_STREQ(r2.ScenarioName, L"b");
}

TEST(AdvTextInfoPack, DamagedRecordsAndNamesWithoutTerminator) {
    CScratchHandle file(L"pack.bin");
    CAdvTextInfoPack pack;
    Fill(pack, 1);
    const std::vector<uint8_t> good = Saved(file, pack);
    // Seven voices: refused before the ids are read.
    std::vector<uint8_t> bytes = good;
    ByteOrder::PutU32(bytes.data() + 8 + 8, 7);
    CAdvTextInfoPack back;
    EXPECT_EQ(back.Read(file.Put(bytes)), E_DATA_DAMAGED);
    bytes = good;
    bytes[8 + 3] = 'i';
    EXPECT_EQ(back.Read(file.Put(bytes)), E_DATA_DAMAGED);
    bytes = good;
    // Offset 20 lies inside the scenario name, which starts at 16. One flipped bit there still
    // leaves a well-formed record, and only the CRC tells that it changed.
    bytes[8 + 20] ^= 1;
    EXPECT_EQ(back.Read(file.Put(bytes)), E_DATA_DAMAGED);
    EXPECT_EQ(back.Stream.GetRecordCount(), 0u);  // emptied, nothing read

    // Names filling their fields come back cut by one code unit, terminated.
    bytes = good;
    // The scenario name has 129 code units from offset 16 and the skin name 65 from offset 303.
    // Filling every unit overwrites the terminators too, so the reader has to put its own into the
    // last unit, leaving 128 and 64 characters.
    for (uint32_t i = 0; i < 129; ++i) ByteOrder::PutU16(bytes.data() + 8 + 16 + 2 * i, L'n');
    for (uint32_t i = 0; i < 65; ++i) ByteOrder::PutU16(bytes.data() + 8 + 303 + 2 * i, L's');
    // The CRC must fit again, or the read would stop at it and not reach the names. The 8 is for
    // the two voice ids that Fill added.
    Reseal(bytes, 8, 441 + 8);
    ASSERT_EQ(back.Read(file.Put(bytes)), S_OK);
    EXPECT_EQ(wcslen(back.ScenarioName), 128u);
    EXPECT_EQ(wcslen(back.SkinName), 64u);
}

TEST(AdvTextInfoPack, CopyOfAShorterPackOverALongerOne) {
    CScratchHandle file(L"pack.bin");
    CAdvTextInfoPack longer, shorter, target;
    Fill(longer, 40);
    Fill(shorter, 1);
    shorter.SetSkinName(L"other");
    ASSERT_EQ(target.CopyFrom(&longer), S_OK);
    EXPECT_EQ(Saved(file, target), Saved(file, longer));
    // The target now holds 41 records and receives 2. Comparing saved bytes shows whether anything
    // of the longer text, or of its ranges, was left behind.
    ASSERT_EQ(target.CopyFrom(&shorter), S_OK);
    EXPECT_EQ(Saved(file, target), Saved(file, shorter));
    // The cached end is not part of the saved bytes, so the comparison above cannot cover it.
    EXPECT_EQ(target.LastRecord, shorter.LastRecord);
    // Copying a pack onto itself is refused like a null source, so callers must not count on it
    // being a harmless success.
    EXPECT_EQ(target.CopyFrom(&target), E_INVALIDARG);
    EXPECT_EQ(target.CopyFrom(nullptr), E_INVALIDARG);
    // Reading a shorter pack over a longer one.
    CAdvTextInfoPack reader;
    ASSERT_EQ(reader.CopyFrom(&longer), S_OK);
    const std::vector<uint8_t> small = Saved(file, shorter);
    ASSERT_EQ(reader.Read(file.Put(small)), S_OK);
    EXPECT_EQ(Saved(file, reader), small);
}

TEST(AdvTextInfoPack, SettersAndTextModes) {
    CAdvTextInfoPack pack;
    // Id 0 means no voice: the call succeeds but stores nothing.
    EXPECT_EQ(pack.AddVoiceId(0), S_OK);
    EXPECT_EQ(pack.VoiceCount, 0u);
    for (uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(pack.AddVoiceId(id), S_OK);
    // The search for a duplicate comes before the check for room, so a known id succeeds even with
    // all six places taken, while the new id 7 fails.
    EXPECT_EQ(pack.AddVoiceId(3), S_OK);  // already there
    EXPECT_EQ(pack.AddVoiceId(7), E_FAIL);
    EXPECT_EQ(pack.VoiceCount, 6u);

    // 64 characters and the terminator fill the field exactly; one more is an invalid argument.
    EXPECT_EQ(pack.SetSkinName(std::wstring(64, L'a').c_str()), S_OK);
    EXPECT_EQ(pack.SetSkinName(std::wstring(65, L'a').c_str()), E_INVALIDARG);
    EXPECT_EQ(pack.SetSkinName(nullptr), E_INVALIDARG);
    EXPECT_EQ(wcslen(pack.SkinName), 64u);
    // Unlike the skin name, a scenario name that is too long is cut and kept: 128 characters stay
    // in the field although the call reports an error.
    EXPECT_EQ(pack.SetTextSource(1, std::wstring(129, L'x').c_str()), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(wcslen(pack.ScenarioName), 128u);
    EXPECT_EQ(pack.SetTextSource(1, nullptr), E_INVALIDARG);

    // In these words 0x20 stands for page feed, 0x40 for the name and 0x10 for the extended
    // option, but the low digit decides whether they count. With 0 or 2 the first two do, and the
    // option does with 2 only, so 0x70 answers no option and 0x52 does. With 1 or 3 every answer
    // is false, as 0x71 shows.
    struct SMode {
        uint32_t Word;
        bool Auto, Name, Option;
    } modes[] = {{0x70, true, true, false},  {0x71, false, false, false}, {0x02, false, false, false},
                 {0x22, true, false, false}, {0x52, false, true, true},   {0x03, false, false, false}};
    for (const SMode& m : modes) {
        // Written straight into the field, because the setters would refuse or clear some of these
        // combinations.
        pack.TextMode = m.Word;
        EXPECT_EQ(pack.IsAutoPageFeed(), m.Auto) << m.Word;
        EXPECT_EQ(pack.IsShowName(), m.Name) << m.Word;
        EXPECT_EQ(pack.IsExtendedOption(), m.Option) << m.Word;
    }
    ASSERT_TRUE(pack.SetTextMode(ADV_TEXT_MODE_NORMAL));
    EXPECT_FALSE(pack.SetShowName(true));
    EXPECT_FALSE(pack.SetTextMode(3));
    ASSERT_TRUE(pack.SetTextMode(0x72));  // the option bits are cleared
    EXPECT_EQ(pack.TextMode, 2u);
    EXPECT_TRUE(pack.SetAutoPageFeed(true));
    // Mode 2 with the page feed bit 0x20 added.
    EXPECT_EQ(pack.GetTextModeWord(), 0x22u);
    EXPECT_FALSE(pack.SetTextSpeedMode(3));
    EXPECT_TRUE(pack.SetTextSpeedMode(1));
    EXPECT_STREQ(CAdvTextInfoPack::GetTextModeName(0x12), L"extended");
    EXPECT_STREQ(CAdvTextInfoPack::GetTextSpeedName(1), L"fast");
    EXPECT_STREQ(CAdvTextInfoPack::GetTextFlagName(1), L"ShowName");
    EXPECT_STREQ(CAdvTextInfoPack::GetEnableName(0, true), L"enable");
    EXPECT_STREQ(CAdvTextInfoPack::GetEnableName(2, true), L"unknown");

    // Clear keeps the mode and the skin; the text and its cached end are gone.
    std::string many = "a";
    // Joins 300 one-letter lines, so the last index is 299.
    for (int i = 1; i < 300; ++i) many += "\na";
    ASSERT_EQ(pack.Stream.AppendText(many.c_str()), S_OK);
    pack.UpdateTextMetrics();
    EXPECT_EQ(pack.LastRecord, 299);
    pack.Clear();
    EXPECT_EQ(pack.Stream.GetRecordCount(), 0u);
    EXPECT_EQ(pack.LastRecord, 0);
    EXPECT_EQ(pack.LastWidth, 0);
    EXPECT_EQ(pack.LastLength, 0u);
    EXPECT_EQ(pack.VoiceCount, 0u);
    EXPECT_EQ(pack.GetTextModeWord(), 0x22u);
    EXPECT_EQ(wcslen(pack.SkinName), 64u);
}

TEST(AdvTextInfoPack, MutatedPacksEndWithACodeOrAPackThatSavesAgain) {
    CScratchHandle file(L"pack.bin");
    CAdvTextInfoPack source;
    Fill(source, 2);
    const std::vector<uint8_t> good = Saved(file, source);
    // The fixed seed repeats the same changes on each run, so the variant number in a failure
    // message is enough to find the bytes again.
    std::mt19937 random(7110);
    int accepted = 0;
    // One target serves all variants, so each read also has to cope with what the previous one
    // left, even if that one failed halfway.
    CAdvTextInfoPack target;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = good;
        switch (variant % 4) {
            // The mask is between 1 and 255, never 0, so the byte really changes.
            case 0: bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255); break;
            // The new length is at most one less than the old and may be 0, so the file is cut
            // anywhere, down to nothing.
            case 1: bytes.resize(random() % bytes.size()); break;
            case 2: {  // a field of the record changed and its CRC made to fit
                // Picks record offsets 4 to 440, everything but the tag. With the CRC renewed, the
                // change gets past the checksum and has to be handled by the checks on the values.
                const size_t at = 8 + 4 + random() % 437;
                bytes[at] = static_cast<uint8_t>(random());
                Reseal(bytes, 8, 441 + 8);
                break;
            }
            default:  // the chunk's size changed and its header made to fit
                // The claimed size ranges from 0 to 63 more than the whole file, so it can fall
                // short of the parts or run past the end.
                ByteOrder::PutU32(bytes.data() + 2, static_cast<uint32_t>(random() % (bytes.size() + 64)));
                Reseal(bytes, 0, 6);
        }
        const HRESULT hr = target.Read(file.Put(bytes));
        // An error code is a good outcome; the checks below are for packs that were accepted.
        if (FAILED(hr)) continue;
        ++accepted;
        // Unit 128 is the last of the field, so a terminator there bounds the name whatever the
        // file held.
        ASSERT_EQ(target.ScenarioName[128], 0) << variant;
        ASSERT_LE(target.VoiceCount, 6u) << variant;
        CAdvTextInfoPack again;
        ASSERT_EQ(again.Read(file.Put(Saved(file, target))), S_OK) << variant;
    }
    // Without this the loop would also pass if every variant were refused and none of the checks
    // ran.
    EXPECT_GT(accepted, 0);
}

// The scenario side reaches the message text state of the attached local save data: for a
// scene record on message window 0 only, and resets it by index 0 or -1 only.
TEST(AdvTextInfoPack, ScenarioTextOfTheAttachedSaveData) {
    CLocalSceneParam record;
    record.SetCurrentWindow(0);
    // Starts from a known state, whatever was attached before.
    DetachLocalSaveData();
    EXPECT_EQ(GetScenarioText(&record), nullptr);
    ResetScenarioText(0);  // nothing attached: nothing to reset

    CLocalSaveData data;
    ASSERT_EQ(AttachLocalSaveData(&data), S_OK);
    CAdvTextInfoPack* pack = data.GetPrivateData()->GetTextInfoPack();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(GetScenarioText(&record), pack);
    EXPECT_EQ(GetScenarioText(nullptr), nullptr);
    SLocalSceneBlock block = record.Block();  // a record read from a save may name another window
    block.PathLength = 1;
    block.CurrentWindow = 1;
    ASSERT_EQ(record.CopyBlockFrom(&block), S_OK);
    EXPECT_EQ(GetScenarioText(&record), nullptr);

    // Filled once for the whole loop, since a refused reset leaves the name and two lines, three
    // records, in place.
    Fill(*pack, 2);
    for (const int32_t index : {1, 3, -2}) {
        ResetScenarioText(index);  // refused: the text stays
        EXPECT_EQ(pack->Stream.GetRecordCount(), 3u) << index;
    }
    for (const int32_t index : {0, -1}) {
        // Filled again each time, because the reset before it emptied the pack and the next one
        // would have nothing to show.
        Fill(*pack, 2);
        ResetScenarioText(index);
        EXPECT_EQ(pack->Stream.GetRecordCount(), 0u) << index;
        EXPECT_EQ(pack->VoiceCount, 0u) << index;
        EXPECT_EQ(pack->Ruby[0].GetCount(), 0u) << index;
        EXPECT_EQ(pack->TextIndex, 0u) << index;
    }
    // The save data is a local object, so it has to be detached before it goes out of scope, or
    // the program would keep a pointer to it.
    DetachLocalSaveData();
}
