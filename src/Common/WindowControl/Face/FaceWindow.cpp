/*
 * Keeps the character pictures shown beside a message and runs their queued motions. SetFace puts
 * a fresh face into the manager's map, LoadPictures turns the stored kind and number into a device
 * texture, and AddMotion fills the face's queue. StartMotions begins the first motion, and later
 * Update calls pass control down the queue while the motions change the transform that Draw reads.
 * The replay functions drive the same calls from a list of saved records. The skin block is a
 * borrowed pointer and has to stay valid while faces hold it.
 */
#include "Common/WindowControl/Face/FaceWindow.h"

#include <exception>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Common/WindowControl/SkinInfo.h"
#include "Lib/app/Report.h"

namespace AdvFaceWindow {

// --- one face ---

CFaceObject::CFaceObject(int32_t id) : m_id(id) {}

CFaceObject::~CFaceObject() { Release(); }

// Only notes which picture is wanted. The one already loaded stays on screen until LoadPicture
// replaces it.
HRESULT CFaceObject::SetPicture(uint32_t kind, uint32_t number) {
    if (kind >= 2) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    m_kind = kind;
    m_number = number;
    return S_OK;
}

void CFaceObject::ReleasePicture() {
    // A texture belongs to the graphics generation it was made in. After the generation has
    // changed, the pointer is dropped without a release call.
    if (m_texture && g_Graphics.GetGeneration() == m_generation) g_Graphics.ReleaseTexture(m_texture);
    m_texture = nullptr;
    if (m_picture) {
        m_picture->Release();
        delete m_picture;
        m_picture = nullptr;
    }
    m_width = m_height = 0;
}

HRESULT CFaceObject::LoadPicture() {
    ReleasePicture();
    // Picture number 0 means no picture: the old one is gone, the call succeeds and Draw finds no
    // texture.
    if (m_number == 0) return S_OK;
    HRESULT hr = LoadPictureSteps();
    // LoadPictureSteps may stop halfway with a picture object but no texture, so the cleanup for
    // its failure exits is done here.
    if (FAILED(hr)) ReleasePicture();
    return hr;
}

HRESULT CFaceObject::LoadPictureSteps() {
    m_picture = new (std::nothrow) CSTexture;
    if (!m_picture) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    SWagPictureSize size = {};
    HRESULT hr;
    if (m_kind == 0) {
        if (FAILED(hr = LoadFaPicture(m_picture, m_number, true, &size, nullptr))) return REPORT_HR(hr);
        m_width = size.Width;
        m_height = size.Height;
        // The pivot depends on the size, so it is computed after the width and height are stored.
        ComputeFacePivot();
    } else {
        // Bust-up numbers count from 1 because 0 is taken for no picture: number 1 loads id 0.
        const uint32_t id = m_number - 1;
        if (FAILED(hr = LoadBuPicture(m_picture, id, true, &size, nullptr, nullptr))) return REPORT_HR(hr);
        m_width = size.Width;
        m_height = size.Height;
        wchar_t name[64];
        uint32_t index = 0;
        GetBuWagFileName(name, 64, &index, id);
        POINT centre = {0, 0};
        if (FAILED(hr = Read4agCenterPoint(&centre, name, index, nullptr, 0))) return REPORT_HR(hr);
        m_pivot = centre;
    }
    hr = g_Graphics.CreateTextureFromSTexture(&m_texture, m_picture, 1, false, L"face", true);
    if (FAILED(hr)) {
        // Cleared so that ReleasePicture, which runs next on this path, has no texture to hand
        // back.
        m_texture = nullptr;
        return REPORT_HR(hr);
    }
    m_generation = g_Graphics.GetGeneration();
    return S_OK;
}

// Needs the picture size. SetSkinBlock may call it before a load, when both sizes are 0; the load
// then computes the pivot again. Without a skin, a picture 201 wide and 150 high gets the pivot
// (100, 150).
void CFaceObject::ComputeFacePivot() {
    if (m_skin) {
        m_pivot.x = ResolveSkinEdge(0, static_cast<int32_t>(m_width), &m_skin->Face[0]);
        m_pivot.y = ResolveSkinEdge(0, static_cast<int32_t>(m_height), &m_skin->Face[1]);
    } else {
        // The middle of the bottom edge.
        m_pivot.x = static_cast<LONG>(m_width / 2);
        m_pivot.y = static_cast<LONG>(m_height);
    }
}

void CFaceObject::SetSkinBlock(const AdvWindow::SSkinFaceWindow* block) {
    m_skin = block;
    // A bust-up takes its pivot from its picture file, so a new skin leaves it alone.
    if (m_kind == 0) ComputeFacePivot();
}

void CFaceObject::ResetTransform() {
    m_positionX = m_positionY = 0;
    m_scaleX = m_scaleY = 1;
    m_angle = 0;
    m_opacity = 255;
    m_vibrationX = m_vibrationY = 0;
    m_vibrationScaleX = m_vibrationScaleY = 1;
    m_vibrationAngle = 0;
}

HRESULT CFaceObject::AddMotion(IFaceObjectMotion* motion) {
    if (!motion) {
        // A null motion is reported but counts as success, so the caller carries on.
        REPORT_ERR();
        return S_OK;
    }
    try {
        m_motions.push_back(motion);
    } catch (const std::bad_alloc&) {
        // On failure the motion was not stored and still belongs to the caller. This handler must
        // precede the general one, which would also match bad_alloc.
        return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    } catch (const std::exception& e) {
        wchar_t text[256] = {};
        // At most 255 characters go into the 256 zeroed ones, so the text stays terminated.
        MultiByteToWideChar(CP_ACP, 0, e.what(), -1, text, 255);
        return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"%ls", text);
    }
    // A motion added to a running queue waits for the next start.
    m_front = static_cast<uint32_t>(m_motions.size());
    return S_OK;
}

void CFaceObject::ClearMotions() {
    for (IFaceObjectMotion* m : m_motions) delete m;
    m_motions.clear();
    m_front = 0;
}

// Starts the first motion only; Update starts the others. Resetting m_front also brings in motions
// that were added while the queue ran.
HRESULT CFaceObject::StartMotions() {
    m_front = 0;
    if (m_motions.empty()) return S_OK;
    HRESULT hr = m_motions[0]->Start(this);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CFaceObject::FinishMotions() {
    for (IFaceObjectMotion* m : m_motions) m->Finish();
}

// A motion without an owner counts as finished, including one not started yet. While a wait holds
// others back, the wait itself keeps the answer false.
bool CFaceObject::AreMotionsFinished() const {
    for (const IFaceObjectMotion* m : m_motions)
        if (!m->IsFinished()) return false;
    return true;
}

bool CFaceObject::HasRunningMotion(uint32_t typeId, const IFaceObjectMotion* except) const {
    for (const IFaceObjectMotion* m : m_motions)
        if (m != except && m->GetTypeId() == typeId && !m->IsFinished()) return true;
    return false;
}

// Walks the queue once per frame. With move, wait 500 ms, fade: the move does not block, so the
// wait starts in the same pass, blocks and keeps m_front at 1. The fade has no owner yet and is
// skipped. In the pass where the wait ends, m_front becomes 2 and the fade starts, receiving that
// frame's whole elapsed time.
HRESULT CFaceObject::Update(uint32_t elapsedMs) {
    bool startNext = false;
    for (uint32_t i = 0; i < m_motions.size(); ++i) {
        IFaceObjectMotion* m = m_motions[i];
        HRESULT hr;
        if (startNext) {
            startNext = false;
            if (FAILED(hr = m->Start(this))) return REPORT_HR(hr);
        }
        if (!m->IsFinished() && FAILED(hr = m->Update(elapsedMs))) return REPORT_HR(hr);
        // Only the motion at m_front can release its successor. Once m_front equals the queue
        // length, nothing more is started.
        if (i == m_front && !m->IsBlocking()) {
            ++m_front;
            startNext = true;
        }
    }
    return S_OK;
}

void CFaceObject::Draw(CGraphics* graphics, float x, float y, uint32_t windowOpacity) {
    if (!m_texture || !graphics) return;
    const RECT source = {0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    // Both opacities run from 0 to 255, so their product is divided by 255: 128 and 128 give 64.
    // The window value is capped first.
    const uint32_t alpha = m_opacity * (windowOpacity > 255 ? 255 : windowOpacity) / 255;
    DrawSpriteSubpixel(graphics, nullptr, x + m_positionX + m_vibrationX, y + m_positionY + m_vibrationY, m_texture,
                       &source, static_cast<float>(m_pivot.x), static_cast<float>(m_pivot.y),
                       m_vibrationScaleX * m_scaleX, m_vibrationScaleY * m_scaleY, m_vibrationAngle + m_angle,
                       0xFFFFFF, static_cast<uint16_t>(alpha), SPRITE_BLEND_NORMAL, 0.0f);
}

void CFaceObject::Release() {
    m_id = 0;
    m_kind = 0;
    m_number = 0;
    m_skin = nullptr;
    ClearMotions();
    ReleasePicture();
}

HRESULT CFaceObject::SuspendTextures() {
    // A texture of an earlier graphics generation must not be touched; it is passed over as a
    // success.
    if (!m_texture || g_Graphics.GetGeneration() != m_generation) return S_OK;
    HRESULT hr = m_texture->RequestTemporaryRelease();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CFaceObject::RestoreTextures() {
    if (!m_texture || g_Graphics.GetGeneration() != m_generation) return S_OK;
    // A release only asked for in this frame is dropped by the restore: the picture stays.
    HRESULT hr = m_texture->RestoreTemporaryRelease();
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// --- the faces of one window ---

CFaceManager::~CFaceManager() { Clear(); }

void CFaceManager::Reset() {
    Clear();
    m_skin = nullptr;
}

// Keeps the skin block, so faces set afterwards still receive it; Reset forgets it too.
void CFaceManager::Clear() {
    for (auto& entry : m_faces) delete entry.second;
    m_faces.clear();
}

HRESULT CFaceManager::SetFace(int32_t id, uint32_t kind, uint32_t number) {
    if (kind > 1) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // An existing face with this id is deleted with its motions and transform, so pointers from an
    // earlier FindFace become invalid.
    RemoveFace(id);
    CFaceObject* face = new (std::nothrow) CFaceObject(id);
    if (!face) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    face->SetSkinBlock(m_skin);
    try {
        m_faces.emplace(id, face);
    } catch (const std::exception&) {
        delete face;
        return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
    }
    return face->SetPicture(kind, number);
}

void CFaceManager::RemoveFace(int32_t id) {
    auto it = m_faces.find(id);
    if (it == m_faces.end()) return;
    delete it->second;
    m_faces.erase(it);
}

CFaceObject* CFaceManager::FindFace(int32_t id) const {
    auto it = m_faces.find(id);
    return it == m_faces.end() ? nullptr : it->second;
}

// One bad picture does not stop the others from loading; the first failure is what the caller
// gets.
HRESULT CFaceManager::LoadPictures() {
    HRESULT first = S_OK;
    for (auto& entry : m_faces) {
        HRESULT hr = entry.second->LoadPicture();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

void CFaceManager::SetSkinBlock(const AdvWindow::SSkinFaceWindow* block) {
    m_skin = block;
    for (auto& entry : m_faces) entry.second->SetSkinBlock(block);
}

HRESULT CFaceManager::StartMotions() {
    HRESULT hr;
    for (auto& entry : m_faces)
        if (FAILED(hr = entry.second->StartMotions())) return REPORT_HR(hr);
    // An update of zero milliseconds lets the motions behind a non-blocking first one start now
    // instead of a frame later.
    return Update(0);
}

void CFaceManager::FinishMotions() {
    for (auto& entry : m_faces) entry.second->FinishMotions();
}

bool CFaceManager::AreMotionsFinished() const {
    for (const auto& entry : m_faces)
        if (!entry.second->AreMotionsFinished()) return false;
    return true;
}

HRESULT CFaceManager::Update(uint32_t elapsedMs) {
    HRESULT hr;
    for (auto& entry : m_faces)
        if (FAILED(hr = entry.second->Update(elapsedMs))) return REPORT_HR(hr);
    return S_OK;
}

void CFaceManager::Draw(CGraphics* graphics, float x, float y, uint32_t windowOpacity) {
    if (!graphics) return;
    graphics->SetDefaultFilter(0);
    // The map iterates by ascending id, so a higher id is drawn later.
    for (auto& entry : m_faces) entry.second->Draw(graphics, x, y, windowOpacity);
}

HRESULT CFaceManager::SuspendTextures() {
    HRESULT first = S_OK;
    for (auto& entry : m_faces) {
        HRESULT hr = entry.second->SuspendTextures();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT CFaceManager::RestoreTextures() {
    HRESULT first = S_OK;
    for (auto& entry : m_faces) {
        HRESULT hr = entry.second->RestoreTextures();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

// --- replay of saved face commands ---

HRESULT ReplayFaceRecords(CFaceSaveData* data, const std::function<HRESULT(int32_t, uint32_t, uint32_t)>& setFace,
                          const std::function<HRESULT(int32_t, IFaceObjectMotion*)>& addMotion) {
    if (!data) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    for (const SFaceSaveRecord* r = data->First(); r; r = data->Next()) {
        const int32_t id = static_cast<int32_t>(r->Args[0]);
        HRESULT hr;
        if (r->Kind == FACE_RECORD_SET) {
            if (FAILED(hr = setFace(id, r->Args[1], r->Args[2]))) return REPORT_HR(hr);
            continue;
        }
        // Kinds 1 to 7 equal the motion type ids. Others are skipped before creation, which would
        // reject them and end the replay.
        if (r->Kind < FACE_RECORD_WAIT || r->Kind > FACE_RECORD_VIBRATION) continue;  // unknown kinds
        IFaceObjectMotion* motion = nullptr;
        if (FAILED(hr = CreateFaceMotionFromRecord(r->Kind, r->Args, &motion))) return REPORT_HR(hr);
        if (FAILED(hr = addMotion(id, motion))) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT ReplayFaceSaveData(CFaceManager* manager, CFaceSaveData* data, bool load) {
    if (!manager || !data) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    manager->Clear();
    return ReplayFaceRecords(
        data,
        [&](int32_t id, uint32_t source, uint32_t number) {
            HRESULT hr = manager->SetFace(id, source, number);
            if (SUCCEEDED(hr) && load) hr = manager->LoadPictures();
            return hr;
        },
        [&](int32_t id, IFaceObjectMotion* motion) {
            CFaceObject* face = manager->FindFace(id);
            HRESULT hr = face ? face->AddMotion(motion) : S_OK;
            if (!face) REPORT_ERR();  // a motion of a face that does not exist is dropped
            // AddMotion takes ownership only when it succeeds, so a motion that was refused or has
            // no face is deleted here.
            if (!face || FAILED(hr)) delete motion;
            return hr;
        });
}

}  // namespace AdvFaceWindow
