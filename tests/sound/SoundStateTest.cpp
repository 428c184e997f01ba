// Stored sound states, their "AdvM" and "ASSk" blocks, and the sound stack: exact bytes,
// round trips against hand-built bytes, damaged blocks, push and pop with their filters, and
// mutation runs over both readers.
#include <gtest/gtest.h>

#include <functional>

#include "Common/SoundControl/SndObjectControl.h"
#include "Common/SoundControl/SoundStack.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/File.h"
#include "sound/SndTestSupport.h"

using namespace AdvSound;
using namespace SndTesting;

namespace {

// The Win32 error ERROR_INVALID_DATA (13) as an HRESULT. The tests keep it apart from
// E_DATA_DAMAGED, as the readers return both.
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000D);

// Little-endian bytes built by hand, with CRCs over the run since the last Begin.
class CBytes {
public:
    std::vector<uint8_t> B;
    CBytes& Tag(const char* tag) {
        B.insert(B.end(), tag, tag + 4);
        return *this;
    }
    CBytes& U8(uint8_t v) {
        B.push_back(v);
        return *this;
    }
    CBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) B.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Writes a fixed field of 32 UTF-16 units, 64 bytes, filled up with zeros. A name of 32 units
    // or more is cut and has no terminator in the field.
    CBytes& Name(const std::wstring& name) {
        for (size_t i = 0; i < 32; ++i) {
            const uint16_t unit = i < name.size() ? static_cast<uint16_t>(name[i]) : 0;
            B.push_back(static_cast<uint8_t>(unit));
            B.push_back(static_cast<uint8_t>(unit >> 8));
        }
        return *this;
    }
    // Sets where the next CRC starts. Crc does not move this mark, so each record needs its own
    // Begin; without it the CRC would also cover the record before.
    CBytes& Begin() {
        m_mark = B.size();
        return *this;
    }
    // The CRC goes in high byte first, unlike the little-endian numbers around it. In this order a
    // CRC run over the data and its stored CRC comes out 0.
    CBytes& Crc() {
        const uint16_t crc = UpdateCrc16(B.data() + m_mark, static_cast<uint32_t>(B.size() - m_mark), nullptr);
        B.push_back(static_cast<uint8_t>(crc >> 8));
        B.push_back(static_cast<uint8_t>(crc));
        return *this;
    }
    // Appended outside any CRC.
    CBytes& Zeros(size_t n) {
        B.insert(B.end(), n, 0);
        return *this;
    }
    // A list or block header takes 10 bytes: a tag of 4, a count or size of 4 and the CRC of 2.
    // The CRC covers the first 8.
    CBytes& Header(const char* tag, uint32_t count) { return Begin().Tag(tag).U32(count).Crc(); }
    // A record takes 98 bytes: the tag, six numbers up to offset 28, the name up to 92, the module
    // count up to 96, then the CRC. The offsets used further down come from this layout, such as 4
    // for the id, 20 for the volume and 92 for the module count. The modules follow the record and
    // are not covered by its CRC.
    CBytes& Object(uint32_t id, uint32_t flags, int32_t fileId, int32_t parameter, int32_t volume, int32_t pan,
                   const std::wstring& name, uint32_t modules) {
        return Begin()
            .Tag("OBJC")
            .U32(id)
            .U32(flags)
            .U32(static_cast<uint32_t>(fileId))
            .U32(static_cast<uint32_t>(parameter))
            .U32(static_cast<uint32_t>(volume))
            .U32(static_cast<uint32_t>(pan))
            .Name(name)
            .U32(modules)
            .Crc();
    }
    // A module is two records, each with its own CRC: "OMod" with the type byte (7 bytes) and
    // "Modl" with key and order (14 bytes). A null module has type 0 and no parameters, so it
    // takes 21 bytes.
    CBytes& NullModule(uint32_t key, uint32_t order) {
        return Begin().Tag("OMod").U8(0).Crc().Begin().Tag("Modl").U32(key).U32(order).Crc();
    }
    // Type 100 adds four parameters of 4 bytes to the "Modl" record, which makes the module 7 + 30
    // = 37 bytes. The order is fixed at 0.
    CBytes& FadeModule(uint32_t key, int32_t begin, int32_t end, uint32_t time, uint32_t flags) {
        return Begin()
            .Tag("OMod")
            .U8(100)
            .Crc()
            .Begin()
            .Tag("Modl")
            .U32(key)
            .U32(0)
            .U32(static_cast<uint32_t>(begin))
            .U32(static_cast<uint32_t>(end))
            .U32(time)
            .U32(flags)
            .Crc();
    }

private:
    size_t m_mark = 0;
};

// The number is 1-based but stored from 0, with the kind in the top byte: kBgm1 is 0 and kSe2 is
// 0x01000001. An id of 0 is therefore a valid object.
const uint32_t kBgm1 = SoundId(0, 1), kSe2 = SoundId(1, 2);

// One preset set with a null module; a looping BGM with a fade; a kept-alive SE with two null
// modules whose order differs from their key order. The estimate leaves 4 bytes per null module.
std::vector<uint8_t> HandBuiltState() {
    CBytes b;
    // A preset module set uses the same "OBJC" record as a sound. Its list comes first and is
    // written even when it holds nothing.
    b.Header("AdPr", 1).Object(3, 0, -1, 0, 0, 0, L"PresetModuleSet", 1).NullModule(5, 0);
    b.Header("AdvO", 2);
    b.Object(kBgm1, kSndLoop | kSndPlayRequested, static_cast<int32_t>(kBgm1), 0, 180, -300, L"BGM-0", 1)
        .FadeModule(1, 180, 256, 1000, 0);
    // The modules are listed by key, 3 then 4, while their orders are 2 and 1. A reader that mixed
    // up key and order would show in the run order.
    b.Object(kSe2, kSndKeepAlive, static_cast<int32_t>(kSe2), 7, 256, 0, L"SE-1", 2).NullModule(3, 2).NullModule(4, 1);
    // Three null modules at 4 spare bytes each give 12 bytes, which brings the whole state to 426
    // bytes.
    b.Zeros(12);
    return b.B;
}

// The "AdPr" and "AdvO" headers with a count of 0 each, 20 bytes in all. The CRCs are literals on
// purpose: bytes built with CBytes use UpdateCrc16 themselves and would follow a change in it
// unnoticed.
std::vector<uint8_t> EmptyState() {
    return {0x41, 0x64, 0x50, 0x72, 0, 0, 0, 0, 0xEA, 0x4E, 0x41, 0x64, 0x76, 0x4F, 0, 0, 0, 0, 0x7F, 0x33};
}

// A temporary file that can be rewritten and read through one handle.
class CScratchFile {
public:
    explicit CScratchFile(const std::wstring& path) {
        // The share mode is 0, so the file cannot be opened a second time while this handle lives;
        // reading and writing have to go through File, Set and Get.
        m_handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~CScratchFile() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    // Its reader and writer: a duplicate of the handle, sharing the file position.
    CRWFile* File() {
        // Opened on first use and kept, so repeated calls return the same object.
        if (m_rw.GetHandle() == INVALID_HANDLE_VALUE) m_rw.OpenFromHandle(m_handle);
        return &m_rw;
    }
    // Replaces the contents and rewinds.
    void Set(const std::vector<uint8_t>& bytes) {
        Rewind();
        DWORD done = 0;
        if (!bytes.empty()) WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        // Cuts off what is left of longer earlier contents. Without it a short block would be
        // followed by old bytes, and a truncated variant would not end where it should.
        SetEndOfFile(m_handle);
        Rewind();
    }
    std::vector<uint8_t> Get() {
        LARGE_INTEGER size{};
        GetFileSizeEx(m_handle, &size);
        std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
        // The position is shared with the reader, so it is moved to the start for reading and
        // again afterwards. A Load or ReadState that follows Get therefore begins at the first
        // byte.
        Rewind();
        DWORD done = 0;
        if (!bytes.empty()) ReadFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        Rewind();
        return bytes;
    }
    void Rewind() { SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN); }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    CRWFile m_rw;
};

// Wraps a state into an "AdvM" block of 10 + size + 2 bytes. The closing CRC runs over the tag and
// then the state, carried on through its third argument; the size field is covered by the header's
// CRC only. An empty state gives 10 + 20 + 2 = 32 bytes.
std::vector<uint8_t> StateBlock(const std::vector<uint8_t>& state) {
    CBytes b;
    b.Header("AdvM", static_cast<uint32_t>(state.size()));
    b.B.insert(b.B.end(), state.begin(), state.end());
    uint16_t crc = UpdateCrc16("AdvM", 4, nullptr);
    UpdateCrc16(state.data(), static_cast<uint32_t>(state.size()), &crc);
    b.U8(static_cast<uint8_t>(crc >> 8)).U8(static_cast<uint8_t>(crc));
    return b.B;
}

// An "ASSk" block holding the states, bottom first.
std::vector<uint8_t> StackFile(const std::vector<std::vector<uint8_t>>& states) {
    CBytes b;
    b.Header("ASSk", static_cast<uint32_t>(states.size()));
    for (const auto& state : states) {
        const std::vector<uint8_t> block = StateBlock(state);
        b.B.insert(b.B.end(), block.begin(), block.end());
    }
    return b.B;
}

// Adds storing to the live manager fixture. SoundStackTest derives from it in turn, so its tests
// have the same manager, pack and kinds.
class SoundStateTest : public SndManagerTest {
protected:
    std::vector<uint8_t> Stored(CSndManager& manager) {
        std::vector<uint8_t> bytes;
        // EXPECT, because the ASSERT macros return without a value and so only work in functions
        // that return void.
        EXPECT_EQ(manager.StoreState(&bytes), S_OK);
        return bytes;
    }
};

}  // namespace

TEST_F(SoundStateTest, EmptyStatesAreTheirExactBytes) {
    CSndManager holder;
    // Without a task controller and with false, a manager is a holder: it keeps a state as bytes
    // and runs no sounds. It holds the empty state right after Init.
    ASSERT_EQ(holder.Init(nullptr, false), S_OK);
    EXPECT_EQ(holder.GetSavedState(), EmptyState());
    EXPECT_EQ(Stored(m_manager), EmptyState());
    // StoreEmptyState is for holders; the live manager refuses it.
    EXPECT_EQ(m_manager.StoreEmptyState(), E_VM_MISSING);

    CSoundStack stack;
    ASSERT_EQ(stack.Init(&m_manager), S_OK);
    CScratchFile file(m_folder.File(L"stack.bin"));
    ASSERT_EQ(stack.Save(file.File()), S_OK);
    // Ten bytes, the header alone with depth 0. The CRC is a literal here too.
    EXPECT_EQ(file.Get(), (std::vector<uint8_t>{0x41, 0x53, 0x53, 0x6B, 0, 0, 0, 0, 0xC8, 0x41}));

    // An empty state restores to a manager without objects.
    ASSERT_NE(m_manager.CreateObject(kBgm1, 0, L"x"), nullptr);
    const std::vector<uint8_t> empty = EmptyState();
    EXPECT_EQ(m_manager.RestoreState(&empty, nullptr, 0), S_OK);
    EXPECT_EQ(m_manager.GetObjectCount(), 0u);
}

TEST_F(SoundStateTest, HandBuiltBytesRoundTripByteForByte) {
    const std::vector<uint8_t> state = HandBuiltState();
    ASSERT_EQ(m_manager.RestoreState(&state, nullptr, 0), S_OK);
    ASSERT_EQ(m_manager.GetObjectCount(), 2u);
    CPresetModuleSet* set = m_manager.FindPresetModuleSet(3);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->FindModule(5), nullptr);
    EXPECT_EQ(set->FindModule(5)->GetTypeId(), kNullModuleType);

    CSndObject* bgm = m_manager.FindObject(kBgm1);
    ASSERT_NE(bgm, nullptr);
    EXPECT_EQ(bgm->GetName(), L"BGM-0");
    EXPECT_EQ(bgm->GetVolume(), 180);
    EXPECT_EQ(bgm->GetPan(), -300);
    EXPECT_EQ(bgm->GetFileId(), static_cast<int32_t>(kBgm1));
    EXPECT_TRUE(bgm->IsLoop());
    // Restoring creates the objects but leaves their tasks suspended. They run only after
    // StartObjects, which the end of this test checks.
    EXPECT_TRUE(bgm->GetTask()->Flags & TASK_SUSPENDED);
    auto* fade = dynamic_cast<CSndModule_FX_Fade*>(bgm->FindModule(kFadeModuleKey));
    ASSERT_NE(fade, nullptr);
    CSndModule_FX_Fade::SParams params{};
    ASSERT_TRUE(fade->GetParams(&params));
    EXPECT_EQ(params.Begin, 180);
    EXPECT_EQ(params.End, 256);
    EXPECT_EQ(params.Time, 1000u);
    CSndObject* se = m_manager.FindObject(kSe2);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->GetParameter(), 7);
    EXPECT_TRUE(se->IsKeepAlive());
    ASSERT_EQ(se->ModulesInOrder().size(), 2u);
    EXPECT_EQ(se->ModulesInOrder()[0]->GetKey(), 4u);  // order 1 runs before order 2

    // The comparison takes in the 12 spare zeros at the end, so it also pins down the size
    // estimate of the writer.
    EXPECT_EQ(Stored(m_manager), state);

    // Through a file: the "AdvM" block, read back by a state holder and by the live manager.
    CScratchFile file(m_folder.File(L"state.bin"));
    ASSERT_EQ(m_manager.WriteState(file.File()), S_OK);
    EXPECT_EQ(file.Get(), StateBlock(state));
    CSndManager holder;
    ASSERT_EQ(holder.Init(nullptr, false), S_OK);
    ASSERT_EQ(holder.ReadState(file.File(), nullptr, 0), S_OK);
    EXPECT_EQ(holder.GetSavedState(), state);
    // The holder has read up to the end of the block, and the live manager reads through the same
    // position.
    file.Rewind();
    m_manager.ReleaseObjects();
    ASSERT_EQ(m_manager.ReadState(file.File(), nullptr, 0), S_OK);
    EXPECT_EQ(Stored(m_manager), state);

    // A stored volume outside 0..256 comes back clamped (the volume arithmetic would overflow).
    std::vector<uint8_t> loud = state;
    // 139: the preset list takes 10 + 98 + 21 bytes, and the "AdvO" header another 10.
    const size_t bgmRecord = 10 + 98 + 21 + 10;
    // The volume sits at offset 20 of the record. The bytes FF FF FF 7F make it 0x7FFFFFFF, the
    // largest positive value, which has to come back as 256.
    for (int i = 0; i < 4; ++i) loud[bgmRecord + 20 + i] = i == 3 ? 0x7F : 0xFF;
    // The record CRC is made to fit again; otherwise the state would be refused before the volume
    // is looked at.
    const uint16_t crc = UpdateCrc16(loud.data() + bgmRecord, 96, nullptr);
    loud[bgmRecord + 96] = static_cast<uint8_t>(crc >> 8);
    loud[bgmRecord + 97] = static_cast<uint8_t>(crc);
    ASSERT_EQ(m_manager.RestoreState(&loud, nullptr, 0), S_OK);
    EXPECT_EQ(m_manager.FindObject(kBgm1)->GetVolume(), 256);

    // Restored objects start with StartObjects: the looping BGM plays, its fade begins.
    ASSERT_EQ(m_manager.StartObjects(), S_OK);
    EXPECT_FALSE(m_manager.FindObject(kBgm1)->GetTask()->Flags & TASK_SUSPENDED);
    EXPECT_TRUE(m_manager.FindObject(kBgm1)->IsPlaying());
}

TEST_F(SoundStateTest, OnlyLastingSoundsAreStoredAndLongNamesAreCut) {
    const std::wstring longName = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
    CSndObject* looping = m_manager.CreateObject(kBgm1, 0, longName.c_str());
    ASSERT_NE(looping, nullptr);
    looping->SetLoop(true);
    // Neither looping nor kept alive, so it is left out of the state.
    ASSERT_NE(m_manager.CreateObject(SoundId(1, 1), 0, L"one-shot"), nullptr);
    CSndObject* stopping = m_manager.CreateObject(SoundId(0, 2), 0, L"stopping");
    stopping->SetLoop(true);
    // This one loops but is fading to a stop, so it counts as ending and is left out as well. Only
    // the first of the three objects comes back.
    ASSERT_EQ(FadeSoundObject(&m_manager, stopping, 100, 0, true), S_OK);

    const std::vector<uint8_t> state = Stored(m_manager);
    m_manager.ReleaseObjects();
    ASSERT_EQ(m_manager.RestoreState(&state, nullptr, 0), S_OK);
    ASSERT_EQ(m_manager.GetObjectCount(), 1u);
    EXPECT_EQ(m_manager.FindObject(kBgm1)->GetName(), longName.substr(0, 32));
}

TEST_F(SoundStateTest, DamagedStatesAreRefused) {
    struct SCase {
        const char* What;
        std::function<void(std::vector<uint8_t>&)> Damage;
        HRESULT Expected;
    };
    // Makes the CRC fit the damaged bytes, so that the reader gets past the CRC check to the rule
    // the case is about. Only the "record CRC" case leaves this out, because the mismatch is its
    // subject.
    auto refit = [](std::vector<uint8_t>& b, size_t start, size_t length) {
        const uint16_t crc = UpdateCrc16(b.data() + start, static_cast<uint32_t>(length), nullptr);
        b[start + length] = static_cast<uint8_t>(crc >> 8);
        b[start + length + 1] = static_cast<uint8_t>(crc);
    };
    // The offsets follow the layout of HandBuiltState: 129 for the list header, 139 for the BGM
    // record and 139 + 98 + 37 = 274 for the SE record. A change to the hand-built state has to be
    // carried over here.
    const size_t objects = 10 + 98 + 21;  // the "AdvO" header
    const size_t bgm = objects + 10;
    const size_t se = bgm + 98 + 37;
    const SCase cases[] = {
        {"object count beyond the bytes",
         [&](std::vector<uint8_t>& b) {
             // The count changes from 2 to 0x7F0000FF, over two billion records that the bytes
             // cannot hold.
             b[objects + 4] = 0xFF;
             b[objects + 7] = 0x7F;
             refit(b, objects, 8);
         },
         E_DATA_DAMAGED},
        {"module count beyond the bytes",
         [&](std::vector<uint8_t>& b) {
             b.resize(b.size() - 12);  // without the spare bytes at the end
             // The module count of the SE changes from 2 to 0x0F0000FF. As the SE is the last
             // record and the spare bytes are gone, the bytes end right after its second module.
             b[se + 92] = 0xFF;
             b[se + 95] = 0x0F;
             refit(b, se, 96);
         },
         E_DATA_DAMAGED},
        {"wrong list tag", [&](std::vector<uint8_t>& b) { b[objects] = 'X', refit(b, objects, 8); }, E_DATA_DAMAGED},
        {"wrong record tag", [&](std::vector<uint8_t>& b) { b[bgm] = 'X', refit(b, bgm, 96); }, E_DATA_DAMAGED},
        {"record CRC", [&](std::vector<uint8_t>& b) { b[bgm + 20] ^= 1; }, E_DATA_DAMAGED},
        {"module type above 100", [&](std::vector<uint8_t>& b) { b[bgm + 98 + 4] = 101, refit(b, bgm + 98, 5); },
         E_DATA_DAMAGED},
        {"preset module without factory", [&](std::vector<uint8_t>& b) { b[bgm + 98 + 4] = 1, refit(b, bgm + 98, 5); },
         E_FAIL},
        {"two objects of one id",
         [&](std::vector<uint8_t>& b) {
             // Gives the SE record the id of the BGM. Each record is intact by itself; only the
             // pair is refused, with the other error code.
             for (int i = 0; i < 4; ++i) b[se + 4 + i] = b[bgm + 4 + i];
             refit(b, se, 96);
         },
         kInvalidData},
        {"fewer than 10 bytes", [&](std::vector<uint8_t>& b) { b.resize(9); }, kInvalidData},
    };
    for (const SCase& c : cases) {
        // Each case damages a fresh copy, but the manager is the same throughout, so a refused
        // state must not change the answer to the next one.
        std::vector<uint8_t> state = HandBuiltState();
        c.Damage(state);
        EXPECT_EQ(m_manager.RestoreState(&state, nullptr, 0), c.Expected) << c.What;
    }

    // An "AdvM" block whose size is larger than the rest of the file is damaged, found before
    // anything is allocated; so is a block whose CRC does not come out 0.
    CScratchFile file(m_folder.File(L"damaged.bin"));
    CSndManager holder;
    ASSERT_EQ(holder.Init(nullptr, false), S_OK);
    // After the header come 20 bytes of state and 2 of CRC, 22 in all. A size of 21 needs 21 + 2 =
    // 23, just one too many; the other size is so large that adding to it in 32 bits would wrap
    // around.
    for (uint32_t size : {0xFFFFFFF0u, 21u}) {
        CBytes b;
        b.Header("AdvM", size);
        const std::vector<uint8_t> empty = EmptyState();
        b.B.insert(b.B.end(), empty.begin(), empty.end());
        b.Zeros(2);
        file.Set(b.B);
        EXPECT_EQ(holder.ReadState(file.File(), nullptr, 0), E_DATA_DAMAGED) << size;
        // The first read has moved the shared position, so the block is written again for the live
        // manager.
        file.Set(b.B);
        EXPECT_EQ(m_manager.ReadState(file.File(), nullptr, 0), E_DATA_DAMAGED) << size;
    }
    std::vector<uint8_t> block = StateBlock(EmptyState());
    // Breaks only the closing CRC of the block; the state inside still fits its own CRCs.
    block.back() ^= 1;
    file.Set(block);
    EXPECT_EQ(holder.ReadState(file.File(), nullptr, 0), E_DATA_DAMAGED);
    // The block is intact here, so the error can come only from passing a filter.
    file.Set(StateBlock(EmptyState()));
    EXPECT_EQ(holder.ReadState(file.File(), SoundPopFilter, 0), E_FAIL);  // no filter on a holder
}

// ---- the sound stack ---------------------------------------------------------------------

namespace {
// Adds a stack that is bound to the live manager: Push stores what the manager holds, and Pop
// brings the top entry back into it.
class SoundStackTest : public SoundStateTest {
protected:
    void SetUp() override {
        SoundStateTest::SetUp();
        ASSERT_EQ(m_stack.Init(&m_manager), S_OK);
    }
    // Starts a looping sound and returns its object. Without a file the id also serves as the file
    // id; with one, the same object number can play another entry of the pack.
    CSndObject* PlayLoop(uint32_t id, int32_t volume, int32_t file = -1) {
        EXPECT_EQ(PlaySoundObject(&m_manager, id, file < 0 ? static_cast<int32_t>(id) : file, 0, 0, volume, true, false),
                  S_OK);
        CSndObject* object = m_manager.FindObject(id);
        // The pointer is tested first, so a sound that was not created fails the check without
        // being dereferenced.
        EXPECT_TRUE(object && object->IsPlaying());
        return object;
    }
    CSoundStack m_stack;
};
}  // namespace

TEST_F(SoundStackTest, DepthLimitsAndAnEmptyStack) {
    CSoundStack loose;
    EXPECT_EQ(loose.Push(), E_VM_MISSING);
    EXPECT_EQ(loose.Pop(0, 0), E_VM_MISSING);
    // ERROR_NO_MORE_ITEMS (259) as an HRESULT: the stack is bound to a manager but has no entry to
    // pop. The unbound stack above gives another code.
    EXPECT_EQ(m_stack.Pop(1, 0), static_cast<HRESULT>(0x80070103));
    EXPECT_EQ(m_stack.GetDepth(), 0);
    PlayLoop(kBgm1, 256);
    // Ten entries are the limit. The eleventh push is refused and leaves the depth at 10.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(m_stack.Push(), S_OK) << i;
    EXPECT_EQ(m_stack.Push(), E_FAIL);
    EXPECT_EQ(m_stack.GetDepth(), 10);
    m_stack.ClearAll();
    EXPECT_EQ(m_stack.GetDepth(), 0);
    // ClearAll also drops the stored bytes of the entries, not just the depth.
    EXPECT_TRUE(m_stack.Entry(0).GetSavedState().empty());
}

TEST_F(SoundStackTest, PopKeepsTheSameBgmAndCrossFadesAnother) {
    CSndObject* bgm = PlayLoop(kBgm1, 256);
    ASSERT_EQ(m_stack.Push(), S_OK);
    // Compared after the pop: the same object with the same buffer shows that the player was not
    // opened again.
    IDirectSoundBuffer* buffer = bgm->Player().GetDsBuffer();
    ASSERT_EQ(m_stack.Pop(kPopRestoreBgm, 500), S_OK);
    EXPECT_EQ(m_manager.FindObject(kBgm1), bgm);  // the same BGM goes on unchanged
    EXPECT_EQ(bgm->Player().GetDsBuffer(), buffer);
    EXPECT_TRUE(bgm->IsPlaying());
    EXPECT_FALSE(HasFadeModule(&m_manager, bgm));
    EXPECT_EQ(bgm->GetVolume(), 256);

    // Stored at volume 100; another BGM plays at the pop.
    bgm->SetVolume(100);
    ASSERT_EQ(m_stack.Push(), S_OK);
    ASSERT_EQ(StopSoundObject(&m_manager, kBgm1, 0), S_FALSE);
    // The stopped object ends through its task, so it takes frames of the controller until the
    // manager no longer finds it.
    RunFrame(10);
    RunFrame(10);
    ASSERT_EQ(m_manager.FindObject(kBgm1), nullptr);
    CSndObject* other = PlayLoop(SoundId(0, 2), 256);
    ASSERT_EQ(m_stack.Pop(kPopRestoreBgm, 1000), S_OK);
    EXPECT_EQ(m_stack.GetDepth(), 0);
    EXPECT_TRUE(IsFadeStopping(&m_manager, other));
    CSndObject* back = m_manager.FindObject(kBgm1);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(HasFadeModule(&m_manager, back));
    EXPECT_FALSE(IsFadeStopping(&m_manager, back));
    EXPECT_EQ(back->GetVolume(), 100);
    EXPECT_TRUE(back->IsPlaying());
    EXPECT_FALSE(back->GetTask()->Flags & TASK_SUSPENDED);
    // Update is called directly with 500 of the 1000 ms, because frames and real time would not
    // give an exact midpoint.
    back->Update(500);
    other->Update(500);
    // The returning BGM rises from its stored 100 to 256, a span of 156. Halfway the factor is 128
    // of 256, so the volume is 100 + 78 = 178, while the other has fallen from 256 to 128.
    EXPECT_EQ(back->GetVolume(), 100 + ((128 * 156) >> 8));
    EXPECT_EQ(other->GetVolume(), 128);
    // The stopped one ends after its fade.
    other->Update(500);
    RunFrame(10);
    RunFrame(10);
    EXPECT_EQ(m_manager.FindObject(SoundId(0, 2)), nullptr);
    EXPECT_EQ(m_manager.FindObject(kBgm1), back);
}

TEST_F(SoundStackTest, PopFlagsKeepFadeOrDropWhatPlays) {
    // Flags 0x11: a BGM that is not in the entry keeps playing.
    ASSERT_EQ(m_stack.Push(), S_OK);  // the empty state
    CSndObject* bgm = PlayLoop(kBgm1, 256);
    ASSERT_EQ(m_stack.Pop(kPopRestoreBgm | kPopKeepBgm, 500), S_OK);
    EXPECT_EQ(m_manager.FindObject(kBgm1), bgm);
    EXPECT_FALSE(HasFadeModule(&m_manager, bgm));

    // Flags 0x3 over an empty entry: BGM and SE fade out to a stop, voices go at once.
    CSndObject* se = PlayLoop(SoundId(1, 1), 256, static_cast<int32_t>(SoundId(1, 2)));
    // No flag for voices is passed to the pop below, so this one has to go at once although a fade
    // time is given.
    PlayLoop(SoundId(2, 1), 256, static_cast<int32_t>(SoundId(2, 3)));
    ASSERT_EQ(m_stack.Push(), S_OK);
    // The push has stored the playing sounds. Its entry is emptied by hand, so that the pop finds
    // nothing to bring back while the sounds still play. Entry 0 is the top one here, as the pop
    // before took the depth back to 0.
    m_stack.Entry(0).Reset();
    ASSERT_EQ(m_stack.Entry(0).StoreEmptyState(), S_OK);
    ASSERT_EQ(m_stack.Pop(kPopRestoreBgm | kPopRestoreSe, 300), S_OK);
    EXPECT_TRUE(IsFadeStopping(&m_manager, bgm));
    EXPECT_TRUE(IsFadeStopping(&m_manager, se));
    EXPECT_EQ(m_manager.FindObject(SoundId(2, 1)), nullptr);

    // Flags 0: everything goes at once.
    ASSERT_EQ(m_stack.Push(), S_OK);
    m_stack.Entry(0).Reset();
    ASSERT_EQ(m_stack.Entry(0).StoreEmptyState(), S_OK);
    // The 300 ms have no effect without flags: even the sounds that were fading are gone when Pop
    // returns.
    ASSERT_EQ(m_stack.Pop(0, 300), S_OK);
    EXPECT_EQ(m_manager.GetObjectCount(), 0u);
    RunFrame(10);
}

TEST_F(SoundStackTest, SaveLoadAndCopy) {
    const std::vector<uint8_t> state = HandBuiltState();
    ASSERT_EQ(m_manager.RestoreState(&state, nullptr, 0), S_OK);
    ASSERT_EQ(m_stack.Push(), S_OK);
    // Empties the manager between the two pushes, so that the entries differ and a swapped order
    // in the file would show.
    m_manager.Reset();
    ASSERT_EQ(m_stack.Push(), S_OK);
    CScratchFile file(m_folder.File(L"stack.bin"));
    ASSERT_EQ(m_stack.Save(file.File()), S_OK);
    EXPECT_EQ(file.Get(), StackFile({state, EmptyState()}));

    CSoundStack loaded;
    // Load needs no Init: the entries are kept as bytes, and a manager is needed only to push or
    // pop.
    ASSERT_EQ(loaded.Load(file.File()), S_OK);
    EXPECT_EQ(loaded.GetDepth(), 2);
    EXPECT_EQ(loaded.Entry(0).GetSavedState(), state);
    EXPECT_EQ(loaded.Entry(1).GetSavedState(), EmptyState());
    CSoundStack copy;
    ASSERT_EQ(copy.CopyFrom(&loaded), S_OK);
    EXPECT_EQ(copy.GetDepth(), 2);
    EXPECT_EQ(copy.Entry(0).GetSavedState(), state);
    EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);

    // A depth above 10, or another tag, is damage; nothing is set.
    for (const char* tag : {"ASSk", "ASSx"}) {
        CBytes bad;
        // Each header has a fitting CRC and one fault: a depth of 11 under the right tag, or the
        // wrong tag with a depth of 0.
        bad.Header(tag, std::string(tag) == "ASSk" ? 11 : 0);
        file.Set(bad.B);
        EXPECT_EQ(loaded.Load(file.File()), E_DATA_DAMAGED) << tag;
        // A failed Load leaves the two entries read earlier in place.
        EXPECT_EQ(loaded.GetDepth(), 2);
    }
    m_stack.Clear();
    EXPECT_EQ(m_stack.GetDepth(), 0);
}

// ---- mutation runs ---------------------------------------------------------------------

namespace {

// Does not check the length. The callers run FitCrc over the same bytes first, and it fails when
// they are not all there.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Stores the CRC of [start, start + length) after it; false when the bytes end first.
bool FitCrc(std::vector<uint8_t>& b, size_t start, size_t length, size_t end) {
    if (start + length + 2 > end) return false;
    const uint16_t crc = UpdateCrc16(b.data() + start, static_cast<uint32_t>(length), nullptr);
    b[start + length] = static_cast<uint8_t>(crc >> 8);
    b[start + length + 1] = static_cast<uint8_t>(crc);
    return true;
}

// Re-fits every CRC of a stored state in [p, end) as a reader would walk it (the walk follows
// the mutated counts and types as far as the bytes go); counts receives the two list counts.
void FitState(std::vector<uint8_t>& b, size_t p, size_t end, uint32_t* counts = nullptr) {
    // The preset sets and the objects share one layout, so the same walk serves both lists.
    for (int list = 0; list < 2; ++list) {
        if (!FitCrc(b, p, 8, end)) return;
        const uint32_t count = Le32(b, p + 4);
        if (counts) counts[list] = count;
        p += 10;
        // Mutated counts go up to 0xFFFFFFFF. The cap bounds the walk, which otherwise ends where
        // FitCrc runs out of bytes.
        for (uint32_t i = 0; i < count && i < 64; ++i) {
            if (!FitCrc(b, p, 96, end)) return;
            // Read from offset 92 of the record, after FitCrc has shown that all 98 bytes are
            // present.
            const uint32_t modules = Le32(b, p + 92);
            p += 98;
            for (uint32_t m = 0; m < modules && m < 64; ++m) {
                if (!FitCrc(b, p, 5, end)) return;
                const uint8_t type = b[p + 4];
                p += 7;
                // The parameter bytes depend on the type: 16 for a fade, 4 for type 1 and none for
                // the others. A new module type with parameters has to be added here, or the walk
                // loses its place and the CRCs after it no longer fit.
                const size_t params = type == 100 ? 16 : type == 1 ? 4 : 0;
                if (!FitCrc(b, p, 12 + params, end)) return;
                p += 14 + params;
            }
        }
    }
}

// The same for an "ASSk" block: its header, then each "AdvM" block with its state.
void FitStack(std::vector<uint8_t>& b) {
    const size_t end = b.size();
    if (!FitCrc(b, 0, 8, end)) return;
    const uint32_t depth = Le32(b, 4);
    size_t p = 10;
    for (uint32_t i = 0; i < depth && i < 16; ++i) {
        if (!FitCrc(b, p, 8, end)) return;
        // Held in 64 bits so that the sum below cannot wrap: with p = 20 and a size of 0xFFFFFFFF,
        // 32 bits would give 21 and pass the check.
        const uint64_t size = Le32(b, p + 4);
        p += 10;
        if (p + size + 2 > end) return;
        // The state comes first, because refitting changes bytes that the closing CRC of the block
        // covers.
        FitState(b, p, p + static_cast<size_t>(size));
        uint16_t crc = UpdateCrc16("AdvM", 4, nullptr);
        UpdateCrc16(b.data() + p, static_cast<uint32_t>(size), &crc);
        b[p + size] = static_cast<uint8_t>(crc >> 8);
        b[p + size + 1] = static_cast<uint8_t>(crc);
        p += static_cast<size_t>(size) + 2;
    }
}

// Deterministic variants of base: every byte flipped bit by bit and set to edge values, every
// 32-bit field position set to edge counts, and every truncation.
uint32_t ForEachVariant(const std::vector<uint8_t>& base, const std::function<void(std::vector<uint8_t>&)>& fn) {
    // Counts the calls: 8 flips and 8 values for each byte, 10 words for each position but the
    // last three, and one truncation per length. The 426 bytes of the hand-built state give 6816 +
    // 4230 + 426 = 11472.
    uint32_t n = 0;
    const uint8_t bytes[] = {0x00, 0x01, 0x02, 0x0A, 0x0B, 0x64, 0x65, 0xFF};
    const uint32_t words[] = {0, 1, 2, 3, 11, 0x40, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (size_t i = 0; i < base.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each variant is a new copy, because the callback changes it when it refits the CRCs.
            std::vector<uint8_t> v = base;
            v[i] ^= static_cast<uint8_t>(1 << bit);
            fn(v), ++n;
        }
        for (uint8_t value : bytes) {
            std::vector<uint8_t> v = base;
            v[i] = value;
            fn(v), ++n;
        }
        for (uint32_t value : words) {
            // The last three positions have no room for a whole word.
            if (i + 4 > base.size()) break;
            std::vector<uint8_t> v = base;
            for (int k = 0; k < 4; ++k) v[i + k] = static_cast<uint8_t>(value >> (8 * k));
            fn(v), ++n;
        }
    }
    for (size_t length = 0; length < base.size(); ++length) {
        std::vector<uint8_t> v(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(length));
        fn(v), ++n;
    }
    return n;
}

// A run reaches both ends: enough variants, many accepted, many refused.
void ExpectMutationRun(const char* what, uint32_t variants, uint32_t accepted, uint32_t refused) {
    // The bounds guard against a run that tests nothing: if nearly all variants failed at a CRC,
    // or nearly all passed, the checks in the callbacks would hardly be reached.
    EXPECT_GE(variants, 10000u) << what;
    EXPECT_GT(accepted, 100u) << what;
    EXPECT_GT(refused, 1000u) << what;
    std::printf("%s: %u variants, %u accepted, %u refused\n", what, variants, accepted, refused);
}

}  // namespace

TEST_F(SoundStateTest, EveryStoredStateVariantEndsWithACodeOrItsOwnContent) {
    // A second live manager, so that the stored bytes can be restored and stored again while the
    // first keeps its objects.
    CSndManager again;
    ASSERT_EQ(again.Init(Controller(), true), S_OK);
    uint32_t restored = 0, refused = 0;
    const uint32_t variants = ForEachVariant(HandBuiltState(), [&](std::vector<uint8_t>& v) {
        uint32_t counts[2] = {0, 0};
        FitState(v, 0, v.size(), counts);
        const HRESULT hr = m_manager.RestoreState(&v, nullptr, 0);
        if (FAILED(hr)) {
            ++refused;
        } else {
            // A failing ASSERT below leaves only the callback, not the test; the run goes on with
            // the next variant.
            ++restored;
            // Every record came in, and what is stored again restores to itself.
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(m_manager.GetPresetModuleSetCount(), counts[0]);
            EXPECT_EQ(m_manager.GetObjectCount(), counts[1]);
            // Compared with a second storing rather than with the variant, since a restore may
            // change values: a volume beyond 256, for example, is stored again as 256.
            const std::vector<uint8_t> first = Stored(m_manager);
            ASSERT_EQ(again.RestoreState(&first, nullptr, 0), S_OK);
            EXPECT_EQ(Stored(again), first);
        }
        // Each restore replaces the objects of the one before. A frame every 500 variants keeps
        // their tasks from piling up over the whole run.
        if ((restored + refused) % 500 == 0) RunFrame(0);  // the destroyed objects' tasks go
    });
    // Released before the last frame, so that its tasks go too while the controller still runs for
    // this test.
    again.Release();
    RunFrame(0);
    ExpectMutationRun("stored states", variants, restored, refused);
}

TEST_F(SoundStackTest, EveryStackFileVariantEndsWithACodeOrItsOwnContent) {
    const std::vector<uint8_t> state = HandBuiltState();
    const std::vector<uint8_t> base = StackFile({state, EmptyState()});
    CScratchFile file(m_folder.File(L"mutated.bin"));
    uint32_t loaded = 0, refused = 0;
    const uint32_t variants = ForEachVariant(base, [&](std::vector<uint8_t>& v) {
        FitStack(v);
        file.Set(v);
        // A new stack for each variant, not bound to a manager. After a refusal its depth must
        // therefore be 0, with no part of the file kept.
        CSoundStack stack;
        const HRESULT hr = stack.Load(file.File());
        if (FAILED(hr)) {
            ++refused;
            EXPECT_EQ(stack.GetDepth(), 0);
            return;
        }
        ++loaded;
        // The depth and each entry's bytes are those of the file.
        ASSERT_EQ(static_cast<uint32_t>(stack.GetDepth()), Le32(v, 4));
        size_t p = 10;
        for (int32_t i = 0; i < stack.GetDepth(); ++i) {
            const uint32_t size = Le32(v, p + 4);
            EXPECT_EQ(stack.Entry(i).GetSavedState(),
                      std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(p + 10),
                                           v.begin() + static_cast<std::ptrdiff_t>(p + 10 + size)));
            // Ten bytes of block header and two of closing CRC surround each state.
            p += 12 + size;
            // Popped into the live manager, each entry ends with a code or its records.
            const std::vector<uint8_t>& entry = stack.Entry(i).GetSavedState();
            const HRESULT restored = m_manager.RestoreState(&entry, nullptr, 0);
            // A refusal is allowed here: Load has checked the block, while the records inside are
            // read only now.
            if (FAILED(restored)) continue;
            EXPECT_EQ(restored, S_OK);
            std::vector<uint8_t> fitted = entry;  // accepted, so its CRCs fit already
            uint32_t counts[2] = {0, 0};
            FitState(fitted, 0, fitted.size(), counts);
            // Refitting an accepted entry must change nothing, which shows that the reader did not
            // let a wrong CRC through. The same walk supplies the counts for the two checks below.
            EXPECT_EQ(fitted, entry);
            EXPECT_EQ(m_manager.GetPresetModuleSetCount(), counts[0]);
            EXPECT_EQ(m_manager.GetObjectCount(), counts[1]);
        }
        if (loaded % 200 == 0) RunFrame(0);
    });
    m_manager.ReleaseObjects();
    RunFrame(0);
    ExpectMutationRun("stack files", variants, loaded, refused);
}
