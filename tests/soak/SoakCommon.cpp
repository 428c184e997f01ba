/*
 * Makes the story's data folder on first call.
 */
#include "soak/SoakCommon.h"

#include "common/TestSupport.h"
#include "soak/SoakScenario.h"

const std::wstring& SoakDataFolder() {
    static CE2eData data;
    // While the path is empty, each call tries again.
    if (data.Path().empty()) data.Make({{L"main", kSoakScenario}});
    return data.Path();
}
