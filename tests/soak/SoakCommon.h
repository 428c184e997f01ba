// Helpers of the long runs: the log's failure reports and the data folder of the short story.
#pragma once
#include <string>
#include <vector>

#include "e2e/E2eData.h"

// The messages of the program's log reported as failures (not information or warnings).
std::vector<std::wstring> ReadLogFailures();
// The folder of the short story (SoakScenario.h) over the demo data, made once per program;
// empty (and a test failure) when it could not be made.
const std::wstring& SoakDataFolder();
