/*
 * Checks that a scene can be written to bytes and read back, and that damaged bytes are refused
 * with a known result code. BuildScene fills a live manager and Chunk writes it out; a second
 * manager reads the bytes and writes them again, so equal bytes stand for equal scenes. The damage
 * tests change bytes and then call RefitCrcs with the spans ChunkCrcSpans derived from the
 * undamaged scene, since a stale CRC would end the read before the field checks. Spans must
 * therefore come from the same scene as the chunk they are used on.
 */
#include <gtest/gtest.h>

#include <random>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/AdvSaveFormat.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/AdvObject/TempMotion.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"
#include "objects/ObjectFixture.h"

using namespace AdvObject;
using namespace ObjectTesting;

namespace {


// A scene of a preset set with two modules and three objects, one of them with modules.
void BuildScene(CManager& m) {
    // The number 4 comes back twice: as the parameter of the character's type 1 module below, and
    // in the preset list that the damage tests hand to ChunkCrcSpans.
    CPresetModuleSet* set = m.CreatePresetModuleSet(4);
    ASSERT_NE(nullptr, set);
    ASSERT_HRESULT_SUCCEEDED(set->AddModule(1, NewProbe(m, 1, 2)));
    ASSERT_HRESULT_SUCCEEDED(set->AddModule(2, NewProbe(m, 3, 4)));

    // DamagedRecordsAreRefusedByTheirReaders finds the character by skipping exactly one object
    // entry, so the background has to stay in front of it in the chunk.
    CObject* bg = m.CreateObject(0x100, 5, 0x00, L"background");
    // The ten-millions digit is the picture bank, so this is bank 1 and the character's picture is
    // bank 2. An object showing a bank 0 picture is left out of the state, which would shift the
    // offsets the tests compute.
    bg->SetImage(10000001);
    bg->SetSize(1280, 720);
    // The name has 33 characters, one more than a record keeps, so the round trip also covers the
    // cut. The distinct property values below make a dropped or swapped field visible.
    CObject* chara = m.CreateObject(0x200, 9, 0x20, L"character with a rather long name");
    chara->SetImage(20000003);
    chara->SetVariant(2);
    chara->SetAlignment(0x1 | 0x8);
    chara->SetPosition(640, 700);
    chara->SetScale(80.5f, 80.5f);
    chara->SetRotation(-12.5f);
    chara->SetOpacity(128);
    chara->SetBlendMode(3);
    chara->SetColour(0x123456);
    chara->SetClipRect(1, 2, 300, 400);
    CProbeModule* motion = NewProbe(m, 0xAABBCCDD, 7);
    motion->SetFilterOrder(2);
    motion->SetUpdateOrder(3);
    ASSERT_HRESULT_SUCCEEDED(chara->AddModule(5, motion));
    CModule* preset = m.CreateModule(1);
    const uint32_t number = 4;
    preset->SetParams(&number, 4);
    ASSERT_HRESULT_SUCCEEDED(chara->AddModule(6, preset));
    CObject* front = m.CreateObject(0x300, 1, 0x30, L"front");
    // The picture number -1 still counts as saveable, while -2 is refused on reading.
    front->SetImage(-1);
}

// The scene above with a picture animation and a vibration on the front object.
void BuildSceneWithAnimations(CManager& m) {
    BuildScene(m);
    CObject* front = m.FindObject(0x300);
    // A failed ASSERT inside BuildScene leaves only BuildScene, and it does so before the front
    // object is created, so this check also catches a half-built scene.
    ASSERT_NE(nullptr, front);
    auto* anim = static_cast<CModule_Animation_PictAnim*>(m.CreateModule(105));
    // Zeroing the whole struct gives the fields not set here and the rest of the name buffer a
    // fixed value, which the byte comparison after reading needs.
    SPictAnimParams a{};
    a.Options = kPictAnimLoop | kPictAnimPlaying;
    wcscpy(a.Name, L"ef_spark");
    a.FirstFrame = 1;
    a.LastFrame = 8;
    a.FrameTime = 66;
    // Frame 3 lies inside 1 to 8 but is not the first frame, so a reader that restarted the
    // animation would be noticed.
    a.CurrentFrame = 3;
    ASSERT_TRUE(anim->SetParams(&a, sizeof a));
    ASSERT_HRESULT_SUCCEEDED(front->AddModule(1, anim));
    auto* vibrate = static_cast<CModule_TempMotion_Vibrate*>(m.CreateModule(106));
    SVibrateParams v{};
    v.Options = kTempFinish;
    v.Time = 500;
    v.Interval = 16;
    v.Speed = 300;
    v.Begin = {4, 4, 2.0f, 2.0f, 10.0f};
    ASSERT_TRUE(vibrate->SetParams(&v, sizeof v));
    ASSERT_HRESULT_SUCCEEDED(front->AddModule(2, vibrate));
}

// Where every CRC of a chunk sits: each span is a run of bytes followed by its CRC.
struct SCrcSpan {
    // The two CRC bytes sit at Start + Length and are not counted in Length.
    size_t Start, Length;
};

// The CRC spans of the chunk the manager writes, inner records first, the outer chunk
// trailer last (it covers the inner CRCs). Preset sets are given by number.
std::vector<SCrcSpan> ChunkCrcSpans(const CManager& m, const std::vector<uint32_t>& presets) {
    // The chunk header is 8 bytes with its CRC at offsets 8 and 9. The chunk's closing CRC gets no
    // span, because it skips part of the header and so is not one run; RefitCrcs computes it
    // separately.
    std::vector<SCrcSpan> spans{{0, 8}};
    size_t at = kChunkHeaderSize;
    // Walks one entry as it lies in the chunk: the object record, then for each module in key
    // order a short header and the module's own record. It moves the running offset along, so
    // entries must be visited in the order they were written.
    auto entry = [&](const CObject& o) {
        spans.push_back({at, kObjCrc});
        at += kObjectRecordSize;
        for (const CModule* module : o.ModulesByKey()) {
            spans.push_back({at, kModuleHeaderSize - 2});
            at += kModuleHeaderSize;
            spans.push_back({at, module->GetRecordSize() - 2});
            at += module->GetRecordSize();
        }
    };
    // Each of the two lists opens with 8 bytes and a CRC, and that header is present even when the
    // list is empty.
    spans.push_back({at, 8});
    at += kListHeaderSize;
    // Preset sets use the same entry layout as objects. The lookup is dereferenced at once, so the
    // caller may pass only numbers of existing sets.
    for (uint32_t number : presets) entry(*m.FindPresetModuleSet(number));
    spans.push_back({at, 8});
    at += kListHeaderSize;
    // Objects that are not saved take no bytes in the chunk; counting one would push all later
    // spans off their CRCs.
    for (const CObject* o : m.Objects())
        if (o->IsSaved()) entry(*o);
    return spans;
}

// CRCs are stored high byte first, so 0x1234 becomes 12 34, unlike the numbers in the records,
// which have their low byte first.
void StoreCrc(uint8_t* at, uint16_t crc) {
    at[0] = static_cast<uint8_t>(crc >> 8);
    at[1] = static_cast<uint8_t>(crc);
}

// Makes every CRC of the chunk fit its bytes again, so that damage reaches the readers' own checks.
void RefitCrcs(std::vector<uint8_t>& bytes, const std::vector<SCrcSpan>& spans) {
    for (const SCrcSpan& span : spans) {
        // A shortened variant can end before or inside a span. Such spans are skipped, as their
        // CRC no longer has a place in the buffer.
        if (span.Start + span.Length + 2 > bytes.size()) continue;
        uint16_t crc = 0;
        UpdateCrc16(&bytes[span.Start], static_cast<uint32_t>(span.Length), &crc);
        StoreCrc(&bytes[span.Start + span.Length], crc);
    }
    // The closing CRC runs over the first 4 bytes and then over everything behind the header up to
    // its own 2 bytes. It takes in the CRCs stored by the loop above, so it has to be computed
    // after them. Header bytes 4 to 9, the length and the header CRC, stay out of it.
    if (bytes.size() < kChunkHeaderSize + kChunkTrailerSize) return;
    uint16_t crc = 0;
    UpdateCrc16(bytes.data(), 4, &crc);
    UpdateCrc16(bytes.data() + kChunkHeaderSize, static_cast<uint32_t>(bytes.size() - kChunkHeaderSize - 2), &crc);
    StoreCrc(&bytes[bytes.size() - 2], crc);
}

std::vector<uint8_t> Chunk(const CManager& m) {
    std::vector<uint8_t> chunk;
    // EXPECT is used because ASSERT can only leave functions that return void; on failure the
    // caller gets whatever was written so far.
    EXPECT_HRESULT_SUCCEEDED(m.WriteChunk(&chunk));
    return chunk;
}

}  // namespace

TEST(SceneState, StateSizeAndWhatIsLeftOut) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    CPresetModuleSet* set = m.CreatePresetModuleSet(1);
    set->AddModule(1, NewProbe(m, 0, 0));
    set->AddModule(2, NewProbe(m, 0, 0));
    m.CreateObject(10, 0, 0, L"saved")->SetImage(-1);
    m.CreateObject(11, 0, 0, L"blank")->SetImage(5);  // bank 0
    m.CreateObject(12, 0, kAttrNeverSaved, L"never");
    // An object with a user callback is left out of the state.
    m.CreateObject(13, 0, 0, L"watched")->SetUserCallback([](CObject*, uint32_t, uint32_t) {}, 0);
    CObject* unsaved = m.CreateObject(14, 0, 0, L"unsaved module");
    CProbeModule* probe = NewProbe(m, 0, 0);
    // One module of this category keeps its whole object out, not just the module; the expected
    // size has no bytes for object 14.
    probe->Category = kCategoryNotSaved;
    unsaved->AddModule(1, probe);

    std::vector<uint8_t> state;
    ASSERT_HRESULT_SUCCEEDED(m.BuildState(&state));
    // Preset list header 10, the set with its record of 171 plus two modules of 7 + 26 bytes each,
    // object list header 10, and one plain object of 171: 428 bytes in all. Only object 10 of the
    // five is counted.
    EXPECT_EQ(10u + (171 + 2 * 7 + 2 * 26) + 10 + 171, state.size());
    EXPECT_EQ(E_INVALIDARG, m.BuildState(nullptr));
}

TEST(SceneState, LongNamesKeepTheirFirst32Units) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    // Index 31 of this string is 'v'. The record starts at 20, behind the empty preset list and
    // the object list header of 10 bytes each, and a unit takes 2 bytes.
    const std::wstring forty = L"0123456789abcdefghijklmnopqrstuvwxyzABCD";
    m.CreateObject(1, 0, 0, forty.c_str());
    std::vector<uint8_t> state;
    ASSERT_HRESULT_SUCCEEDED(m.BuildState(&state));
    // The 32nd unit is not followed by a terminator inside the record.
    EXPECT_EQ('v', state[10 + 10 + kObjName + 2 * 31]);
    ASSERT_HRESULT_SUCCEEDED(m.RestoreState(state.data(), static_cast<uint32_t>(state.size())));
    ASSERT_NE(nullptr, m.FindObject(1));
    EXPECT_EQ(forty.substr(0, 32), m.FindObject(1)->GetName());
}

TEST(SceneState, ChunkRoundTripsByteForByte) {
    CManager live;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(live));
    BuildScene(live);
    const std::vector<uint8_t> first = Chunk(live);
    ASSERT_EQ('A', first[0]);
    ASSERT_EQ(0, memcmp(&first[10], "AdPr", 4));

    // Capture into a state holder, then write the chunk from there, then restore.
    CManager holder;
    // The holder is never made live, so it keeps the captured state as bytes instead of building
    // objects, yet it must write the same chunk.
    ASSERT_HRESULT_SUCCEEDED(holder.CopyFrom(&live));
    EXPECT_EQ(first, Chunk(holder));

    CManager other;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(other));
    // Reports how many bytes the chunk took up, which here has to be the whole buffer.
    uint32_t used = 0;
    ASSERT_HRESULT_SUCCEEDED(other.ReadChunk(first.data(), static_cast<uint32_t>(first.size()), &used));
    EXPECT_EQ(first.size(), used);
    EXPECT_EQ(first, Chunk(other));

    const CObject* chara = other.FindObject(0x200);
    ASSERT_NE(nullptr, chara);
    EXPECT_EQ(L"character with a rather long nam", chara->GetName());
    EXPECT_EQ(0x20u, chara->GetAttributes() & kLayerMask);
    EXPECT_FLOAT_EQ(-12.5f, chara->GetRotation());
    EXPECT_EQ(0x123456u, chara->GetColour());
    ASSERT_EQ(2u, chara->ModulesByKey().size());
    auto* motion = static_cast<CProbeModule*>(chara->FindModule(5));
    EXPECT_EQ(0xAABBCCDDu, motion->A);
    EXPECT_EQ(3u, motion->GetUpdateOrder());
    EXPECT_NE(nullptr, other.FindPresetModuleSet(4));

    // Through a file as well.
    CTempFolder folder;
    const std::wstring path = folder.File(L"scene.bin");
    CRWFile file;
    ASSERT_HRESULT_SUCCEEDED(file.Open(path.c_str(), true, true, true));
    EXPECT_HRESULT_SUCCEEDED(live.WriteChunk(&file));
    // Writing leaves the file position behind the chunk, so reading has to start from the
    // beginning again.
    ASSERT_HRESULT_SUCCEEDED(file.Seek(0, FILE_BEGIN));
    CManager fromFile;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(fromFile));
    EXPECT_HRESULT_SUCCEEDED(fromFile.ReadChunk(&file));
    file.Close();
    EXPECT_EQ(first, Chunk(fromFile));
}

TEST(SceneState, RestoreFailures) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    m.CreateObject(1, 0, 0, L"a");
    m.CreateObject(2, 0, 0, L"b");
    std::vector<uint8_t> state;
    ASSERT_HRESULT_SUCCEEDED(m.BuildState(&state));
    // Give the second object the first one's key (record CRC recomputed).
    const size_t second = 20 + 171;
    // Keys are stored low byte first, so changing one byte turns key 2 into key 1.
    state[second + kObjKey] = 1;
    uint16_t crc = 0;
    UpdateCrc16(&state[second], kObjCrc, &crc);
    state[second + kObjCrc] = static_cast<uint8_t>(crc >> 8);
    state[second + kObjCrc + 1] = static_cast<uint8_t>(crc);
    // The duplicate is found only after the first object was restored. That object stays and the
    // old object 2 is gone: a failed restore neither keeps the earlier scene nor rolls back.
    EXPECT_EQ(E_DATA_DAMAGED, m.RestoreState(state.data(), static_cast<uint32_t>(state.size())));
    EXPECT_NE(nullptr, m.FindObject(1));
    EXPECT_EQ(nullptr, m.FindObject(2));

    // Nine bytes are one short of a single list header.
    EXPECT_EQ(E_DATA_DAMAGED, m.RestoreState(state.data(), 9));
    std::vector<uint8_t> bad = state;
    // Here the CRC is left stale on purpose. The first record fails with the CRC code before the
    // duplicate key further on is reached.
    bad[20 + kObjPositionX] ^= 1;
    EXPECT_EQ(static_cast<HRESULT>(0x80040205), m.RestoreState(bad.data(), static_cast<uint32_t>(bad.size())));

    CManager other;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(other));
    // Copying works between a live manager and a state holder in either direction, but not between
    // two live managers or from a manager to itself.
    EXPECT_EQ(E_FAIL, m.CopyFrom(&other));
    EXPECT_EQ(E_INVALIDARG, m.CopyFrom(&m));
    EXPECT_EQ(static_cast<HRESULT>(0x80040203), m.ClearStoredState());
    CManager holder;
    EXPECT_EQ(S_OK, holder.ClearStoredState());
    // An empty state is not zero bytes long: it still has the two list headers of 10 bytes.
    EXPECT_EQ(20u, holder.GetStoredState().size());
    ASSERT_HRESULT_SUCCEEDED(m.CopyFrom(&holder));
    EXPECT_TRUE(m.Objects().empty());
}

TEST(SceneState, ChunkLengthIsBoundedBeforeUse) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    std::vector<uint8_t> chunk = Chunk(m);
    // A huge length with a correct header CRC.
    chunk[4] = chunk[5] = chunk[6] = chunk[7] = 0xFF;
    // Without a fitting header CRC the read would stop there and the length would not be tested.
    uint16_t crc = 0;
    UpdateCrc16(chunk.data(), 8, &crc);
    chunk[8] = static_cast<uint8_t>(crc >> 8);
    chunk[9] = static_cast<uint8_t>(crc);
    EXPECT_EQ(E_DATA_DAMAGED, m.ReadChunk(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr));
}

// Every variant of a damaged chunk ends in a result code or reads back into a scene that
// writes out again as a chunk and reads back as the same scene. Every CRC is made to fit
// again, so the variants reach the record readers' own checks.
TEST(SceneState, MutatedChunksNeverCrash) {
    CManager source;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(source));
    BuildSceneWithAnimations(source);
    const std::vector<uint8_t> chunk = Chunk(source);
    const std::vector<SCrcSpan> spans = ChunkCrcSpans(source, {4});
    CManager target;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(target));
    // The animation and vibration records read back byte for byte.
    ASSERT_HRESULT_SUCCEEDED(target.ReadChunk(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr));
    ASSERT_EQ(chunk, Chunk(target));
    auto* anim = dynamic_cast<CModule_Animation_PictAnim*>(target.FindObject(0x300)->FindModule(1));
    ASSERT_NE(nullptr, anim);
    EXPECT_STREQ(L"ef_spark", anim->Params().Name);
    EXPECT_EQ(3, anim->Params().CurrentFrame);
    // The re-fitted chunk itself is whole: the spans cover every CRC.
    std::vector<uint8_t> refitted = chunk;
    RefitCrcs(refitted, spans);
    ASSERT_EQ(chunk, refitted);

    // The fixed seed makes a failing variant number reproducible.
    std::mt19937 random(1616);
    int accepted = 0, refused = 0;
    // Takes the bytes by value because refitting changes them. The same target is used for all
    // variants, so each read also has to cope with what the previous one left behind.
    auto tryVariant = [&](std::vector<uint8_t> bytes, int variant) {
        RefitCrcs(bytes, spans);
        const HRESULT hr = target.ReadChunk(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
        if (FAILED(hr)) {
            ++refused;
            return;
        }
        ++accepted;
        std::vector<uint8_t> again;
        ASSERT_HRESULT_SUCCEEDED(target.WriteChunk(&again)) << variant;
        CManager check;
        ASSERT_HRESULT_SUCCEEDED(MakeLive(check));
        // The accepted scene is compared through its own output rather than the damaged input,
        // since a reader may accept bytes that it writes back differently.
        ASSERT_HRESULT_SUCCEEDED(check.ReadChunk(again.data(), static_cast<uint32_t>(again.size()), nullptr)) << variant;
        ASSERT_EQ(again, Chunk(check)) << variant;
    };
    // Each byte of the state in turn, then random damage of a few bytes or a cut.
    for (size_t at = kChunkHeaderSize; at + 2 < chunk.size(); ++at) {
        std::vector<uint8_t> bytes = chunk;
        bytes[at] ^= 0x5A;
        tryVariant(bytes, static_cast<int>(at));
        // An ASSERT inside the lambda only leaves the lambda, so the loop has to ask for the
        // failure itself.
        if (HasFatalFailure()) return;
    }
    for (int variant = 0; variant < 3000; ++variant) {
        std::vector<uint8_t> bytes = chunk;
        if (variant % 3 == 0) {
            // Keeps at least the 10 header bytes and drops at least one byte, while the header
            // still states the old length.
            bytes.resize(kChunkHeaderSize + random() % (bytes.size() - kChunkHeaderSize));
        } else {
            // Changes one to four bytes; the highest index is size - 3, again short of the closing
            // CRC.
            for (int i = 0; i < 1 + variant % 4; ++i)
                bytes[kChunkHeaderSize + random() % (bytes.size() - 12)] = static_cast<uint8_t>(random());
        }
        tryVariant(bytes, variant);
        if (HasFatalFailure()) return;
    }
    // Guards against an empty test: if nearly all variants were refused or accepted, one of the
    // two paths would hardly be exercised.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

// Targeted damage with every CRC re-fitted: what each reader refuses and with which code.
TEST(SceneState, DamagedRecordsAreRefusedByTheirReaders) {
    CManager source;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(source));
    BuildScene(source);
    const std::vector<uint8_t> chunk = Chunk(source);
    const std::vector<SCrcSpan> spans = ChunkCrcSpans(source, {4});
    // The character (0x200) is the second saved object; its record follows the first entry.
    const size_t presets = kChunkHeaderSize;  // the list headers
    const size_t objects = presets + kListHeaderSize + GetObjectEntrySize(*source.FindPresetModuleSet(4));
    const size_t chara = objects + kListHeaderSize + GetObjectEntrySize(*source.FindObject(0x100));
    const size_t firstModule = chara + kObjectRecordSize;  // "OMod" of module key 5
    // Module key 5 is written before key 6, so the second module starts behind the first one's
    // header and record.
    const size_t secondModule = firstModule + kModuleHeaderSize + source.FindObject(0x200)->FindModule(5)->GetRecordSize();
    // Low byte first, as the records store numbers: u32(5) gives 05 00 00 00.
    auto u32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    struct SCase {
        const char* What;
        size_t At;
        std::vector<uint8_t> Bytes;
        HRESULT Expected;
    };
    // The code tells which layer refused. Bad object fields give E_VM_DAMAGED, bad module tags and
    // types above 107 give E_DATA_DAMAGED, and a type that cannot be created or a key already
    // taken gives E_FAIL. Opacity 30000 is 0x7530, stored as 30 75, and 0x7FC00000 is a float NaN.
    const SCase cases[] = {
        {"module type above 107", firstModule + 4, {108}, E_DATA_DAMAGED},
        {"module type 255", firstModule + 4, {255}, E_DATA_DAMAGED},
        {"unregistered module type", firstModule + 4, {100}, E_FAIL},
        {"module key used twice", secondModule + kModuleHeaderSize + 4, u32(5), E_FAIL},
        {"module tag", firstModule, {'O', 'M', 'o', 'x'}, E_DATA_DAMAGED},
        {"record tag", firstModule + kModuleHeaderSize, {'M', 'o', 'd', 'x'}, E_DATA_DAMAGED},
        {"object tag", chara, {'O', 'B', 'J', 'x'}, E_VM_DAMAGED},
        {"blend mode 200", chara + kObjBlendMode, {200}, E_VM_DAMAGED},
        {"blend mode 21", chara + kObjBlendMode, {21}, E_VM_DAMAGED},
        {"opacity 30000", chara + kObjOpacity, {0x30, 0x75}, E_VM_DAMAGED},
        {"opacity -1", chara + kObjOpacity, {0xFF, 0xFF}, E_VM_DAMAGED},
        {"picture bank 3", chara + kObjPicture, u32(30000001), E_VM_DAMAGED},
        {"picture bank 7", chara + kObjPicture, u32(70000000), E_VM_DAMAGED},
        {"picture -2", chara + kObjPicture, u32(0xFFFFFFFE), E_VM_DAMAGED},
        {"negative width", chara + kObjWidth, u32(0xFFFFFFFF), E_VM_DAMAGED},
        {"scale not a number", chara + kObjScaleX, u32(0x7FC00000), E_VM_DAMAGED},
        {"object list tag", objects, {'A', 'd', 'v', 'x'}, E_FAIL},
        {"preset list tag", presets, {'A', 'd', 'P', 'x'}, E_DATA_DAMAGED},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = chunk;
        // Overwrites in place without changing the size, so the offsets and CRC spans still hold.
        std::copy(c.Bytes.begin(), c.Bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.At));
        RefitCrcs(bytes, spans);
        CManager target;
        ASSERT_HRESULT_SUCCEEDED(MakeLive(target));
        EXPECT_EQ(c.Expected, target.ReadChunk(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr)) << c.What;
        // What was read before the damage stays; the damaged object is not left behind.
        if (c.At >= chara) {
            EXPECT_NE(nullptr, target.FindObject(0x100)) << c.What;
            EXPECT_EQ(nullptr, target.FindObject(0x200)) << c.What;
        }
    }
}

// An object the manager cannot attach gives its task back.
TEST(SceneState, RefusedAttachReleasesTheTask) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    CObject* object = new CObject();
    object->Properties().Key = 7;
    // Written straight into the properties to give the manager a width it refuses; the same value
    // is refused when read from a record.
    object->Properties().Width = -1;
    EXPECT_EQ(E_FAIL, m.AttachObject(object));
    EXPECT_EQ(nullptr, object->GetTask());
    EXPECT_EQ(nullptr, m.FindObject(7));
    // After a refused attach the object still belongs to the caller.
    delete object;
}
