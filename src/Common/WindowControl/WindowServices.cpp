// STAND-IN: see WindowServices.h.
#include "Common/WindowControl/WindowServices.h"

#include "Common/Utilitys/Utility.h"
#include "Lib/app/ThreadWorker.h"

HRESULT SetUpMessageDialog() { return S_OK; }
HRESULT LoadMessageDialogResources(const wchar_t* dataFolder) { return dataFolder ? S_OK : E_INVALIDARG; }
HRESULT LoadQueryDialogResources(const wchar_t* dataFolder) { return dataFolder ? S_OK : E_INVALIDARG; }

void ReleaseMessageDialog() {}
void ReleaseQueryDialogs() {}

