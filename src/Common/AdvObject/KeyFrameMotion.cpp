/*
 * Moves an object along key frames of centre, position, scale, rotation and opacity. Parameters
 * arrive through SetParams or ReadParams into a key table owned by the module. Start completes
 * that table from the owner's present state, builds a sequence over it and sets the sequencer
 * going; Update then advances the time, and Apply writes the interpolated values to the owner. The
 * sequence points into the key table, so the table may be replaced only together with a release of
 * the sequencer and the sequence.
 */
#include "Common/AdvObject/KeyFrameMotion.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "Common/AdvObject/AdvObject.h"
#include "Common/SaveControl/SystemInf.h"
#include "Lib/app/Interpolate.h"
#include "Lib/app/Report.h"

namespace AdvObject {

namespace {

// Four 32-bit integers, three floats, one 16-bit opacity and six spare 32-bit words: 16 + 12 + 2 +
// 24.
constexpr uint32_t kBaseBlockSize = 54;

// Start gives every record the address of its motion key, so Value can be read as one here.
const SMotionKey& KeyOf(const SKeyFrameEntry& e) { return *static_cast<const SMotionKey*>(e.Value); }

D3DXVECTOR3 Tcb(const SMotionKey& key, int channel) {
    // The spline reads tension in x, bias in y and continuity in z.
    return D3DXVECTOR3(key.Curve[channel][0], key.Curve[channel][2], key.Curve[channel][1]);
}

// Typed view of the sequencer's window: P(0) to P(3) are the previous, from, to and next keys. The
// to key's Kind decides how a channel runs through the segment.
struct SWindow {
    const SKeyFrameEntry* w;
    int64_t progress;
    const SMotionKey& P(int i) const { return KeyOf(w[i]); }

    template <class T>
    float Spline(int channel, T SMotionKey::*field) const {
        const D3DXVECTOR3 t1 = Tcb(P(1), channel), t2 = Tcb(P(2), channel);
        float out = 0;
        // The spline gets the lengths of the segments before, at and after the current one, so
        // that unevenly spaced keys can be allowed for, and the progress as a fraction from 0 to
        // 1.
        InterpolateTcb(&out, static_cast<float>(w[1].Length), static_cast<float>(w[2].Length),
                       static_cast<float>(w[3].Length), static_cast<float>(P(0).*field), static_cast<float>(P(1).*field),
                       static_cast<float>(P(2).*field), static_cast<float>(P(3).*field), &t1, &t2,
                       static_cast<float>(progress) / 65536.0f);
        return out;
    }

    int32_t Int(int channel, int32_t SMotionKey::*field) const {
        const int32_t a = P(1).*field, b = P(2).*field;
        switch (P(2).Kind[channel]) {
            case kKindHold: return a;
            case kKindStep: return progress < 0x8000 ? a : b;
            // The 64-bit product keeps large differences from overflowing. From 100 to 200 at
            // progress 0x4000 this adds 25 and gives 125.
            case kKindLinear: return a + static_cast<int32_t>((static_cast<int64_t>(b) - a) * progress >> 16);
            case kKindSpline: return static_cast<int32_t>(Spline(channel, field));
            default: return 0;
        }
    }

    int16_t Short(int channel, int16_t SMotionKey::*field) const {
        const int16_t a = P(1).*field, b = P(2).*field;
        switch (P(2).Kind[channel]) {
            case kKindHold: return a;
            case kKindStep: return progress < 0x8000 ? a : b;
            // The shift rounds downwards: from 255 to 0 at half way the difference is -128, giving
            // 127.
            case kKindLinear: return static_cast<int16_t>(a + static_cast<int16_t>((static_cast<int64_t>(b) - a) * progress >> 16));
            case kKindSpline: return static_cast<int16_t>(Spline(channel, field));
            default: return 0;
        }
    }

    float Float(int channel, float SMotionKey::*field) const {
        const float a = P(1).*field, b = P(2).*field;
        switch (P(2).Kind[channel]) {
            case kKindHold: return a;
            case kKindStep: return progress < 0x8000 ? a : b;
            case kKindLinear: return a + (b - a) * static_cast<float>(progress) / 65536.0f;
            case kKindSpline: return Spline(channel, field);
            default: return 0;
        }
    }
};

// Writes the channels chosen in the options and nothing for the others. Order and widths must
// agree with TakeMotionKey and GetKeySize, or saved blocks can't be read back.
bool PutMotionKey(uint8_t** c, uint32_t* r, uint16_t* crc, const SMotionKey& k, uint32_t options) {
    bool ok = PutU32(c, r, crc, static_cast<uint32_t>(k.Time)) && PutU8(c, r, crc, k.Flags);
    if (options & kMotionVariant) ok = ok && PutU8(c, r, crc, k.Variant);
    // A channel's values are followed by 13 bytes of curve: the kind and three floats.
    auto curve = [&](int ch) {
        return PutU8(c, r, crc, k.Kind[ch]) && PutFloat(c, r, crc, k.Curve[ch][0]) && PutFloat(c, r, crc, k.Curve[ch][1]) &&
               PutFloat(c, r, crc, k.Curve[ch][2]);
    };
    if (options & kMotionCentre)
        ok = ok && PutU32(c, r, crc, k.CentreX) && PutU32(c, r, crc, k.CentreY) && curve(kChCentre);
    if (options & kMotionPosition)
        ok = ok && PutU32(c, r, crc, k.PositionX) && PutU32(c, r, crc, k.PositionY) && curve(kChPosition);
    if (options & kMotionScale) ok = ok && PutFloat(c, r, crc, k.ScaleX) && PutFloat(c, r, crc, k.ScaleY) && curve(kChScale);
    if (options & kMotionRotation) ok = ok && PutFloat(c, r, crc, k.Rotation) && curve(kChRotation);
    if (options & kMotionOpacity) ok = ok && PutU16(c, r, crc, static_cast<uint16_t>(k.Opacity)) && curve(kChOpacity);
    return ok;
}

// Reads through an unsigned temporary, so the target keeps its value when the read fails.
bool TakeI32(const uint8_t** c, uint32_t* r, uint16_t* crc, int32_t* v) {
    uint32_t u;
    if (!TakeU32(c, r, crc, &u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
}

bool TakeI16(const uint8_t** c, uint32_t* r, uint16_t* crc, int16_t* v) {
    uint16_t u;
    if (!TakeU16(c, r, crc, &u)) return false;
    *v = static_cast<int16_t>(u);
    return true;
}

// Mirror of PutMotionKey. Fields of channels missing from the options keep what the caller put in
// the key, and the first failed read stops the rest.
bool TakeMotionKey(const uint8_t** c, uint32_t* r, uint16_t* crc, SMotionKey& k, uint32_t options) {
    bool ok = TakeI32(c, r, crc, &k.Time) && TakeU8(c, r, crc, &k.Flags);
    if (options & kMotionVariant) ok = ok && TakeU8(c, r, crc, &k.Variant);
    auto curve = [&](int ch) {
        return TakeU8(c, r, crc, &k.Kind[ch]) && TakeFloat(c, r, crc, &k.Curve[ch][0]) &&
               TakeFloat(c, r, crc, &k.Curve[ch][1]) && TakeFloat(c, r, crc, &k.Curve[ch][2]);
    };
    if (options & kMotionCentre) ok = ok && TakeI32(c, r, crc, &k.CentreX) && TakeI32(c, r, crc, &k.CentreY) && curve(kChCentre);
    if (options & kMotionPosition)
        ok = ok && TakeI32(c, r, crc, &k.PositionX) && TakeI32(c, r, crc, &k.PositionY) && curve(kChPosition);
    if (options & kMotionScale) ok = ok && TakeFloat(c, r, crc, &k.ScaleX) && TakeFloat(c, r, crc, &k.ScaleY) && curve(kChScale);
    if (options & kMotionRotation) ok = ok && TakeFloat(c, r, crc, &k.Rotation) && curve(kChRotation);
    if (options & kMotionOpacity) ok = ok && TakeI16(c, r, crc, &k.Opacity) && curve(kChOpacity);
    return ok;
}

}  // namespace

// Interpolation callback for the sequencer. It fills the eight animated values and leaves the
// other fields of the destination as they were; the X and Y of a pair share one channel and so one
// curve.
bool InterpolateMotionKey(void* destination, const SKeyFrameEntry* window, int64_t progress, uint32_t) {
    SMotionKey& out = *static_cast<SMotionKey*>(destination);
    const SWindow w{window, progress};
    out.CentreX = w.Int(kChCentre, &SMotionKey::CentreX);
    out.CentreY = w.Int(kChCentre, &SMotionKey::CentreY);
    out.PositionX = w.Int(kChPosition, &SMotionKey::PositionX);
    out.PositionY = w.Int(kChPosition, &SMotionKey::PositionY);
    out.ScaleX = w.Float(kChScale, &SMotionKey::ScaleX);
    out.ScaleY = w.Float(kChScale, &SMotionKey::ScaleY);
    out.Rotation = w.Float(kChRotation, &SMotionKey::Rotation);
    out.Opacity = w.Short(kChOpacity, &SMotionKey::Opacity);
    return true;
}

bool CModule_Animation_KeyFrameMotion::AreEffectAnimationsEnabled() {
    return g_systemInf.IsEffectKindEnabled(kEffectKindObjectAnimation, false);
}

uint32_t CModule_Animation_KeyFrameMotion::GetKeySize(uint32_t options) {
    // Time takes 4 bytes and the flags 1. A channel adds its values and 13 bytes of curve, so
    // centre comes to 8 + 13 = 21, rotation to 4 + 13 = 17 and opacity to 2 + 13 = 15.
    uint32_t size = 5;
    if (options & kMotionVariant) size += 1;
    if (options & kMotionCentre) size += 21;
    if (options & kMotionPosition) size += 21;
    if (options & kMotionScale) size += 21;
    if (options & kMotionRotation) size += 17;
    if (options & kMotionOpacity) size += 15;
    return size;
}

// In a destructor the call reaches this class's own Finish. A motion destroyed while it plays is
// thus still carried forward and applied if it has an owner.
CModule_Animation_KeyFrameMotion::~CModule_Animation_KeyFrameMotion() { Finish(); }

uint32_t CModule_Animation_KeyFrameMotion::GetParamSize() const {
    // The 60 bytes are the base block of 54 plus 4 for the options and 2 for the key count. Three
    // keys with position and opacity take 41 each, so the whole is 183.
    return 60 + m_params.KeyCount * GetKeySize(m_params.Options);
}

// The options are saved with kMotionStarted in them, so a motion saved after its start keeps its
// base values and filled-in keys when it is loaded and started again.
HRESULT CModule_Animation_KeyFrameMotion::WriteParams(uint8_t** c, uint32_t* r, uint16_t* crc) {
    const SMotionParams& p = m_params;
    bool ok = PutU32(c, r, crc, p.Options) && PutU16(c, r, crc, p.KeyCount);
    for (uint32_t i = 0; ok && i < p.KeyCount; ++i) ok = PutMotionKey(c, r, crc, m_keys[i], p.Options);
    ok = ok && PutU32(c, r, crc, p.BaseCentreX) && PutU32(c, r, crc, p.BaseCentreY) && PutU32(c, r, crc, p.BasePositionX) &&
         PutU32(c, r, crc, p.BasePositionY) && PutFloat(c, r, crc, p.BaseScaleX) && PutFloat(c, r, crc, p.BaseScaleY) &&
         PutFloat(c, r, crc, p.BaseRotation) && PutU16(c, r, crc, static_cast<uint16_t>(p.BaseOpacity));
    for (int i = 0; ok && i < 6; ++i) ok = PutU32(c, r, crc, static_cast<uint32_t>(p.Spare[i]));
    if (!ok) FAIL_RETURN(E_FAIL);
    return S_OK;
}

HRESULT CModule_Animation_KeyFrameMotion::ReadParams(const uint8_t** c, uint32_t* r, uint16_t* crc) {
    // Everything is read into locals first, so a failed read leaves the module's parameters and
    // its running sequence as they were.
    SMotionParams p{};
    if (!TakeU32(c, r, crc, &p.Options) || !TakeU16(c, r, crc, &p.KeyCount)) FAIL_RETURN(E_FAIL);
    if (p.KeyCount == 0 || p.KeyCount > kMotionMaxKeys) FAIL_RETURN(E_INVALIDARG);
    // The keys must fit in what is left before the table is made for them.
    if (r && *r < p.KeyCount * GetKeySize(p.Options) + kBaseBlockSize) FAIL_RETURN(E_FAIL);
    std::vector<SMotionKey> keys;
    try {
        keys.assign(p.KeyCount, SMotionKey{});
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    bool ok = true;
    for (uint32_t i = 0; ok && i < p.KeyCount; ++i) ok = TakeMotionKey(c, r, crc, keys[i], p.Options);
    ok = ok && TakeI32(c, r, crc, &p.BaseCentreX) && TakeI32(c, r, crc, &p.BaseCentreY) &&
         TakeI32(c, r, crc, &p.BasePositionX) && TakeI32(c, r, crc, &p.BasePositionY) &&
         TakeFloat(c, r, crc, &p.BaseScaleX) && TakeFloat(c, r, crc, &p.BaseScaleY) &&
         TakeFloat(c, r, crc, &p.BaseRotation) && TakeI16(c, r, crc, &p.BaseOpacity);
    for (int i = 0; ok && i < 6; ++i) ok = TakeI32(c, r, crc, &p.Spare[i]);
    if (!ok) FAIL_RETURN(E_FAIL);
    // The sequence's keys point into m_keys, so both players are emptied before the table is
    // exchanged.
    m_sequencer.Release();
    m_sequence.Release();
    m_keys.swap(keys);
    m_params = p;
    m_params.Keys = m_keys.data();
    return S_OK;
}

// Takes a copy of the caller's key table, so the caller may free its own afterwards. The size must
// match the structure exactly.
bool CModule_Animation_KeyFrameMotion::SetParams(const void* block, uint32_t size) {
    if (!block || size != sizeof(SMotionParams)) return REPORTED(false);
    SMotionParams p;
    std::memcpy(&p, block, sizeof p);
    if (!p.Keys || p.KeyCount == 0 || p.KeyCount > kMotionMaxKeys) return REPORTED(false);
    try {
        m_keys.assign(p.Keys, p.Keys + p.KeyCount);
    } catch (const std::bad_alloc&) {
        return REPORTED(false);
    }
    m_sequencer.Release();
    m_sequence.Release();
    m_params = p;
    // The copied block still carries the caller's pointer; from here on Keys must name the
    // module's own table.
    m_params.Keys = m_keys.data();
    return true;
}

// The block is input as well: its Keys must be null or point to room for all the keys. A caller
// can ask with null to learn KeyCount, then ask again with a table of that size.
bool CModule_Animation_KeyFrameMotion::GetParams(void* block, uint32_t size) {
    if (!block || size != sizeof(SMotionParams)) return REPORTED(false);
    SMotionParams out = m_params;
    SMotionKey* callerKeys = static_cast<SMotionParams*>(block)->Keys;
    // The caller gets its own pointer back, so the address of the internal table does not leave
    // the module.
    out.Keys = callerKeys;
    if (callerKeys) std::memcpy(callerKeys, m_keys.data(), m_keys.size() * sizeof(SMotionKey));
    std::memcpy(block, &out, sizeof out);
    return true;
}

// The text buffer must hold kDescribeUnits characters.
bool CModule_Animation_KeyFrameMotion::Describe(wchar_t* text) {
    if (!text) return false;
    swprintf(text, kDescribeUnits, L"Option=0x%08x, KeyFrames=%u", m_params.Options, m_params.KeyCount);
    return true;
}

// Can be called again: the owner's state is captured on the first start only, while the sequence
// is rebuilt and played from key 0 each time.
HRESULT CModule_Animation_KeyFrameMotion::Start() {
    if (m_keys.empty() || m_params.KeyCount == 0) FAIL_RETURN(E_VM_MISSING);
    CObject* owner = GetOwner();
    if (!(m_params.Options & kMotionStarted)) {
        SMotionKey& first = m_keys[0];
        // Key 0 starts at 0 in any case; its Time is the length of the segment from the last key
        // back to it, played when the motion wraps. With the hold kinds set below, position,
        // scale, rotation and opacity stand still for those 1000 ms and then jump to key 0.
        first.Time = 1000;
        first.Kind[kChPosition] = first.Kind[kChScale] = first.Kind[kChRotation] = first.Kind[kChOpacity] = kKindHold;
        const bool relative = (m_params.Options & kMotionRelative) != 0;
        POINT centre{}, position{};
        // These defaults stand in for the owner's state when the module has none.
        float sx = 100, sy = 100, rotation = 0;
        int16_t opacity = 255;
        if (owner) {
            owner->GetCentre(&centre);
            owner->GetPosition(&position);
            owner->GetScale(&sx, &sy);
            rotation = owner->GetRotation();
            opacity = owner->GetOpacity();
        }
        // Relative keys are offsets added to this base in Apply, so the base must be captured
        // before the first value is applied.
        if (relative) {
            m_params.BaseCentreX = centre.x;
            m_params.BaseCentreY = centre.y;
            m_params.BasePositionX = position.x;
            m_params.BasePositionY = position.y;
            m_params.BaseScaleX = sx;
            m_params.BaseScaleY = sy;
            m_params.BaseRotation = rotation;
            m_params.BaseOpacity = opacity;
        }
        for (SMotionKey& k : m_keys) {
            // Keys with flag 1 stand for the owner's state at the start. With the owner at x = 300
            // such a key becomes 0 in a relative motion and 300 in an absolute one, and both show
            // 300.
            if (!(k.Flags & 1)) continue;
            if (relative) {
                k.CentreX = k.CentreY = k.PositionX = k.PositionY = 0;
                k.ScaleX = k.ScaleY = k.Rotation = 0;
                k.Opacity = 0;
            } else {
                k.CentreX = centre.x;
                k.CentreY = centre.y;
                k.PositionX = position.x;
                k.PositionY = position.y;
                k.ScaleX = sx;
                k.ScaleY = sy;
                k.Rotation = rotation;
                k.Opacity = opacity;
            }
        }
        // Marks the capture as done; without it a later start would take the half-moved object as
        // its new base.
        m_params.Options |= kMotionStarted;
    }
    m_sequencer.Release();
    m_sequence.Release();
    std::vector<SKeyFrameRecord> records;
    try {
        records.resize(m_keys.size());
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    // The records are temporary, but their Value pointers live on in the sequence, so m_keys must
    // not be resized while it exists.
    for (size_t i = 0; i < m_keys.size(); ++i) records[i] = SKeyFrameRecord{m_keys[i].Time, 0, &m_keys[i]};
    const uint32_t loop = m_params.Options & kMotionLoopMask;
    // Loop values 1 and 2 are passed on as the sequence's restart and wrap modes; others mean
    // hold. Times are absolute, so keys at 1000, 500 and 1500 start at 0, 500 and 1500, and from
    // key 1 on they must rise or Create refuses them.
    const uint16_t options = static_cast<uint16_t>(kKeyAbsoluteTimes | (loop == 1 || loop == 2 ? loop : 0));
    if (!m_sequence.Create(static_cast<uint32_t>(records.size()), records.data(), options) ||
        !m_sequencer.Create(1, sizeof(SMotionKey)) || !m_sequencer.SetSequence(0, &m_sequence))
        FAIL_RETURN(E_FAIL);
    m_sequencer.SetInterpolator(InterpolateMotionKey);
    if (!m_sequencer.Start(0)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// Evaluates the present moment and writes the channels named in the options to the owner. It fails
// when the sequencer is not playing; a missing owner counts as success.
bool CModule_Animation_KeyFrameMotion::Apply() {
    SMotionKey value{};
    if (!m_sequencer.Evaluate(&value, nullptr, nullptr)) return false;
    CObject* owner = GetOwner();
    if (!owner) return true;
    const SMotionParams& p = m_params;
    const bool relative = (p.Options & kMotionRelative) != 0;
    if (p.Options & kMotionCentre)
        owner->SetCentre(value.CentreX + (relative ? p.BaseCentreX : 0), value.CentreY + (relative ? p.BaseCentreY : 0));
    if (p.Options & kMotionPosition)
        owner->SetPosition(value.PositionX + (relative ? p.BasePositionX : 0),
                           value.PositionY + (relative ? p.BasePositionY : 0));
    // A relative scale is added, not multiplied: base 100 with a key of 50 gives 150.
    if (p.Options & kMotionScale)
        owner->SetScale(value.ScaleX + (relative ? p.BaseScaleX : 0), value.ScaleY + (relative ? p.BaseScaleY : 0));
    // fmod keeps the sign, so 3700 becomes 100 and -3700 becomes -100.
    if (p.Options & kMotionRotation)
        owner->SetRotation(std::fmod(value.Rotation + (relative ? p.BaseRotation : 0), 3600.0f));
    if (p.Options & kMotionOpacity) {
        // A base of 255 with an offset of 20 makes 275 and is cut to 256.
        int16_t opacity = static_cast<int16_t>(value.Opacity + (relative ? p.BaseOpacity : 0));
        if (opacity < 0) opacity = 0;
        if (opacity > 256) opacity = 256;
        owner->SetOpacity(opacity);
    }
    if (p.Options & kMotionVariant) owner->SetVariant(value.Variant);
    owner->SetStateFlags(kStateChanged);
    return true;
}

// The result of Advance is not looked at, because Apply fails too when nothing is playing.
bool CModule_Animation_KeyFrameMotion::Update(uint32_t elapsedMs) {
    if (GetState() & kModuleFinished) return true;
    if (AreEffectAnimationsEnabled()) {
        m_sequencer.Advance(elapsedMs);
        if (!Apply()) return REPORTED(false);
        if (m_sequencer.IsEnded()) SetState(GetState() | kModuleFinished);
        return true;
    }
    // With effect animations off, a looping motion stands still and can go on from the same place
    // later, as no time is added. Others are brought to a close at once.
    if (m_sequencer.IsAnySlotLooping()) return true;
    Finish();
    SetState(GetState() | kModuleFinished);
    return true;
}

// Also true before Start, since a sequencer that has not run is not marked as ended.
bool CModule_Animation_KeyFrameMotion::IsBusy() { return !m_sequencer.IsEnded(); }

bool CModule_Animation_KeyFrameMotion::Finish() {
    if (!IsBusy() || (!GetOwner() && (GetState() & kModuleFinished))) return true;
    // IsBusy alone does not tell a running motion from one never started, and without a started
    // sequencer there is nothing to apply.
    if (!m_sequencer.IsPlaying()) return true;
    // Adding the whole length reaches the last key from any point of a sequence that holds at its
    // end, so Apply then writes the final values.
    m_sequencer.Advance(m_sequence.GetTotalLength());
    Apply();
    if (m_sequencer.IsEnded()) SetState(GetState() | kModuleFinished);
    return true;
}

}  // namespace AdvObject
