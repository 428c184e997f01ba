// The auto save (before choices, on the field map) and the quick save (the system tray and the
// adventure steps): the next slot of their table is written with the given thumbnail, or the
// shared one. A failure is logged and shown to the player and returned; the game goes on, and
// callers skip their "saved" notice and sound.
#pragma once
#include <windows.h>
#include <cstdint>

class CSSurface;

HRESULT AutoSave(CSSurface* thumbnail);
HRESULT QuickSave(CSSurface* thumbnail);
// The file index of the newest quick save; 0 when there is none.
uint32_t GetLatestQuickSaveIndex();
