// Kills a process while it writes a save file, at points that move on from round to round.
// The child is this test program started again with one test selected: it writes the file over
// and over and counts its completed writes in memory shared with the parent.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

// In the child: the folder it writes in, or false when the test was not started as a child.
bool GetKillChildFolder(std::wstring* folder);
// In the child: the count of completed writes, shared with the parent (null when not a child).
volatile LONG* GetKillChildCounter();

// In the parent: starts the child test `childTest` kills times; each round waits for a few
// completed writes, kills the child a little later than the round before and then calls
// afterKill(round, completed writes). Fails the calling test when a child cannot be started or
// ends by itself.
void KillWhileWriting(const wchar_t* childTest, const std::wstring& folder, int kills,
                      const std::function<void(int, LONG)>& afterKill);
