// The sound manager, its objects and their modules: registries, play, stop and the end of
// objects through their tasks, muted kinds, failing files, fades, and owners that remove
// objects or modules from inside their own callbacks.
#include <gtest/gtest.h>

#include "Common/SoundControl/SndObjectControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Lib/app/ByteOrder.h"
#include "sound/SndTestSupport.h"

using namespace AdvSound;
using namespace SndTesting;

namespace {
int32_t Silent(uint32_t, int32_t) { return 0; }
HRESULT OpenNothing(uint32_t, CDuvikAudioPlayer*, wchar_t*) { return E_FAIL; }

// Runs frames of 10 ms until the condition holds, which the sound device's clock decides (a
// one-shot ends once it has played): bounded by wall time, not by frames.
template <class F>
bool RunFramesUntil(F condition) {
    return FramesUntil(
        [] {
            RunFrame(10);
            return true;
        },
        condition);
}
}  // namespace

TEST(SndRegistryTest, RefusalsAndDefaultNames) {
    CSndManager manager;
    EXPECT_EQ(manager.Init(nullptr, true), E_INVALIDARG);
    EXPECT_FALSE(manager.IsActive());

    struct {
        uint32_t Number;
        const wchar_t* Name;
        bool WithCallback;
    } const refused[] = {
        {256, L"Big", true},
        {3, L"SixteenCharsLong", true},
        {3, L"NoCallback", false},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(manager.RegisterBank(r.Number, r.Name, r.WithCallback ? OpenNothing : nullptr)) << r.Number;
        EXPECT_FALSE(manager.RegisterKind(r.Number, r.Name, r.WithCallback ? Silent : nullptr)) << r.Number;
    }
    EXPECT_TRUE(manager.RegisterBank(255, L"FifteenCharsLng", OpenNothing));
    EXPECT_STREQ(manager.GetBankName(255), L"FifteenCharsLng");
    EXPECT_TRUE(manager.RegisterBank(7, nullptr, OpenNothing));
    EXPECT_FALSE(manager.RegisterBank(7, L"Again", OpenNothing));
    EXPECT_TRUE(manager.RegisterKind(9, nullptr, Silent));
    EXPECT_STREQ(manager.GetBankName(7), L"Bank7");
    EXPECT_STREQ(manager.GetKindName(9), L"Type9");
    EXPECT_STREQ(manager.GetBankName(8), L"not registered");
    EXPECT_STREQ(manager.GetKindName(8), L"not registered");
    EXPECT_EQ(manager.GetKindVolume(8, 0), 0);
    EXPECT_FALSE(manager.IsKindMuted(8));

    // Failures are failures: no manager, or an object that cannot be made (the manager is not live).
    EXPECT_EQ(PlaySoundObject(nullptr, 1, 1, 0, 0, 256, false, false), E_INVALIDARG);
    EXPECT_EQ(StopSoundObject(nullptr, 1, 0), E_INVALIDARG);
    EXPECT_EQ(StopSoundKind(nullptr, 0, 0), E_INVALIDARG);
    EXPECT_EQ(PlaySoundObject(&manager, 1, 1, 0, 0, 256, false, false), E_FAIL);
    EXPECT_EQ(manager.CreateObject(1, 0, L"x"), nullptr);

    // Factories: none until a live Init, which registers types 0 and 100.
    EXPECT_EQ(manager.CreateModule(kFadeModuleType), nullptr);
    EXPECT_EQ(manager.Init(Controller(), true), S_OK);
    CSndModule* fade = manager.CreateModule(kFadeModuleType);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->GetDeleter(), &CreateFadeSoundModule);
    fade->Release();
    EXPECT_EQ(manager.CreateModule(kPresetModuleType), nullptr);  // registered nowhere
    EXPECT_FALSE(manager.RegisterModuleFactory(kNullModuleType, CreateNullSoundModule));
    EXPECT_FALSE(manager.RegisterModuleFactory(42, nullptr));
    EXPECT_TRUE(manager.RegisterModuleFactory(kPresetModuleType, CreatePresetSoundModule));

    // An unregistered bank cannot open a file.
    CDuvikAudioPlayer player;
    wchar_t description[kSndDescriptionChars + 1];
    EXPECT_EQ(manager.OpenObjectFile(0x05000000, &player, description), static_cast<HRESULT>(0x80070490));
    EXPECT_STREQ(description, L"???");
    EXPECT_EQ(manager.OpenObjectFile(0x07000000, nullptr, description), E_INVALIDARG);
}

TEST_F(SndManagerTest, ObjectsPlayStopAndAreReleasedByTheirTasks) {
    const uint32_t bgm = SoundId(0, 2), se = SoundId(1, 1);
    ASSERT_EQ(PlaySoundObject(&m_manager, bgm, SoundId(0, 2), 0, 0, 200, true, false), S_OK);
    CSndObject* music = m_manager.FindObject(bgm);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetName(), L"BGM-1");
    EXPECT_STREQ(music->GetTask()->GetName(), L"AdvSound-1[\"BGM-1\"]");
    EXPECT_TRUE(music->GetTask()->Flags & TASK_PERSISTENT);
    EXPECT_FALSE(music->GetTask()->Flags & TASK_VISIBLE);
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_EQ(music->GetVolume(), 200);
    EXPECT_EQ(music->Player().GetVolume(), VolumeToDsVolume(255 * 200 >> 8));
    EXPECT_EQ(music->GetFileDescription(), m_pack + L"(1)");

    // A one-shot effect ends by itself once its 0.3 s have played, and its task releases it.
    ASSERT_EQ(PlaySoundObject(&m_manager, se, se, 0, 0, 256, false, false), S_OK);
    ASSERT_NE(m_manager.FindObject(se), nullptr);
    EXPECT_TRUE(RunFramesUntil([&] { return m_manager.FindObject(se) == nullptr; }));
    // The looping music outlives it, though its player is a static buffer that ended long ago.
    RunFrame(10);
    EXPECT_EQ(m_manager.FindObject(bgm), music);
    EXPECT_TRUE(music->IsPlaying());

    // The same request again restarts nothing; another file id switches the file.
    IDirectSoundBuffer* buffer = music->Player().GetDsBuffer();
    ASSERT_EQ(PlaySoundObject(&m_manager, bgm, SoundId(0, 2), 0, 0, 100, true, false), S_OK);
    EXPECT_EQ(music->Player().GetDsBuffer(), buffer);
    EXPECT_EQ(music->GetVolume(), 100);
    ASSERT_EQ(PlaySoundObject(&m_manager, bgm, SoundId(0, 3), 0, 0, 100, true, false), S_OK);
    EXPECT_EQ(music->GetFileDescription(), m_pack + L"(2)");
    EXPECT_TRUE(music->IsPlaying());

    // Stopped without a fade, it ends at its next update.
    EXPECT_EQ(StopSoundObject(&m_manager, bgm, 0), S_FALSE);
    EXPECT_EQ(StopSoundObject(&m_manager, SoundId(0, 9), 0), S_FALSE);  // none: nothing happens
    RunFrame(10);
    RunFrame(10);
    EXPECT_EQ(m_manager.FindObject(bgm), nullptr);
    EXPECT_EQ(m_manager.GetObjectCount(), 0u);
}

// A released manager forgets its controller, which may be deleted next: a later request finds
// the manager inactive instead of inserting a task into the gone controller.
TEST_F(SndManagerTest, AReleasedManagerMakesNoObjectsUntilItIsInitializedAgain) {
    m_manager.Release();
    EXPECT_FALSE(m_manager.IsActive());
    RegisterTestKindsAndBanks(m_manager);
    EXPECT_TRUE(FAILED(PlaySoundObject(&m_manager, SoundId(0, 1), SoundId(0, 1), 0, 0, 256, true, false)));
    EXPECT_EQ(m_manager.GetObjectCount(), 0u);
    ASSERT_EQ(m_manager.Init(Controller(), true), S_OK);
    EXPECT_EQ(PlaySoundObject(&m_manager, SoundId(0, 1), SoundId(0, 1), 0, 0, 256, true, false), S_OK);
    EXPECT_EQ(m_manager.GetObjectCount(), 1u);
}

TEST_F(SndManagerTest, AMutedKindLeavesSilentObjectsThatStartWhenSwitchedOn) {
    Kind(0).Muted = true;
    Kind(1).Muted = true;
    const uint32_t bgm = SoundId(0, 1), se = SoundId(1, 1);
    ASSERT_EQ(PlaySoundObject(&m_manager, bgm, bgm, 0, 0, 256, true, false), S_OK);
    ASSERT_EQ(PlaySoundObject(&m_manager, se, se, 0, 0, 256, false, false), S_OK);
    CSndObject* music = m_manager.FindObject(bgm);
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->IsPlayRequested());
    EXPECT_FALSE(music->IsPlaying());
    EXPECT_TRUE(music->IsMuted());
    RunFrame(10);
    RunFrame(10);
    EXPECT_EQ(m_manager.FindObject(se), nullptr);  // the one-shot ended
    ASSERT_EQ(m_manager.FindObject(bgm), music);   // the loop waits

    Kind(0).Muted = false;
    EXPECT_TRUE(m_manager.ReapplyPlayback());
    EXPECT_TRUE(music->IsPlaying());
    Kind(0).Muted = true;
    EXPECT_TRUE(m_manager.ReapplyPlayback());
    EXPECT_TRUE(WaitUntil([&] { return !music->IsPlaying(); }));
    EXPECT_TRUE(music->IsPlayRequested());
}

TEST_F(SndManagerTest, AMissingFileMutesItsKindWithTwoMessages) {
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    const uint32_t se = SoundId(1, 9);  // entry 8: beyond the pack
    EXPECT_EQ(PlaySoundObject(&m_manager, se, se, 0, 0, 256, false, false), S_FALSE);
    EXPECT_TRUE(Kind(1).Muted);
    ASSERT_EQ(CModalAnswer::Asked().size(), 2u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"ファイル \"" + m_pack + L"(8)\" を開けませんでした。");
    EXPECT_EQ(CModalAnswer::Asked()[1].Text, L"SE をミュートにします。");
    EXPECT_EQ(CModalAnswer::Asked()[0].Caption, L"Velmora : adv sound");
    // Now muted, the next request is silent and asks nothing.
    EXPECT_EQ(PlaySoundObject(&m_manager, se, se, 0, 0, 256, false, false), S_OK);
    EXPECT_EQ(CModalAnswer::Asked().size(), 2u);
    RunFrame(10);
    RunFrame(10);
    EXPECT_EQ(m_manager.FindObject(se), nullptr);
}

// An effect that ends by itself has left its task's slot when the release pass deletes the
// task: the object goes, and so does the task's hold on it (no work left behind).
TEST_F(SndManagerTest, AnEndedEffectIsReleasedWithItsTaskLeavingNoWorkBehind) {
    CReportRecorder reports;
    const uint32_t se = SoundId(1, 1);
    ASSERT_EQ(PlaySoundObject(&m_manager, se, se, 0, 0, 256, false, false), S_OK);
    EXPECT_TRUE(RunFramesUntil([&] { return m_manager.FindObject(se) == nullptr; }));
    RunFrame(10);
    EXPECT_EQ(reports.Count(L"タスクワークが開放されていないようです。"), 0u);
}

TEST_F(SndManagerTest, AMessageCallbackMayDestroyItsObject) {
    const uint32_t se = SoundId(1, 9);
    CSndObject* object = m_manager.CreateObject(se, 0, L"doomed");
    ASSERT_NE(object, nullptr);
    static CSndManager* manager;
    static int calls;
    manager = &m_manager;
    calls = 0;
    object->SetMessageCallback(
        [](const wchar_t*, uintptr_t user) {
            ++calls;
            manager->RemoveObject(reinterpret_cast<CSndObject*>(user));
        },
        reinterpret_cast<uintptr_t>(object));
    object->SetFileId(static_cast<int32_t>(se));
    EXPECT_EQ(object->Play(), S_FALSE);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m_manager.FindObject(se), nullptr);
    EXPECT_TRUE(Kind(1).Muted);
    RunFrame(10);  // its task goes without its work
}

TEST_F(SndManagerTest, FadesFollowTheirArithmeticAndStopTheirObject) {
    CSndObject* object = m_manager.CreateObject(SoundId(0, 1), 0, L"fading");
    ASSERT_NE(object, nullptr);
    object->SetVolume(256);
    EXPECT_EQ(FadeSoundObject(&m_manager, object, 0, 0, true), E_INVALIDARG);
    EXPECT_EQ(FadeSoundObject(nullptr, object, 100, 0, true), E_INVALIDARG);
    ASSERT_EQ(FadeSoundObject(&m_manager, object, 1000, 0, true), S_OK);
    EXPECT_TRUE(HasFadeModule(&m_manager, object));
    EXPECT_TRUE(IsFadeStopping(&m_manager, object));
    object->Update(500);
    EXPECT_EQ(object->GetVolume(), 128);
    object->Update(499);
    EXPECT_EQ(object->GetVolume(), 1);
    // A second fade replaces the first and begins where it got to.
    ASSERT_EQ(FadeSoundObject(&m_manager, object, 100, 201, false), S_OK);
    EXPECT_EQ(object->ModulesByKey().size(), 1u);
    EXPECT_FALSE(IsFadeStopping(&m_manager, object));
    object->Update(50);
    EXPECT_EQ(object->GetVolume(), 1 + ((128 * 200) >> 8));
    object->Update(50);  // reaches the time: the end volume exactly, and the module goes
    EXPECT_EQ(object->GetVolume(), 201);
    EXPECT_FALSE(HasFadeModule(&m_manager, object));

    // The end volume is clamped by the object; a fade with the stop flag stops it in the frame
    // that reaches its time, and the object then ends.
    ASSERT_EQ(PlaySoundObject(&m_manager, SoundId(0, 2), SoundId(0, 2), 0, 0, 256, true, false), S_OK);
    CSndObject* music = m_manager.FindObject(SoundId(0, 2));
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(FadeSoundObject(&m_manager, music, 30, 300, false), S_OK);
    music->Update(40);
    EXPECT_EQ(music->GetVolume(), 256);
    ASSERT_EQ(StopSoundKind(&m_manager, 0, 200), S_OK);
    EXPECT_TRUE(IsFadeStopping(&m_manager, music));
    EXPECT_TRUE(music->IsPlayRequested());
    music->Update(250);
    EXPECT_FALSE(music->IsPlayRequested());
    EXPECT_EQ(music->GetVolume(), 0);
    RunFrame(10);
    RunFrame(10);
    EXPECT_EQ(m_manager.FindObject(SoundId(0, 2)), nullptr);
    EXPECT_EQ(m_manager.FindObject(SoundId(0, 1)), nullptr);  // never played: ended too
}

TEST_F(SndManagerTest, ARestoredFadeBeginsWithinTheVolumeRange) {
    // Stored fades {begin, end 0, 1000 ms, no stop}: a begin beyond 0..256 is taken as the
    // nearest end of the range, so that half the time gives half of it.
    const struct {
        int32_t Begin;
        int32_t AtHalf;
    } cases[] = {{256, 128}, {0x7FFFFF00, 128}, {INT32_MAX, 128}, {-5, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) {
        CSndObject* object = m_manager.CreateObject(SoundId(0, 3), 0, L"restored");
        ASSERT_NE(object, nullptr);
        CSndModule* fade = m_manager.CreateModule(kFadeModuleType);
        ASSERT_NE(fade, nullptr);
        uint8_t bytes[16] = {};
        ByteOrder::PutU32(bytes, static_cast<uint32_t>(c.Begin));
        ByteOrder::PutU32(bytes + 8, 1000);
        const uint8_t* cursor = bytes;
        uint32_t remaining = sizeof(bytes);
        ASSERT_EQ(fade->LoadModuleParams(&cursor, &remaining, nullptr), S_OK) << c.Begin;
        ASSERT_TRUE(object->AttachModule(kFadeModuleKey, fade)) << c.Begin;
        ASSERT_EQ(fade->Start(), S_OK) << c.Begin;
        object->Update(500);
        EXPECT_EQ(object->GetVolume(), c.AtHalf) << c.Begin;
        EXPECT_TRUE(m_manager.RemoveObject(object));
    }
    RunFrame(0);
}

namespace {
// A module that releases the module under another key while it updates, and counts the
// updates of modules after their release (which must never happen).
struct SProbeLog {
    int UpdatesAfterRelease = 0;
    int Updates = 0;
};
SProbeLog g_probe;
class CReleasingModule : public CSndModule_Null {
public:
    uint32_t VictimKey = 0;
    bool Released = false;
    uint32_t GetTypeId() const override { return 50; }
    bool Update(uint32_t) override {
        if (Released) ++g_probe.UpdatesAfterRelease;
        ++g_probe.Updates;
        if (VictimKey && GetOwner()) GetOwner()->ReleaseModule(VictimKey);
        return true;
    }
};
// Keeps released modules alive (marked) so that a late update is seen, not a crash.
std::vector<CReleasingModule*> g_kept;
CSndModule* KeepingFactory(CSndModule* module) {
    if (!module) return new CReleasingModule();
    static_cast<CReleasingModule*>(module)->Released = true;
    g_kept.push_back(static_cast<CReleasingModule*>(module));
    return nullptr;
}
}  // namespace

TEST_F(SndManagerTest, AModuleReleasedDuringTheWalkIsNotUpdated) {
    ASSERT_TRUE(m_manager.RegisterModuleFactory(50, KeepingFactory));
    CSndObject* object = m_manager.CreateObject(SoundId(1, 1), 0, L"walk");
    ASSERT_NE(object, nullptr);
    auto* first = static_cast<CReleasingModule*>(m_manager.CreateModule(50));
    auto* second = static_cast<CReleasingModule*>(m_manager.CreateModule(50));
    first->VictimKey = 8;
    ASSERT_TRUE(object->AttachModule(7, first));
    ASSERT_TRUE(object->AttachModule(8, second));
    EXPECT_FALSE(object->AttachModule(8, first));  // key in use, module attached
    g_probe = {};
    object->Update(10);
    EXPECT_EQ(g_probe.Updates, 1);
    EXPECT_EQ(g_probe.UpdatesAfterRelease, 0);
    EXPECT_EQ(object->FindModule(8), nullptr);
    EXPECT_TRUE(second->Released);
    object->ReleaseModules();
    for (CReleasingModule* m : g_kept) delete m;
    g_kept.clear();
}

TEST_F(SndManagerTest, ObjectListWalkRemovalAndReset) {
    EXPECT_EQ(m_manager.CreateObject(SoundId(0, 1), 0, nullptr)->GetName(), L"unknown");
    EXPECT_EQ(m_manager.CreateObject(SoundId(0, 1), 0, L"again"), nullptr);
    CSndObject* renamed = m_manager.CreateObject(SoundId(0, 1), kCreateReuse, L"again");
    ASSERT_NE(renamed, nullptr);
    EXPECT_STREQ(renamed->GetTask()->GetName(), L"AdvSound-0[\"again\"]");
    ASSERT_NE(m_manager.CreateObject(SoundId(1, 1), 0, L"b"), nullptr);
    ASSERT_NE(m_manager.CreateObject(SoundId(2, 1), 0, L"c"), nullptr);
    uint32_t walked = 0;
    for (CSndObject* o = m_manager.FirstObject(); o; o = m_manager.NextObject()) ++walked;
    EXPECT_EQ(walked, 3u);

    CSndObject stranger;
    EXPECT_FALSE(m_manager.RemoveObject(&stranger));
    EXPECT_EQ(m_manager.GetObjectCount(), 3u);
    EXPECT_TRUE(m_manager.RemoveObjectById(SoundId(1, 1)));
    EXPECT_EQ(m_manager.GetObjectCount(), 2u);

    ASSERT_NE(m_manager.CreatePresetModuleSet(4), nullptr);
    EXPECT_EQ(m_manager.CreatePresetModuleSet(4), nullptr);
    ASSERT_NE(m_manager.FindPresetModuleSet(4), nullptr);
    EXPECT_EQ(m_manager.FindPresetModuleSet(4)->GetName(), L"PresetModuleSet");
    m_manager.Reset();
    EXPECT_EQ(m_manager.GetObjectCount(), 0u);
    EXPECT_EQ(m_manager.FindPresetModuleSet(4), nullptr);
    RunFrame(10);  // the destroyed objects' tasks are released without their works
    RunFrame(10);
}
