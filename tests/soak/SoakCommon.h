// Helpers of the damaged-data runs: the data folder of a short story.
#pragma once
#include <string>

#include "e2e/E2eData.h"

// The folder of the short story (SoakScenario.h) over the demo data, made once per program;
// empty (and a test failure) when it could not be made.
const std::wstring& SoakDataFolder();
