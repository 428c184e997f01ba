/*
 * Puts a live sound manager on a quiet device and feeds it kinds and banks whose state the tests
 * control. The registered callbacks are template instances that forward to shared functions, and
 * these read the file-wide kind states and the pack path. SetUp resets the states and sets the
 * path before it registers the callbacks; TearDown releases the manager and runs one more frame
 * before the base class counts the buffers.
 */
#include "sound/SndTestSupport.h"

#include <cwchar>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"

namespace SndTesting {

namespace {
SKindState g_kinds[4];
std::wstring g_pack;

// The callback signature carries no kind, so each kind gets an instance of its own with the number
// built in.
template <uint32_t K>
int32_t KindState(uint32_t operation, int32_t argument) {
    return TestKindState(K, operation, argument);
}
template <uint32_t B>
HRESULT OpenBank(uint32_t entry, CDuvikAudioPlayer* player, wchar_t* description) {
    return OpenTestEntry(entry, player, description);
}
}  // namespace

// The mask keeps the index inside the four states: kind 5 gives state 1.
SKindState& Kind(uint32_t kind) { return g_kinds[kind & 3]; }

void SetBankPack(const std::wstring& path) { g_pack = path; }

HRESULT OpenTestEntry(uint32_t entry, CDuvikAudioPlayer* player, wchar_t* description) {
    if (!player) return E_INVALIDARG;
    if (description) {
        _snwprintf(description, AdvSound::kSndDescriptionChars, L"%ls(%u)", g_pack.c_str(), entry);
        // _snwprintf writes no terminator when the text fills the buffer, so the last unit is set
        // by hand.
        description[AdvSound::kSndDescriptionChars - 1] = 0;
    }
    return OpenDuvikPackEntryInPlayer(player, g_pack.c_str(), entry, 1);
}

int32_t TestKindState(uint32_t kind, uint32_t operation, int32_t argument) {
    SKindState& k = Kind(kind);
    switch (operation) {
    case AdvSound::kKindOpVolume: return k.Volume;
    case AdvSound::kKindOpIsMuted: return k.Muted ? 1 : 0;
    case AdvSound::kKindOpSetMuted: k.Muted = argument != 0; return 0;
    default: return 0;
    }
}

void RegisterTestKindsAndBanks(AdvSound::CSndManager& manager) {
    const AdvSound::SndKindStateFn kinds[] = {KindState<0>, KindState<1>, KindState<2>, KindState<3>};
    const AdvSound::SndBankOpenFn banks[] = {OpenBank<0>, OpenBank<1>, OpenBank<2>, OpenBank<3>};
    const wchar_t* names[] = {L"BGM", L"SE", L"Voice", L"CgVoice"};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(manager.RegisterKind(i, names[i], kinds[i]));
        ASSERT_TRUE(manager.RegisterBank(i, names[i], banks[i]));
    }
}

CTaskController* Controller() { return QuietTaskController(); }

bool RunFrame(uint32_t elapsedMs) {
    g_FrameTimer.SetFrameTime(elapsedMs);
    return Controller()->RunFrame();
}

void SndManagerTest::SetUp() {
    SoundDeviceTest::SetUp();
    // The states outlive a test, so what the previous one set goes back to volume 255 and unmuted.
    for (SKindState& k : g_kinds) k = SKindState{};
    m_pack = m_folder.File(L"test.pck");
    ASSERT_TRUE(WriteWholeFile(m_pack, MakePack({MakeToneFile(0.3, 440), MakeToneFile(2.0, 660), MakeToneFile(0.5, 880)})));
    SetBankPack(m_pack);
    ASSERT_EQ(m_manager.Init(Controller(), true), S_OK);
    RegisterTestKindsAndBanks(m_manager);
}

void SndManagerTest::TearDown() {
    m_manager.Release();
    RunFrame(0);  // the released objects' tasks go
    SoundDeviceTest::TearDown();
}

}  // namespace SndTesting
