/*
 * Plays a numbered series of JPEG pictures as a module that draws into its owner's picture.
 * Parameters arrive through SetParams or ReadParams; Start then creates one slot per frame and
 * begins loading. Update collects finished background loads and moves the current frame on, Filter
 * copies that frame into the texture, and Finish jumps to the last frame. The position and flags
 * live in m_params, so WriteParams saves them with the rest. Slot indexes count from 0 and are
 * added to FirstFrame to get the picture number.
 */
#include "Common/AdvObject/PictAnim.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "Common/AdvObject/AdvObject.h"
#include "Common/AdvObject/AdvSaveFormat.h"
#include "Common/AdvObject/KeyFrameMotion.h"
#include "Common/DirectGraphics/DividedTexture.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

namespace AdvObject {

void CMaPictAnimImage::Release() {
    // The job was given pointers to this Texture and Size, so it must be cancelled before they are
    // released.
    if (IsLoading()) CancelThreadJob(Job);
    Job = kNoJob;
    Texture.Release();
    Size = SPictureSize{0, 0};
}

// With everything zero, FrameTime is 0, so Start refuses to run until parameters have been set.
CModule_Animation_PictAnim::CModule_Animation_PictAnim() { std::memset(&m_params, 0, sizeof m_params); }

CModule_Animation_PictAnim::~CModule_Animation_PictAnim() {
    // Finish goes first because it may still wait for or load the last frame, which needs the
    // slots.
    Finish();
    ReleaseFrames();
}

// Joins stem, number and extension; the number has at least three digits. Stem "cut" with 7 gives
// "cut007.jpg" and with 1234 gives "cut1234.jpg".
HRESULT CModule_Animation_PictAnim::FormatFrameName(wchar_t* out, size_t units, const wchar_t* stem, uint32_t number) {
    if (!out || !units || !stem) FAIL_RETURN(E_INVALIDARG);
    const int n = _snwprintf(out, units, L"%ls%03u.%ls", stem, number, L"jpg");
    // _snwprintf returns a negative number when the text is too long, and exactly units when there
    // is no room for the terminator. The buffer gets a terminator in both cases.
    if (n < 0 || static_cast<size_t>(n) >= units) {
        out[units - 1] = 0;
        FAIL_RETURN(STRSAFE_E_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

bool CModule_Animation_PictAnim::IsValidStem(const wchar_t* stem, uint32_t units) {
    if (!stem) return false;
    // The search stays within units, so a field without a terminator is refused and not read past
    // its end.
    const wchar_t* end = std::find(stem, stem + units, L'\0');
    if (end == stem + units) return false;  // no terminator inside the field
    // Frame numbers add at most 10 digits and ".jpg".
    if (static_cast<size_t>(end - stem) + 10 + 4 >= kPictAnimContentUnits) return false;
    // An empty stem is valid and gives names made of the number alone, such as "001.jpg".
    return stem == end || IsContainedRelativeName(stem);
}

HRESULT CModule_Animation_PictAnim::CheckFrameRange(int32_t first, int32_t last) {
    // Counted in 64 bits so that extreme values cannot overflow. Frames 5 to 9 give 5. A last
    // frame just before the first gives 0, which is accepted here and handled by Start; anything
    // lower is an error.
    const int64_t count = static_cast<int64_t>(last) - first + 1;
    if (count < 0 || count > kPictAnimMaxFrames) return E_INVALIDARG;
    return S_OK;
}

// The block is checked as a local copy, so a refused block leaves the current parameters as they
// were. Slots already loaded are not touched; Start rebuilds them.
bool CModule_Animation_PictAnim::SetParams(const void* block, uint32_t size) {
    if (!block || size != sizeof(SPictAnimParams)) return REPORTED(false);
    SPictAnimParams p;
    std::memcpy(&p, block, sizeof p);
    if (p.FrameTime == 0 || FAILED(CheckFrameRange(p.FirstFrame, p.LastFrame)) ||
        !IsValidStem(p.Name, kPictAnimNameUnits))
        return REPORTED(false);
    m_params = p;
    return true;
}

bool CModule_Animation_PictAnim::GetParams(void* block, uint32_t size) {
    if (!block || size != sizeof(SPictAnimParams)) return REPORTED(false);
    std::memcpy(block, &m_params, sizeof m_params);
    return true;
}

// Reads the saved form in the order WriteParams puts it. The result is collected in a local copy,
// and m_params and the frames change only when the whole record was read and accepted.
HRESULT CModule_Animation_PictAnim::ReadParams(const uint8_t** c, uint32_t* r, uint16_t* crc) {
    SPictAnimParams p;
    std::memset(&p, 0, sizeof p);
    bool ok = TakeU32(c, r, crc, &p.Options);
    // The saved stem field may be shorter than Name; the units it does not reach stay zero from
    // the memset.
    for (uint32_t i = 0; ok && i < kPictAnimSavedNameUnits; ++i) {
        uint16_t unit = 0;
        ok = TakeU16(c, r, crc, &unit);
        p.Name[i] = static_cast<wchar_t>(unit);
    }
    uint32_t v[5] = {};
    for (uint32_t& value : v) ok = ok && TakeU32(c, r, crc, &value);
    if (!ok) FAIL_RETURN(E_FAIL);
    p.FirstFrame = static_cast<int32_t>(v[0]);
    p.LastFrame = static_cast<int32_t>(v[1]);
    p.FrameTime = static_cast<int32_t>(v[2]);
    p.CurrentFrame = static_cast<int32_t>(v[3]);
    p.FrameElapsed = static_cast<int32_t>(v[4]);
    // A stored series that runs backwards, or a stem that climbs out of the data folder, is damage.
    if (FAILED(CheckFrameRange(p.FirstFrame, p.LastFrame)) || !IsValidStem(p.Name, kPictAnimNameUnits))
        FAIL_RETURN(kDamagedRecord);
    // The old pictures belong to the former series. Until Start is called again there are no
    // frames to draw or advance.
    ReleaseFrames();
    m_params = p;
    return S_OK;
}

// Must mirror ReadParams field by field. Only the first kPictAnimSavedNameUnits units of the stem
// are saved, which is why CreateAnimationObject limits its length.
HRESULT CModule_Animation_PictAnim::WriteParams(uint8_t** c, uint32_t* r, uint16_t* crc) {
    const SPictAnimParams& p = m_params;
    bool ok = PutU32(c, r, crc, p.Options);
    for (uint32_t i = 0; ok && i < kPictAnimSavedNameUnits; ++i) ok = PutU16(c, r, crc, static_cast<uint16_t>(p.Name[i]));
    const int32_t v[5] = {p.FirstFrame, p.LastFrame, p.FrameTime, p.CurrentFrame, p.FrameElapsed};
    for (int32_t value : v) ok = ok && PutU32(c, r, crc, static_cast<uint32_t>(value));
    if (!ok) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// The caller's buffer must hold kDescribeUnits units.
bool CModule_Animation_PictAnim::Describe(wchar_t* text) {
    if (!text) return false;
    swprintf(text, kDescribeUnits, L"Option=0x%08x", m_params.Options);
    return true;
}

void CModule_Animation_PictAnim::ReleaseFrames() { m_frames.clear(); }

// Tells the owner that something changed; wholePicture also marks its whole area for redrawing. A
// module without an owner has nobody to tell.
void CModule_Animation_PictAnim::MarkOwnerChanged(bool wholePicture) {
    CObject* owner = GetOwner();
    if (!owner) return;
    if (wholePicture) owner->MarkAllDirty();
    owner->SetStateFlags(kStateChanged);
}

// Null while the current frame has no picture yet, which makes Filter draw nothing.
const CMaPictAnimImage* CModule_Animation_PictAnim::GetCurrentFrame() const {
    const CMaPictAnimImage* frame = GetFrame(static_cast<uint32_t>(m_params.CurrentFrame));
    return frame && frame->HoldsPicture() ? frame : nullptr;
}

bool CModule_Animation_PictAnim::IsAnyFrameLoading() const {
    for (const auto& frame : m_frames)
        if (frame->IsLoading()) return true;
    return false;
}

void CModule_Animation_PictAnim::SetPlaying(bool playing) {
    if (playing)
        m_params.Options |= kPictAnimPlaying;
    else
        m_params.Options &= ~kPictAnimPlaying;
}

// Loads one frame, either through a queued job or before returning. A frame that is loading or
// already loaded is left alone, so callers may ask for the same frame again.
HRESULT CModule_Animation_PictAnim::LoadFrame(uint32_t index, bool background) {
    if (index >= m_frames.size()) FAIL_RETURN(E_INVALIDARG);
    CMaPictAnimImage& frame = *m_frames[index];
    if (frame.IsLoading() || frame.HoldsPicture()) return S_OK;
    wchar_t name[kPictAnimContentUnits];
    // Slot 2 of a series that starts at 10 loads picture 12.
    HRESULT hr = FormatFrameName(name, kPictAnimContentUnits, m_params.Name, index + static_cast<uint32_t>(m_params.FirstFrame));
    if (FAILED(hr)) return REPORT_HR(hr);
    frame.Size = SPictureSize{0, 0};
    if (background) {
        auto* job = new (std::nothrow) CThreadJob_LoadJpegSetForSTexture();
        if (!job) FAIL_RETURN(E_OUTOFMEMORY);
        // The job receives addresses inside the slot. The slots are allocated one by one, so these
        // stay valid when the vector itself moves.
        hr = job->AddContent(kPictAnimArchive, name, &frame.Texture, &frame.Size, true, 0);
        uint32_t id = CMaPictAnimImage::kNoJob;
        if (SUCCEEDED(hr)) hr = PostThreadJob(&id, job, 1000);
        if (FAILED(hr)) {
            delete job;  // a job that was not queued stays ours
            return REPORT_HR(hr);
        }
        // The id is stored only once the job is queued; from then on the slot counts as loading
        // until Update or Finish clears it.
        frame.Job = id;
        return S_OK;
    }
    CArchiveReader content;
    hr = OpenContent(&content, kPictAnimArchive, name, nullptr);
    uint32_t size = 0;
    if (SUCCEEDED(hr)) hr = content.GetSize(&size);
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    if (SUCCEEDED(hr))
        hr = LoadJpegToTexture(&frame.Texture, &frame.Size, content.GetHandle(), size, name, nullptr, true, nullptr, nullptr);
    // Closed on every path, also when an earlier step failed.
    content.Close();
    if (FAILED(hr)) {
        frame.Size = SPictureSize{0, 0};
        return REPORT_HR(hr);
    }
    return S_OK;
}

// Checks the parameters again, because they may not have been set at all, then builds the slots
// and loads. It can be called repeatedly: old frames are dropped first.
HRESULT CModule_Animation_PictAnim::Start() {
    if (m_params.FrameTime == 0) FAIL_RETURN(E_VM_MISSING);
    HRESULT hr = CheckFrameRange(m_params.FirstFrame, m_params.LastFrame);
    if (FAILED(hr)) FAIL_RETURN(hr);
    if (!IsValidStem(m_params.Name, kPictAnimNameUnits)) FAIL_RETURN(E_INVALIDARG);
    ReleaseFrames();
    const uint32_t count = static_cast<uint32_t>(static_cast<int64_t>(m_params.LastFrame) - m_params.FirstFrame + 1);
    if (count == 0) {
        REPORT_ERR();
        // An empty series is reported but S_FALSE is a success code, so callers that test with
        // FAILED carry on.
        return S_FALSE;
    }
    try {
        // With the space reserved first, emplace_back has no need to allocate after a slot has
        // been created.
        m_frames.reserve(count);
        for (uint32_t i = 0; i < count; ++i) m_frames.emplace_back(new CMaPictAnimImage());
    } catch (const std::bad_alloc&) {
        ReleaseFrames();
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    // A stored frame index outside the series starts again at the first frame.
    if (m_params.CurrentFrame < 0 || static_cast<uint32_t>(m_params.CurrentFrame) >= count) {
        m_params.CurrentFrame = 0;
        m_params.FrameElapsed = 0;
    }
    const uint32_t current = static_cast<uint32_t>(m_params.CurrentFrame);
    // Deferred loading fetches the current frame now and the next in the background; Update then
    // stays one frame ahead. With a single frame the next index is 0 again, and LoadFrame has
    // nothing left to do.
    if (m_params.Options & kPictAnimDeferred) {
        hr = LoadFrame(current, false);
        if (SUCCEEDED(hr)) hr = LoadFrame((current + 1) % count, true);
    } else {
        // A series that plays at once is loaded completely before Start returns, so playback does
        // not wait for pictures. A paused one loads in the background.
        const bool background = !(m_params.Options & kPictAnimPlaying);
        for (uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) hr = LoadFrame(i, background);
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    if (GetOwner()) GetOwner()->MarkAllDirty();
    return S_OK;
}

// Copies the current frame to the place pictureRect gives. A null dirty list means the whole
// frame; otherwise only the listed parts are copied. Having no picture to show is not a failure.
bool CModule_Animation_PictAnim::Filter(CDividedTexture* texture, uint32_t, const RECT* pictureRect,
                                        const SDirtyList* dirty) {
    const CMaPictAnimImage* frame = GetCurrentFrame();
    if (!frame || !texture || !pictureRect) return true;
    const RECT whole = {0, 0, static_cast<LONG>(frame->Size.Width), static_cast<LONG>(frame->Size.Height)};
    CSTexture* source = const_cast<CSTexture*>(&frame->Texture);
    if (!dirty) {
        texture->CopyFromTexture(pictureRect->left, pictureRect->top, source, &whole);
        return true;
    }
    for (uint32_t i = 0; dirty->Rects && i < dirty->Count; ++i) {
        RECT part;
        // Clips the dirty part to the frame: in a 1280 wide picture, a part from 1200 to 1400 is
        // copied from 1200 to 1280. Parts fully outside are skipped.
        if (!IntersectRect(&part, &dirty->Rects[i], &whole)) continue;
        texture->CopyFromTexture(pictureRect->left + part.left, pictureRect->top + part.top, source, &part);
    }
    return true;
}

// Collects finished loads first, even for a finished module, so that no slot keeps a stale job id.
// Only then does time move on.
bool CModule_Animation_PictAnim::Update(uint32_t elapsedMs) {
    for (auto& frame : m_frames) {
        if (!frame->IsLoading()) continue;
        const HRESULT hr = GetThreadJobResult(frame->Job);
        // A result of 1 leaves the job in place to be asked again at the next Update.
        if (hr == 1) continue;
        frame->Job = CMaPictAnimImage::kNoJob;
        if (FAILED(hr)) {
            frame->Size = SPictureSize{0, 0};
            // A cancelled load is expected and ignored; any other failure ends this Update with
            // false.
            if (hr != E_VM_CANCELLED) return REPORTED(false);
        }
    }
    if (GetState() & kModuleFinished) return true;
    const uint32_t count = GetFrameCount();
    if (count == 0) return true;
    const bool loop = (m_params.Options & kPictAnimLoop) != 0;
    // With effect animations switched off, a playing series that does not loop goes straight to
    // its last frame, and a looping one stays where it is.
    if (!CModule_Animation_KeyFrameMotion::AreEffectAnimationsEnabled()) {
        if (!loop) Finish();
        return true;
    }
    if (m_params.Options & kPictAnimPlaying)
        m_params.FrameElapsed = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(m_params.FrameElapsed) + elapsedMs, INT32_MAX));
    if (m_params.FrameElapsed >= m_params.FrameTime) {
        // One Update moves on by one frame at most. With a frame time of 33 and 100 elapsed it
        // makes a single step and starts again from 0.
        uint32_t next = static_cast<uint32_t>(m_params.CurrentFrame) + 1;
        if (next >= count) {
            // Without a loop the last frame stays current, so Finish has no picture to load here.
            if (!loop) {
                m_params.Options |= kPictAnimEnded;
                Finish();
                MarkOwnerChanged(false);
                return true;
            }
            next %= count;
        }
        if (m_frames[next]->HoldsPicture()) {
            m_params.CurrentFrame = static_cast<int32_t>(next);
            m_params.FrameElapsed = 0;
            if (GetOwner()) GetOwner()->MarkAllDirty();
            // Keeps a deferred series one frame ahead. When all frames were requested by Start
            // this does nothing. A failure is reported but does not stop playback.
            if (FAILED(LoadFrame((next + 1) % count, true))) REPORT_ERR();
        } else {
            // The next frame is not there yet: try again next frame.
            m_params.FrameElapsed = m_params.FrameTime;
        }
    }
    MarkOwnerChanged(false);
    return true;
}

// Ends playback on the last frame. A paused, looping or empty series is left as it is and counts
// as success.
bool CModule_Animation_PictAnim::Finish() {
    if (!(m_params.Options & kPictAnimPlaying)) return true;
    if (!GetOwner() && (GetState() & kModuleFinished)) return true;
    if (m_params.Options & kPictAnimLoop) return true;
    const uint32_t count = GetFrameCount();
    if (count == 0) return true;
    const uint32_t last = count - 1;
    if (static_cast<uint32_t>(m_params.CurrentFrame) != last) {
        CMaPictAnimImage& frame = *m_frames[last];
        HRESULT hr = S_OK;
        // The last picture must be there before it becomes current: a running job is waited for,
        // and a frame not yet requested is loaded on the spot. This can block the caller.
        if (frame.IsLoading()) {
            hr = WaitThreadJob(frame.Job);
            if (SUCCEEDED(hr)) hr = GetThreadJobResult(frame.Job);
            frame.Job = CMaPictAnimImage::kNoJob;
        } else if (!frame.HoldsPicture()) {
            hr = LoadFrame(last, false);
        }
        // On failure the current frame and the playing flag are still unchanged.
        if (FAILED(hr)) {
            REPORT_HR(hr);
            return false;
        }
        if (GetOwner()) GetOwner()->MarkAllDirty();
    }
    m_params.CurrentFrame = static_cast<int32_t>(last);
    m_params.FrameElapsed = m_params.FrameTime;
    // Clearing the playing flag makes a second Finish return at once.
    m_params.Options = (m_params.Options & ~kPictAnimPlaying) | kPictAnimEnded;
    MarkOwnerChanged(false);
    return true;
}

}  // namespace AdvObject
