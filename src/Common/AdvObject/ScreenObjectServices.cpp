// STAND-IN: see ScreenObjectServices.h.
#include "Common/AdvObject/ScreenObjectServices.h"

#include <cstdlib>

#include "Common/EffectControl/Transition/Transition.h"

// The transitions' capture texture, made right after the shared screen work texture.
HRESULT SetUpTransitions() {
    HRESULT hr = CreateTransitionCapture();
    return FAILED(hr) ? hr : S_OK;
}
void ReleaseTransitions() { ReleaseTransitionCapture(); }
void ReleaseScreenEffectResources() {}
bool IsMoviePresenting() { return false; }
void OnMovieFocusGained() {}
void OnMovieFocusLost() {}
void OnMovieModeSwitchBegin() {}
void OnMovieModeSwitchEnd() {}

HRESULT StartQuitConfirmation(CTaskInfo** quitQuerySlot, int32_t* quitConfirmed) {
    return OpenQuitQuery(quitQuerySlot, quitConfirmed, nullptr);
}

// Without the confirmation screen the player's answer is always "quit".
HRESULT OpenQuitQuery(CTaskInfo**, int32_t* quitConfirmed, CTaskInfo*) {
    if (!quitConfirmed) return E_INVALIDARG;
    *quitConfirmed = 1;
    return S_OK;
}

void FillRandomByteTable(int8_t* table, size_t size) {
    for (size_t i = 0; i < size; ++i) table[i] = static_cast<int8_t>(rand() & 0xFF);
}
