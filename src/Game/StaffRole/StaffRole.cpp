/*
 * Plays a staff roll: rows of credits scroll up over three picture layers that follow key frames,
 * with music and a closing fade to black. StartWithRecords works out the row positions, queues the
 * pictures on the worker thread and sets state 1. From then on the move step calls Update, which
 * runs one state function a frame, and the draw step shows m_positions and m_current as that state
 * left them. m_scrollClock alone decides where the rows stand, so slowing or reversing it slows or
 * reverses the scroll. StartStaffRoleInterrupt wraps the roll in an interrupt task that starts it
 * as a child and stops when the child no longer runs.
 */
#include "Game/StaffRole/StaffRole.h"

#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/ErrorReport.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/main.h"
#include "Game/StaffRole/StaffRoleData.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/app/ThreadWorker.h"

namespace {

constexpr uint32_t kNoJob = 0xFFFFFFFF;
constexpr int32_t kLogicalScreenWidth = 1280;
constexpr int32_t kLogicalScreenHeight = 720;
constexpr uint32_t kRollFrameInterval = 16;
constexpr uint32_t kMovePriority = 10;
constexpr uint32_t kDrawPriority = 100;
// Load gives this back while an earlier job of the same picture has not been collected by WaitLoad
// or cancelled by Release.
constexpr HRESULT kJobExists = static_cast<HRESULT>(0x80071392);
constexpr uint32_t kLastOwnPicture = 27;  // the credit sheets 27..29 keep their device textures

bool IsPictureNumber(int32_t number) { return NormalizeStaffRolePicture(number) != kStaffRoleNoPicture; }

STaskStepResult Fatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

}  // namespace

int32_t NormalizeStaffRolePicture(int32_t number) {
    // The cast turns negative numbers into very large ones, so a single comparison refuses both
    // ends: -1 becomes 0xFFFFFFFF and gives kStaffRoleNoPicture.
    return static_cast<uint32_t>(number) >= kStaffRolePictureCount ? kStaffRoleNoPicture : number;
}

// ---- Records

const SStaffRoleRecord* GetStaffRoleRecord(uint32_t roll) {
    if (roll >= 5) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return StaffRoleRecordTable()[roll];
}

const SStaffRoleRecord* GetStaffRoleSecondLane(uint32_t roll) {
    if (roll >= 5) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return nullptr;  // no roll has a second lane
}

bool IsStaffRoleSkip(const SStaffRoleSkipInput& input, bool skippable, bool firstViewing) {
    // Interrupt input counts only while no quit query is up, and only for a skippable roll that
    // was seen before. GAMEKEY_DECIDE is tested last and on its own, so it skips whatever the
    // checks above it decided.
    bool skip = false;
    if (!input.QuitQueryUp) {
        skip = input.InterruptInput;
        // Holding fast-forward never skips; pressing it does.
        if ((input.Held & GAMEKEY_FAST_FORWARD) && !(input.Pressed & GAMEKEY_FAST_FORWARD)) skip = false;
        if (!skippable || firstViewing) skip = false;
    }
    if (input.Held & GAMEKEY_DECIDE) skip = true;
    return skip;
}

// ---- Pictures

void CSRImage::ReleaseDevice() {
    if (!Device) return;
    // The texture was bound to System by PrepareTexture, so it is unbound before it is given back.
    // System keeps its pixels, and a later PrepareTexture can build the texture again from them.
    Device->UnbindSource();
    g_Graphics.ReleaseTexture(Device);
    Device = nullptr;
}

void CSRImage::Release() {
    // Cancelling waits for a running job and forgets the id: there is nothing left to wait on.
    if (JobId != kNoJob) {
        // The job writes into System and m_size, so it has to be over before System is released
        // below.
        g_ThreadWorker.CancelJob(JobId);
        JobId = kNoJob;
    }
    ReleaseDevice();
    System.Release();
    Width = Height = 0;
    Used = false;
}

// Starts the picture afresh from the archive. In the async case only JobId is set here, and Width
// and Height stay 0 until WaitLoad has collected the job. The job is handed the addresses of
// System and m_size, so the object must not move or go away before WaitLoad or Release.
HRESULT CSRImage::Load(const wchar_t* archive, const wchar_t* content, uint32_t number, bool async) {
    if (JobId != kNoJob) return REPORTED(kJobExists);
    ReleaseDevice();
    System.Release();
    Width = Height = 0;
    Used = false;
    CPartialFile file;
    HRESULT hr = OpenContent(&file, archive, content, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_size = {};
    uint32_t job = kNoJob;
    if (async) {
        hr = Load4agContentToTextureAsync(&System, &m_size, file.GetHandle(), number, true, 0, 0, D3DFMT_UNKNOWN,
                                          content, nullptr, 0, &job, 1000);
    } else {
        hr = Load4agContentToTexture(&System, &m_size, file.GetHandle(), number, true, 0, 0, D3DFMT_UNKNOWN, content,
                                     nullptr, 0);
    }
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (async) {
        // The id is stored only after the job was accepted, so a failed start leaves kNoJob and
        // Load can be tried again.
        JobId = job;
        Width = Height = 0;
    } else {
        Width = static_cast<int32_t>(m_size.Width);
        Height = static_cast<int32_t>(m_size.Height);
    }
    return S_OK;
}

// Blocks until the worker is done, then takes over the size it found. Without a job it returns at
// once, so it can be called before every use. On a failure JobId stays set: PrepareTexture goes on
// refusing the picture and Load returns kJobExists until Release is called.
HRESULT CSRImage::WaitLoad() {
    if (JobId == kNoJob) return S_OK;
    HRESULT hr = WaitThreadJob(JobId);
    if (SUCCEEDED(hr)) hr = GetThreadJobResult(JobId);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    JobId = kNoJob;
    Width = static_cast<int32_t>(m_size.Width);
    Height = static_cast<int32_t>(m_size.Height);
    return S_OK;
}

HRESULT CSRImage::PrepareTexture() {
    // A picture that is still loading or was never loaded has no size. It is refused without a
    // report of its own.
    if (JobId != kNoJob || Width <= 0 || Height <= 0) return E_FAIL;
    if (Device) return S_OK;
    HRESULT hr = g_Graphics.CreateTexture(&Device, System.GetEdge(), 1, System.GetFormat(), false, L"");
    if (FAILED(hr)) {
        Device = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    if (FAILED(hr = Device->BindSource(&System)) || FAILED(hr = Device->UpdateFromSource(false))) {
        // A texture that was created but not filled is dropped again, so a Device that is set
        // means a usable texture to the early return above.
        ReleaseDevice();
        return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

// ---- Key frames

bool InterpolateStaffRoleKey(void* destination, const SKeyFrameEntry* window, int64_t progress, uint32_t) {
    // The sequencer's callback: window[1] is the key being left and window[2] the one being
    // approached. Progress is 16.16 fixed point, 65536 being the whole way. Halfway (32768) from X
    // 100 to 200 gives 150, and from alpha 0 to 255 gives (255 * 32768) >> 16 = 127.
    const SStaffRoleKey* from = static_cast<const SStaffRoleKey*>(window[1].Value);
    const SStaffRoleKey* to = static_cast<const SStaffRoleKey*>(window[2].Value);
    SStaffRoleKey* out = static_cast<SStaffRoleKey*>(destination);
    if (!from || !out) return false;
    // Past the last key there is nothing to approach, so the layers hold still.
    if (!to) to = from;
    const float f = static_cast<float>(progress) / 65536.0f;
    out->Length = from->Length;
    for (int i = 0; i < 3; ++i) {
        const SStaffRoleLayer& a = from->Layers[i];
        const SStaffRoleLayer& b = to->Layers[i];
        // Pictures cannot be blended here: the layer shows the old key's picture until the next
        // key becomes window[1].
        out->Layers[i].Picture = a.Picture;
        out->Layers[i].X = a.X + (b.X - a.X) * f;
        out->Layers[i].Y = a.Y + (b.Y - a.Y) * f;
        out->Layers[i].Alpha = a.Alpha + static_cast<int32_t>((static_cast<int64_t>(b.Alpha - a.Alpha) * progress) >> 16);
    }
    return true;
}

// Replaces the running key frames by another list and starts it from the beginning. It serves the
// opening keys in StartWithRecords and the closing keys in StateSwitchMusic.
HRESULT CTWork_StaffRole::StartKeys(const SStaffRoleKey* keys, uint32_t count) {
    std::vector<SKeyFrameRecord> records;
    try {
        records.resize(count);
    } catch (const std::bad_alloc&) {
        return REPORTED(E_OUTOFMEMORY);
    }
    // The records point at the caller's keys and do not copy them, and InterpolateStaffRoleKey
    // reads through these pointers, so the key tables have to stay in memory while the roll plays.
    for (uint32_t i = 0; i < count; ++i) records[i] = {static_cast<int64_t>(keys[i].Length), 0, &keys[i]};
    // The sequencer refers to m_sequence through SetSequence, so it lets go first.
    m_sequencer.Release();
    m_sequence.Release();
    if (!m_sequence.Create(count, records.data(), kKeyNoCheckKey0) ||
        !m_sequencer.Create(1, sizeof(SStaffRoleKey)) || !m_sequencer.SetSequence(0, &m_sequence))
        return REPORTED(E_FAIL);
    m_sequencer.SetInterpolator(InterpolateStaffRoleKey);
    m_sequencer.Start(0);
    return S_OK;
}

HRESULT CTWork_StaffRole::EvaluateKeys(SStaffRoleKey* out) const {
    if (!out) return REPORTED(E_POINTER);
    return m_sequencer.Evaluate(out, nullptr, nullptr) ? S_OK : E_FAIL;
}

void CTWork_StaffRole::Evaluate() { EvaluateKeys(&m_current); }

// ---- The work

const CTWork_StaffRole::StateFn CTWork_StaffRole::s_states[8] = {
    &CTWork_StaffRole::StateIdle,        &CTWork_StaffRole::StateBegin,       &CTWork_StaffRole::StateScroll,
    &CTWork_StaffRole::StateSlowDown,    &CTWork_StaffRole::StateSwitchMusic, &CTWork_StaffRole::StateRewind,
    &CTWork_StaffRole::StateFadeOutBegin, &CTWork_StaffRole::StateFadeOut,
};

CTWork_StaffRole::~CTWork_StaffRole() { ClearAll(); }

// Milliseconds in 32 bits. The counter wraps after about 49 days, but the unsigned differences
// taken from it stay right: 0x10 - 0xFFFFFFF0 = 0x20, which is 32 ms.
uint32_t CTWork_StaffRole::Now() const { return timeGetTime(); }

bool CTWork_StaffRole::IsRollSeen() const { return GetScenarioVariableValue(L"bStaffRolePassed", 0) != 0; }

SStaffRoleSkipInput CTWork_StaffRole::ReadSkipInput() const {
    // While the quit query is up IsInterruptInput is not asked at all, so input meant for the
    // query is not taken for a skip.
    const bool quit = IsQuitQueryActive();
    return {quit, quit ? false : IsInterruptInput(), g_InputPlus.KeysHeld, g_InputPlus.KeysTriggered};
}

void CTWork_StaffRole::ClearAll() {
    // Release also cancels loading jobs, so neither a restart nor the destructor leaves the worker
    // writing into these pictures.
    for (CSRImage& picture : m_pictures) picture.Release();
    m_positions[0].clear();
    m_positions[1].clear();
    m_lanes[0] = m_lanes[1] = nullptr;
    m_task = nullptr;
}

HRESULT CTWork_StaffRole::Start(CTaskInfo* task, uint32_t roll) {
    if (!task) return REPORTED(E_INVALIDARG);
    return StartWithRecords(task, roll, GetStaffRoleRecord(roll), GetStaffRoleSecondLane(roll));
}

// Prepares a roll completely but does not show it: the task stays hidden until StateBegin. Lane 0
// is required, as it supplies the key frames, the music and all phase lengths. Lane 1 may be null
// and only adds more rows.
HRESULT CTWork_StaffRole::StartWithRecords(CTaskInfo* task, uint32_t roll, const SStaffRoleRecord* lane0,
                                           const SStaffRoleRecord* lane1) {
    if (!task) return REPORTED(E_INVALIDARG);
    ClearAll();
    m_task = task;
    m_roll = roll;
    task->MvPrio() = kMovePriority;
    task->DrPrio() = kDrawPriority;
    task->Step = StaffRoleMoveStep;
    task->PendingStep = nullptr;
    task->Draw.Step = StaffRoleDrawStep;
    task->Draw.PendingStep = nullptr;
    task->Hide();
    // Read once here, so a change of the variable during the roll does not change whether it can
    // be skipped.
    m_firstViewing = !IsRollSeen();
    if (!lane0) return REPORTED(E_INVALIDARG);
    m_lanes[0] = lane0;
    m_lanes[1] = lane1;
    m_current = SStaffRoleKey{};
    m_screenHeight = kLogicalScreenHeight;
    m_bg3d.SetScreen(kLogicalScreenWidth, m_screenHeight);
    for (int lane = 0; lane < 2; ++lane) {
        const SStaffRoleRecord* record = m_lanes[lane];
        if (!record) continue;
        try {
            m_positions[lane].assign(record->ItemCount, SStaffRolePosition{});
        } catch (const std::bad_alloc&) {
            return REPORTED(E_OUTOFMEMORY);
        }
        double distance = 0.0;
        for (uint32_t i = 0; i < record->ItemCount; ++i) {
            const SStaffRoleItem& item = record->Items[i];
            SStaffRolePosition& p = m_positions[lane][i];
            distance += item.Advance;
            p.Source = {item.SourceX, item.SourceY, item.SourceX + item.Width, item.SourceY + item.Height};
            // Alignment says which point of the row item.X names: 0 the left edge, 1 the middle, 2
            // the last pixel. With X 640 and Width 200 the row starts at 640, 540 or 441.
            if (item.Alignment == 0) p.X = static_cast<float>(item.X);
            else if (item.Alignment == 1) p.X = static_cast<float>(item.X - (item.Width >> 1));
            else if (item.Alignment == 2) p.X = static_cast<float>(item.X - (item.Width - 1));
        }
        // The way is all rows plus one screen height, stretched by a lead-in that passes before
        // the first row appears. With 8280 of rows the way is 9000. LeadInBase 100 and LeadIn 10
        // give a lead of 9000 / 90 * 10 = 1000, a distance of 10000 and a start at 1720. After a
        // tenth of the distance the first row is at 720, the lower screen edge, and at the end the
        // rows have just left at the top. LeadIn has to be smaller than LeadInBase.
        distance += m_screenHeight;
        const double lead = distance / (record->LeadInBase - record->LeadIn) * record->LeadIn;
        distance += lead;
        m_distance[lane] = distance;
        m_startY[lane] = static_cast<int32_t>(lead) + m_screenHeight;
    }
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    g_Graphics.SetMultisampleAntialias(true);
    const bool paused = g_ThreadWorker.IsPaused();
    // The worker stands still while the jobs are queued. It is resumed before hr is looked at, so
    // a failure does not leave it paused, and only if it was not already paused by someone else.
    g_ThreadWorker.Pause();
    HRESULT hr = PreloadPictures();
    if (!paused) g_ThreadWorker.Resume();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (FAILED(hr = StartKeys(lane0->Keys, lane0->KeyCount))) return ReportHResult(SRC_LOC, hr);
    m_state = 1;
    m_skipRequest = false;
    return S_OK;
}

CSRImage* CTWork_StaffRole::GetPicture(int32_t number) {
    return IsPictureNumber(number) ? &m_pictures[number] : nullptr;
}

// Queues the load on the worker. ReadyPicture waits for the result when the picture is first
// drawn.
HRESULT CTWork_StaffRole::LoadPicture(uint32_t number) {
    if (number >= kStaffRolePictureCount) return REPORTED(E_INVALIDARG);
    return m_pictures[number].Load(L"gd.arc", L"StaffRole.wag", number, true);
}

// Queues every picture named by the rows of both lanes and by lane 0's opening keys. ClosingKeys
// are not walked, so a picture they use must also be named by a row or an opening key to be loaded
// here.
HRESULT CTWork_StaffRole::PreloadPictures() {
    auto load = [this](int32_t number) -> HRESULT {
        if (!IsPictureNumber(number)) return S_OK;
        const CSRImage& picture = m_pictures[number];
        // Many rows share one sheet. A picture that is queued or already has a size is not loaded
        // twice, and Load would refuse a queued one.
        if (picture.JobId != kNoJob || picture.Width > 0) return S_OK;
        return LoadPicture(static_cast<uint32_t>(number));
    };
    HRESULT hr = S_OK;
    for (const SStaffRoleRecord* record : m_lanes) {
        if (!record) continue;
        for (uint32_t i = 0; i < record->ItemCount; ++i)
            if (FAILED(hr = load(record->Items[i].Picture))) return hr;
    }
    for (uint32_t k = 0; k < m_lanes[0]->KeyCount; ++k)
        for (const SStaffRoleLayer& layer : m_lanes[0]->Keys[k].Layers)
            if (FAILED(hr = load(layer.Picture))) return hr;
    return S_OK;
}

// Places each row from the clock alone, not from its last position, so rounding does not add up
// and the clock may also run backwards. With a start at 1720, a distance of 10000 and a
// ScrollDuration of 100000, a clock of 10000 puts the first row at 1720 - 1000 = 720. Advance is
// the step from one row to the next, whatever the row's own height.
void CTWork_StaffRole::LayoutLanes() {
    for (int lane = 0; lane < 2; ++lane) {
        const SStaffRoleRecord* record = m_lanes[lane];
        if (!record || record->ItemCount == 0) continue;
        double y = m_startY[lane] - static_cast<double>(m_scrollClock) / record->ScrollDuration * m_distance[lane];
        for (uint32_t i = 0; i < record->ItemCount; ++i) {
            m_positions[lane][i].Y = static_cast<float>(y);
            y += record->Items[i].Advance;
        }
    }
}

// m_state is the index into s_states: 0 idle, 1 begin, 2 scroll, 3 slow down, 4 switch music, 5
// rewind, 6 begin fade, 7 fade. A state function that sets m_state takes effect at the next call,
// so the order of that table and these numbers must change together.
HRESULT CTWork_StaffRole::Update(uint32_t frameTime) {
    if (m_state < 0 || m_state >= 8) return REPORTED(E_UNEXPECTED);
    HRESULT hr = (this->*s_states[m_state])(frameTime);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Used was set by the drawing since the last Update. A picture not drawn in that time loses
    // its device texture but keeps its pixels in System, so ReadyPicture can make the texture
    // again without reading the archive.
    for (uint32_t i = 0; i < kLastOwnPicture; ++i) {
        if (!m_pictures[i].Used) m_pictures[i].ReleaseDevice();
        m_pictures[i].Used = false;
    }
    return S_OK;
}

HRESULT CTWork_StaffRole::SetState(uint32_t state) {
    if (state >= 8) return REPORTED(E_INVALIDARG);
    // Only the number changes. The clocks and the music are set by the states that normally lead
    // there.
    m_state = static_cast<int32_t>(state);
    return S_OK;
}

void CTWork_StaffRole::Restart() {
    m_state = 1;
    m_skipRequest = false;
}

HRESULT CTWork_StaffRole::SetRenderMode(uint32_t mode) {
    if (mode >= STAFFROLE_RENDER_COUNT) return REPORTED(E_INVALIDARG);
    m_renderMode = mode;
    return S_OK;
}

HRESULT CTWork_StaffRole::StateIdle(uint32_t) { return S_OK; }

HRESULT CTWork_StaffRole::StateBegin(uint32_t) {
    // The clock starts here and not in StartWithRecords, so time spent between the two is not
    // scrolled over. Rows and layers are worked out before Show, so the first drawn frame already
    // has valid positions.
    m_lastTime = Now();
    m_scrollClock = 0;
    m_fadeTime = 0;
    LayoutLanes();
    Evaluate();
    // StaffRoleInterWaitStep watches this flag on the child to learn when the roll is over.
    m_task->Flags |= TASK_RUNNING;
    m_task->Show();
    LogReport(SRC_LOC, REPORT_INFO, L"staff roll begins (roll=%u)", static_cast<unsigned>(m_roll));
    BgmControl(SOUND_OP_PLAY, m_lanes[0]->StartMusic, false, 0, 256);
    m_state = 2;
    return S_OK;
}

// Moves the clock by real time, so a slow frame makes a larger step and the roll keeps pace with
// the music. It leaves for the slow-down, or for the fade at ScrollEnd or on a skip. Rows and
// layers are still brought up to date in the frame that leaves.
HRESULT CTWork_StaffRole::StateScroll(uint32_t) {
    const SStaffRoleRecord& r = *m_lanes[0];
    const uint32_t now = Now();
    const uint32_t d = now - m_lastTime;
    m_lastTime = now;
    m_scrollClock += d;
    m_skipRequest = IsStaffRoleSkip(ReadSkipInput(), r.Skippable, m_firstViewing);
    // A SlowDownStart of 0 or less means there is no slow-down, rewind or closing music. The test
    // comes before the skip, and states 3 to 5 read no skip input, so from here on the closing
    // part plays through.
    if (r.SlowDownStart > 0 && m_scrollClock >= static_cast<uint32_t>(r.SlowDownStart)) {
        m_phaseTime = 0;
        m_state = 3;
    } else if (m_scrollClock >= r.ScrollEnd || m_skipRequest) {
        m_state = 6;
    }
    m_sequencer.Advance(d);
    LayoutLanes();
    Evaluate();
    return S_OK;
}

HRESULT CTWork_StaffRole::StateSlowDown(uint32_t frameTime) {
    const SStaffRoleRecord& r = *m_lanes[0];
    m_phaseTime += frameTime;
    if (m_phaseTime >= r.SlowDownLength) {
        m_phaseTime = r.SlowDownLength;
        m_state = 4;
    }
    // The speed follows half a cosine wave from 1 down to 0, so the scroll comes to rest without a
    // jerk. Halfway through, a frame of 16 ms moves the clock by 16 * 0.5 = 8. A length of 0 takes
    // t = 1 directly, which avoids the division and adds nothing. The sequencer is not advanced,
    // so the layers hold still meanwhile.
    const double t = r.SlowDownLength ? static_cast<double>(m_phaseTime) / r.SlowDownLength : 1.0;
    m_scrollClock += static_cast<uint32_t>(frameTime * (0.5 + 0.5 * std::cos(3.14159265358979 * t)));
    LayoutLanes();
    Evaluate();
    return S_OK;
}

HRESULT CTWork_StaffRole::StateSwitchMusic(uint32_t) {
    const SStaffRoleRecord& r = *m_lanes[0];
    m_phaseTime = 0;
    // Clock time to take back per real millisecond, chosen so that the rewind ends at the start of
    // the roll. A clock of 60000 and a RewindLength of 4000 give 15. With a length of 0
    // StateRewind ends at its first call and the rate is not needed.
    m_rewindRate = r.RewindLength ? static_cast<double>(m_scrollClock) / r.RewindLength : 0.0;
    if (IsBgmNumberPlaying(0)) BgmControl(SOUND_OP_STOP, 0, false, 100, 0);
    BgmControl(SOUND_OP_PLAY, r.ClosingMusic, false, 0, 256);
    HRESULT hr = StartKeys(r.ClosingKeys, r.ClosingKeyCount);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // StateSlowDown counted in frame times and left m_lastTime behind. Without this the first
    // rewind step would cover the whole slow-down.
    m_lastTime = Now();
    m_state = 5;
    return S_OK;
}

HRESULT CTWork_StaffRole::StateRewind(uint32_t) {
    const uint32_t now = Now();
    const uint32_t d = now - m_lastTime;
    m_phaseTime += d;
    m_sequencer.Advance(d);
    const uint32_t back = static_cast<uint32_t>(d * m_rewindRate);
    // The clock is unsigned, so a step larger than what is left stops at 0 instead of wrapping to
    // a huge value. At a rate of 15 a frame of 16 ms takes back 240.
    m_scrollClock = back > m_scrollClock ? 0 : m_scrollClock - back;
    m_lastTime = now;
    if (m_phaseTime >= m_lanes[0]->RewindLength) {
        m_state = 6;
        return S_OK;
    }
    LayoutLanes();
    Evaluate();
    return S_OK;
}

// Starts the fade of the music and the picture. Neither this state nor the next lays out rows or
// evaluates keys, so the last picture stands still while it darkens.
HRESULT CTWork_StaffRole::StateFadeOutBegin(uint32_t) {
    const uint32_t now = Now();
    m_scrollClock += now - m_lastTime;
    m_lastTime = now;
    m_fadeTime = 0;
    if (IsBgmNumberPlaying(0)) BgmControl(SOUND_OP_STOP, 0, false, m_lanes[0]->FadeOut, 0);
    m_state = 7;
    return S_OK;
}

HRESULT CTWork_StaffRole::StateFadeOut(uint32_t frameTime) {
    const uint32_t now = Now();
    m_scrollClock += now - m_lastTime;
    m_lastTime = now;
    m_fadeTime += frameTime;
    if (m_fadeTime >= m_lanes[0]->FadeOut) {
        // Held at the full length so that Draw reaches its darkest value and does not pass it.
        // With a FadeOut of 0 the roll ends at the first call and no black is drawn.
        m_fadeTime = m_lanes[0]->FadeOut;
        LogReport(SRC_LOC, REPORT_INFO, L"staff roll ends");
        m_task->Stop();
        m_state = 0;
    }
    return S_OK;
}

// Waits for the load if needed and makes the device texture, so the first use of a picture may
// block the frame. On a failure it returns null and the caller leaves out that one picture. The
// number is used as an index unchecked, so callers test it with IsPictureNumber first.
CSRImage* CTWork_StaffRole::ReadyPicture(int32_t number) {
    CSRImage& picture = m_pictures[number];
    HRESULT hr = picture.WaitLoad();
    if (SUCCEEDED(hr)) hr = picture.PrepareTexture();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return nullptr;
    }
    // Keeps the texture through the next Update, which clears the mark again.
    picture.Used = true;
    return &picture;
}

// Layers 2, 1, 0: the bottom one first.
void CTWork_StaffRole::DrawLayers() {
    for (int i = 2; i >= 0; --i) {
        const SStaffRoleLayer& layer = m_current.Layers[i];
        if (layer.Alpha <= 0 || !IsPictureNumber(layer.Picture)) continue;
        CSRImage* picture = ReadyPicture(layer.Picture);
        if (!picture) continue;
        // The size of a picture still loading on the worker is known only now.
        const RECT whole{0, 0, picture->Width, picture->Height};
        // Values of 0 and below were skipped above, so after this limit the alpha also fits the
        // uint8_t that the 3D path takes.
        const uint16_t alpha = static_cast<uint16_t>(std::min(layer.Alpha, 255));
        HRESULT hr = m_renderMode == STAFFROLE_RENDER_3D
                         ? m_bg3d.DrawPicture(g_Graphics.GetDevice(), picture->Device, layer.X, layer.Y, whole,
                                              static_cast<uint8_t>(alpha))
                         : DrawSpriteSubpixel(&g_Graphics, nullptr, layer.X, layer.Y, picture->Device, &whole, 0.0f,
                                              0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha, 0, 0.0f);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    }
}

// Every item is drawn every frame, on screen or not.
void CTWork_StaffRole::DrawCredits() {
    for (int lane = 0; lane < 2; ++lane) {
        const SStaffRoleRecord* record = m_lanes[lane];
        if (!record) continue;
        for (uint32_t i = 0; i < record->ItemCount; ++i) {
            const SStaffRolePosition& p = m_positions[lane][i];
            // A row without a picture or with an empty source draws nothing, but its Advance still
            // counts in LayoutLanes, so it can serve as a gap.
            if (!IsPictureNumber(record->Items[i].Picture) || IsRectEmpty(&p.Source)) continue;
            CSRImage* picture = ReadyPicture(record->Items[i].Picture);
            if (!picture) continue;
            const float x = static_cast<float>(record->LaneX) + p.X;
            HRESULT hr = m_renderMode == STAFFROLE_RENDER_3D
                             ? m_credits3d.DrawRow(m_bg3d, g_Graphics.GetDevice(), picture->Device, x, p.Y, p.Source)
                             : DrawSpriteSubpixel(&g_Graphics, nullptr, x, p.Y, picture->Device, &p.Source, 0.0f,
                                                  0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, 0, 0.0f);
            if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
        }
    }
}

// Draws the layers, then the credits over them, then the fade over both. States and transforms are
// reset between the two passes so that the credits do not inherit what the layers left. In 3D mode
// Begin therefore has to be called again, and the transforms are reset once more before the flat
// fade.
HRESULT CTWork_StaffRole::Draw() {
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    if (m_renderMode == STAFFROLE_RENDER_3D) m_bg3d.Begin(g_Graphics.GetDevice());
    DrawLayers();
    g_Graphics.SetPointFilter(0);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetTransforms();
    g_Graphics.SetDefaultFilter(0);
    if (m_renderMode == STAFFROLE_RENDER_3D) m_bg3d.Begin(g_Graphics.GetDevice());
    DrawCredits();
    if (m_renderMode == STAFFROLE_RENDER_3D) g_Graphics.ResetTransforms();
    g_Graphics.SetPointFilter(0);
    if (m_fadeTime != 0) {
        for (const SStaffRoleRecord* record : m_lanes) {
            if (!record || record->FadeOut == 0) continue;
            // Halfway through a FadeOut of 1000 this gives 500 * 256 / 1000 = 128. At the end it
            // would be 256, which is cut to 255. Each lane that is present fills the screen by its
            // own FadeOut.
            const int64_t alpha = std::min<int64_t>(static_cast<int64_t>(m_fadeTime) * 256 / record->FadeOut, 255);
            const RECT screen{0, 0, 1280, 720};
            FillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000, static_cast<uint16_t>(alpha), 0);
        }
    }
    return S_OK;
}

// ---- Tasks

STaskStepResult StaffRoleMoveStep(CTaskInfo* task) {
    CTWork_StaffRole* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // An error from any state function ends up here and is treated as fatal, unlike drawing
    // errors, which are only reported.
    if (FAILED(hr = work->Update(GetTaskFrameInput().Milliseconds))) return Fatal(SRC_LOC, hr);
    return TASK_STEP_CONTINUE;
}

// A lost device makes BeginScene fail: the frame is left out and the roll goes on, as every
// other draw step does, until the device is back.
STaskStepResult StaffRoleDrawStep(CTaskInfo* task) {
    CTWork_StaffRole* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetTransforms();
    g_Graphics.SetFullViewport();
    // EndScene may only follow a BeginScene that succeeded, so this return comes before both the
    // drawing and EndScene.
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    work->Draw();
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// Creates the task with its work, prepares the roll and inserts the task under parent. InsertTask
// comes last, so a roll whose Start failed is released without ever having run.
HRESULT StartStaffRole(CTaskInfo** ownerSlot, CTaskInfo* parent, uint32_t roll) {
    static CTaskWorkAlloc<CTWork_StaffRole> alloc;
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"");
    ITaskWork* raw = task ? GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_StaffRole)) : nullptr;
    CTWork_StaffRole* work = dynamic_cast<CTWork_StaffRole*>(raw);
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    HRESULT hr = work->Start(task, roll);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(SRC_LOC, hr);
    }
    InsertTask(parent, task);
    return S_OK;
}

// The frame interval is global and lasts as long as this object: the constructor sets it and the
// destructor puts it back to 0. A second object alive at the same time would end the setting for
// the first.
CTWork_StaffRoleInter::CTWork_StaffRoleInter() { g_frameIntervalOverride = kRollFrameInterval; }

CTWork_StaffRoleInter::~CTWork_StaffRoleInter() {
    // The child was created with the address of Child as its owner slot, so it is detached before
    // that member goes away.
    StopAndDetachTask(Child);
    g_frameIntervalOverride = 0;
}

HRESULT StartStaffRoleInterrupt(uint32_t roll) {
    // Refused before the work exists: making it sets the frame interval, and releasing it
    // would set the interval back under a roll that is running.
    if (g_pTaskController && g_pTaskController->GetPendingInterruptTask()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_BUSY;
    }
    static CTaskWorkAlloc<CTWork_StaffRoleInter> alloc;
    CTaskInfo* task = CreateTask(SRC_LOC, nullptr, L"");
    ITaskWork* raw = task ? GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_StaffRoleInter)) : nullptr;
    CTWork_StaffRoleInter* work = dynamic_cast<CTWork_StaffRoleInter*>(raw);
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // The roll itself is started by the first step, when the interrupt actually runs, so only its
    // number is stored here. This task draws nothing, as the child has a draw step of its own.
    task->Step = StaffRoleInterStartStep;
    task->Draw.Step = nullptr;
    work->Roll = roll;
    SetInterruptTask(task);
    // Refused (no controller), the task would never run: it goes at once, and with its work
    // the frame interval it set.
    if (!g_pTaskController || g_pTaskController->GetPendingInterruptTask() != task) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT StartStaffRolePart(CTaskInfo*, uint32_t) {
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return E_NOTIMPL;
}

STaskStepResult StaffRoleInterStartStep(CTaskInfo* task) {
    CTWork_StaffRoleInter* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    if (FAILED(hr = StartStaffRole(&work->Child, task, work->Roll))) return Fatal(SRC_LOC, hr);
    // Changing the step makes sure the child is started only once; later frames just wait for it.
    task->Step = StaffRoleInterWaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult StaffRoleInterWaitStep(CTaskInfo* task) {
    CTWork_StaffRoleInter* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // The child counts as finished when its slot is empty or when it no longer has the running
    // flag, as after the Stop in StateFadeOut.
    if (!work->Child || !(work->Child->Flags & TASK_RUNNING)) task->Stop();
    return TASK_STEP_CONTINUE;
}
