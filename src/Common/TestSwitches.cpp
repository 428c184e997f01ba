/*
 * Reads the test switches from the environment and keeps what they ask for in file-wide variables,
 * which the functions called from the frame loop consult. InstallTestSwitches has to run first,
 * since it also registers the window messages that TestSwitchMessage compares with. Marks, task
 * lists and screen pictures are just noted when their message arrives and are answered later by
 * TestSwitchRecordInput, TestSwitchEndFrame and TestSwitchTakeShot; a picture of a single window
 * is written while its message is handled. Results leave through the log, picture files and named
 * events.
 */
#include "Common/TestSwitches.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/FrameRecorder.h"
#include "Common/ErrorReport.h"
#include "Common/main.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/LocalControlerUtil/LUIControl.h"
#include "Common/Utilitys/PlayModes.h"
#include "Lib/app/FaultWatch.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"
#include "Lib/app/StallWatch.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "Lib/user/wag/Png.h"

namespace {
INT_PTR g_modalReply = 0;
uint32_t g_fatalFrame = 0;  // 0 = never
uint32_t g_frames = 0;
bool g_uiButton = false;
uint32_t g_cpuSpanMs = 0;  // 0 = not asked
bool g_cpuSpanScreenStill = false;  // the screen the span measures has come to rest
bool g_playSounds = false;
CLUICtrl* g_uiButtonSet = nullptr;  // left to the process's end: the control may go first
std::wstring g_dataFolder;           // empty = the installation's
std::wstring g_shotFolder;           // empty = no pictures
UINT g_shotMessage = 0;
bool g_inputLog = false;
UINT g_markMessage = 0;
// Advances in TestSwitchRecordInput while the input log is on, so the presses, marks, states and
// task lists of one frame carry the same number.
uint32_t g_inputFrame = 0;
std::vector<WPARAM> g_marks;  // marks received since the last frame
// The states a test may wait for: those held in the last frame, and those noted in this one.
std::vector<const wchar_t*> g_statesHeld, g_statesNoted;
bool g_shotPending = false;
WPARAM g_shotNumber = 0;
UINT g_taskListMessage = 0;
std::vector<WPARAM> g_taskLists;  // lists asked for since the last frame

// A folder named by an environment switch, with its trailing backslash; empty when unset.
std::wstring ReadFolder(const wchar_t* name) {
    wchar_t text[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(name, text, MAX_PATH);
    // On success the call returns the length without the terminator, and for a buffer that is too
    // small the size needed. The limit leaves room for the backslash added below: at most 258
    // characters pass, and with the backslash and the terminator they make 260, which is MAX_PATH.
    // A longer path counts as unset.
    if (length == 0 || length >= MAX_PATH - 1) return std::wstring();
    std::wstring folder(text, length);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
}

// Reads a switch as a whole number. Base 0 takes decimal, hexadecimal with 0x and octal with a
// leading 0, so "0x10" gives 16 and "010" gives 8. Text left over after the number makes the
// result false, as in "5 ms", but value has been written by then, so a caller must test the result
// before using it.
bool ReadNumber(const wchar_t* name, long* value) {
    wchar_t text[32];
    DWORD length = GetEnvironmentVariableW(name, text, 32);
    if (length == 0 || length >= 32) return false;
    wchar_t* end = nullptr;
    *value = wcstol(text, &end, 0);
    return end && *end == 0;
}

// The hook that stands in for message boxes and dialogs: it logs the question and returns the
// fixed reply at once. A null caption or text is logged as an empty string.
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
// Told by the stall watch, on its own thread; the flags are read as they stand.
void LogStall(const wchar_t* report) {
    LogReport(SRC_LOC, REPORT_INFO, L"test stall : %ls (ready flags 0x%x, active %d)", report,
              static_cast<unsigned>(g_readyFlags), g_activeFlag ? 1 : 0);
}
}  // namespace

void InstallTestSwitches() {
    long value = 0;
    // The variable value is shared by the switches below. Each test looks at it only after
    // ReadNumber has returned true, so a number left by an earlier switch is not taken for a later
    // one. Here every number is accepted, 0 and negative ones included.
    if (ReadNumber(L"VELMORA_TEST_MODAL_REPLY", &value)) {
        g_modalReply = value;
        SetModalHook(AnswerModal);
        SetGameDialogsThroughSeam(true);
    }
    if (ReadNumber(L"VELMORA_TEST_FATAL_FRAME", &value) && value > 0) g_fatalFrame = static_cast<uint32_t>(value);
    if (ReadNumber(L"VELMORA_TEST_UI_BUTTON", &value) && value == 1) g_uiButton = true;
    if (ReadNumber(L"VELMORA_TEST_CPU_SPAN", &value) && value > 0) g_cpuSpanMs = static_cast<uint32_t>(value);
    if (ReadNumber(L"VELMORA_TEST_PLAY_SOUNDS", &value) && value == 1) g_playSounds = true;
    if (ReadNumber(L"VELMORA_TEST_INPUT_LOG", &value) && value == 1) {
        g_inputLog = true;
        g_markMessage = RegisterWindowMessageW(L"VelmoraTestInputMark");
    }
    if (ReadNumber(L"VELMORA_TEST_STALL_REPORT", &value) && value > 0) {
        if (!StartStallWatch(static_cast<uint32_t>(value), LogStall))
            LogReport(SRC_LOC, REPORT_ERROR, L"test switch : the stall watch did not start");
        // Registered even if the stall watch did not start, because the task lists are written by
        // TestSwitchEndFrame and do not depend on it.
        g_taskListMessage = RegisterWindowMessageW(L"VelmoraTestTaskList");
    }
    g_dataFolder = ReadFolder(L"VELMORA_TEST_DATA_DIR");
    g_shotFolder = ReadFolder(L"VELMORA_TEST_SHOT_DIR");
    // Without a folder the message number stays 0, and TestSwitchMessage then takes no picture
    // requests.
    if (!g_shotFolder.empty()) g_shotMessage = RegisterWindowMessageW(L"VelmoraTestShot");
}

void TestSwitchDataFolder() {
    if (g_dataFolder.empty()) return;
    SetDataFolder(g_dataFolder.c_str());
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : data folder \"%ls\"", g_dataFolder.c_str());
}

namespace {
HRESULT WritePicture(const std::wstring& path, UINT width, UINT height, const uint8_t* bgra, size_t pitch);
HRESULT WriteWindowClient(const std::wstring& path, HWND window);
void LogShot(WPARAM number, HRESULT hr) {
    if (FAILED(hr))
        LogReport(SRC_LOC, REPORT_ERROR, L"test switch : shot %u failed : hr=0x%08x", static_cast<unsigned>(number),
                  static_cast<unsigned>(hr));
    else
        LogReport(SRC_LOC, REPORT_INFO, L"test switch : shot %u written", static_cast<unsigned>(number));
}
// The folder already ends in a separator, added by ReadFolder if need be, so the file name can
// follow directly.
std::wstring ShotPath(WPARAM number) { return g_shotFolder + L"shot-" + std::to_wstring(number) + L".png"; }
}  // namespace

bool TestSwitchMessage(const MSG& message) {
    // A number of 0 means that the switch is off. It has to be ruled out before the comparison, or
    // WM_NULL, whose number is 0, would be taken for a test request and consumed.
    if (g_markMessage != 0 && message.message == g_markMessage) {
        g_marks.push_back(message.wParam);
        return true;
    }
    if (g_taskListMessage != 0 && message.message == g_taskListMessage) {
        g_taskLists.push_back(message.wParam);
        return true;
    }
    if (g_shotMessage == 0 || message.message != g_shotMessage) return false;
    if (message.lParam != 0) {
        // A window of the program's own: its client area as the window draws itself, at once.
        const WPARAM number = message.wParam;
        LogShot(number, WriteWindowClient(ShotPath(number), reinterpret_cast<HWND>(message.lParam)));
        return true;
    }
    // One screen picture is held at a time: a second request that arrives before the picture is
    // taken replaces the number.
    g_shotPending = true;
    g_shotNumber = message.wParam;
    return true;
}

bool IsTestShotPending() { return g_shotPending; }

void TestSwitchRecordInput() {
    if (!g_inputLog) return;
    ++g_inputFrame;
    // Virtual key codes begin at 1, so index 0 is passed over. KeyDropped holds a reason and not
    // just a yes or no; 0 means that the key was not dropped.
    for (int key = 1; key < 256; ++key) {
        if (g_InputPlus.KeyTriggered[key])
            LogReport(SRC_LOC, REPORT_INFO, L"test input : frame %u took key 0x%02x", g_inputFrame, key);
        if (const uint8_t why = g_InputPlus.KeyDropped[key])
            LogReport(SRC_LOC, REPORT_INFO, L"test input : frame %u dropped key 0x%02x (%ls)", g_inputFrame, key,
                      why == KEY_DROP_OUTSIDE ? L"outside the client area" : L"the click that made the window active");
    }
    // The marks are answered after the frame's presses have been logged, so a mark's record
    // follows those of the input read in the same frame.
    for (WPARAM mark : g_marks)
        LogReport(SRC_LOC, REPORT_INFO, L"test input : mark %u answered in frame %u", static_cast<unsigned>(mark),
                  g_inputFrame);
    g_marks.clear();
}

void TestSwitchInputNote(const wchar_t* what) {
    if (g_inputLog && what) LogReport(SRC_LOC, REPORT_INFO, L"test input : %ls", what);
}

void TestSwitchState(const wchar_t* name) {
    if (!g_inputLog || !name) return;
    // A state may be reported several times in one frame. The texts are compared and not the
    // pointers, so equal names from different literals are kept once.
    for (const wchar_t* noted : g_statesNoted)
        if (wcscmp(noted, name) == 0) return;
    // Just the pointer is stored, and it is read again at the end of the next frame, when the name
    // stands in g_statesHeld; the text must live at least that long.
    g_statesNoted.push_back(name);
}

namespace {
// A task and its subtree, depth first: its name, flags, and the step its next frame runs.
void LogTaskTree(CTaskInfo* task, size_t depth) {
    const std::wstring step = DescribeCodeAddress(reinterpret_cast<uintptr_t>(task->Step));
    // Two spaces for each level: a task two levels below a root is indented by four.
    const std::wstring indent(depth * 2, L' ');
    LogReport(SRC_LOC, REPORT_INFO, L"test tasks : %ls\"%ls\" flags 0x%x step %ls", indent.c_str(), task->GetName(),
              static_cast<unsigned>(task->Flags), step.c_str());
    for (CTaskInfo* child = task->FirstChild(); child; child = task->NextChild(child)) LogTaskTree(child, depth + 1);
}

// The tasks of the ring of roots (the root first) with their subtrees, once for each list
// asked for, after the frame's tasks have run.
void LogTaskLists() {
    for (WPARAM list : g_taskLists) {
        LogReport(SRC_LOC, REPORT_INFO, L"test tasks : list %u in frame %u", static_cast<unsigned>(list),
                  g_inputFrame);
        // With no controller or no root the list is still framed by its first and last records, so
        // a test that waits for the end of the list gets it.
        if (CTaskInfo* root = g_pTaskController ? g_pTaskController->GetRootTask() : nullptr) {
            LogTaskTree(root, 0);
            // The roots form a ring that leads back to the first one, so the walk stops on meeting
            // it again. The ring links the chain parts of the tasks, from which FromMovePart gets
            // the task itself.
            for (CChain* node = root->Next(); node != root; node = node->Next())
                LogTaskTree(CTaskInfo::FromMovePart(node), 0);
        }
        LogReport(SRC_LOC, REPORT_INFO, L"test tasks : list %u ends", static_cast<unsigned>(list));
    }
    g_taskLists.clear();
}
}  // namespace

void TestSwitchEndFrame() {
    // The progress note and the task lists come before the test of the input log, because they
    // belong to the stall switch and must work without it.
    NoteStallWatchProgress();
    LogTaskLists();
    if (!g_inputLog) return;
    // The play modes and the quit question (a close of the window passes over it) are states
    // of their own.
    if (g_SkipMode) TestSwitchState(L"skip mode");
    if (g_AutoMode) TestSwitchState(L"auto mode");
    if (IsQuitQueryActive()) {
        // While it is open the question takes the input, and no screen does.
        g_statesNoted.erase(std::remove_if(g_statesNoted.begin(), g_statesNoted.end(),
                                           [](const wchar_t* name) {
                                               const size_t n = wcslen(name);
                                               // The test for more than six characters keeps the
                                               // pointer name + n - 6 inside the text. "title
                                               // input" ends in " input" and is removed, while
                                               // "skip mode" stays.
                                               return n > 6 && wcscmp(name + n - 6, L" input") == 0;
                                           }),
                            g_statesNoted.end());
        TestSwitchState(L"quit question");
    }
    auto among = [](const std::vector<const wchar_t*>& names, const wchar_t* name) {
        return std::any_of(names.begin(), names.end(), [name](const wchar_t* n) { return wcscmp(n, name) == 0; });
    };
    // Compares two frames: a name held before but not noted now has ended, and a name noted now
    // but not held before has begun. If "title input" was held and "skip mode" is noted, the log
    // gets "title input off" and then "skip mode on"; a name in both lists logs nothing.
    for (const wchar_t* held : g_statesHeld)
        if (!among(g_statesNoted, held))
            LogReport(SRC_LOC, REPORT_INFO, L"test state : %ls off (frame %u)", held, g_inputFrame);
    for (const wchar_t* noted : g_statesNoted)
        if (!among(g_statesHeld, noted))
            LogReport(SRC_LOC, REPORT_INFO, L"test state : %ls on (frame %u)", noted, g_inputFrame);
    // This frame's names become the held ones, and the older list, now in g_statesNoted, is
    // emptied for the next frame. Clearing before the swap would lose the names just noted, and
    // each lasting state would be logged as new in the next frame.
    g_statesHeld.swap(g_statesNoted);
    g_statesNoted.clear();
}

namespace {
// Writes rows of 32-bit blue-green-red pixels as an RGB picture.
HRESULT WritePicture(const std::wstring& path, UINT width, UINT height, const uint8_t* bgra, size_t pitch) {
    CPng png;
    if (png.Create(width, height) != WAG_OK) return E_OUTOFMEMORY;
    for (UINT y = 0; y < height; ++y) {
        // Each side is stepped by its own pitch, since a row may take more bytes than width * 4.
        const uint8_t* from = bgra + pitch * y;
        uint8_t* to = png.GetPixels() + static_cast<size_t>(png.GetPitch()) * y;
        for (UINT x = 0; x < width; ++x, from += 4, to += 4) {
            // Swaps red and blue: the bytes 10, 20, 30 become 30, 20, 10, followed by 255. The
            // source's fourth byte is not read, because in an X8R8G8B8 surface it has no defined
            // value.
            to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = 255;
        }
    }
    png.SetColorIndex(PNG_INDEX_RGB);
    return png.SaveToPath(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) == WAG_OK ? S_OK : E_FAIL;
}

// Reads the back buffer back into system memory and writes it as an RGB picture.
HRESULT WriteBackBuffer(const std::wstring& path) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (!device) return E_FAIL;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // Each later step runs only while hr is still a success, so the first failure falls through to
    // the common release at the end, where a surface that was not made is still null.
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(hr)) hr = back->GetDesc(&desc);
    // Both accepted formats keep four bytes a pixel in the order blue, green, red, which is the
    // order WritePicture reads.
    if (SUCCEEDED(hr) && desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) hr = E_NOTIMPL;
    if (SUCCEEDED(hr))
        hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    // GetRenderTargetData needs a system-memory surface of the same size and format as its source,
    // hence the copy made from the back buffer's own description. That copy can then be locked for
    // reading.
    if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(back, copy);
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(hr)) {
        hr = WritePicture(path, desc.Width, desc.Height, static_cast<const uint8_t*>(locked.pBits),
                          static_cast<size_t>(locked.Pitch));
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    if (back) back->Release();
    return hr;
}

// Copies a window's client area, as the window and its controls drew it, from its own device
// context into a picture.
HRESULT WriteWindowClient(const std::wstring& path, HWND window) {
    RECT client{};
    // The handle arrives as a message parameter, so it is checked before use: it must be an
    // existing window, created by this very thread, with a client area that is not empty. Anything
    // else ends as a failed shot in the log.
    if (!IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId() ||
        !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
        return E_INVALIDARG;
    const UINT width = static_cast<UINT>(client.right), height = static_cast<UINT>(client.bottom);
    BITMAPINFO info{};
    // The negative height asks for a bitmap whose first row is the top one, as WritePicture
    // expects. At 32 bits a pixel the rows have no padding, so the pitch passed on below is width
    // * 4.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    HRESULT hr = bitmap ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        HDC source = GetDC(window);
        hr = source && BitBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY) ? S_OK : E_FAIL;
        if (source) ReleaseDC(window, source);
        // GDI may still hold the copy in its batch. The pixels are read straight from memory next,
        // so the batch has to be carried out first.
        GdiFlush();
        if (SUCCEEDED(hr)) hr = WritePicture(path, width, height, static_cast<const uint8_t*>(bits), width * 4u);
        // The bitmap must be out of the device context before DeleteObject, which cannot delete a
        // selected one.
        SelectObject(dc, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return hr;
}
}  // namespace

void TestSwitchTakeShot() {
    if (!g_shotPending) return;
    // Cleared before the picture is written, so a failed attempt is logged once and not repeated
    // in the following frames.
    g_shotPending = false;
    LogShot(g_shotNumber, WriteBackBuffer(ShotPath(g_shotNumber)));
}

namespace {
// The processor time of all threads of the process, in kernel and user mode together, so it can
// exceed the time that has passed. The system counts in units of 100 nanoseconds, and 10000 of
// them make a millisecond: 15000000 kernel and 5000000 user units give 2000. Returns 0 when the
// times cannot be read.
uint64_t ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto units = [](const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    return (units(kernel) + units(user)) / 10000;
}
}  // namespace

bool IsCpuSpanPending() { return g_cpuSpanMs != 0; }

void NoteCpuSpanScreenStill() { g_cpuSpanScreenStill = true; }

void TestSwitchCpuSpan() {
    constexpr DWORD kSettleMs = 2000;
    // The measurement is spread over many calls, so its state is kept in statics; a spanStart of 0
    // means that the span has not begun.
    static DWORD firstFrame = 0, spanStart = 0;
    static uint64_t cpuStart = 0;
    static uint32_t frames = 0, droppedStart = 0;
    if (g_cpuSpanMs == 0) return;
    IFrameRecorder* recorder = FrameRecorderOf(g_Graphics.GetDevice());
    // A running total, so the log gets the difference from the value at the start of the span.
    // Without a recorder it counts as 0.
    const uint32_t dropped = recorder ? recorder->GetDroppedFrames() : 0;
    const DWORD now = GetTickCount();
    ++frames;
    if (firstFrame == 0) firstFrame = now | 1;
    if (spanStart == 0) {
        // The span measures the still screen: it begins once the screen has come to rest, which
        // on a busy machine may be long after the settling time (frames far apart, a slow start).
        if (now - firstFrame < kSettleMs || !g_cpuSpanScreenStill) return;
        spanStart = now | 1;
        // The starting figures are taken together in the call that begins the span. That call is
        // not counted itself: the next one makes frames 1.
        cpuStart = ProcessCpuMs();
        frames = 0;
        droppedStart = dropped;
        return;
    }
    if (now - spanStart < g_cpuSpanMs) return;
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : cpu span frames=%u ms=%u cpu=%u dropped=%u", frames,
              static_cast<unsigned>(now - spanStart), static_cast<unsigned>(ProcessCpuMs() - cpuStart),
              dropped - droppedStart);
    // Ends the measurement: this function returns early from now on, and IsCpuSpanPending turns
    // false, which lets the screen move again.
    g_cpuSpanMs = 0;
}

namespace {
HRESULT OnTestButtonClick(uint16_t id, CLUIButton*, bool byKey, void*) {
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : ui button %u clicked%ls", id, byKey ? L" by key" : L"");
    // The event is opened and not created, so it is there only if the test made it beforehand.
    // Without it the click is still logged and nothing else happens.
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"VelmoraTestUiButtonClicked")) {
        SetEvent(event);
        CloseHandle(event);
    }
    return S_OK;
}
}  // namespace

void TestSwitchUiButton() {
    // Called again in each frame until the UI control has a root with a root item; after that the
    // pointer set below stops further attempts.
    if (!g_uiButton || g_uiButtonSet || !GetUIRoot() || !GetUIRoot()->GetRootItem()) return;
    // Stored before the button is created, so a failure is reported once and not tried again in
    // the next frame.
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
    // Signalled after the click callback is in place, so a test that clicks as soon as it sees the
    // event gets its click reported.
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"VelmoraTestUiButtonReady")) {
        SetEvent(event);
        CloseHandle(event);
    }
}

bool TestSwitchFatalFrame() {
    // Frames are counted only while the switch is set. With 3, the calls count 1, 2, 3, and the
    // third one records the error and returns true; the calls after it count past the number and
    // return false.
    if (g_fatalFrame == 0 || ++g_frames != g_fatalFrame) return false;
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : fatal error in frame %u", g_frames);
    ExitErrorReportHr(SRC_LOC, E_OUTOFMEMORY);
    return true;
}

void TestSwitchPlaySounds() {
    if (!g_playSounds) return;
    // The numbers 1, 9 and 1 started here are looked up again in the log line below, so a change
    // has to be made in both places.
    BgmControl(SOUND_OP_PLAY, 1, true, 0, 256);
    SeControl(SOUND_OP_PLAY, 9, true, 0, 256);
    VoiceControl(SOUND_OP_PLAY, 1, 0, true, 0);
    // Gives 1 for a sound whose object exists and is playing. One that was not found counts as 0,
    // the same as one that is not playing.
    auto playing = [](int32_t number, uint32_t kind) {
        const AdvSound::CSndObject* object = AdvSound::g_SndManager.FindObject(MakeSoundObjectId(number, kind));
        return object && object->IsPlaying() ? 1 : 0;
    };
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : sounds playing bgm=%d se=%d voice=%d buffers=%u",
              playing(1, SOUND_KIND_ID_BGM), playing(9, SOUND_KIND_ID_SE), playing(1, SOUND_KIND_ID_VOICE),
              g_DsBaseBufferList.GetCount());
}
