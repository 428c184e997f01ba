// The motions of a face's queue and their factory.
#include <new>

#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Common/WindowControl/Face/FaceWindow.h"
#include "Lib/app/Report.h"

namespace AdvFaceWindow {

// The sum is taken in 64 bits because a 32-bit one could wrap: 0xFFFFFFF0 plus 0x20 would become
// 0x10 and restart the motion. The clamp to the duration keeps Fraction at or below 1. A zero
// duration is over at the first call.
bool CFaceTimedMotion::Advance(uint32_t elapsedMs) {
    const uint64_t sum = static_cast<uint64_t>(m_elapsed) + elapsedMs;
    m_elapsed = sum > m_duration ? m_duration : static_cast<uint32_t>(sum);
    return m_elapsed >= m_duration;
}

float CFaceTimedMotion::Fraction() const {
    // A zero duration counts as complete, which also avoids dividing by zero.
    return m_duration == 0 ? 1.0f : static_cast<float>(m_elapsed) / static_cast<float>(m_duration);
}

// --- wait ---

HRESULT CFaceMotion_Wait::SetParam(uint32_t duration) {
    SetDuration(duration);
    return S_OK;
}

// m_owner doubles as the running mark: while it is null, Update and Finish do nothing. Resetting
// the elapsed time lets the same object be started again.
HRESULT CFaceMotion_Wait::Start(CFaceObject* face) {
    m_owner = face;
    m_elapsed = 0;
    return S_OK;
}

HRESULT CFaceMotion_Wait::Update(uint32_t elapsedMs) {
    if (m_owner && Advance(elapsedMs)) Finish();
    return S_OK;
}

void CFaceMotion_Wait::Finish() {
    if (!m_owner) return;
    m_elapsed = m_duration;
    m_owner = nullptr;
}

// --- wait for a motion type ---

HRESULT CFaceMotion_TypeWait::SetParam(uint32_t typeId) {
    m_awaited = typeId;
    return S_OK;
}

HRESULT CFaceMotion_TypeWait::Start(CFaceObject* face) {
    m_owner = face;
    return S_OK;
}

// Elapsed time plays no part; the wait ends at the first update that finds no other running motion
// of the awaited type on the face.
HRESULT CFaceMotion_TypeWait::Update(uint32_t) {
    // The wait itself is left out, so that waiting for its own type cannot hold the queue forever.
    if (m_owner && !m_owner->HasRunningMotion(m_awaited, this)) Finish();
    return S_OK;
}

// --- move, scale, rotate and fade ---

void CFaceTweenMotion::SetEnd(uint32_t duration, float a, float b) {
    SetDuration(duration);
    m_end[0] = a;
    m_end[1] = b;
}

// The start values are read here and not in SetParam, so a motion that waited in the queue
// continues from where the face is by then. Angle and opacity fill only the first value; their
// Apply ignores the second.
HRESULT CFaceTweenMotion::Start(CFaceObject* face) {
    if (!face) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    m_owner = face;
    m_elapsed = 0;
    Read(*face, &m_start[0], &m_start[1]);
    return S_OK;
}

HRESULT CFaceTweenMotion::Update(uint32_t elapsedMs) {
    if (!m_owner) return S_OK;
    // Finish sets the exact end values and clears m_owner, which is why m_owner is tested again
    // before interpolating. Going from 100 to 200 over 400 ms, the update that reaches 100 ms
    // applies 125.
    if (Advance(elapsedMs)) Finish();
    if (m_owner) {
        const float f = Fraction();
        Apply(*m_owner, m_start[0] + (m_end[0] - m_start[0]) * f, m_start[1] + (m_end[1] - m_start[1]) * f);
    }
    return S_OK;
}

// Also works before the time is up: the face jumps to the end values. A motion that was not
// started, or has already ended, leaves the face alone.
void CFaceTweenMotion::Finish() {
    if (!m_owner) return;
    m_elapsed = m_duration;
    Apply(*m_owner, m_end[0], m_end[1]);
    m_owner = nullptr;
}

HRESULT CFaceMotion_Position::SetParam(uint32_t duration, float x, float y) {
    SetEnd(duration, x, y);
    return S_OK;
}

void CFaceMotion_Position::Read(const CFaceObject& face, float* x, float* y) const {
    *x = face.GetPositionX();
    *y = face.GetPositionY();
}

void CFaceMotion_Position::Apply(CFaceObject& face, float x, float y) const { face.SetPosition(x, y); }

HRESULT CFaceMotion_Scale::SetParam(uint32_t duration, float x, float y) {
    SetEnd(duration, x, y);
    return S_OK;
}

void CFaceMotion_Scale::Read(const CFaceObject& face, float* x, float* y) const {
    *x = face.GetScaleX();
    *y = face.GetScaleY();
}

void CFaceMotion_Scale::Apply(CFaceObject& face, float x, float y) const { face.SetScale(x, y); }

HRESULT CFaceMotion_Angle::SetParam(uint32_t duration, float angle) {
    SetEnd(duration, angle);
    return S_OK;
}

void CFaceMotion_Angle::Read(const CFaceObject& face, float* angle, float*) const { *angle = face.GetAngle(); }

void CFaceMotion_Angle::Apply(CFaceObject& face, float angle, float) const { face.SetAngle(angle); }

HRESULT CFaceMotion_Opacity::SetParam(uint32_t duration, uint16_t opacity) {
    SetEnd(duration, opacity);
    return S_OK;
}

void CFaceMotion_Opacity::Read(const CFaceObject& face, float* opacity, float*) const {
    *opacity = static_cast<float>(static_cast<uint16_t>(face.GetOpacity()));
}

void CFaceMotion_Opacity::Apply(CFaceObject& face, float opacity, float) const {
    // The fraction is dropped, so an interpolated 127.9 is set as 127.
    face.SetOpacity(static_cast<uint16_t>(static_cast<int32_t>(opacity)));
}

// --- vibrate ---

HRESULT CFaceMotion_Vibration::SetParam(uint32_t duration, int32_t speed, int32_t amplitudeX, int32_t amplitudeY) {
    m_duration = duration;
    m_speed = speed;
    m_amplitudeX = amplitudeX;
    m_amplitudeY = amplitudeY;
    return S_OK;
}

HRESULT CFaceMotion_Vibration::Start(CFaceObject* face) {
    if (!face) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // The decay is a quarter of the speed but at least 50: speed 400 gives 100, while 200 and
    // anything below give 50.
    const uint32_t decay = m_speed < 200 ? 50u : static_cast<uint32_t>(m_speed / 4);
    SVibrationParam p = {};
    p.AmplitudeX = static_cast<uint32_t>(m_amplitudeX);
    p.AmplitudeY = static_cast<uint32_t>(m_amplitudeY);
    p.DecayX = p.DecayY = p.DecayScaleX = p.DecayScaleY = p.DecayAngle = decay;
    p.Speed = static_cast<uint32_t>(m_speed);
    p.Time = m_duration;
    p.Count = 4;
    HRESULT hr = m_motion.Setup(&p);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Set only once Setup has succeeded, so after a failure Update and Finish find no owner and do
    // nothing.
    m_owner = face;
    return S_OK;
}

// Needs a non-null m_owner, which Update checks. The vibration has its own offset, scale and angle
// on the face, apart from the values that the tween motions set.
void CFaceMotion_Vibration::CopyTransform() {
    float scaleX = 1, scaleY = 1, angle = 0;
    m_motion.GetTransform(&scaleX, &scaleY, &angle);
    m_owner->SetVibrationOffset(static_cast<float>(m_motion.OffsetX), static_cast<float>(m_motion.OffsetY));
    m_owner->SetVibrationScale(scaleX, scaleY);
    m_owner->SetVibrationAngle(angle);
}

HRESULT CFaceMotion_Vibration::Update(uint32_t elapsedMs) {
    if (!m_owner) return S_OK;
    m_motion.Step(elapsedMs);
    // When the vibration has run out, Finish puts the face back to neutral and clears m_owner; the
    // test below then keeps the last shaken values from overwriting that.
    if (m_motion.State == CVibrationMotion::STATE_IDLE) Finish();
    if (m_owner) CopyTransform();
    return S_OK;
}

void CFaceMotion_Vibration::Finish() {
    if (!m_owner) return;
    m_motion.Stop();
    // Offset 0, scale 1 and angle 0 are the neutral values; without them the face would stay
    // displaced when the vibration is cut short.
    m_owner->SetVibrationOffset(0, 0);
    m_owner->SetVibrationScale(1, 1);
    m_owner->SetVibrationAngle(0);
    m_owner = nullptr;
}

// --- factory ---

HRESULT CreateFaceMotion(uint32_t typeId, IFaceObjectMotion** motion) {
    if (!motion || typeId < FACE_MOTION_WAIT || typeId > FACE_MOTION_VIBRATION) {
        return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    }
    switch (typeId) {
        case FACE_MOTION_WAIT: *motion = new (std::nothrow) CFaceMotion_Wait; break;
        case FACE_MOTION_TYPE_WAIT: *motion = new (std::nothrow) CFaceMotion_TypeWait; break;
        case FACE_MOTION_POSITION: *motion = new (std::nothrow) CFaceMotion_Position; break;
        case FACE_MOTION_SCALE: *motion = new (std::nothrow) CFaceMotion_Scale; break;
        case FACE_MOTION_ANGLE: *motion = new (std::nothrow) CFaceMotion_Angle; break;
        case FACE_MOTION_OPACITY: *motion = new (std::nothrow) CFaceMotion_Opacity; break;
        default: *motion = new (std::nothrow) CFaceMotion_Vibration; break;
    }
    return S_OK;
}

namespace {

template <class T>
T* Cast(IFaceObjectMotion* motion) {
    return dynamic_cast<T*>(motion);
}

}  // namespace

// Builds a motion from a saved record and hands it to the caller, who owns it. *motion is null
// after any failure past the argument check. Up to args[4] is read, so args must hold five words.
HRESULT CreateFaceMotionFromRecord(int32_t kind, const uint32_t* args, IFaceObjectMotion** motion) {
    if (!args || !motion) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    *motion = nullptr;
    IFaceObjectMotion* m = nullptr;
    // The record kind is passed on as the motion type, so the two sets of numbers must agree or
    // the casts below give null. A negative kind becomes a large unsigned value and is refused by
    // the range test.
    HRESULT hr = CreateFaceMotion(static_cast<uint32_t>(kind), &m);
    if (FAILED(hr)) return hr;
    if (!m) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    // args[0] is the face id; the parameters follow.
    switch (kind) {
        case FACE_RECORD_WAIT: hr = Cast<CFaceMotion_Wait>(m)->SetParam(args[1]); break;
        case FACE_RECORD_TYPE_WAIT: hr = Cast<CFaceMotion_TypeWait>(m)->SetParam(args[1]); break;
        case FACE_RECORD_POSITION:
            hr = Cast<CFaceMotion_Position>(m)->SetParam(args[1], FaceArgToFloat(args[2]), FaceArgToFloat(args[3]));
            break;
        case FACE_RECORD_SCALE:
            hr = Cast<CFaceMotion_Scale>(m)->SetParam(args[1], FaceArgToFloat(args[2]), FaceArgToFloat(args[3]));
            break;
        case FACE_RECORD_ANGLE: hr = Cast<CFaceMotion_Angle>(m)->SetParam(args[1], FaceArgToFloat(args[2])); break;
        case FACE_RECORD_OPACITY:
            hr = Cast<CFaceMotion_Opacity>(m)->SetParam(args[1], static_cast<uint16_t>(args[2]));
            break;
        default:
            // The words after the face id are duration, speed, horizontal amplitude and vertical
            // amplitude.
            hr = Cast<CFaceMotion_Vibration>(m)->SetParam(args[1], static_cast<int32_t>(args[2]),
                                                          static_cast<int32_t>(args[3]),
                                                          static_cast<int32_t>(args[4]));
            break;
    }
    if (FAILED(hr)) {
        // The motion has not been handed out yet, so it must be freed here.
        delete m;
        return REPORT_HR(hr);
    }
    *motion = m;
    return S_OK;
}

}  // namespace AdvFaceWindow
