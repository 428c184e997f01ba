#include "Common/TestSwitches.h"

#include <windows.h>

#include <cwchar>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/FrameRecorder.h"
#include "Common/ErrorReport.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"
#include "Lib/dx/DsBaseBufferList.h"

namespace {
INT_PTR g_modalReply = 0;
uint32_t g_fatalFrame = 0;  // 0 = never
uint32_t g_frames = 0;
bool g_uiButton = false;
uint32_t g_cpuSpanMs = 0;  // 0 = not asked
bool g_playSounds = false;
CLUICtrl* g_uiButtonSet = nullptr;  // left to the process's end: the control may go first

bool ReadNumber(const wchar_t* name, long* value) {
    wchar_t text[32];
    DWORD length = GetEnvironmentVariableW(name, text, 32);
    if (length == 0 || length >= 32) return false;
    wchar_t* end = nullptr;
    *value = wcstol(text, &end, 0);
    return end && *end == 0;
}

INT_PTR AnswerModal(const SModalRequest& request) {
    if (request.Kind == EModalKind::MessageBox) {
        LogReport(SRC_LOC, REPORT_INFO, L"test modal box : reply=%d flags=0x%08x caption=\"%ls\" text=\"%ls\"",
                  static_cast<int>(g_modalReply), request.Flags, request.Caption ? request.Caption : L"",
                  request.Text ? request.Text : L"");
    } else {
        LogReport(SRC_LOC, REPORT_INFO, L"test modal dialog : reply=%d id=%d", static_cast<int>(g_modalReply),
                  request.DialogId);
    }
    return g_modalReply;
}
}  // namespace

void InstallTestSwitches() {
    long value = 0;
    if (ReadNumber(L"VELMORA_TEST_MODAL_REPLY", &value)) {
        g_modalReply = value;
        SetModalHook(AnswerModal);
    }
    if (ReadNumber(L"VELMORA_TEST_FATAL_FRAME", &value) && value > 0) g_fatalFrame = static_cast<uint32_t>(value);
    if (ReadNumber(L"VELMORA_TEST_UI_BUTTON", &value) && value == 1) g_uiButton = true;
    if (ReadNumber(L"VELMORA_TEST_CPU_SPAN", &value) && value > 0) g_cpuSpanMs = static_cast<uint32_t>(value);
    if (ReadNumber(L"VELMORA_TEST_PLAY_SOUNDS", &value) && value == 1) g_playSounds = true;
}

namespace {
uint64_t ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto units = [](const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    return (units(kernel) + units(user)) / 10000;
}
}  // namespace

bool IsCpuSpanPending() { return g_cpuSpanMs != 0; }

void TestSwitchCpuSpan() {
    constexpr DWORD kSettleMs = 2000;
    static DWORD firstFrame = 0, spanStart = 0;
    static uint64_t cpuStart = 0;
    static uint32_t frames = 0, droppedStart = 0;
    if (g_cpuSpanMs == 0) return;
    IFrameRecorder* recorder = FrameRecorderOf(g_Graphics.GetDevice());
    const uint32_t dropped = recorder ? recorder->GetDroppedFrames() : 0;
    const DWORD now = GetTickCount();
    ++frames;
    if (firstFrame == 0) firstFrame = now | 1;
    if (spanStart == 0) {
        if (now - firstFrame < kSettleMs) return;
        spanStart = now | 1;
        cpuStart = ProcessCpuMs();
        frames = 0;
        droppedStart = dropped;
        return;
    }
    if (now - spanStart < g_cpuSpanMs) return;
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : cpu span frames=%u ms=%u cpu=%u dropped=%u", frames,
              static_cast<unsigned>(now - spanStart), static_cast<unsigned>(ProcessCpuMs() - cpuStart),
              dropped - droppedStart);
    g_cpuSpanMs = 0;
}

namespace {
HRESULT OnTestButtonClick(uint16_t id, CLUIButton*, bool byKey, void*) {
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : ui button %u clicked%ls", id, byKey ? L" by key" : L"");
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"VelmoraTestUiButtonClicked")) {
        SetEvent(event);
        CloseHandle(event);
    }
    return S_OK;
}
}  // namespace

void TestSwitchUiButton() {
    if (!g_uiButton || g_uiButtonSet || !GetUIRoot() || !GetUIRoot()->GetRootItem()) return;
    g_uiButtonSet = new CLUICtrl;
    const RECT rect = {600, 320, 680, 400};
    SLUIImage images[kLUIImageCount] = {};
    CLUIButton* button = nullptr;
    if (FAILED(g_uiButtonSet->Create(L"test button")) ||
        FAILED(g_uiButtonSet->AddButton(1, &rect, nullptr, images, &button))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"test switch : ui button not made");
        return;
    }
    button->GetItem()->SetLayer(-1);
    g_uiButtonSet->SetClickCallback(OnTestButtonClick);
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : ui button ready");
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"VelmoraTestUiButtonReady")) {
        SetEvent(event);
        CloseHandle(event);
    }
}

bool TestSwitchFatalFrame() {
    if (g_fatalFrame == 0 || ++g_frames != g_fatalFrame) return false;
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : fatal error in frame %u", g_frames);
    ExitErrorReportHr(SRC_LOC, E_OUTOFMEMORY);
    return true;
}

void TestSwitchPlaySounds() {
    if (!g_playSounds) return;
    BgmControl(SOUND_OP_PLAY, 1, true, 0, 256);
    SeControl(SOUND_OP_PLAY, 9, true, 0, 256);
    VoiceControl(SOUND_OP_PLAY, 1, 0, true, 0);
    auto playing = [](int32_t number, uint32_t kind) {
        const AdvSound::CSndObject* object = AdvSound::g_SndManager.FindObject(MakeSoundObjectId(number, kind));
        return object && object->IsPlaying() ? 1 : 0;
    };
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : sounds playing bgm=%d se=%d voice=%d buffers=%u",
              playing(1, SOUND_KIND_ID_BGM), playing(9, SOUND_KIND_ID_SE), playing(1, SOUND_KIND_ID_VOICE),
              g_DsBaseBufferList.GetCount());
}
