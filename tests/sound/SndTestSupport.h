// Shared pieces of the sound manager and sound state tests: a live manager in a task
// controller of its own, a test bank whose entries come from a pack made here, and test
// kinds whose volume and mute switch the tests set.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/TaskSystem/TaskControler.h"
#include "common/DeviceFixture.h"
#include "sound/SoundFixture.h"

namespace SndTesting {

// The test kinds 0..3: a volume each and a mute switch (operation 2 sets it).
struct SKindState {
    int32_t Volume = 255;
    bool Muted = false;
};
SKindState& Kind(uint32_t kind);

// The pack every test bank opens its entries from; entries beyond it fail to open.
void SetBankPack(const std::wstring& path);
// Opens entry of the pack as a static buffer; writes "path(entry)".
HRESULT OpenTestEntry(uint32_t entry, CDuvikAudioPlayer* player, wchar_t* description);
int32_t TestKindState(uint32_t kind, uint32_t operation, int32_t argument);

// Registers kinds 0..3 ("BGM", "SE", "Voice", "CgVoice") and banks 0..3 on the manager.
void RegisterTestKindsAndBanks(AdvSound::CSndManager& manager);

// Sound object id of kind and 1-based number.
inline uint32_t SoundId(uint32_t kind, uint32_t number) { return (kind << 24) | ((number - 1) & 0xFFFFFF); }

// A controller over a quiet device, kept for the whole test program.
CTaskController* Controller();
// One frame of the controller with the given elapsed time.
bool RunFrame(uint32_t elapsedMs);

// A live manager with the test kinds and banks, on the shared controller; the pack holds
// a 0.3 s tone (entry 0), a 2 s tone (entry 1) and a 0.5 s tone (entry 2).
class SndManagerTest : public SoundDeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;
    AdvSound::CSndManager m_manager;
    std::wstring m_pack;
};

}  // namespace SndTesting
