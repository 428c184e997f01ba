/*
 * Loads key-framed scene settings from a definition file and plays them back. Load runs
 * ReadDefFile with the keyword tables, whose handlers fill an SParse on the stack and append a
 * finished key to each track's list as a block ends. Finish then stretches every used track over
 * the whole length, and BuildSequences turns the keys into one sequence and one sequencer per
 * track. After that StartAt and Advance move all used tracks together, and Evaluate copies their
 * current values into the caller's settings. The track number is the shared index of the key
 * lists, the sequencers and the tables here, so their orders must agree.
 */
#include "Game/AdvPart/Object3DSubAnimation.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/ErrorReport.h"
#include "Lib/app/Interpolate.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/DefFileFormA.h"

namespace AdvPart {

// Parser state while loading.
struct CObject3DSubAnimation::SParse {
    // Set by Load before parsing starts; EndFrame appends through it without a check.
    CObject3DSubAnimation* Owner = nullptr;
    uint32_t Frames = 0;
    int32_t FrameTime = 0;
    // Starts below zero so that a first key frame at time 0 still counts as later than its
    // predecessor.
    int32_t LastTime = -1;
    // Bit n is set once track n has a valid statement in the current block.
    uint32_t Present = 0;
    // Slots are not wiped between blocks, so a slot may be read only when its Present bit is set.
    SObject3DKey Pending[kObject3DTrackCount] = {};

    // Ends a key frame: each present track gets its key at the end of its list.
    HRESULT EndFrame() {
        // A block without a single track statement is damaged content, not an empty key.
        if (Present == 0) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return E_DATA_DAMAGED;
        }
        // Tracks absent from this block get no key, so the lists can differ in length; Finish
        // later evens out their ends.
        for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
            if (!(Present & (1u << track))) continue;
            try {
                Owner->m_keys[track].push_back(Pending[track]);
            } catch (const std::bad_alloc&) {
                FAIL_RETURN(E_OUTOFMEMORY);
            }
        }
        // Key frame times strictly increase, so the value left by the last block is the largest
        // time and thus the length.
        Owner->m_length = FrameTime;
        return S_OK;
    }
};

namespace {


// The statement of each track: its keyword, how many values it reads, whether they are
// colour components, and the bit that marks it present in a key frame.
struct STrackForm {
    // Must match the keyword in kFrameTable exactly, since OnTrack finds the track by comparing
    // this text.
    const wchar_t* Keyword;
    // Must equal the number of n letters in the kFrameTable format; OnTrack expects this many
    // arguments plus the keyword and the mode.
    uint32_t Count;   // values read from the statement
    uint32_t Stored;  // values the track keeps (FogColor adds its alpha)
    bool Colour;
    bool Range;  // the first value must not exceed the second
};
// In the order of EObject3DTrack, because the index found here becomes the track number. Stored
// has to agree with the value count of the same entry in kInterpolators, and with the size of the
// track's field in SObject3DSceneSettings.
constexpr STrackForm kTracks[kObject3DTrackCount] = {
    {L"BgColor", 4, 4, true, false},     {L"CamPosition", 3, 3, false, false}, {L"CamLookAt", 3, 3, false, false},
    {L"CamFov", 1, 1, false, false},     {L"CamRange", 2, 2, false, true},     {L"FogColor", 3, 4, true, false},
    {L"FogRange", 2, 2, false, true},    {L"BloomBlur", 1, 1, false, false},   {L"BloomPower", 1, 1, false, false},
    {L"BloomShade", 1, 1, false, false}, {L"FadeColor", 4, 4, true, false},
};

// A number argument of the definition file: decimal with an optional sign, or 0x, 0b, 0o;
// false when it does not fit 32 bits.
bool ParseNumber(const wchar_t* text, int64_t* out) {
    const wchar_t* p = text;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    uint32_t base = 10;
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) base = 16;
    if (p[0] == L'0' && (p[1] == L'b' || p[1] == L'B')) base = 2;
    if (p[0] == L'0' && (p[1] == L'o' || p[1] == L'O')) base = 8;
    if (base != 10) p += 2;
    // Rejects an empty text, a lone sign and a prefix without digits such as 0x.
    if (!*p) return false;
    int64_t value = 0;
    for (; *p; ++p) {
        uint32_t digit;
        if (*p >= L'0' && *p <= L'9')
            digit = static_cast<uint32_t>(*p - L'0');
        else if (*p >= L'a' && *p <= L'f')
            digit = static_cast<uint32_t>(*p - L'a' + 10);
        else if (*p >= L'A' && *p <= L'F')
            digit = static_cast<uint32_t>(*p - L'A' + 10);
        else
            return false;
        // Letters are turned into 10 to 15 whatever the base, so this test is what refuses 12a in
        // decimal or 2 after 0b.
        if (digit >= base) return false;
        value = value * base + digit;
        // Checked at each digit so the product cannot overflow: the value before a step is at most
        // 0xFFFFFFFF, and sixteen times that still fits easily in 64 bits.
        if (value > 0xFFFFFFFFll) return false;
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = value;
    return true;
}

// The position in the list is the stored mode, so the order must follow EObject3DInterpolation.
// The match is case-sensitive; any other word fails and leaves the mode unset.
bool ParseMode(const wchar_t* text, int32_t* mode) {
    static const wchar_t* const kModes[] = {L"none", L"linear", L"spline"};
    for (int32_t i = 0; i < 3; ++i) {
        if (wcscmp(text, kModes[i]) == 0) {
            *mode = i;
            return true;
        }
    }
    return false;
}

// The statement's failure: reported where the file went wrong.
HRESULT Damaged(const SSourceLocation& loc) {
    LogReport(loc, REPORT_ERROR, L"error");
    return E_DATA_DAMAGED;
}

// Declared early because the keyword tables below hold their addresses.
HRESULT OnKeyFrame(const DefArgument* first, const DefArgument* end, uint32_t type, void* user);
HRESULT OnTrack(const DefArgument* first, const DefArgument* end, uint32_t type, void* user);
HRESULT OnKeyFrameEnd(const DefArgument* first, const DefArgument* end, uint32_t type, void* user);

// The statements allowed inside a KeyFrame block. Each format has one n per number and a closing i
// for the mode, and the end of the block is a keyword of its own that commits the collected
// tracks. A new track needs an entry here as well as in kTracks and kInterpolators.
const DefKeyword kFrameTable[] = {
    {L"BgColor", L"nnnni", OnTrack, nullptr},  {L"CamPosition", L"nnni", OnTrack, nullptr},
    {L"CamLookAt", L"nnni", OnTrack, nullptr}, {L"CamFov", L"ni", OnTrack, nullptr},
    {L"CamRange", L"nni", OnTrack, nullptr},   {L"FogColor", L"nnni", OnTrack, nullptr},
    {L"FogRange", L"nni", OnTrack, nullptr},   {L"BloomBlur", L"ni", OnTrack, nullptr},
    {L"BloomPower", L"ni", OnTrack, nullptr},  {L"BloomShade", L"ni", OnTrack, nullptr},
    {L"FadeColor", L"nnnni", OnTrack, nullptr}, {L"$EndBlock", L"", OnKeyFrameEnd, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The outermost level knows only KeyFrame, and its last member links the table used for the
// statements of its block.
const DefKeyword kFileTable[] = {
    {L"KeyFrame", L"n", OnKeyFrame, kFrameTable},
    {nullptr, nullptr, nullptr, nullptr},
};

// Receives the parser's messages; the source location is dropped and only the text goes out.
void MessageToDebugger(const SSourceLocation&, const wchar_t* text, void*) {
    OutputDebugStringW(text);
    OutputDebugStringW(L"\n");
}

// N is deduced from the settings field, so a camera position takes three of the key's four values
// and the unused fourth is left behind.
template <uint32_t N>
void CopyTrackValue(SObject3DValue<N>* out, const SObject3DKey& key) {
    for (uint32_t i = 0; i < N; ++i) out->Values[i] = key.Values[i];
    out->Mode = key.Mode;
}

// The interpolation function of a track of N values.
template <uint32_t N>
bool InterpolateTrack(void* destination, const SKeyFrameEntry* window, int64_t progress, uint32_t valueSize) {
    // The size must be the one Finish gave to Create, since the destination is about to be written
    // as a whole SObject3DKey.
    if (!destination || valueSize != sizeof(SObject3DKey)) return false;
    for (int i = 0; i < 4; ++i)
        if (!window[i].Value) return false;
    InterpolateObject3DKey(static_cast<SObject3DKey*>(destination), window, progress, N);
    return true;
}

// Indexed by track. Fog colour uses four values although its statement has three, because its
// alpha is stored in the key too.
constexpr KeyFrameInterpolator kInterpolators[kObject3DTrackCount] = {
    InterpolateTrack<4>, InterpolateTrack<3>, InterpolateTrack<3>, InterpolateTrack<1>,
    InterpolateTrack<2>, InterpolateTrack<4>, InterpolateTrack<2>, InterpolateTrack<1>,
    InterpolateTrack<1>, InterpolateTrack<1>, InterpolateTrack<4>,
};

}  // namespace

namespace {

// Opens a key frame: checks its time and resets the per-frame state that OnTrack fills and
// EndFrame consumes. Times must be non-negative and strictly increasing, so after a frame at 500
// another one at 500 is damaged content.
HRESULT OnKeyFrame(const DefArgument* first, const DefArgument* end, uint32_t type, void* user) {
    auto* parse = static_cast<CObject3DSubAnimation::SParse*>(user);
    // A key frame without its block holds no track.
    if (type != DEF_BLOCK_BEGIN || end - first < 2) return Damaged(SRC_LOC);
    int64_t time = 0;
    if (!ParseNumber(first[1].Text, &time) || time < 0 || time <= parse->LastTime) return Damaged(SRC_LOC);
    // Tested before counting, so exactly kObject3DMaxKeyFrames frames are accepted and the next
    // one fails.
    if (parse->Frames >= kObject3DMaxKeyFrames) return Damaged(SRC_LOC);
    ++parse->Frames;
    parse->FrameTime = static_cast<int32_t>(time);
    parse->LastTime = parse->FrameTime;
    // Clearing the bits is enough to forget the previous block, as Pending is read only through
    // them.
    parse->Present = 0;
    return S_OK;
}

// Turns one statement into the pending key of its track. For FogColor 255 128 0 spline there are
// five arguments: the keyword, three values and the mode, so Count + 2 is 5 and the mode is at
// index 4. A track repeated within a block overwrites its pending key, so the last statement wins
// and only one key is added.
HRESULT OnTrack(const DefArgument* first, const DefArgument* end, uint32_t, void* user) {
    auto* parse = static_cast<CObject3DSubAnimation::SParse*>(user);
    uint32_t track = 0;
    while (track < kObject3DTrackCount && wcscmp(kTracks[track].Keyword, first->Text) != 0) ++track;
    if (track == kObject3DTrackCount) return Damaged(SRC_LOC);
    const STrackForm& form = kTracks[track];
    if (static_cast<uint32_t>(end - first) != form.Count + 2) return Damaged(SRC_LOC);
    SObject3DKey key = {};
    key.Time = parse->FrameTime;
    for (uint32_t i = 0; i < form.Count; ++i) {
        int64_t value = 0;
        if (!ParseNumber(first[1 + i].Text, &value)) return Damaged(SRC_LOC);
        if (form.Colour && (value < 0 || value > 255)) return Damaged(SRC_LOC);
        key.Values[i] = static_cast<float>(value);
    }
    // Only fog colour stores more than it reads; its missing alpha becomes fully opaque, giving
    // 255, 128, 0, 255 for the example above.
    if (form.Stored > form.Count) key.Values[form.Count] = 255.0f;
    // The file has hundredths because ParseNumber takes integers only: 4500 becomes 45 degrees.
    if (track == TRACK_CAM_FOV) key.Values[0] *= 0.01f;
    if (form.Range && key.Values[0] > key.Values[1]) return Damaged(SRC_LOC);
    if (!ParseMode(first[1 + form.Count].Text, &key.Mode)) return Damaged(SRC_LOC);
    // Reached only after every check has passed, so a set bit always stands for a complete key.
    parse->Pending[track] = key;
    parse->Present |= 1u << track;
    return S_OK;
}

HRESULT OnKeyFrameEnd(const DefArgument*, const DefArgument*, uint32_t, void* user) {
    return static_cast<CObject3DSubAnimation::SParse*>(user)->EndFrame();
}

}  // namespace


// Writes the key between P1 and P2. Each window entry's Length belongs to the interval that ends
// at that entry, so the current interval is window[2].Length. With progress 32768, t is 0.5, and
// linear values 100 and 200 give 150. P1's mode alone decides how the interval is filled.
void InterpolateObject3DKey(SObject3DKey* out, const SKeyFrameEntry* window, int64_t progress, uint32_t count) {
    const SObject3DKey& p0 = *static_cast<const SObject3DKey*>(window[0].Value);
    const SObject3DKey& p1 = *static_cast<const SObject3DKey*>(window[1].Value);
    const SObject3DKey& p2 = *static_cast<const SObject3DKey*>(window[2].Value);
    const SObject3DKey& p3 = *static_cast<const SObject3DKey*>(window[3].Value);
    const float l0 = static_cast<float>(window[1].Length);
    const float l1 = static_cast<float>(window[2].Length);
    const float l2 = static_cast<float>(window[3].Length);
    const float t = static_cast<float>(progress) * (1.0f / 65536.0f);
    *out = p1;
    // For P1 at 1000 and an interval of 500, t of 0.5 gives 1250; the fraction is cut off.
    out->Time = p1.Time + static_cast<int32_t>(l1 * t);
    for (uint32_t i = 0; i < count && i < 4; ++i) {
        switch (p1.Mode) {
            case KEY_MODE_LINEAR: out->Values[i] = p1.Values[i] + (p2.Values[i] - p1.Values[i]) * t; break;
            case KEY_MODE_SPLINE:
                InterpolateTcb(&out->Values[i], l0, l1, l2, p0.Values[i], p1.Values[i], p2.Values[i], p3.Values[i],
                               nullptr, nullptr, t);
                break;
            default: break;  // none: P1 as it is
        }
    }
}

CObject3DSubAnimation::~CObject3DSubAnimation() { Clear(); }

// Releases from the user downwards: the sequencer holds its sequence, and the sequence was built
// from records pointing into the keys. The loop flag is kept, so the next Load builds its
// sequences with it.
void CObject3DSubAnimation::Clear() {
    m_length = 0;
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
        m_sequencers[track].Release();
        m_sequences[track].Release();
        m_keys[track].clear();
    }
}

// Clears before testing the handle, so even a bad argument leaves nothing of the earlier
// animation. The handle stays open and belongs to the caller.
HRESULT CObject3DSubAnimation::Load(HANDLE file, uint32_t size, bool binary) {
    Clear();
    if (file == INVALID_HANDLE_VALUE || !file) FAIL_RETURN(E_INVALIDARG);
    SParse parse;
    parse.Owner = this;
    HRESULT hr = ReadDefFile(file, size, binary, kFileTable, MessageToDebugger, &parse);
    if (SUCCEEDED(hr)) hr = Finish();
    // Blocks that ended before the failure have already added their keys, so they must be removed
    // again.
    if (FAILED(hr)) {
        Clear();
        return REPORT_HR(hr);
    }
    return S_OK;
}

// A null path or a file that cannot be opened returns before Load, and the previous animation
// stays as it was.
HRESULT CObject3DSubAnimation::LoadFromPath(const wchar_t* path, bool binary) {
    if (!path) FAIL_RETURN(E_INVALIDARG);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    LARGE_INTEGER size = {};
    HRESULT hr = GetFileSizeEx(file, &size) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    // Checked before the cast to 32 bits below, which would otherwise cut off a larger size.
    if (SUCCEEDED(hr) && size.QuadPart > 0x7FFFFFFF) hr = REPORTED(E_DATA_DAMAGED);
    if (SUCCEEDED(hr)) hr = Load(file, static_cast<uint32_t>(size.QuadPart), binary);
    CloseHandle(file);
    return hr;
}

// Every track with keys spans 0 to the length, with its sequencer ready.
HRESULT CObject3DSubAnimation::Finish() {
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
        std::vector<SObject3DKey>& keys = m_keys[track];
        if (keys.empty()) continue;
        try {
            // Takes the place of a missing start by holding the first key's values. With a length
            // of 2000, a track whose only key is at 500 ends up with keys at 0, 500 and 2000.
            if (keys.front().Time != 0) {
                SObject3DKey first = keys.front();
                first.Time = 0;
                keys.insert(keys.begin(), first);
            }
            if (keys.back().Time != m_length) {
                SObject3DKey last = keys.back();
                last.Time = m_length;
                keys.push_back(last);
            }
        } catch (const std::bad_alloc&) {
            FAIL_RETURN(E_OUTOFMEMORY);
        }
        if (!m_sequencers[track].Create(1, sizeof(SObject3DKey))) FAIL_RETURN(E_FAIL);
        m_sequencers[track].SetInterpolator(kInterpolators[track]);
    }
    // Comes after all insertions, because the records keep addresses of vector elements and a
    // growing vector would move them.
    return BuildSequences();
}

// Also used by SetLoop, so it must work on tracks that are already playing; every used track is
// started again from the beginning.
HRESULT CObject3DSubAnimation::BuildSequences() {
    const uint16_t options = static_cast<uint16_t>(kKeyAbsoluteTimes | (m_loop ? kKeyLoopRestart : kKeyLoopHold));
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
        const std::vector<SObject3DKey>& keys = m_keys[track];
        if (keys.empty()) continue;
        std::vector<SKeyFrameRecord> records;
        try {
            records.resize(keys.size());
        } catch (const std::bad_alloc&) {
            FAIL_RETURN(E_OUTOFMEMORY);
        }
        for (size_t i = 0; i < keys.size(); ++i) records[i] = SKeyFrameRecord{keys[i].Time, 0, &keys[i]};
        records[0].Time = 1;  // the first key's length; its start is 0
        CKeyFrameSequencer& sequencer = m_sequencers[track];
        // Detaches the old sequence first, so the sequencer does not refer to it while it is
        // created anew.
        sequencer.SetSequence(0, nullptr);
        if (!m_sequences[track].Create(static_cast<uint32_t>(records.size()), records.data(), options) ||
            !sequencer.SetSequence(0, &m_sequences[track]) || !sequencer.Start(0))
            FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}

HRESULT CObject3DSubAnimation::SetLoop(bool loop) {
    if (loop == m_loop) return StartAt(0);
    m_loop = loop;
    // With length 0 only the flag is stored, for the next Load to pick up.
    if (m_length == 0) return S_OK;
    HRESULT hr = BuildSequences();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Tracks are moved one after another; if one fails, those before it are already at the new time.
HRESULT CObject3DSubAnimation::StartAt(int32_t time) {
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
        if (m_keys[track].empty()) continue;
        if (!m_sequencers[track].StartAt(0, time)) FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}

HRESULT CObject3DSubAnimation::Advance(int32_t elapsed) {
    // Limits only the upper end; smaller steps are passed on unchanged.
    const int32_t step = elapsed > kObject3DMaxAdvance ? kObject3DMaxAdvance : elapsed;
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
        if (m_keys[track].empty()) continue;
        if (!m_sequencers[track].Advance(step)) FAIL_RETURN(E_FAIL);
    }
    return S_OK;
}

// Finish gives every used track the same end, so the first one found ended answers for all. Length
// 0 counts as finished even when looping.
bool CObject3DSubAnimation::IsFinished() const {
    if (m_length == 0) return true;
    if (m_loop) return false;
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track)
        if (!m_keys[track].empty() && m_sequencers[track].IsEnded()) return true;
    return false;
}

bool CObject3DSubAnimation::HasKeys(uint32_t track) const {
    if (track >= kObject3DTrackCount) return REPORTED(false);
    return !m_keys[track].empty();
}

// Tracks without keys are skipped, so the caller's settings keep their values there. If a
// sequencer fails, the fields of earlier tracks are already overwritten.
HRESULT CObject3DSubAnimation::Evaluate(SObject3DSceneSettings* settings, int32_t* time) const {
    if (!settings) FAIL_RETURN(E_INVALIDARG);
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
        if (m_keys[track].empty()) continue;
        SObject3DKey key = {};
        if (!m_sequencers[track].Evaluate(&key, nullptr, nullptr)) FAIL_RETURN(E_FAIL);
        switch (track) {
            case TRACK_BG_COLOR: CopyTrackValue(&settings->BgColor, key); break;
            case TRACK_CAM_POSITION: CopyTrackValue(&settings->CamPosition, key); break;
            case TRACK_CAM_LOOK_AT: CopyTrackValue(&settings->CamLookAt, key); break;
            case TRACK_CAM_FOV: CopyTrackValue(&settings->CamFov, key); break;
            case TRACK_CAM_RANGE: CopyTrackValue(&settings->CamRange, key); break;
            case TRACK_FOG_COLOR: CopyTrackValue(&settings->FogColor, key); break;
            case TRACK_FOG_RANGE: CopyTrackValue(&settings->FogRange, key); break;
            case TRACK_BLOOM_BLUR: CopyTrackValue(&settings->BloomBlur, key); break;
            case TRACK_BLOOM_POWER: CopyTrackValue(&settings->BloomPower, key); break;
            case TRACK_BLOOM_SHADE: CopyTrackValue(&settings->BloomShade, key); break;
            // Only TRACK_FADE_COLOR is left for this case; a new track would land here unless it
            // gets a case of its own.
            default: CopyTrackValue(&settings->FadeColor, key); break;
        }
        // The last used track sets the final value. Without any keys the time is not written at
        // all.
        if (time) *time = key.Time;
    }
    return S_OK;
}

STaskStepResult Object3DSubAnimTestModeStep(CTaskInfo*) {
    ExitErrorReportHr(SRC_LOC, E_NOTIMPL);
    return TASK_STEP_ERROR;
}

}  // namespace AdvPart
