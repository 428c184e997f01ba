// The data folder the end-to-end runs read: a copy of the demo data whose scenario archive
// holds the runs' own scenario. Made once per test program, removed at its end.
#pragma once
#include <string>

// The folder with its trailing backslash; empty (and a test failure) when it could not be made.
const std::wstring& E2eDataFolder();
