/*
 * Lets the user choose the monitor, Direct3D 9 device type, screen mode and drawing options before
 * the game starts, and writes the choice into the caller's SBootSetting. ShowBootSettingDialog
 * runs the dialog either modally or as a hidden window that confirms itself. In both cases
 * BootSettingDialogProc receives a CBootSettingState through WM_INITDIALOG, and Init stores that
 * pointer in the window for later messages. Init builds the device list and fills the controls
 * from the setting. Changes then go through OnCommand, which refills the dependent lists in a
 * fixed order, and only Confirm writes the setting back.
 */
#include "Common/SystemOption/BootSetting.h"

#include <string>
#include <utility>
#include <vector>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/BootSettingRes.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WinUtil.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

// Declared early because CBSItem holds a pointer to it; CBSItem::OnMessage is defined after the
// full class, as it calls a member.
class CBootSettingState;

namespace {

// Must be a multiple of 16: the WM_SYSCOMMAND handler masks the id with 0xFFF0 before comparing.
// 16 stays 16, but an id of 17 would also be masked to 16 and never match itself.
constexpr UINT kCenterOnMainMonitor = 16;
constexpr UINT_PTR kDescriptionTimer = 1;
// Delay between the pointer reaching the bare dialog surface and the description being cleared, so
// that crossing a gap between two controls does not blank the text.
constexpr UINT kDescriptionClearMs = 500;

// Searched by control id in ShowDescription. A control that is attached but has no entry here,
// such as IDC_BOOT_IGNORE_CAPS, blanks the description box instead.
const struct {
    int Id;
    const wchar_t* Text;
} kDescriptions[] = {
    {IDC_BOOT_MONITOR,
     L"使用するモニターと３Ｄデバイスを設定します。\n\nフルスクリーン表示する際は、ここで指定したモニターにフルスクリーン表示されることになります。\n環境によっては指定したモニター以外にウィンドウを移動させると描画が遅くなることがあります。"},
    {IDC_BOOT_DEVICE_TYPE,
     L"デバイスの基本動作タイプを設定します。\n\n『HAL』\nハードウェア（３Ｄデバイス）を使用して描画します。高速に描画できます。\n\n『REF』\nソフトウェア（ＣＰＵ）を使用して描画します。非常に低速に動作します。"},
    {IDC_BOOT_SCREEN_MODE, L"ゲーム画面の表示方法を設定します。\n\n\n"},
    {IDC_BOOT_TEXTURE_FORMAT,
     L"画像（テクスチャ）の色数を設定します。\n\nbit 数が多いほど画像が綺麗に表示されますが、その分ビデオメモリを多く消費します。"},
    {IDC_BOOT_FILTER,
     L"拡大や縮小した画像（テクスチャ）を滑らかに表示する方法を設定します。\n\n『なし』\n拡大した画像がモザイク状に表示されますが、最も高速に描画できます。\n\n『バイリニア』\n標準的な方法です。\n\n『異方性』\nバイリニアよりも詳細な処理を行います。倍率が大きいほど精度が高くなりますが、その分処理が重くなります。"},
    {IDC_BOOT_MULTISAMPLE,
     L"３Ｄオブジェクトのポリゴンの境界線を滑らかに表示する度合いを設定します。\n\n倍率が上がるほどより滑らかに表示されますが、その分処理が重くなります。\nまた、通常よりビデオメモリを多く消費します。\n\n正常に描画できない場合は「なし」に設定してください。"},
    {IDC_BOOT_HARDWARE_TNL,
     L"３Ｄデバイスを使用して頂点処理と光源処理を行うようにします。\n\nこの機能を使用すると３Ｄオブジェクトの表示が高速化します。\n正常に描画されない場合はチェックマークを外してください。\n\n３Ｄデバイスを使用しない場合はＣＰＵを使用して処理を行います。"},
    {IDC_BOOT_PIXEL_SHADER, L"ピクセルシェーダを使用します。\n\n正常に描画できない場合はこのチェックをはずしてください。"},
    {IDC_BOOT_VERTEX_SHADER, L"バーテックスシェーダを使用します。\n\n正常に描画できない場合はこのチェックをはずしてください。"},
    {IDC_BOOT_MIPMAP,
     L"ミップマップを使用します。\n\nこの機能を使用すると、縮小した画像（テクスチャ）が滑らかに表示されます。\n\nこの機能を使用するとより多くのビデオメモリが必要になります。\n正常に描画できない場合はこのチェックをはずしてください。"},
    {IDC_BOOT_VSYNC,
     L"モニターのリフレッシュレートに従って描画します。\n\nちらつきが抑えられますが、フレームレートがモニターのリフレッシュレートに依存することになります。"},
    {IDC_BOOT_HIDE_NEXT_TIME, L"次回の起動時から、起動設定を表示せずに同じ設定でゲームを起動するようにします。"},
    {IDOK, L"ゲームを始めます。"},
    {IDCANCEL, L"『Velmora』を終了します。"},
    {IDC_BOOT_SETTINGS, L"環境設定を表示します。\n\n環境設定はゲームの動作に関する詳細な設定が行えます。"},
};

// The controls that show a description while the pointer is over them, in attaching order.
const int kItemIds[] = {IDC_BOOT_MONITOR,       IDC_BOOT_DEVICE_TYPE,  IDC_BOOT_SCREEN_MODE,  IDC_BOOT_TEXTURE_FORMAT,
                        IDC_BOOT_FILTER,        IDC_BOOT_MULTISAMPLE,  IDC_BOOT_HARDWARE_TNL, IDC_BOOT_PIXEL_SHADER,
                        IDC_BOOT_VERTEX_SHADER, IDC_BOOT_MIPMAP,       IDC_BOOT_VSYNC,        IDC_BOOT_IGNORE_CAPS,
                        IDC_BOOT_HIDE_NEXT_TIME, IDOK,                 IDCANCEL,              IDC_BOOT_SETTINGS,
                        3};
// Also sizes CBootSettingState::Items, so an id added to the list gets its own subclass object
// without further changes.
constexpr size_t kItemCount = sizeof(kItemIds) / sizeof(kItemIds[0]);

// The check boxes read into the setting, with the field each one fills.
const int kCheckIds[] = {IDC_BOOT_HARDWARE_TNL, IDC_BOOT_VSYNC, IDC_BOOT_PIXEL_SHADER, IDC_BOOT_VERTEX_SHADER,
                         IDC_BOOT_MIPMAP};
// Shared by FillAll (setting to boxes) and ReadControls (boxes to setting), so both directions use
// the same mapping. An id added to kCheckIds needs its own case here; without one it falls to the
// default and reads and writes MipMaps.
uint8_t* CheckField(SBootSetting* s, int id) {
    switch (id) {
    case IDC_BOOT_HARDWARE_TNL: return &s->HardwareVertexProcessing;
    case IDC_BOOT_VSYNC: return &s->VerticalSync;
    case IDC_BOOT_PIXEL_SHADER: return &s->PixelShader;
    case IDC_BOOT_VERTEX_SHADER: return &s->VertexShader;
    default: return &s->MipMaps;
    }
}

using ComboItems = std::vector<std::pair<std::wstring, uint32_t>>;

// A dialog control that shows its description while the pointer moves over it.
class CBSItem : public CSubClassDialogItem {
public:
    void Attach(HWND control, CBootSettingState* state) {
        // Set before the control is subclassed, so a message that arrives as soon as the hook is
        // in place already finds the state.
        m_state = state;
        CSubClassDialogItem::Attach(control);
    }
    bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // Not owned. It points at the state that contains this item, so the two have the same
    // lifetime.
    CBootSettingState* m_state = nullptr;
};

}  // namespace

// One run of the dialog; the dialog window's user data.
class CBootSettingState {
public:
    IDirect3D9* D3d = nullptr;
    // Both input and output: Init selects the rows from it, and Confirm overwrites it once the
    // choice has passed CanStart. Cancelling leaves it as it was.
    SBootSetting* Setting = nullptr;
    CDeviceInfoList* Devices = nullptr;
    DeviceCapsCheckFn CapsCheck = BootSettingCapsCheck;
    // Optional; when set, it must have room for two values, the x and y of the dialog's centre at
    // confirmation.
    int32_t* Position = nullptr;
    // Index into Devices and row of the monitor list at the same time. It is not the Direct3D
    // adapter ordinal, which comes from GetAdapter.
    int MonitorRow = 0;
    uint32_t DeviceType = D3DDEVTYPE_HAL;
    // 0 stands for windowed; other values are the D3DFORMAT of a full-screen mode.
    uint32_t ScreenFormat = 0;
    uint32_t TextureFormat = 0;
    uint32_t TextureFilter = 1;
    uint32_t Multisample = 0;
    // Id of the control whose text is displayed, or -1 when there is none.
    int ShownDescription = -1;
    // Nonzero while a clearing of the description is pending.
    UINT_PTR DescriptionTimer = 0;
    bool ShowDialog = true;
    CBSItem Items[kItemCount];
    // How the run went: the dialog's procedure saw WM_INITDIALOG; the result it ended with.
    bool Initialised = false;
    // Stays -1 until Finish is called, which is how RunHidden tells a refused choice from a
    // finished run.
    INT_PTR Result = -1;
    // Confirm at once even with the dialog switched on (a run answered by the modal seam).
    bool ForceConfirm = false;

    bool Init(HWND dialog);
    void OnCommand(HWND dialog, int id, int code);
    bool Confirm(HWND dialog);
    // Keeps the result in the state as well, because RunHidden creates its window with
    // CreateDialogParamW and so has no modal return value to read.
    void Finish(HWND dialog, INT_PTR result) {
        Result = result;
        EndDialog(dialog, result);
    }
    void ShowDescription(HWND dialog, int id);
    void OnDialogMouseMove(HWND dialog);
    void ClearDescription(HWND dialog);

private:
    // Null when no device was found, so callers must test it. The row is not range-checked here;
    // MonitorRow has to be kept within the list.
    CDeviceInfo* Device() { return Devices->GetCount() > 0 ? Devices->GetDevice(MonitorRow) : nullptr; }
    D3DDEVTYPE Type() const { return static_cast<D3DDEVTYPE>(DeviceType); }
    CDeviceModeInfo* ModeEntry();
    void FillAll(HWND dialog, bool* allFound);
    void RefreshDeviceType(HWND dialog, bool* found, uint32_t wanted);
    void RefreshScreenMode(HWND dialog, bool* found, uint32_t wanted);
    void RefreshTextureFormat(HWND dialog, bool* found, uint32_t wanted);
    void RefreshFilter(HWND dialog, bool* found, uint32_t wanted);
    void RefreshMultisample(HWND dialog, bool* found, uint32_t wanted);
    void RefreshChecks(HWND dialog);
    void RefreshFrom(HWND dialog, int id, uint32_t value);
    void ReadControls(HWND dialog, SBootSetting* out);
    bool CanStart(HWND dialog);
    void UpdateStartButton(HWND dialog) { EnableWindow(GetDlgItem(dialog, IDOK), CanStart(dialog)); }
};

namespace {

// Controls swallow the mouse moves over them, so the dialog's own WM_MOUSEMOVE does not report
// them; this hook forwards them. The controls come from GetDlgItem, which makes GetParent the
// dialog. The message is only observed, and false is returned in each case.
bool CBSItem::OnMessage(HWND window, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_MOUSEMOVE && m_state) m_state->ShowDescription(GetParent(window), GetDlgCtrlID(window));
    return false;
}

// Gives 0 when nothing is selected, the same value the placeholder row carries, so callers see "no
// choice" and "no choice possible" alike.
uint32_t SelectedData(HWND dialog, int id) {
    const LRESULT row = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    if (row == CB_ERR) return 0;
    return static_cast<uint32_t>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, row, 0));
}

// Fills a drop-down list and selects the row carrying the wanted value (row 0 when none does,
// which clears *found). An empty list is disabled with the one entry "選択不可" (0). Returns
// the selected row's value.
uint32_t FillCombo(HWND dialog, int id, const ComboItems& items, uint32_t wanted, bool* found) {
    HWND combo = GetDlgItem(dialog, id);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const ComboItems none{{L"選択不可", 0}};
    const ComboItems& shown = items.empty() ? none : items;
    EnableWindow(combo, !items.empty());
    int selected = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        // The row number returned by the control is used from here on rather than i, since the two
        // drift apart once an add fails.
        const LRESULT row = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown[i].first.c_str()));
        if (row < 0) {
            REPORT_ERR();
            continue;
        }
        SendMessageW(combo, CB_SETITEMDATA, row, shown[i].second);
        // The first match wins. With an empty list the placeholder's 0 also counts as a match if 0
        // was wanted, and *found then keeps its value.
        if (selected < 0 && shown[i].second == wanted) selected = static_cast<int>(row);
    }
    if (selected < 0) {
        selected = 0;
        // The flag is only ever cleared, so one variable can collect the outcome of several lists.
        // For example, wanting 4 from a list of 0 and 2 selects row 0, returns 0 and clears the
        // flag.
        if (found) *found = false;
    }
    // CB_SETCURSEL raises no CBN_SELCHANGE, so filling a list from code does not re-enter
    // OnCommand.
    SendMessageW(combo, CB_SETCURSEL, selected, 0);
    return SelectedData(dialog, id);
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

}  // namespace

// Finds the mode that the texture format and multisample lists are read from. It depends on
// MonitorRow, DeviceType and ScreenFormat, so those must be current before either list is
// refreshed. Windowed mode has no format of its own and is looked up by the desktop's format. Null
// means that there is no device or no matching mode.
CDeviceModeInfo* CBootSettingState::ModeEntry() {
    CDeviceInfo* device = Device();
    if (!device) return nullptr;
    const bool window = ScreenFormat == 0;
    const D3DFORMAT format = window ? device->GetDesktopFormat() : static_cast<D3DFORMAT>(ScreenFormat);
    const int index = device->FindModeInfo(Type(), format, !window);
    return index < 0 ? nullptr : device->GetModeInfo(Type(), index);
}

void CBootSettingState::RefreshDeviceType(HWND dialog, bool* found, uint32_t wanted) {
    ComboItems items;
    if (CDeviceInfo* device = Device()) {
        // HAL is added first, so it is the fallback row when the wanted type is not available.
        if (device->IsHalUsable()) items.push_back({L"HAL", D3DDEVTYPE_HAL});
        if (device->IsRefUsable()) items.push_back({L"REF", D3DDEVTYPE_REF});
    }
    DeviceType = FillCombo(dialog, IDC_BOOT_DEVICE_TYPE, items, wanted, found);
    // The permitted check boxes follow from the device type, so they are brought into line
    // whenever it is set.
    RefreshChecks(dialog);
}

void CBootSettingState::RefreshScreenMode(HWND dialog, bool* found, uint32_t wanted) {
    ComboItems items;
    // Placed first so that windowed is the fallback when a stored full-screen format is not
    // offered; a setting restricted to full screen leaves it out.
    if (!Setting->FullScreenOnly) items.push_back({L"ウィンドウ", 0});
    if (CDeviceInfo* device = Device()) {
        const int count = device->GetModeInfoCount(Type());
        for (int i = 0; i < count; ++i) {
            const CDeviceModeInfo* mode = device->GetModeInfo(Type(), i);
            if (!mode || !mode->IsFullScreen()) continue;
            items.push_back({std::wstring(L"フルスクリーン ") + GetFormatDepthName(mode->GetFormat()),
                             static_cast<uint32_t>(mode->GetFormat())});
        }
    }
    ScreenFormat = FillCombo(dialog, IDC_BOOT_SCREEN_MODE, items, wanted, found);
}

// Takes its entries from ModeEntry, so the screen mode has to be refreshed first. Without a
// matching mode the list holds only the placeholder, TextureFormat becomes 0 and CanStart refuses
// the choice.
void CBootSettingState::RefreshTextureFormat(HWND dialog, bool* found, uint32_t wanted) {
    ComboItems items;
    if (const CDeviceModeInfo* mode = ModeEntry()) {
        for (int i = 0; i < mode->GetTextureFormatCount(); ++i) {
            const D3DFORMAT format = mode->GetTextureFormat(i);
            items.push_back({GetFormatDepthName(format), static_cast<uint32_t>(format)});
        }
    }
    TextureFormat = FillCombo(dialog, IDC_BOOT_TEXTURE_FORMAT, items, wanted, found);
}

void CBootSettingState::RefreshFilter(HWND dialog, bool* found, uint32_t wanted) {
    ComboItems items;
    if (CDeviceInfo* device = Device()) {
        // The loop index itself is the stored filter value, so a skipped filter leaves a gap in
        // the values but not in the rows. If 0, 1 and 3 are supported, row 2 carries 3.
        for (uint32_t i = 0; i <= 6; ++i) {
            const bool supported =
                Type() == D3DDEVTYPE_HAL ? device->IsHalFilterSupported(i) : device->IsRefFilterSupported(i);
            if (supported) items.push_back({GetFilterNameJapanese(i), i});
        }
    }
    TextureFilter = FillCombo(dialog, IDC_BOOT_FILTER, items, wanted, found);
}

void CBootSettingState::RefreshMultisample(HWND dialog, bool* found, uint32_t wanted) {
    ComboItems items;
    if (const CDeviceModeInfo* mode = ModeEntry()) {
        for (int i = 0; i < mode->GetMultisampleTypeCount(); ++i) {
            const D3DMULTISAMPLE_TYPE type = mode->GetMultisampleType(i);
            items.push_back({GetMultisampleName(type), static_cast<uint32_t>(type)});
        }
    }
    Multisample = FillCombo(dialog, IDC_BOOT_MULTISAMPLE, items, wanted, found);
}

// What the device type allows: a box that is not enabled is also unchecked.
void CBootSettingState::RefreshChecks(HWND dialog) {
    CDeviceInfo* device = Device();
    const D3DDEVTYPE type = Type();
    const struct {
        int Id;
        bool Enabled;
    } boxes[] = {
        {IDC_BOOT_HARDWARE_TNL, device && type == D3DDEVTYPE_HAL && device->IsHardwareTnL()},
        {IDC_BOOT_PIXEL_SHADER, device && device->IsPixelShaderOk(type)},
        {IDC_BOOT_VERTEX_SHADER, device && device->IsVertexShaderOk(type)},
        {IDC_BOOT_MIPMAP, device && device->IsMipmapSupported(type)},
    };
    for (const auto& box : boxes) {
        EnableWindow(GetDlgItem(dialog, box.Id), box.Enabled);
        // The tick is dropped, not remembered: going from HAL to a type without the feature and
        // back leaves the box enabled but unchecked.
        if (!box.Enabled) CheckDlgButton(dialog, box.Id, BST_UNCHECKED);
    }
}

// Refreshes the list changed to the value and the lists that depend on it: the device type
// decides the screen modes, the screen mode the colour depths, filters and multisample types,
// the colour depth the filters.
void CBootSettingState::RefreshFrom(HWND dialog, int id, uint32_t value) {
    switch (id) {
    case IDC_BOOT_DEVICE_TYPE:
        RefreshDeviceType(dialog, nullptr, value);
        // On entry value is a device type. It has to be replaced by the current screen format
        // before falling through, or the next case would look for the device type's number, such
        // as 1 for HAL, among the formats.
        value = ScreenFormat;
        [[fallthrough]];
    case IDC_BOOT_SCREEN_MODE:
        RefreshScreenMode(dialog, nullptr, value);
        // The present choices are passed as the wanted values, so each one survives if the new
        // list still offers it and otherwise falls back to row 0.
        RefreshTextureFormat(dialog, nullptr, TextureFormat);
        RefreshFilter(dialog, nullptr, TextureFilter);
        RefreshMultisample(dialog, nullptr, Multisample);
        break;
    case IDC_BOOT_TEXTURE_FORMAT:
        RefreshTextureFormat(dialog, nullptr, value);
        RefreshFilter(dialog, nullptr, TextureFilter);
        break;
    // Nothing depends on the filter; refilling its list is how the new choice gets into
    // TextureFilter.
    case IDC_BOOT_FILTER: RefreshFilter(dialog, nullptr, value); break;
    default: break;
    }
}

// The order matters: each refresh stores the value actually selected, and the later ones build
// their lists from it. If the stored full-screen format is gone, for example, the texture formats
// are those of the fallback mode and not of the stored one.
void CBootSettingState::FillAll(HWND dialog, bool* allFound) {
    RefreshDeviceType(dialog, allFound, Setting->DeviceType);
    RefreshScreenMode(dialog, allFound, Setting->ScreenFormat);
    RefreshTextureFormat(dialog, allFound, Setting->TextureFormat);
    RefreshFilter(dialog, allFound, Setting->TextureFilter);
    RefreshMultisample(dialog, allFound, Setting->AntiAliasing);
    for (int id : kCheckIds) CheckDlgButton(dialog, id, *CheckField(Setting, id) ? BST_CHECKED : BST_UNCHECKED);
    // RefreshDeviceType already did this, but the loop above has since set the ticks from the
    // setting. Running it again removes those the device does not allow.
    RefreshChecks(dialog);
}

// The controls as a setting; its adapter is the Direct3D ordinal of the chosen row.
void CBootSettingState::ReadControls(HWND dialog, SBootSetting* out) {
    CDeviceInfo* device = Device();
    out->AdapterIndex = device ? device->GetAdapter() : 0;
    out->DeviceType = SelectedData(dialog, IDC_BOOT_DEVICE_TYPE);
    out->ScreenFormat = SelectedData(dialog, IDC_BOOT_SCREEN_MODE);
    out->TextureFormat = SelectedData(dialog, IDC_BOOT_TEXTURE_FORMAT);
    out->TextureFilter = SelectedData(dialog, IDC_BOOT_FILTER);
    out->AntiAliasing = SelectedData(dialog, IDC_BOOT_MULTISAMPLE);
    for (int id : kCheckIds) *CheckField(out, id) = IsChecked(dialog, id) ? 1 : 0;
    const D3DDEVTYPE type = static_cast<D3DDEVTYPE>(out->DeviceType);
    // The shader versions and WindowedOnly are derived from the chosen device and type rather than
    // from a control. With no device they become 0, 0 and true.
    out->PixelShaderVersion = device ? device->GetPixelShaderVersion(type) : 0;
    out->VertexShaderVersion = device ? device->GetVertexShaderVersion(type) : 0;
    out->WindowedOnly = !device || !device->HasFullScreenMode(type);
}

// Tests what the controls show at this moment, using a copy so that Setting stays untouched until
// Confirm accepts the choice.
bool CBootSettingState::CanStart(HWND dialog) {
    SBootSetting scratch = *Setting;
    ReadControls(dialog, &scratch);
    // 0 is the value of the placeholder row, meaning that no texture format is available for the
    // chosen mode.
    if (scratch.TextureFormat == 0 || !Device()) return false;
    const bool window = scratch.ScreenFormat == 0;
    D3DFORMAT display = static_cast<D3DFORMAT>(scratch.ScreenFormat);
    // A window is drawn in the desktop's current format, so that is queried from Direct3D now and
    // takes the place of the 0 that marks windowed mode.
    if (window) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(D3d->GetAdapterDisplayMode(scratch.AdapterIndex, &mode))) {
            REPORT_ERR();
            return false;
        }
        display = mode.Format;
    }
    // The display format is passed as the back buffer format too, so a start requires the device
    // to support that same format for both.
    return SUCCEEDED(D3d->CheckDeviceType(scratch.AdapterIndex, static_cast<D3DDEVTYPE>(scratch.DeviceType), display,
                                          display, window ? TRUE : FALSE));
}

bool CBootSettingState::Init(HWND dialog) {
    // Lets ShowBootSettingDialog tell a dialog that really opened from one that was answered
    // without a window.
    Initialised = true;
    // Done before the other set-up, because BootSettingDialogProc gets the state from here for
    // messages sent while the controls are being prepared.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
    CenterWindowOnParent(dialog, false);
    if (HMENU menu = GetSystemMenu(dialog, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kCenterOnMainMonitor, L"メインモニターの中央に移動(&W)");
    }
    for (size_t i = 0; i < kItemCount; ++i) {
        if (HWND control = GetDlgItem(dialog, kItemIds[i])) Items[i].Attach(control, this);
    }

    // Has to come before the lists are filled, as they are all read from Devices. A failure, or an
    // empty list below, ends the run as cancelled.
    HRESULT hr = Devices->Build(D3d, Setting->BackBufferWidth, Setting->BackBufferHeight, Setting->PixelShaderLimit,
                                Setting->VertexShaderLimit, CapsCheck, 0);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        Finish(dialog, IDCANCEL);
        return false;
    }
    if (Devices->GetCount() == 0) {
        REPORT_ERR();
        ShowModalMessageBox(nullptr,
                            L"利用可能な３Ｄデバイスが無いためゲームを起動することができません。\n"
                            L"アプリケーションを終了します。",
                            kProgramTitle, MB_ICONWARNING | MB_SETFOREGROUND);
        Finish(dialog, IDCANCEL);
        return false;
    }

    // Monitors are added in the order of Devices, because MonitorRow is used as the row and as the
    // index into it.
    for (int row = 0; row < Devices->GetCount(); ++row) {
        const CDeviceInfo* device = Devices->GetDevice(row);
        D3DADAPTER_IDENTIFIER9 identifier = {};
        if (FAILED(D3d->GetAdapterIdentifier(device->GetAdapter(), 0, &identifier))) {
            REPORT_ERR();
            Finish(dialog, IDCANCEL);
            return false;
        }
        wchar_t description[MAX_DEVICE_IDENTIFIER_STRING + 1] = {};
        // The identifier is a byte string, converted here as code page 932. The buffer is zeroed
        // and one element longer than the limit passed, so even a cut-off name stays terminated.
        MultiByteToWideChar(932, 0, identifier.Description, -1, description, MAX_DEVICE_IDENTIFIER_STRING);
        wchar_t text[MAX_DEVICE_IDENTIFIER_STRING + 32];
        // Rows are numbered from 1 for the user, so row 0 reads [モニター1]. The prefix takes at most
        // 17 characters, which the 32 extra elements of the buffer cover together with the
        // terminator.
        swprintf(text, sizeof(text) / sizeof(text[0]), L"[モニター%u] %ls", static_cast<unsigned>(row + 1), description);
        SendDlgItemMessageW(dialog, IDC_BOOT_MONITOR, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // The stored adapter is a Direct3D ordinal: its row is where the list holds that adapter.
    bool allFound = true;
    MonitorRow = 0;
    for (int row = 0; row < Devices->GetCount(); ++row) {
        if (Devices->GetDevice(row)->GetAdapter() == Setting->AdapterIndex) MonitorRow = row;
    }
    // An adapter that is no longer present leaves row 0 selected and makes the log report a new
    // setting.
    if (!Devices->FindByAdapter(Setting->AdapterIndex)) allFound = false;
    SendDlgItemMessageW(dialog, IDC_BOOT_MONITOR, CB_SETCURSEL, MonitorRow, 0);

    FillAll(dialog, &allFound);
    LogReport(SRC_LOC, REPORT_INFO, allFound ? L"前回と同じ設定を選択しました。\n" : L"新しい設定を選択しました。\n");

    uint32_t major = 0, minor = 0, build = 0, revision = 0;
    GetProgramVersion(&major, &minor, &build, &revision);
    wchar_t caption[128];
    swprintf(caption, sizeof(caption) / sizeof(caption[0]), L"%ls ver. %u.%u.%u.%u - 起動設定", kProgramTitle,
             major, minor, build, revision);
    SetWindowTextW(dialog, caption);
    SetDlgItemTextW(dialog, IDC_BOOT_DESCRIPTION, L"");
    UpdateStartButton(dialog);

    ShowDialog = g_systemInf.IsShowBootDialog();
    // Comes last because Confirm reads the filled controls. A refusal leaves Result at -1 and the
    // window open, and RunHidden passes that -1 on to its caller.
    if (!ShowDialog || ForceConfirm) Confirm(dialog);
    return true;
}

// The OK action; false when the choice cannot start (the dialog stays).
bool CBootSettingState::Confirm(HWND dialog) {
    if (!CanStart(dialog)) {
        ShowModalMessageBox(dialog, L"指定されたモードで起動することはできません。", nullptr, MB_ICONWARNING);
        // Turning the dialog back on also matters within the same start: after a refused hidden
        // run, Init reads this option again for the modal run, and would otherwise try to confirm
        // at once instead of waiting for the user.
        g_systemInf.SetShowBootDialog(true);
        return false;
    }
    // Reached only after CanStart, so a refused choice never gets into the caller's setting.
    ReadControls(dialog, Setting);
    if (Position) {
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof(placement);
        GetWindowPlacement(dialog, &placement);
        // The normal position is the restored one, so a minimised dialog still gives a usable
        // centre.
        const RECT& r = placement.rcNormalPosition;
        const int32_t width = r.right - r.left, height = r.bottom - r.top;
        // Halves are rounded up: with left 100 and right 501 the width is 401, half of it becomes
        // 201 and x is 301.
        Position[0] = r.left + (width + 1) / 2;
        Position[1] = r.top + (height + 1) / 2;
    }
    // When the dialog is switched off its check box was never offered to the user, so the stored
    // option is not rewritten from it.
    if (ShowDialog) {
        const bool hide = IsChecked(dialog, IDC_BOOT_HIDE_NEXT_TIME);
        // The visibility test keeps a hidden run from stopping at a message box.
        if (hide && IsWindowVisible(dialog)) {
            ShowModalMessageBox(dialog,
                                L"「次回からこのダイアログを表示しない」オプションを有効にしました。\n\n"
                                L"再びこのダイアログを表示するようにするには\n"
                                L"「環境設定」→「その他」→「起動設定ダイアログを表示」\n"
                                L"にチェックマークを付けてください。",
                                kProgramTitle, MB_ICONINFORMATION);
        }
        g_systemInf.SetShowBootDialog(!hide);
    }
    Finish(dialog, IDOK);
    return true;
}

void CBootSettingState::OnCommand(HWND dialog, int id, int code) {
    if (code == CBN_SELCHANGE) {
        if (id == IDC_BOOT_MONITOR) {
            const LRESULT row = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
            // Must be updated before the refresh, since Device and thus each list is looked up
            // through it. The current device type is then passed on, so it is kept if the new
            // monitor has it.
            MonitorRow = row == CB_ERR ? 0 : static_cast<int>(row);
            RefreshFrom(dialog, IDC_BOOT_DEVICE_TYPE, DeviceType);
        } else if (id == IDC_BOOT_DEVICE_TYPE || id == IDC_BOOT_SCREEN_MODE || id == IDC_BOOT_TEXTURE_FORMAT ||
                   id == IDC_BOOT_FILTER) {
            RefreshFrom(dialog, id, SelectedData(dialog, id));
        } else {
            return;
        }
        // A different choice can make the combination startable or not, so the OK button is
        // re-evaluated after the lists have settled.
        UpdateStartButton(dialog);
        return;
    }
    switch (id) {
    case IDOK: Confirm(dialog); break;
    case IDCANCEL: Finish(dialog, IDCANCEL); break;
    case IDC_BOOT_SETTINGS: RunSettingDialog(dialog, nullptr, nullptr, nullptr, true, true); break;
    default: break;
    }
}

void CBootSettingState::ShowDescription(HWND dialog, int id) {
    // The pointer is still on, or back on, the control already described: a pending clear is
    // cancelled and the text is left alone, which avoids rewriting it on every mouse move.
    if (id == ShownDescription) {
        if (DescriptionTimer) KillTimer(dialog, kDescriptionTimer);
        DescriptionTimer = 0;
        return;
    }
    const wchar_t* text = nullptr;
    for (const auto& d : kDescriptions) {
        // A hidden control is treated like one without a description.
        if (d.Id == id && IsWindowVisible(GetDlgItem(dialog, id))) text = d.Text;
    }
    if (text) {
        SetDlgItemTextW(dialog, IDC_BOOT_DESCRIPTION, text);
        ShownDescription = id;
    } else {
        SetDlgItemTextW(dialog, IDC_BOOT_DESCRIPTION, L"");
    }
    if (DescriptionTimer) KillTimer(dialog, kDescriptionTimer);
    DescriptionTimer = 0;
}

// The pointer is on the dialog itself, not on a described control. The timer is started only if
// none is pending, so further moves do not extend the delay: with moves at 0, 200 and 400 ms the
// text goes about 500 ms after the first.
void CBootSettingState::OnDialogMouseMove(HWND dialog) {
    if (ShownDescription >= 0 && !DescriptionTimer)
        DescriptionTimer = SetTimer(dialog, kDescriptionTimer, kDescriptionClearMs, nullptr);
}

void CBootSettingState::ClearDescription(HWND dialog) {
    SetDlgItemTextW(dialog, IDC_BOOT_DESCRIPTION, L"");
    ShownDescription = -1;
    // A window timer keeps firing until it is killed, so it is stopped once it has done its work.
    KillTimer(dialog, kDescriptionTimer);
    DescriptionTimer = 0;
}

INT_PTR CALLBACK BootSettingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* state = reinterpret_cast<CBootSettingState*>(lParam);
        if (!state) {
            REPORT_ERR();
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        state->Init(dialog);
        return TRUE;
    }
    // Null for messages that arrive before WM_INITDIALOG has stored the state, hence the tests in
    // the cases below.
    auto* state = reinterpret_cast<CBootSettingState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_COMMAND:
        if (!state) {
            REPORT_ERR();
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        state->OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        if (!state) {
            REPORT_ERR();
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        // Windows uses the low four bits of a system command internally, so they are masked off
        // before comparing.
        if ((wParam & 0xFFF0) == kCenterOnMainMonitor) {
            CenterWindowInWorkArea(dialog, TRUE);
            return TRUE;
        }
        // TRUE stops the default handling of the context help command; FALSE lets commands such as
        // moving and closing proceed as usual.
        return (wParam & 0xFFF0) == SC_CONTEXTHELP ? TRUE : FALSE;
    case WM_MOUSEMOVE:
        if (state) state->OnDialogMouseMove(dialog);
        return FALSE;
    case WM_TIMER:
        if (state && wParam == kDescriptionTimer) {
            state->ClearDescription(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (state) {
            KillTimer(dialog, kDescriptionTimer);
            state->DescriptionTimer = 0;
        }
        return FALSE;
    default: return FALSE;
    }
}

// Goes through all the requirements even after one has failed, so the log names each missing
// capability and not just the first. The second parameter is not used.
bool BootSettingCapsCheck(const D3DCAPS9* caps, uintptr_t) {
    if (!caps) return false;
    bool ok = true;
    auto require = [&ok](bool condition, const wchar_t* text) {
        if (condition) return;
        LogReport(SRC_LOC, REPORT_ERROR, L"%ls", text);
        ok = false;
    };
    require(caps->PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP, L"no support : D3DPMISCCAPS_BLENDOP");
    require(caps->MaxTextureWidth >= 1024, L"no support : MaxTextureWidth 1024");
    require(caps->MaxTextureHeight >= 1024, L"no support : MaxTextureHeight 1024");
    require(caps->MaxStreams >= 1, L"no support : MaxStreams 1");
    require(caps->MaxStreamStride >= 128, L"no support : MaxStreamStride 128");
    require(caps->NumSimultaneousRTs >= 1, L"no support : NumSimultaneousRTs 1");
    // Wanted but not needed: only logged.
    if (caps->MaxTextureBlendStages < 2) LogReport(SRC_LOC, REPORT_ERROR, L"no support : MaxTextureBlendStages 2");
    if (!(caps->DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
        LogReport(SRC_LOC, REPORT_ERROR, L"no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES");
    return ok;
}

namespace {

// The arguments common to the hidden and the modal run. Each run fills a fresh CBootSettingState
// from them, and the pointers are borrowed.
struct SBootRun {
    HINSTANCE Instance;
    HWND Parent;
    IDirect3D9* D3d;
    SBootSetting* Setting;
    CDeviceInfoList* Devices;
    int32_t* Position;
};

void PrepareState(const SBootRun& run, CBootSettingState* state) {
    state->D3d = run.D3d;
    state->Setting = run.Setting;
    state->Devices = run.Devices;
    state->Position = run.Position;
}

// A run of the dialog that is never shown: it confirms the choice it opens with. -1 when the
// choice cannot start (the dialog is to be shown), else the result.
INT_PTR RunHidden(const SBootRun& run, bool force) {
    CBootSettingState state;
    PrepareState(run, &state);
    state.ForceConfirm = force;
    // WM_INITDIALOG is handled before this call returns, so Init, and Confirm if it applies, has
    // already run and no message loop is needed.
    HWND hidden = CreateDialogParamW(run.Instance, MAKEINTRESOURCEW(IDD_BOOT_SETTING), run.Parent,
                                     BootSettingDialogProc, reinterpret_cast<LPARAM>(&state));
    if (!hidden) {
        REPORT_ERR();
        // Not -1, which would make the caller go on to show the dialog; failing to create the
        // window counts as cancelled.
        return IDCANCEL;
    }
    // The window and its subclassed controls refer to the local state, so they must be gone before
    // it goes out of scope.
    DestroyWindow(hidden);
    return state.Result;
}

}  // namespace

bool ShowBootSettingDialog(HINSTANCE instance, HWND parent, IDirect3D9* d3d, SBootSetting* setting,
                           CDeviceInfoList* devices, int32_t* position) {
    if (!instance || !parent || !d3d || !setting) {
        REPORT_ERR();
        return false;
    }
    // Declared here so that it outlives both runs. A caller that passes its own list gets it back
    // filled with the devices found.
    CDeviceInfoList localDevices;
    const SBootRun run{instance, parent, d3d, setting, devices ? devices : &localDevices, position};

    // Switched off: the stored choice is confirmed without showing the dialog; it shows only
    // when that choice can no longer start (and then shows again next time).
    if (!g_systemInf.IsShowBootDialog()) {
        const INT_PTR result = RunHidden(run, false);
        // Any result other than -1 is final, cancelling after a device error included; -1
        // continues to the modal dialog below.
        if (result != -1) return result == IDOK;
    }
    CBootSettingState state;
    PrepareState(run, &state);
    const INT_PTR result =
        ShowModalDialog(instance, IDD_BOOT_SETTING, parent, BootSettingDialogProc, reinterpret_cast<LPARAM>(&state));
    // Answered without being shown (the modal seam): the choice the dialog would have opened with.
    if (!state.Initialised && result == IDOK) return RunHidden(run, true) == IDOK;
    return result == IDOK;
}
