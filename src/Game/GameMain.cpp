// The game object: this game's answers to the engine's hooks.
#include "Game/GameMain.h"

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Common/Initial.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/ThreadWorker.h"

CGame* g_pGame = nullptr;
IGlobalSaveData* g_pGlobalSaveData = nullptr;

namespace {
// Every failure of the game object is reported at the game's own place.
constexpr SSourceLocation kGameLoc{"Game\\GameMain", 0};

// Every failure is reported with the same location, so the HRESULT is what tells the failures
// apart.
HRESULT Fail(HRESULT hr) { return ReportHResult(kGameLoc, hr); }
}  // namespace

HRESULT CThisGame::OnInitialize() { return S_OK; }
HRESULT CThisGame::OnStartupTask() { return S_OK; }

// The game loads nothing of its own yet; it only watches for a cancellation between phases.
HRESULT CThisGame::LoadResources(IThreadJobHandlerInterface* job) {
    // Cancellation is checked only at the start of a phase, so a request made during phase 3 goes
    // unnoticed and the call still succeeds. A null job simply means that nothing can cancel.
    for (int phase = 0; phase < 4; ++phase) {
        if (job && job->IsCancelRequested()) {
            LogReport(kGameLoc, REPORT_NO_LOG, L"cancel");
            // Returned without Fail, so a cancellation is logged but not reported as an error.
            return E_VM_CANCELLED;
        }
        if (phase == 1) {
            HRESULT hr = AdvObject::PrepareForGame();
            if (FAILED(hr)) return Fail(hr);
        }
        LogProcessMemory(kGameLoc);
    }
    return S_OK;
}

HRESULT CThisGame::WaitBoot() { return S_OK; }
HRESULT CThisGame::OnExit() { return S_OK; }

HRESULT CThisGame::ResetLocalSaveData() {
    HRESULT hr = AttachLocalSaveData(&g_LocalSaveData);
    return FAILED(hr) ? Fail(hr) : hr;
}

HRESULT CThisGame::OnShutdown() {
    g_LocalSaveData.Release();
    g_LocalSavePrivateData.Release();
    return S_OK;
}

HRESULT CThisGame::ReadLocalSave(uint32_t number) {
    // Reads straight into the live private block, the same one WriteLocalSave and BuildLocalSave
    // take their data from.
    HRESULT hr = ReadLocalSavePrivateData(number, &g_LocalSaveData.Private(), 0);
    return FAILED(hr) ? Fail(hr) : hr;
}

HRESULT CThisGame::WriteLocalSave(uint32_t number) {
    HRESULT hr = WriteLocalSavePrivateData(number, &g_LocalSaveData.Private());
    return FAILED(hr) ? Fail(hr) : hr;
}

HRESULT CThisGame::BuildLocalSave(uint32_t number, std::vector<uint8_t>* bytes) {
    HRESULT hr = BuildLocalSavePrivateData(number, &g_LocalSaveData.Private(), bytes);
    return FAILED(hr) ? Fail(hr) : hr;
}

HRESULT CGame::BuildLocalSave(uint32_t, std::vector<uint8_t>*) { return E_NOTIMPL; }

// Both answers are success codes, so a caller has to compare the value; SUCCEEDED is true for 0
// and for 1.
HRESULT CThisGame::GetThumbnailOption() { return g_LocalSaveData.Private().IsMoviePlaying() ? 1 : 0; }

HRESULT CThisGame::StartLocalSaveData() {
    HRESULT hr = g_LocalSaveData.InitializeDataSet();
    return FAILED(hr) ? Fail(hr) : hr;
}

// A clear-data save made now starts a new game.
HRESULT CThisGame::SetGameCleared(CTaskInfo* scenarioTask) {
    AdvPart::SAdventureWorkRecord record = {};
    HRESULT hr = GetAdventureWork(scenarioTask, &record);
    if (FAILED(hr)) return Fail(hr);
    // The record is a local, but it points at the adventure's own work, so the change outlasts
    // this call.
    record.AdventureWork->SaveData.BootKind = CAdvSaveData::BOOT_NEW_GAME;
    return S_OK;
}

HRESULT CThisGame::ApplyPendingStart(uint32_t) {
    // The flag is copied first because both one-shot flags are cleared at once, even when a later
    // step fails.
    const bool fresh = g_pendingFreshPlay;
    g_pendingFreshPlay = false;
    g_pendingBonusStart = false;
    if (fresh) g_LocalSaveHeader.SaveFlags &= static_cast<uint8_t>(~0x2);
    if (!g_pendingScenarioFile.empty()) {
        // The start the title chose (a take-over start): the root thread's file and name.
        CLocalSceneParamList* scenes = g_LocalSaveData.Private().GetSceneParamList();
        HRESULT hr = scenes->SetScenarioFile(g_pendingScenarioFile.c_str());
        // The name is set only after the file was accepted; if the name fails, the file has
        // already been changed.
        if (SUCCEEDED(hr)) hr = scenes->SetName(g_pendingLabel.c_str());
        if (FAILED(hr)) return Fail(hr);
    }
    // Reached only when the scene settings succeeded. SaveFlags 0x7 ends as 0x4 after a fresh
    // start and as 0x6 otherwise.
    g_LocalSaveHeader.SaveFlags &= static_cast<uint8_t>(~0x1);
    return S_OK;
}

HRESULT CThisGame::ClearPendingStart() {
    // ApplyPendingStart leaves these strings set, so until they are cleared here another call
    // would apply the same start again. An empty file name is what makes it skip the scene list.
    g_pendingScenarioFile.clear();
    g_pendingLabel.clear();
    return S_OK;
}

HRESULT CThisGame::OnAdventureEnd() { return S_OK; }
HRESULT CThisGame::Reserved() { return S_OK; }

HRESULT GameAdventureHook() { return S_OK; }
