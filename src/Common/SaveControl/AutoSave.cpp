#include "Common/SaveControl/AutoSave.h"

#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace {

// The texts of one kind of save.
struct SRotatingSave {
    CLocalSaveDeque* Table;
    const wchar_t* LogLine;
    const wchar_t* Notice;
};

// The log line and the box of a failed save.
void ShowSaveFailure(const SRotatingSave& kind, HRESULT hr, uint32_t fileIndex) {
    REPORT_HR(hr);
    LogReport(SRC_LOC, REPORT_ERROR, kind.LogLine, fileIndex);
    MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, kind.Notice, static_cast<unsigned>(hr));
}

// With a ticket the file is written in the background and a failed write is shown when it has
// ended (the ticket's result then tells it).
HRESULT SaveIntoNextSlot(const SRotatingSave& kind, CSSurface* thumbnail, uint64_t* ticket) {
    CopySaveTitleToHeader();
    ILocalSaveData* data = GetAttachedLocalSaveData();
    ILocalSavePrivateDataSet* set = data ? data->GetPrivateDataSet() : nullptr;
    HRESULT hr = set ? set->TakeThumbnail(thumbnail ? thumbnail : GetSaveThumbnailSurface()) : E_VM_MISSING;
    uint32_t fileIndex = 0;
    if (FAILED(hr)) {
        // No slot was chosen yet: the player is told all the same.
        ShowSaveFailure(kind, hr, fileIndex);
        return hr;
    }
    if (ticket)
        hr = kind.Table->SaveToNextSlotInBackground(
            [kind](HRESULT result, uint32_t index) { ShowSaveFailure(kind, result, index); }, &fileIndex, ticket);
    else
        hr = kind.Table->SaveToNextSlot(&fileIndex);
    if (FAILED(hr)) {
        ShowSaveFailure(kind, hr, fileIndex);
        return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT AutoSave(CSSurface* thumbnail) {
    return SaveIntoNextSlot({&g_AutoSaveDeque, L"AutoSave : Save failed! : FileIndex=%u",
                             L"オートセーブできませんでした。[0x%08x]"},
                            thumbnail, nullptr);
}

HRESULT QuickSave(CSSurface* thumbnail, uint64_t* ticket) {
    uint64_t own = 0;
    return SaveIntoNextSlot({&g_QuickSaveDeque, L"QuickSave : Save failed! : FileIndex=%u",
                             L"クイックセーブできませんでした。[0x%08x]"},
                            thumbnail, ticket ? ticket : &own);
}

uint32_t GetLatestQuickSaveIndex() {
    // The newest quick save may still be on its way to its file.
    if (FAILED(FlushPendingSaves())) REPORT_ERR();
    if (g_QuickSaveDeque.GetSaveCount() == 0) return 0;
    const CLocalSaveInfo* newest = g_QuickSaveDeque.GetSaveInfoAt(0);
    if (!newest) FAIL_RETURN(0u);
    return newest->FileIndex;
}
