// STAND-IN for the screen objects, transitions, effects and system tasks: empty managers,
// no movie playback, and a quit confirmation that agrees at once.
#pragma once
#include <windows.h>
#include <cstdint>

class CTaskController;
class CTaskInfo;
class CGraphics;

namespace AdvObject {
class CManager {
public:
    HRESULT Initialize(uint32_t width, uint32_t height, CTaskController* controller, CGraphics* graphics, uint32_t n);
    void Release() { m_ready = false; }
    void DeleteAllObjects() {}
    void DeleteAllPresetModuleSets() {}
    bool IsReady() const { return m_ready; }

private:
    bool m_ready = false;
};
extern CManager g_ObjectManager;
}  // namespace AdvObject

HRESULT PreloadScreenObjects();
HRESULT SetUpTransitions();
void ReleaseTransitions();
void ReleaseScreenEffectResources();
bool IsMoviePresenting();
void OnMovieFocusGained();
void OnMovieFocusLost();
void OnMovieModeSwitchBegin();
void OnMovieModeSwitchEnd();
HRESULT StartQuitConfirmation(CTaskInfo** quitQuerySlot, int32_t* quitConfirmed);
HRESULT OpenQuitQuery(CTaskInfo** quitQuerySlot, int32_t* quitConfirmed, CTaskInfo* parent);

// The vibration motion module's random bytes: the low bytes of successive rand() values,
// taken before the generator is seeded, hence the same on every run.
constexpr size_t kRandomByteTableSize = 262144;
extern int8_t g_RandomByteTable[kRandomByteTableSize];
void FillRandomByteTable(int8_t* table, size_t size);
