// The text engine's entry points used by the start-up and the shutdown.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TextControl/DrawText.h"
#include "Common/TextControl/Eudc.h"
#include "Common/TextControl/FontTable.h"

// The back log's history (BackLogControl) and the system voices (GameRes).
void ClearTextHistory();
void ReleaseSystemVoices();
