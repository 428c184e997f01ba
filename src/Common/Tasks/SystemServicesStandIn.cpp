// STAND-INS: see SystemServicesStandIn.h.
#include "Common/Tasks/SystemServicesStandIn.h"

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {

SSystemServicesStandIn g_standIn = {0, -1, 0, 0, {}};

// An interrupting screen is named or has taken over the root.
bool HasInterruptTask() {
    return g_pTaskController && (g_pTaskController->GetPendingInterruptTask() || GetRootStackDepth() > 0);
}

// The yes/no question through the modal seam: 1 for yes, 0 otherwise.
int32_t AskYesNo(const wchar_t* question) {
    const int reply = ShowModalMessageBox(nullptr, question, L"tavel", MB_OKCANCEL | MB_ICONQUESTION);
    // Both accepting replies count, since a reply through the seam may be IDYES although the box
    // shows OK and Cancel.
    return reply == IDOK || reply == IDYES ? 1 : 0;
}

}  // namespace

SSystemServicesStandIn& SystemServicesStandIn() { return g_standIn; }
void ResetSystemServicesStandIn() { g_standIn = SSystemServicesStandIn{0, -1, 0, 0, {}}; }

HRESULT ShowQuickSaveDoneNotice(uint8_t*) {
    // Requested before the setting is checked, so the sound comes even with the notice switched
    // off.
    RequestSystemSound(6);
    if (!g_systemInf.IsConfirmationEnabled(4)) return S_FALSE;
    ShowModalMessageBox(nullptr, L"クイックセーブ完了", L"tavel", MB_OK);
    return S_OK;
}

HRESULT ConfirmQuickLoad(int32_t* result, uint8_t*) {
    if (!result) FAIL_RETURN(E_INVALIDARG);
    // S_FALSE leaves the result untouched; the caller has to supply the answer itself, as state 3
    // of the system functions does by taking 1.
    if (!g_systemInf.IsConfirmationEnabled(5)) return S_FALSE;
    *result = AskYesNo(L"クイックロードします。よろしいですか？");
    return S_OK;
}

HRESULT StartSaveDataWindow(SSaveDataWindowRequest* request) {
    if (!request) FAIL_RETURN(E_INVALIDARG);
    // Refused before anything is counted or recorded, so SaveScreenOpened and LastRequest cover
    // accepted calls only.
    if (HasInterruptTask()) FAIL_RETURN(E_VM_BUSY);
    ++g_standIn.SaveScreenOpened;
    // Copied before the outcome overwrites Mode and SlotIndex, so the record keeps what the caller
    // asked for.
    g_standIn.LastRequest = *request;
    request->Mode = g_standIn.SaveScreenMode;
    request->SlotIndex = g_standIn.SaveScreenSlot;
    return S_OK;
}

HRESULT StartConfigMode(uint8_t*) {
    if (HasInterruptTask()) FAIL_RETURN(E_VM_BUSY);
    ++g_standIn.ConfigOpened;
    return S_OK;
}
