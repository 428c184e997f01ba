// STAND-INS: see TextServices.h.
#include "Common/TextControl/TextServices.h"

// The three composition handlers ignore their arguments, so calling them changes nothing.
void ImeHookStartComposition(HWND, WPARAM, LPARAM) {}
void ImeHookEndComposition(HWND, WPARAM, LPARAM) {}
void ImeHookComposition(HWND, WPARAM, LPARAM) {}
