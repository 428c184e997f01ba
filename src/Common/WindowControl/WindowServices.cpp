// STAND-IN: see WindowServices.h. The skin job is an empty worker job.
#include "Common/WindowControl/WindowServices.h"

#include "Common/Utilitys/Utility.h"
#include "Lib/app/ThreadWorker.h"

namespace {
class CThreadJob_WindowSkins : public IThreadJob {
public:
    int32_t Run(IThreadJobHandlerInterface*) override { return 0; }
};
}  // namespace

HRESULT SetUpMessageDialog() { return S_OK; }
HRESULT LoadMessageDialogResources(const wchar_t* dataFolder) { return dataFolder ? S_OK : E_INVALIDARG; }
HRESULT LoadQueryDialogResources(const wchar_t* dataFolder) { return dataFolder ? S_OK : E_INVALIDARG; }

HRESULT StartWindowSkinJob(uint32_t* jobId) {
    if (!jobId) return E_INVALIDARG;
    return ThreadWorkerResultToHr(static_cast<uint32_t>(g_ThreadWorker.PostJob(jobId, new CThreadJob_WindowSkins, 1000)));
}

void ReleaseMessageDialog() {}
void ReleaseQueryDialogs() {}
void ReleaseWindowSkins() {}
void ReleaseSystemTrayResources() {}
