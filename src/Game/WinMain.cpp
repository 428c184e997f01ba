// Program entry: builds the game object, publishes it and its global-save block to the
// engine, and hands control to the engine main.
#include <windows.h>

#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/main.h"
#include "Game/GameMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showCommand) {
    CThisGame game;
    g_pGame = &game;
    g_pGlobalSaveData = &g_GlobalSaveData;
    return EngineMain(instance, previous, commandLine, showCommand);
}
