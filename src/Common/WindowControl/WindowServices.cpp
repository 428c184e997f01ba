// STAND-IN: see WindowServices.h. The skin job is an empty worker job.
#include "Common/WindowControl/WindowServices.h"

#include <algorithm>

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

HRESULT CPolyWindow::Setup(const SPolyWindowDesc* desc) {
    if (!desc) return E_INVALIDARG;
    Desc = *desc;
    Dirty = true;
    return S_OK;
}

HRESULT CPolyWindow::SetPosition(int32_t x, int32_t y) {
    Position = POINT{x, y};
    Dirty = true;
    return S_OK;
}

HRESULT CPolyWindow::SetPositionFromPair(const POINT* position) {
    return position ? SetPosition(position->x, position->y) : E_INVALIDARG;
}

HRESULT CPolyWindow::SetSize(int32_t width, int32_t height) {
    if (Desc.MaxSize.cx > 0) width = std::min<int32_t>(std::max<int32_t>(width, Desc.MinSize.cx), Desc.MaxSize.cx);
    if (Desc.MaxSize.cy > 0) height = std::min<int32_t>(std::max<int32_t>(height, Desc.MinSize.cy), Desc.MaxSize.cy);
    Size = SIZE{width, height};
    Dirty = true;
    return S_OK;
}

HRESULT CPolyWindow::SetSizeFromPair(const SIZE* size) { return size ? SetSize(size->cx, size->cy) : E_INVALIDARG; }

HRESULT CPolyWindow::SetAreaMargin(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Margin = RECT{left, top, right, bottom};
    Dirty = true;
    return S_OK;
}

HRESULT CPolyWindow::SetAlpha(uint8_t alpha) {
    Alpha = alpha;
    Dirty = true;
    return S_OK;
}

HRESULT CPolyWindow::SetStatus(uint32_t status) {
    if (Desc.StatusCount != 0 && status >= Desc.StatusCount) return E_INVALIDARG;
    Status = status;
    Dirty = true;
    return S_OK;
}

HRESULT CPolyWindow::SetMaskTexture(CTexture*, const RECT*, uint8_t) { return S_OK; }
HRESULT CPolyWindow::Draw(CGraphics*, const RECT*) { return S_OK; }
