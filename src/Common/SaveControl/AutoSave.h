// The auto save (before choices, on the field map) and the quick save (the system tray and the
// adventure steps): the next slot of their table is written with the given thumbnail, or the
// shared one. A failure is logged and shown to the player and returned; the game goes on, and
// callers skip their "saved" notice and sound.
// The quick save gathers the game on the calling thread and leaves the file to the save writer
// (SaveWriter.h): its result tells the save was gathered and posted; a failed write is logged
// and shown when it has ended, and GetSaveWriteResult(*ticket) gives its result then.
#pragma once
#include <windows.h>
#include <cstdint>

class CSSurface;

HRESULT AutoSave(CSSurface* thumbnail);
HRESULT QuickSave(CSSurface* thumbnail, uint64_t* ticket = nullptr);
// The file index of the newest quick save (after the quick saves still being written); 0 when
// there is none.
uint32_t GetLatestQuickSaveIndex();
