// The picture side of a screen object: the picture id turned into a load on the worker, the
// system-memory copy, the device tiles and their partial refresh; the object's task and its
// drawing.
#include <algorithm>
#include <cmath>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/AdvObject.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/SpriteQuadRun.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/ErrorReport.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

// The smallest power of two that holds the larger side.
UINT PictureEdge(int32_t width, int32_t height) {
    // The inner max keeps the side at 1 or more, so a zero or negative size still gives an edge of
    // 1. A 300 by 200 picture has a side of 300 and gets an edge of 512, while a side of exactly
    // 256 stays at 256.
    const uint32_t side = static_cast<uint32_t>(std::max(std::max(width, height), 1));
    UINT edge = 1;
    while (edge < side) edge <<= 1;
    return edge;
}

// Object blend modes the sprite draw has: normal, add, subtract and multiply; the
// others draw as normal.
uint32_t SpriteModeOf(uint8_t blend) { return blend <= 3 ? blend : SPRITE_BLEND_NORMAL; }

// Right and bottom are exclusive, so rectangles that only touch count as not meeting. The output
// is written even when the result is false and must not be used then.
bool IntersectRects(RECT* out, const RECT& a, const RECT& b) {
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left < out->right && out->top < out->bottom;
}

}  // namespace

// Only records the wanted picture and drops what belonged to the old one; the load itself starts
// in UpdateImage, which sees that m_props.Picture differs from m_builtPicture. The system copy and
// the tiles are left alone, so the old picture can stay on screen until the new one is built.
bool CObject::SetImage(int32_t picture, bool buildLater) {
    if (picture != m_props.Picture) {
        m_props.Picture = picture;
        if (buildLater)
            m_state |= kStateBuildLater;
        else
            m_state &= ~kStateBuildLater;
        // A finished load that was still waiting for its build belongs to the old id, so the flag
        // must go before BuildTexturesIfLoaded can act on it.
        m_state &= ~kStateLoaded;
        m_state |= kStateContentChanged | kStateChanged;
        m_wholeDirty = true;
        m_dirtyRects.clear();
        CancelImageLoad();
    }
    // A blank picture takes its size from the object's width and height, so asking for the same id
    // again must still rebuild it. UpdateImage would otherwise return early on the unchanged id.
    if (picture >= 0 && IsBlankBank(picture / kPictureBankSize)) m_state |= kStateRebuild;
    return true;
}

// Brings the built picture in line with the wanted id. A loaded picture is only started here and
// is built later through CompleteImageLoad, while a blank one needs no job and is built at once.
HRESULT CObject::UpdateImage() {
    if (m_pendingJob != -1) return S_OK;
    if (m_props.Picture == m_builtPicture && !(m_state & kStateRebuild)) return S_OK;
    m_state &= ~kStateRebuild;
    // Noted before the load starts, so a load that fails is not tried again on each update; a new
    // id or a rebuild request is needed for that.
    m_builtPicture = m_props.Picture;
    // A negative id means no picture: the tiles and the system copy go, and no load is started.
    if (m_props.Picture < 0) {
        m_tiles.Release();
        m_system.Release();
        m_systemSize = {0, 0};
        return S_OK;
    }
    HRESULT hr = StartImageLoad();
    if (FAILED(hr)) return REPORT_HR(hr);
    // StartImageLoad leaves the job at -1 only for a blank bank, so reaching the build below means
    // there is nothing to wait for.
    if (m_pendingJob != -1) return S_OK;
    return BuildTextures();
}

// The id holds the bank and the index within it as quotient and remainder of kPictureBankSize. On
// success m_pendingJob holds the worker's job id, except for a blank bank, which queues nothing.
HRESULT CObject::StartImageLoad() {
    const int32_t bank = m_props.Picture / kPictureBankSize;
    const uint32_t index = static_cast<uint32_t>(m_props.Picture % kPictureBankSize);
    if (IsBlankBank(bank)) return S_OK;
    if (bank == 3 || bank == 4 || bank == 5) FAIL_RETURN(E_NOTIMPL);
    if (bank != kBankBackground && bank != kBankBustUp) FAIL_RETURN(E_INVALIDARG);
    m_loadedSize = {0, 0};
    uint32_t job = 0;
    // Mosaic areas are collected only once CreateWorkAreas has created the load's area list;
    // without it the loader is passed null.
    CUlMosaicArea* mosaic = m_loadMosaic.IsCreated() ? &m_loadMosaic : nullptr;
    HRESULT hr = bank == kBankBackground ? LoadBgPicture(&m_load, index, true, &m_loadedSize, mosaic, &job)
                                         : LoadBuPicture(&m_load, index, true, &m_loadedSize, mosaic, &job);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_pendingJob = static_cast<int32_t>(job);
    return S_OK;
}

// Without wait this is a poll: a job that is still running returns S_OK and stays pending, so
// success alone does not mean that the picture is there. With wait it first blocks until the
// worker is done with the job.
HRESULT CObject::CompleteImageLoad(bool wait) {
    if (m_pendingJob != -1) {
        const uint32_t id = static_cast<uint32_t>(m_pendingJob);
        if (wait) {
            const int32_t code = g_ThreadWorker.WaitJob(id);
            if (code != TWR_Success) return REPORT_HR(ThreadWorkerResultToHr(static_cast<uint32_t>(code)));
        }
        int32_t state = 0, value = 0;
        // The return code says whether the query itself worked, and state says how the job went.
        // Either kind of failure clears m_pendingJob, since UpdateImage and RefreshTexture do
        // nothing while a job is pending.
        const int32_t code = g_ThreadWorker.GetJobResult(id, &state, &value);
        if (code != TWR_Success) {
            m_pendingJob = -1;
            return REPORT_HR(ThreadWorkerResultToHr(static_cast<uint32_t>(code)));
        }
        switch (state) {
            case TWR_Success:
                m_state |= kStateLoaded;
                m_pendingJob = -1;
                break;
            case TWR_Running: return S_OK;
            case TWR_JobFailed:
                m_pendingJob = -1;
                // The job's value is passed on only if it is a failing HRESULT; otherwise E_FAIL
                // keeps a failed job from being returned as a success.
                return REPORT_HR(FAILED(value) ? static_cast<HRESULT>(value) : E_FAIL);
            default:  // cancelled: the object keeps what it showed
                m_pendingJob = -1;
                return S_OK;
        }
    }
    // With a delayed build the loaded picture stays in m_load and kStateLoaded stays set, until
    // BuildTexturesIfLoaded is called directly.
    if (m_state & kStateBuildLater) return S_OK;
    return BuildTexturesIfLoaded();
}

void CObject::CancelImageLoad() {
    if (m_pendingJob != -1) {
        g_ThreadWorker.CancelJob(static_cast<uint32_t>(m_pendingJob));
        g_ThreadWorker.Resume();
        m_pendingJob = -1;
        LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
    }
    // Done even when no job is pending, because a load that has finished but is not built yet also
    // sits in these two.
    m_load.Release();
    m_loadMosaic.Clear();
}

HRESULT CObject::BuildTexturesIfLoaded() {
    // S_FALSE tells the caller that nothing was built, yet it passes a FAILED test as success.
    if (!(m_state & kStateLoaded)) return S_FALSE;
    return BuildTextures();
}

// Makes the system copy and then the tiles. For a loaded picture the size comes from the load and
// is given to the object; for a blank one it goes the other way, from the object's size to the
// copy.
HRESULT CObject::BuildTextures() {
    CGraphics* graphics = m_manager ? m_manager->GetGraphics() : nullptr;
    if (!graphics) FAIL_RETURN(E_VM_MISSING);
    const int32_t bank = m_props.Picture / kPictureBankSize;
    if (!IsBlankBank(bank)) {
        const int32_t w = static_cast<int32_t>(m_loadedSize.Width), h = static_cast<int32_t>(m_loadedSize.Height);
        // The texture edge is rounded up to a power of two, so 800 by 600 needs 1024. The real
        // size is kept in m_systemSize, and the copies and tiles go by that.
        HRESULT hr = m_system.Create(graphics, PictureEdge(w, h), kFormatDefault);
        if (FAILED(hr)) return REPORT_HR(hr);
        const RECT all = {0, 0, w, h};
        hr = GsCopyTexture(m_system.GetTexture(), 0, 0, m_load.GetTexture(), &all);
        if (FAILED(hr)) return REPORT_HR(hr);
        // The mosaic areas must be taken over before m_loadMosaic is cleared below; from here on
        // they belong to the picture being shown.
        m_mosaic.CopyFrom(&m_loadMosaic, nullptr);
        m_systemSize = {w, h};
        m_load.Release();
        m_loadMosaic.Clear();
        m_loadedSize = {0, 0};
        if (!SetSize(w, h)) FAIL_RETURN(E_FAIL);
    } else {
        m_load.Release();
        m_loadMosaic.Clear();
        m_loadedSize = {0, 0};
        HRESULT hr = m_system.Create(graphics, PictureEdge(m_props.Width, m_props.Height), kFormatDefault);
        if (FAILED(hr)) {
            LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"", L"空のサーフェイスを作成できませんでした。");
            return REPORT_HR(hr);
        }
        m_systemSize = {m_props.Width, m_props.Height};
    }
    // Needs m_systemSize, which both branches have set by now.
    HRESULT hr = BuildDividedTexture();
    if (FAILED(hr)) return hr;
    // The load is used up, so clearing both flags keeps it from being built again. The new tiles
    // hold no picture yet, hence the request for a whole refresh.
    m_state &= ~(kStateBuildLater | kStateLoaded);
    m_state |= kStateWholeRefresh;
    return S_OK;
}

HRESULT CObject::BuildDividedTexture() {
    m_tiles.Release();
    if (!m_manager) FAIL_RETURN(E_VM_MISSING);
    m_state &= ~kStateNoDeviceTexture;
    if (m_systemSize.cx <= 0 || m_systemSize.cy <= 0) return S_OK;  // nothing to show
    HRESULT hr = m_tiles.CreateOnGraphics(m_systemSize.cx, m_systemSize.cy, m_manager->GetGraphics(),
                                CDividedTexture::kDefaultTileEdge);
    // Running out of video memory is reported but not returned as an error. The object stays alive
    // without tiles, Draw skips it by the flag, and the next build clears the flag and tries
    // again.
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        REPORT_HR(hr);
        m_tiles.Release();
        m_state |= kStateNoDeviceTexture;
        return S_OK;
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// The texture stays owned by the object. When there is none the result is null and size is left
// untouched.
CSTexture* CObject::GetSystemPicture(SIZE* size) {
    if (!m_system.GetTexture()) return nullptr;
    if (size) *size = m_systemSize;
    return &m_system;
}

HRESULT CObject::CreateWorkAreas(uint32_t count) {
    ReleaseWorkAreas();
    // Reserving may throw, and the exception is turned into an HRESULT here because callers check
    // only that.
    try {
        m_dirtyRects.reserve(count);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    if (m_mosaic.Create(1, 1024, 1024) != MOSAIC_OK || m_loadMosaic.Create(1, 1024, 1024) != MOSAIC_OK)
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

void CObject::ReleaseWorkAreas() {
    // Comes first because the pending job was given a pointer to m_loadMosaic, which is released
    // below.
    CancelImageLoad();
    m_tiles.Release();
    m_mosaic.Release();
    m_loadMosaic.Release();
}

bool CObject::PrepareIfDirty() {
    if (NeedsRefresh()) PrepareDirtyList();
    return true;
}

void CObject::DiscardRefresh() {
    m_state &= ~(kStateContentChanged | kStateWholeRefresh);
    m_wholeDirty = false;
    m_dirtyRects.clear();
}

// The order is fixed: copy from the system picture, run the filters over the copy, then send the
// tiles to the device. A failed copy returns before the dirty state is dropped, so the next draw
// can try again.
HRESULT CObject::RefreshTexture() {
    // During a load the system copy still holds the old picture. BuildTextures asks for a whole
    // refresh when the new one is in place.
    if (m_pendingJob != -1) return S_OK;
    if (!m_system.GetTexture() || m_tiles.GetTiles().empty()) {
        DiscardRefresh();
        return S_OK;
    }
    const RECT picture = {0, 0, m_systemSize.cx, m_systemSize.cy};
    const RECT& used = m_tiles.GetUsedRect();
    const bool whole = m_wholeDirty || (m_state & kStateWholeRefresh);
    // A filter that paints every pixel of the tiles leaves nothing of a copy before it.
    const bool covered =
        std::any_of(m_byFilter.begin(), m_byFilter.end(), [](const CModule* m) { return m->FilterCoversTiles(); });
    HRESULT hr = S_OK;
    if (whole && !covered) {
        hr = m_tiles.CopyFromTexture(used.left, used.top, &m_system, &picture);
        if (FAILED(hr)) return REPORT_HR(hr);
    } else if (!covered) {
        for (const RECT& r : m_dirtyRects) {
            RECT part;
            if (!IntersectRects(&part, r, picture)) continue;
            // The used rectangle is where the picture lies within the tiles, so its corner is
            // added to each target. If used.left were 2, a dirty part starting at x 10 would be
            // copied to x 12.
            hr = m_tiles.CopyFromTexture(used.left + part.left, used.top + part.top, &m_system, &part);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
    }
    SDirtyList list = {static_cast<uint32_t>(m_dirtyRects.size()), picture, m_dirtyRects.data()};
    // A null list tells a filter that the whole picture was refreshed. The list otherwise holds
    // the dirty rectangles as recorded, not clipped to the picture.
    for (CModule* m : m_byFilter) m->Filter(&m_tiles, 0, &used, whole ? nullptr : &list);
    for (CDividedTexture::STile* tile : m_tiles.GetTiles()) {
        if (!tile->Device) continue;
        hr = tile->Device->UpdateFromSource(false);
        // One tile that fails to update is reported and the others still go on; the refresh then
        // counts as done.
        if (FAILED(hr)) REPORT_HR(hr);
    }
    DiscardRefresh();
    return S_OK;
}

HRESULT CObject::ReleaseDeviceTextures() { return m_tiles.TemporaryRelease(); }
HRESULT CObject::RestoreDeviceTextures() { return m_tiles.RestoreTemporaryRelease(); }
HRESULT CObject::RequestDeviceTextureRelease() { return m_tiles.RequestTemporaryRelease(); }

// Drawing.

namespace {

// The sprite run of the objects drawn one after another in one scene (see DrawStep), or
// null; an object drawn on its own draws its tiles in a run of its own. The run's objects
// all want the same mip filter: the first of them sets it.
CSpriteQuadRun* s_sceneRun = nullptr;
bool s_sceneMipFilterSet = false;

}  // namespace

HRESULT CObject::Draw() {
    if (m_state & kStateNoDeviceTexture) return S_OK;
    const SDrawValues v = GetDrawValues();
    CGraphics* graphics = m_manager ? m_manager->GetGraphics() : nullptr;
    if (!graphics) FAIL_RETURN(E_VM_MISSING);
    const bool inSceneRun = s_sceneRun && s_sceneRun->GetDevice() == graphics->GetDevice();
    // In a scene run the filter is set by the first object only. Outside one it is set on each
    // draw, and the flag goes back to false.
    if (!inSceneRun || !s_sceneMipFilterSet) {
        graphics->SetMipFilter(0, true);
        s_sceneMipFilterSet = inSceneRun;
    }
    if (m_props.Picture < 0) {
        REPORT_ERR();
        m_state &= ~(kStateContentChanged | kStateDirtyListReady);
        return S_OK;
    }
    if (!m_system.GetTexture()) {
        // Not started yet (drawn before its first update) or the first load still on the
        // worker: nothing to show, and nothing wrong.
        if (m_pendingJob != -1 || m_builtPicture != m_props.Picture) return S_OK;
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"AdvObject", L"画像がロードされていません。: %ls", m_name.c_str());
        FAIL_RETURN(E_FAIL);
    }
    if (NeedsRefresh()) {
        // Nobody prepared a dirty list for this draw, so what changed is not known and the whole
        // picture is refreshed.
        if (!(m_state & kStateDirtyListReady)) {
            m_wholeDirty = true;
            m_dirtyRects.clear();
            PrepareDirtyList();
        }
        HRESULT hr = RefreshTexture();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = DrawTiles(v);
    m_state &= ~(kStateContentChanged | kStateDirtyListReady);
    return hr;
}

// Each tile is drawn as its own quad about the object's one pivot, so that scaled and
// turned tiles still meet. The tiles share one set-up of the device states.
HRESULT CObject::DrawTiles(const SDrawValues& v) {
    CGraphics* graphics = m_manager->GetGraphics();
    IDirect3DDevice9* device = graphics->GetDevice();
    if (!device) FAIL_RETURN(E_VM_MISSING);
    RECT source = {0, 0, m_props.Width, m_props.Height};
    POINT topLeft = v.TopLeft, pivot = v.Pivot;
    // Trimming cuts one pixel from both sides. The corner moves in by one and the pivot back by
    // one, so the remaining pixels stay where they were: a width of 100 draws columns 1 to 98.
    if (m_props.Attributes & kAttrTrimH) {
        ++source.left;
        --source.right;
        ++topLeft.x;
        --pivot.x;
    }
    if (m_props.Attributes & kAttrTrimV) {
        ++source.top;
        --source.bottom;
        ++topLeft.y;
        --pivot.y;
    }
    const RECT* clip = HasClipRect() ? &m_props.Clip : nullptr;
    const uint32_t mode = SpriteModeOf(m_props.BlendMode);
    const uint16_t opacity = static_cast<uint16_t>(v.Opacity);
    // Rotation is in tenths of a degree: 900 / 3600 is a quarter turn, about 1.571 radians.
    const float angle = v.Rotation / 3600.0f * 6.2831855f;
    CSpriteQuadRun own(device);
    // The shared run is used only if it is on the same device; otherwise the tiles go into the
    // local run.
    CSpriteQuadRun& run = s_sceneRun && s_sceneRun->GetDevice() == device ? *s_sceneRun : own;
    for (CDividedTexture::STile* tile : m_tiles.GetTiles()) {
        if (!tile->Device || !tile->Device->GetTexture()) continue;
        RECT part;
        if (!IntersectRects(&part, source, tile->Rect)) continue;
        const RECT local = {part.left - tile->Rect.left, part.top - tile->Rect.top, part.right - tile->Rect.left,
                            part.bottom - tile->Rect.top};
        HRESULT hr;
        if (!v.Transformed) {
            hr = run.Draw(clip, topLeft.x + (part.left - source.left), topLeft.y + (part.top - source.top),
                          tile->Device->GetTexture(), &local, tile->Device->GetEdge(), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                          m_props.Colour, opacity, mode, 0.0f);
        } else {
            // The pivot in the tile's own coordinates (source-relative, as the quad measures it).
            const float px = static_cast<float>(pivot.x - (part.left - source.left));
            const float py = static_cast<float>(pivot.y - (part.top - source.top));
            // All tiles go to the same position and differ only in their pivot. With pivot.x at
            // 100 and a part starting 256 pixels in, px is -156, so the pivot may well lie outside
            // the tile. Scales are percentages, 100 being full size.
            hr = run.Draw(clip, v.Position.x, v.Position.y, tile->Device->GetTexture(), &local,
                          tile->Device->GetEdge(), px, py, v.ScaleX / 100.0f, v.ScaleY / 100.0f, angle,
                          m_props.Colour, opacity, mode, 0.0f);
        }
        if (FAILED(hr)) {
            run.End();
            if (clip) graphics->SetFullViewport();
            return REPORT_HR(hr);
        }
    }
    // Only the local run ends here; a shared one stays open for the next object and is ended by
    // DrawStep.
    own.End();
    // A clip leaves its viewport behind: the next object of the same scene draws unclipped.
    if (clip) graphics->SetFullViewport();
    // The picture's mosaic areas are added to the screen's list with the same placement as the
    // tiles, using the pivot of the whole object rather than that of a tile.
    if (g_pTaskController && m_mosaic.IsCreated() && m_mosaic.GetCount() > 0) {
        CUlMosaicArea* screen = g_pTaskController->GetScreenMosaicArea();
        if (screen) {
            if (!v.Transformed)
                AddMovedMosaicAreas(screen, &m_mosaic, nullptr, topLeft.x, topLeft.y);
            else
                AddTransformedMosaicAreas(screen, &m_mosaic, nullptr, v.Position.x, v.Position.y,
                                          static_cast<float>(pivot.x), static_cast<float>(pivot.y), v.ScaleX / 100.0f,
                                          v.ScaleY / 100.0f, angle);
        }
    }
    return S_OK;
}

// Task.

HRESULT CObject::CreateTask(uint32_t drawPriority, uint32_t movePriority, const wchar_t* name) {
    // An existing task is only renamed; the priorities passed in are not applied to it.
    if (m_task) {
        m_task->SetName(name);
        return S_OK;
    }
    CTaskInfo* task = ::CreateTask(SRC_LOC, &m_task, name);
    if (!task) FAIL_RETURN(E_FAIL);
    task->Work = this;
    task->SetReleaseHandler(ReleaseStep);
    task->Step = MoveStep;
    task->Draw.Step = DrawStep;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    return S_OK;
}

void CObject::ReleaseUnlinkedTask() {
    CTaskInfo* task = m_task;
    if (!task) return;
    // The handler is swapped before the release, since ReleaseStep would otherwise have the
    // manager delete this object.
    task->SetReleaseHandler(NullReleaseStep);
    task->Work = nullptr;
    ReleaseTask(task, __FILE__, __LINE__);  // clears m_task through the owner slot
}

STaskStepResult CObject::MoveStep(CTaskInfo* task) {
    CObject* object = task ? dynamic_cast<CObject*>(task->Work) : nullptr;
    if (!object) return TASK_STEP_CONTINUE;
    HRESULT hr = object->Update(g_FrameTimer.Clamped);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

// The object of a task whose draw step runs in this pass, or null.
CObject* CObject::DrawnObjectOf(CTaskInfo* task) {
    if (!task || task->Draw.Step != DrawStep) return nullptr;
    // One comparison tests both flags: the task must be visible and must not be suspended.
    if ((task->Flags & (TASK_VISIBLE | TASK_SUSPENDED)) != TASK_VISIBLE) return nullptr;
    CObject* object = dynamic_cast<CObject*>(task->Work);
    return object && object->m_manager && object->m_manager->GetGraphics() ? object : nullptr;
}

// The next (or previous) task of the draw ring that draws in this pass, or null at the
// ring's head.
CTaskInfo* CObject::DrawNeighbour(CTaskInfo* task, bool forward) {
    for (CChain* node = forward ? task->Draw.Next() : task->Draw.Prev(); node != &task->Draw;
         node = forward ? node->Next() : node->Prev()) {
        // A node without an owner, or the root task, marks the end of the ring. Hidden and
        // suspended tasks are stepped over, so they do not split a run of objects.
        CTaskInfo* other = node->Owner() ? CTaskInfo::FromDrawPart(node) : nullptr;
        if (!other || (g_pTaskController && other == g_pTaskController->GetRootTask())) return nullptr;
        if ((other->Flags & (TASK_VISIBLE | TASK_SUSPENDED)) == TASK_VISIBLE) return other;
    }
    return nullptr;
}

// Objects that follow one another in the draw order share one scene and one set-up of
// the device states: only the first of a run restores the state block and only the last
// ends the scene. Between them nothing but their own draws touches the device, so their
// tiles are one sprite run, which sets the states again only where they differ.
STaskStepResult CObject::DrawStep(CTaskInfo* task) {
    // Kept between calls, because each object of a run is drawn by its own task's call of this
    // step. For objects A, B and C in a row, A opens the scene, B only draws and C closes it.
    static bool sceneOpen = false;
    static CSpriteQuadRun sceneRun(nullptr);
    CObject* object = DrawnObjectOf(task);
    if (!object) return TASK_STEP_CONTINUE;
    CGraphics* graphics = object->m_manager->GetGraphics();
    CObject* before = DrawnObjectOf(DrawNeighbour(task, false));
    CObject* after = DrawnObjectOf(DrawNeighbour(task, true));
    // A visible task that is no object gives null here and so splits the run. The sceneOpen test
    // covers a predecessor whose BeginScene failed: this object then opens the scene itself.
    const bool first = !before || before->m_manager->GetGraphics() != graphics || !sceneOpen;
    const bool last = !after || after->m_manager->GetGraphics() != graphics;
    if (first) {
        sceneOpen = false;
        s_sceneRun = nullptr;
        HRESULT hr = graphics->BeginScene();
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return TASK_STEP_CONTINUE;
        }
        sceneOpen = true;
        graphics->ApplyStateBlock();
        graphics->SetFullViewport();
        graphics->SetDefaultFilter(0);
        sceneRun.Restart(graphics->GetDevice());
        s_sceneRun = &sceneRun;
        s_sceneMipFilterSet = false;
    }
    // The result is not looked at, so the last object still closes the scene after a failed draw.
    object->Draw();
    if (last) {
        // The run ends while its scene is still open, and the pointer is cleared so that a later
        // draw outside this step uses its own run.
        sceneRun.End();
        s_sceneRun = nullptr;
        graphics->EndScene();
        sceneOpen = false;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CObject::ReleaseStep(CTaskInfo* task) {
    CObject* object = task ? dynamic_cast<CObject*>(task->Work) : nullptr;
    if (!object) return TASK_STEP_CONTINUE;
    CManager* manager = object->m_manager;
    // The manager deletes the object, so the task's pointer to it is cleared at once. With no
    // manager, or if the deletion is refused, the step reports an error.
    if (manager && manager->DeleteObject(object)) {
        task->Work = nullptr;
        return TASK_STEP_CONTINUE;
    }
    REPORT_ERR();
    return TASK_STEP_ERROR;
}

}  // namespace AdvObject
