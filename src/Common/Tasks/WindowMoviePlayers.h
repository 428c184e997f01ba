// The open DirectShow movie players, one per window movie task, and the game window's hooks
// that reach all of them.
#pragma once
#include <windows.h>

class CDShowRender;

// A new player set to render into the movie window (the main window unless set), listed for
// the hooks; null when out of memory or when the window is refused (reported).
CDShowRender* CreateWindowMoviePlayer();
// Stops (bounded), closes, unlists and deletes a player; clears the pointer.
void DeleteWindowMoviePlayer(CDShowRender*& player);

// True while some player's graph is open and not stopped: the frame leaves out its present.
bool IsMoviePlaying();
void ResumeWindowMovie();   // the game window is activated: run every open graph
void PauseWindowMovie();    // the game window is deactivated: stop every running graph
void SaveWindowMovieState();     // before a switch between window and full screen
void RestoreWindowMovieState();  // after it
// Stops and closes every open graph; each task then sees its movie ended.
void CloseWindowMovie();
// The window the players render into (the main window unless set, for tests).
void SetWindowMovieOwner(HWND window);
