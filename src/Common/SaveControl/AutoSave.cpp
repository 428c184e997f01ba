#include "Common/SaveControl/AutoSave.h"

#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace {

// The texts of one kind of save.
struct SRotatingSave {
    CLocalSaveDeque* Table;
    const wchar_t* LogLine;
    const wchar_t* Notice;
};

HRESULT SaveIntoNextSlot(const SRotatingSave& kind, CSSurface* thumbnail) {
    CopySaveTitleToHeader();
    ILocalSaveData* data = GetAttachedLocalSaveData();
    ILocalSavePrivateDataSet* set = data ? data->GetPrivateDataSet() : nullptr;
    HRESULT hr = set ? set->TakeThumbnail(thumbnail ? thumbnail : GetSaveThumbnailSurface()) : E_VM_MISSING;
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t fileIndex = 0;
    hr = kind.Table->SaveToNextSlot(&fileIndex);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        LogReport(SRC_LOC, REPORT_ERROR, kind.LogLine, fileIndex);
        MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, kind.Notice, static_cast<unsigned>(hr));
        return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT AutoSave(CSSurface* thumbnail) {
    return SaveIntoNextSlot({&g_AutoSaveDeque, L"AutoSave : Save failed! : FileIndex=%u",
                             L"オートセーブできませんでした。[0x%08x]"},
                            thumbnail);
}

HRESULT QuickSave(CSSurface* thumbnail) {
    return SaveIntoNextSlot({&g_QuickSaveDeque, L"QuickSave : Save failed! : FileIndex=%u",
                             L"クイックセーブできませんでした。[0x%08x]"},
                            thumbnail);
}

uint32_t GetLatestQuickSaveIndex() {
    if (g_QuickSaveDeque.GetSaveCount() == 0) return 0;
    const CLocalSaveInfo* newest = g_QuickSaveDeque.GetSaveInfoAt(0);
    if (!newest) FAIL_RETURN(0u);
    return newest->FileIndex;
}
