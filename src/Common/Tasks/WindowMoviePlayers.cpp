/*
 * Keeps a list of the live movie players so that the window hooks can reach them without knowing
 * their tasks. CreateWindowMoviePlayer adds a player and DeleteWindowMoviePlayer takes it out
 * before freeing it, so the list holds no dangling pointers as long as players are freed only that
 * way.
 */
#include "Common/Tasks/WindowMoviePlayers.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Common/MainWindow.h"
#include "Lib/app/Report.h"
#include "Lib/user/DShowRender.h"

namespace {

std::vector<CDShowRender*> g_players;  // listed, not owned: each task owns its player
HWND g_owner = nullptr;

}  // namespace

void SetWindowMovieOwner(HWND window) { g_owner = window; }

CDShowRender* CreateWindowMoviePlayer() {
    CDShowRender* player = new (std::nothrow) CDShowRender;
    if (!player) {
        REPORT_HR(E_OUTOFMEMORY);
        return nullptr;
    }
    const RECT rect = {0, 0, 1280, 720};
    HRESULT hr = player->SetWindow(g_owner ? g_owner : GetMainWindow(), rect);
    if (SUCCEEDED(hr)) {
        // A push_back that runs out of memory is turned into an HRESULT, so the player is deleted
        // below like one whose window was refused.
        try {
            g_players.push_back(player);
        } catch (...) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (FAILED(hr)) {
        REPORT_HR(hr);
        delete player;
        return nullptr;
    }
    return player;
}

void DeleteWindowMoviePlayer(CDShowRender*& player) {
    if (!player) return;
    // The graph is stopped before it is closed, and the player leaves the list before its memory
    // goes.
    if (player->GetState() != State_Stopped) player->StopAndWait();
    player->Close();
    g_players.erase(std::remove(g_players.begin(), g_players.end(), player), g_players.end());
    delete player;
    player = nullptr;
}

bool IsMoviePlaying() {
    for (CDShowRender* player : g_players)
        if (player->IsOpen() && player->GetState() != State_Stopped) return true;
    return false;
}

void ResumeWindowMovie() {
    for (CDShowRender* player : g_players)
        if (player->IsOpen() && player->GetState() != State_Running) player->Run();
}

void PauseWindowMovie() {
    for (CDShowRender* player : g_players)
        if (player->IsOpen() && player->GetState() == State_Running) player->StopAndWait();
}

void SaveWindowMovieState() {
    for (CDShowRender* player : g_players) player->SaveState();
}

void RestoreWindowMovieState() {
    for (CDShowRender* player : g_players) player->RestoreState();
}

// Players stay listed and allocated, because their tasks still hold the pointers and delete them
// later.
void CloseWindowMovie() {
    for (CDShowRender* player : g_players) {
        if (player->GetState() != State_Stopped) player->StopAndWait();
        player->Close();
    }
}
