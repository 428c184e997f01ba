// The start-up settings dialog: what it lists, what OK reads back into the setting, the
// switched-off start that confirms without showing, and adapters missing from the list.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/BootSetting.h"
#include "Common/SystemOption/BootSettingRes.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "common/DeviceFixture.h"
#include "common/DialogDriver.h"
#include "common/TestSupport.h"
#include "settingsdialog/PumpMessages.h"

namespace {

// Direct3D with made-up adapters in front of the real one: those fail the caps test, and can
// neither report a display mode nor pass the device-type test. Refusals can be asked for.
class CProxyD3D : public IDirect3D9 {
public:
    // With a front count of 0 the proxy adds no adapters and only applies the switches below. The
    // real interface is borrowed without AddRef, so it must outlive the proxy.
    CProxyD3D(IDirect3D9* real, UINT fakeFront) : m_real(real), m_front(fakeFront) {}
    bool RefuseCaps = false;       // every adapter fails the caps test
    bool RefuseDeviceType = false;  // no choice can start
    // Zero leaves the real device's value alone; any other value replaces it on each adapter, real
    // or made up.
    DWORD PixelShaderVersion = 0;   // when set, the shader versions every device reports
    DWORD VertexShaderVersion = 0;

    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is fixed because a proxy is a local of its test: a Release by the code under test
    // must neither delete it nor reach the real interface, which the fixture releases.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
    STDMETHODIMP_(UINT) GetAdapterCount() override { return m_front + m_real->GetAdapterCount(); }
    // A made-up adapter answers with adapter 0's identity, so it cannot be told apart by name,
    // only by the calls that fail for it.
    STDMETHODIMP GetAdapterIdentifier(UINT a, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override {
        return m_real->GetAdapterIdentifier(Real(a), flags, id);
    }
    STDMETHODIMP_(UINT) GetAdapterModeCount(UINT a, D3DFORMAT f) override { return m_real->GetAdapterModeCount(Real(a), f); }
    STDMETHODIMP EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* mode) override {
        return m_real->EnumAdapterModes(Real(a), f, m, mode);
    }
    STDMETHODIMP GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* mode) override {
        if (a < m_front) return D3DERR_INVALIDCALL;
        return m_real->GetAdapterDisplayMode(Real(a), mode);
    }
    STDMETHODIMP CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b, BOOL w) override {
        // The refusal comes before the ordinal is translated. Otherwise a made-up adapter would be
        // checked as adapter 0 and could pass.
        if (a < m_front || RefuseDeviceType) return D3DERR_NOTAVAILABLE;
        return m_real->CheckDeviceType(Real(a), t, d, b, w);
    }
    STDMETHODIMP CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u, D3DRESOURCETYPE r, D3DFORMAT f) override {
        return m_real->CheckDeviceFormat(Real(a), t, af, u, r, f);
    }
    STDMETHODIMP CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w, D3DMULTISAMPLE_TYPE m,
                                            DWORD* q) override {
        return m_real->CheckDeviceMultiSampleType(Real(a), t, f, w, m, q);
    }
    STDMETHODIMP CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT rf, D3DFORMAT df) override {
        return m_real->CheckDepthStencilMatch(Real(a), t, af, rf, df);
    }
    STDMETHODIMP CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) override {
        return m_real->CheckDeviceFormatConversion(Real(a), t, s, d);
    }
    STDMETHODIMP GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* caps) override {
        HRESULT hr = m_real->GetDeviceCaps(Real(a), t, caps);
        // The caps call itself succeeds; only the reported texture width is cut down, to 512, so
        // the adapter has to be turned away on its capabilities and not on an error code. The caps
        // are edited only after success, when the structure has been filled.
        if (SUCCEEDED(hr) && (a < m_front || RefuseCaps)) caps->MaxTextureWidth = 512;
        if (SUCCEEDED(hr) && PixelShaderVersion) caps->PixelShaderVersion = PixelShaderVersion;
        if (SUCCEEDED(hr) && VertexShaderVersion) caps->VertexShaderVersion = VertexShaderVersion;
        return hr;
    }
    STDMETHODIMP_(HMONITOR) GetAdapterMonitor(UINT a) override { return m_real->GetAdapterMonitor(Real(a)); }
    STDMETHODIMP CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override {
        return E_NOTIMPL;
    }

private:
    // Turns a proxy ordinal into a real one. With one adapter in front, 0 gives 0 (made up,
    // borrowing the real adapter 0), 1 gives 0 and 2 gives 1. With none in front, ordinals pass
    // through unchanged.
    UINT Real(UINT a) const { return a < m_front ? 0 : a - m_front; }
    IDirect3D9* m_real;
    UINT m_front;
};

// What the modal hook is to do and what it has seen. It is global because the hook captures
// nothing, and it must be reset before each run or counts and boxes from an earlier one carry
// over.
struct SBootRun {
    SDialogScript Run;
    bool Show = true;             // run the dialog for real, else answer with Reply
    INT_PTR Reply = IDCANCEL;
    int Dialogs = 0;
    std::vector<std::wstring> Boxes;
} g_boot;

// Stands in for every modal call while a test runs. Message boxes are recorded and answered with
// OK, so none blocks the run. Dialogs are counted, then either run for real under the script or
// answered with Reply.
INT_PTR AnswerBoot(const SModalRequest& request) {
    if (request.Kind == EModalKind::MessageBox) {
        // A null text is stored as an empty one, since a wstring cannot be built from a null
        // pointer.
        g_boot.Boxes.push_back(request.Text ? request.Text : L"");
        return IDOK;
    }
    // Counted before the branch, so a dialog that is merely answered counts too, as does one with
    // another id.
    ++g_boot.Dialogs;
    if (request.DialogId != IDD_BOOT_SETTING || !g_boot.Show) return g_boot.Reply;
    return RunScriptedDialog(&g_boot.Run, [&] {
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(request.DialogId), request.Owner,
                               BootSettingDialogProc, request.Param);
    });
}

// Sends what a button sends its parent when clicked. SendMessage returns only after the dialog has
// handled it, so a script can check the outcome on its next line. It also gets through when the
// button is disabled, which a real click would not.
void Click(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// This is compared as the whole text of a box, while the next one is only the beginning of its
// message.
const wchar_t kCannotStart[] = L"指定されたモードで起動することはできません。";
const wchar_t kNoDevice[] = L"利用可能な３Ｄデバイスが無いため";

class BootSettingDialogTest : public testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        m_parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_parent, nullptr);
        // The switch is program-wide state that the tests change, so its value is taken here and
        // put back in TearDown.
        m_savedShow = g_systemInf.IsShowBootDialog();
        g_boot = SBootRun{};
        m_previous = SetModalHook(AnswerBoot);
    }
    void TearDown() override {
        SetModalHook(m_previous);
        g_boot = SBootRun{};
        g_systemInf.SetShowBootDialog(m_savedShow);
        // The null checks here and below matter because TearDown also runs when SetUp skips or
        // stops early, before the window or Direct3D exists.
        if (m_parent) DestroyWindow(m_parent);
        PumpMessages();
        if (m_d3d) m_d3d->Release();
    }
    // The stored choice of a plain start: adapter 0's HAL device in a window, 32-bit textures.
    static SBootSetting Stored() {
        // Value-initialised, so the fields not set below are zero: adapter 0, screen format 0 for
        // a window, and FullScreenOnly off.
        SBootSetting s{};
        s.BackBufferWidth = 1280;
        s.BackBufferHeight = 720;
        // The limits are in Direct3D's packed form: 0xFFFF0200 equals D3DPS_VERSION(2, 0) and
        // 0xFFFE0200 equals D3DVS_VERSION(2, 0).
        s.PixelShaderLimit = 0xFFFF0200;
        s.VertexShaderLimit = 0xFFFE0200;
        s.DeviceType = D3DDEVTYPE_HAL;
        s.TextureFormat = D3DFMT_A8R8G8B8;
        s.TextureFilter = 1;
        return s;
    }
    // True means a choice was confirmed and written to the setting; false means the start was
    // cancelled or impossible. The position is optional.
    bool Run(IDirect3D9* d3d, SBootSetting* s, int32_t* position = nullptr) {
        return ShowBootSettingDialog(GetModuleHandleW(nullptr), m_parent, d3d, s, nullptr, position);
    }

    IDirect3D9* m_d3d = nullptr;
    HWND m_parent = nullptr;
    bool m_savedShow = true;
    ModalHookFn m_previous = nullptr;
};

// Both cases confirm without a dialog or a box, so the log line is what tells a kept choice from a
// replaced one. The format 0x7777 is one that no list offers, which forces a replacement.
TEST_F(BootSettingDialogTest, SwitchedOffConfirmsTheStoredChoiceWithoutShowing) {
    struct SCase {
        const char* Name;
        uint32_t StoredTextureFormat;
        const wchar_t* Logged;
    };
    const SCase cases[] = {
        {"stored choice still listed", D3DFMT_A8R8G8B8, L"前回と同じ設定を選択しました。"},
        {"stored texture format gone", 0x7777, L"新しい設定を選択しました。"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        g_boot = SBootRun{};
        g_systemInf.SetShowBootDialog(false);
        SBootSetting s = Stored();
        s.TextureFormat = c.StoredTextureFormat;
        CReportRecorder log;
        EXPECT_TRUE(Run(m_d3d, &s));
        EXPECT_EQ(g_boot.Dialogs, 0);
        EXPECT_TRUE(g_boot.Boxes.empty());
        EXPECT_TRUE(CReportRecorder::Contains(c.Logged));
        EXPECT_EQ(s.AdapterIndex, 0u);
        EXPECT_EQ(s.DeviceType, static_cast<uint32_t>(D3DDEVTYPE_HAL));
        EXPECT_EQ(s.ScreenFormat, 0u);
        EXPECT_NE(s.TextureFormat, 0u);
        // The unlisted format must be gone from the setting, and the check above rules out that it
        // was merely cleared to zero.
        EXPECT_NE(s.TextureFormat, 0x7777u);
        EXPECT_FALSE(g_systemInf.IsShowBootDialog());
    }
}

TEST_F(BootSettingDialogTest, ShownDialogListsTheMachineAndOkReadsTheChoiceBack) {
    g_systemInf.SetShowBootDialog(true);
    std::vector<std::wstring> monitors, types, modes, filters;
    std::wstring caption;
    bool startEnabled = false;
    RECT rect = {};
    // The script captures locals by reference. That works because Run returns only after the
    // dialog has closed.
    g_boot.Run.Script = [&](HWND d) {
        monitors = ComboTexts(d, IDC_BOOT_MONITOR);
        types = ComboTexts(d, IDC_BOOT_DEVICE_TYPE);
        modes = ComboTexts(d, IDC_BOOT_SCREEN_MODE);
        wchar_t text[200] = {};
        GetWindowTextW(d, text, 200);
        caption = text;
        startEnabled = IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE;
        // The stored filter is 1, so choosing 0 makes the read-back visible: an OK that left the
        // setting untouched would fail the filter check below.
        EXPECT_TRUE(SelectComboData(d, IDC_BOOT_FILTER, 0));
        filters = ComboTexts(d, IDC_BOOT_FILTER);
        // The rectangle has to be taken before OK, because the window is gone once the dialog
        // ends.
        GetWindowRect(d, &rect);
        Click(d, IDOK);
    };
    SBootSetting s = Stored();
    int32_t position[2] = {-1, -1};
    EXPECT_TRUE(Run(m_d3d, &s, position));
    EXPECT_EQ(g_boot.Dialogs, 1);
    ASSERT_FALSE(monitors.empty());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The adapter's name follows and differs between machines.
    EXPECT_EQ(monitors[0].rfind(L"[モニター1] ", 0), 0u) << monitors[0].c_str();
    EXPECT_EQ(types[0], L"HAL");
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes[0], L"ウィンドウ");
    ASSERT_FALSE(filters.empty());
    EXPECT_EQ(filters[0], L"なし");
    EXPECT_EQ(caption.rfind(L"Velmora ver. ", 0), 0u);
    // The ending is seven characters long: space, hyphen, space and four kanji. The version number
    // in between is left unchecked.
    EXPECT_EQ(caption.substr(caption.size() - 7), L" - 起動設定");
    EXPECT_TRUE(startEnabled);
    // The choice read back: the filter the player took, the rest as stored.
    EXPECT_EQ(s.TextureFilter, 0u);
    EXPECT_EQ(s.DeviceType, static_cast<uint32_t>(D3DDEVTYPE_HAL));
    EXPECT_EQ(s.ScreenFormat, 0u);
    EXPECT_EQ(s.TextureFormat, static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    // The position handed back is the dialog's centre, with half an odd size rounded up. For left
    // 100 and right 401 the width is 301, and (301 + 1) / 2 = 151 gives 251.
    EXPECT_EQ(position[0], rect.left + (rect.right - rect.left + 1) / 2);
    EXPECT_EQ(position[1], rect.top + (rect.bottom - rect.top + 1) / 2);
    EXPECT_TRUE(g_boot.Boxes.empty());
    EXPECT_TRUE(g_systemInf.IsShowBootDialog());
}

// OK records the chosen device's shader versions, up to the highest versions wanted.
TEST_F(BootSettingDialogTest, OkRecordsTheDevicesShaderVersionsUpToTheLimits) {
    // With the dialog switched off, the stored choice is confirmed directly, so the recording can
    // be checked without a script.
    g_systemInf.SetShowBootDialog(false);
    struct SCase {
        const char* Name;
        DWORD Pixel, Vertex;
        uint32_t RecordedPixel, RecordedVertex;
    };
    const SCase cases[] = {
        {"above the limits", D3DPS_VERSION(3, 0), D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0)},
        {"below the limits", D3DPS_VERSION(1, 4), D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), D3DVS_VERSION(1, 1)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CProxyD3D proxy(m_d3d, 0);
        proxy.PixelShaderVersion = c.Pixel;
        proxy.VertexShaderVersion = c.Vertex;
        SBootSetting s = Stored();
        // Stops at the first failure, since the recorded versions mean nothing if the choice was
        // not confirmed.
        ASSERT_TRUE(Run(&proxy, &s));
        EXPECT_EQ(s.PixelShaderVersion, c.RecordedPixel);
        EXPECT_EQ(s.VertexShaderVersion, c.RecordedVertex);
    }
}

TEST_F(BootSettingDialogTest, HidingNextTimeTellsOnceAndSwitchesTheDialogOff) {
    g_systemInf.SetShowBootDialog(true);
    // CheckDlgButton sets the box without sending the dialog a click, so the option has to take
    // effect from the box's state when OK is handled.
    g_boot.Run.Script = [](HWND d) {
        CheckDlgButton(d, IDC_BOOT_HIDE_NEXT_TIME, BST_CHECKED);
        Click(d, IDOK);
    };
    SBootSetting s = Stored();
    EXPECT_TRUE(Run(m_d3d, &s));
    // Exactly one box: the notice appears once, and no warning about the choice comes with it.
    ASSERT_EQ(g_boot.Boxes.size(), 1u);
    EXPECT_NE(g_boot.Boxes[0].find(L"「次回からこのダイアログを表示しない」オプションを有効にしました。"), std::wstring::npos);
    EXPECT_FALSE(g_systemInf.IsShowBootDialog());
}

TEST_F(BootSettingDialogTest, FullScreenOnlyOffersNoWindowAndCancelEnds) {
    g_systemInf.SetShowBootDialog(true);
    std::vector<std::wstring> modes;
    g_boot.Run.Script = [&](HWND d) {
        modes = ComboTexts(d, IDC_BOOT_SCREEN_MODE);
        Click(d, IDCANCEL);
    };
    SBootSetting s = Stored();
    s.FullScreenOnly = 1;
    EXPECT_FALSE(Run(m_d3d, &s));
    // Without this check an empty list would let the loop below pass having compared nothing.
    EXPECT_FALSE(modes.empty());
    for (const std::wstring& m : modes) EXPECT_NE(m, L"ウィンドウ");
}

// The hook answers OK without creating a window, so no control exists to read from. The unlisted
// format must therefore be replaced by a choice worked out outside the dialog's controls.
TEST_F(BootSettingDialogTest, AnsweredBySeamTakesTheChoiceItWouldOpenWith) {
    g_systemInf.SetShowBootDialog(true);
    g_boot.Show = false;
    g_boot.Reply = IDOK;
    SBootSetting s = Stored();
    s.TextureFormat = 0x7777;
    EXPECT_TRUE(Run(m_d3d, &s));
    EXPECT_EQ(g_boot.Dialogs, 1);
    EXPECT_NE(s.TextureFormat, 0x7777u);
    EXPECT_NE(s.TextureFormat, 0u);
}

// An adapter that fails the caps test is left out of the list: list rows and adapter ordinals
// then differ, and every Direct3D call must take the ordinal of the chosen row.
TEST_F(BootSettingDialogTest, RowsMapToAdapterOrdinalsWhenAnAdapterIsLeftOut) {
    CProxyD3D proxy(m_d3d, 1);
    g_systemInf.SetShowBootDialog(false);
    SBootSetting s = Stored();
    // Behind one made-up adapter, ordinal 1 is the real adapter 0. It is the first row of the
    // list, so row 0 stands for ordinal 1.
    s.AdapterIndex = 1;
    CReportRecorder log;
    EXPECT_TRUE(Run(&proxy, &s));
    EXPECT_EQ(g_boot.Dialogs, 0);
    EXPECT_TRUE(g_boot.Boxes.empty());
    EXPECT_EQ(s.AdapterIndex, 1u);
    EXPECT_TRUE(CReportRecorder::Contains(L"前回と同じ設定を選択しました。"));

    // Shown, the one listed monitor is that adapter, and the choice can start.
    g_systemInf.SetShowBootDialog(true);
    std::vector<std::wstring> monitors;
    bool startEnabled = false;
    g_boot.Run.Script = [&](HWND d) {
        monitors = ComboTexts(d, IDC_BOOT_MONITOR);
        startEnabled = IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE;
        Click(d, IDOK);
    };
    s = Stored();
    s.AdapterIndex = 0;  // no longer listed: the first listed adapter is taken
    EXPECT_TRUE(Run(&proxy, &s));
    // The proxy reports one adapter more than the real interface, and the list must be shorter by
    // exactly that one.
    EXPECT_EQ(monitors.size(), static_cast<size_t>(m_d3d->GetAdapterCount()));
    // This fails if the row is used as the ordinal: row 0 would ask about the made-up adapter,
    // whose device-type check is refused, and OK would be disabled.
    EXPECT_TRUE(startEnabled);
    EXPECT_EQ(s.AdapterIndex, 1u);
}

// The device is listed because its caps pass, but no combination passes the device-type test.
// Although switched off, the dialog must then open so that the player can choose again.
TEST_F(BootSettingDialogTest, AChoiceThatCannotStartWarnsAndShowsTheDialog) {
    CProxyD3D proxy(m_d3d, 0);
    proxy.RefuseDeviceType = true;
    g_systemInf.SetShowBootDialog(false);
    // Starts as true so that the later check for false proves the script ran and read the button.
    bool startEnabled = true;
    g_boot.Run.Script = [&](HWND d) {
        startEnabled = IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE;
        Click(d, IDOK);  // refused again: the dialog stays
        EXPECT_TRUE(IsWindowVisible(d));
        Click(d, IDCANCEL);
    };
    SBootSetting s = Stored();
    EXPECT_FALSE(Run(&proxy, &s));
    EXPECT_EQ(g_boot.Dialogs, 1);
    EXPECT_FALSE(startEnabled);
    // One box comes from the unshown confirmation and the other from the scripted OK, which
    // reaches the dialog despite the disabled button.
    ASSERT_EQ(g_boot.Boxes.size(), 2u);
    EXPECT_EQ(g_boot.Boxes[0], kCannotStart);
    // The failed start leaves the dialog switched on, even though the player cancelled it.
    EXPECT_TRUE(g_systemInf.IsShowBootDialog());
}

// Each adapter fails the caps test, so there is nothing to list. Switched on or off, the outcome
// must be the same: one message and a false result.
TEST_F(BootSettingDialogTest, NoUsableAdapterTellsThePlayerAndEnds) {
    CProxyD3D proxy(m_d3d, 0);
    proxy.RefuseCaps = true;
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "switched on" : "switched off");
        g_boot = SBootRun{};
        g_systemInf.SetShowBootDialog(shown);
        SBootSetting s = Stored();
        EXPECT_FALSE(Run(&proxy, &s));
        ASSERT_EQ(g_boot.Boxes.size(), 1u);
        // Only the beginning is compared; the rest of the message may change freely.
        EXPECT_EQ(g_boot.Boxes[0].rfind(kNoDevice, 0), 0u);
    }
    // A null Direct3D interface must also end in false and not be called through.
    SBootSetting s = Stored();
    EXPECT_FALSE(ShowBootSettingDialog(GetModuleHandleW(nullptr), m_parent, nullptr, &s, nullptr, nullptr));
}

}  // namespace
