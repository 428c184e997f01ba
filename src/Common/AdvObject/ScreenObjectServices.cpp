#include "Common/AdvObject/ScreenObjectServices.h"

#include <cstdlib>

#include "Common/EffectControl/Transition/Transition.h"
#include "Common/Tasks/WindowMoviePlayers.h"

// The transitions' capture texture, made right after the shared screen work texture.
HRESULT SetUpTransitions() {
    HRESULT hr = CreateTransitionCapture();
    return FAILED(hr) ? hr : S_OK;
}
void ReleaseTransitions() { ReleaseTransitionCapture(); }
void ReleaseScreenEffectResources() {}
// The DirectShow movie task's hooks (Common/Tasks/WindowMoviePlayers.h).
bool IsMoviePresenting() { return IsMoviePlaying(); }
void OnMovieFocusGained() { ResumeWindowMovie(); }
void OnMovieFocusLost() { PauseWindowMovie(); }
void OnMovieModeSwitchBegin() { SaveWindowMovieState(); }
void OnMovieModeSwitchEnd() { RestoreWindowMovieState(); }

void FillRandomByteTable(int8_t* table, size_t size) {
    for (size_t i = 0; i < size; ++i) table[i] = static_cast<int8_t>(rand() & 0xFF);
}
