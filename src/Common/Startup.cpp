// Start-up sequence: single instance, log, paths, registry, save folder, command line,
// settings and global save, desktop, main window, fonts, Direct3D, start-up settings,
// then the devices and services the message loop needs.
#include "Common/main.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <vector>

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Common/ErrorReport.h"
#include "Common/TestSwitches.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Lib/app/InputPlus.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"
#include "Lib/user/PadVibration.h"
#include "Common/MainWindow.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioCache.h"
#include "Lib/user/SkipText.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/SystemOption/BootSetting.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SoundControl/VoicePlaybackFade.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TextControl/TextServices.h"
#include "Common/Utilitys/DsmvUtil.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/StringUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WinUtil.h"
#include "Game/GameMain.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/LogFile.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/ThreadWorker.h"

namespace {
HINSTANCE g_instance = nullptr;
// The folder paths are used by appending a name directly, as in "%lsSaveData\\" or
// "%lstavelSys.bin", so a stored path has to end with a backslash.
wchar_t g_programFolder[MAX_PATH] = L"";
wchar_t g_installFolder[MAX_PATH] = L"";
wchar_t g_dataFolder[MAX_PATH] = L"";
wchar_t g_voiceFolder[MAX_PATH] = L"";
wchar_t g_saveFolder[MAX_PATH] = L"";
// Follows the registry's SoundOff value; when false, StartDevices leaves out InitSound but still
// runs the later steps.
bool g_soundEnabled = true;
// Set by CheckDesktopSize when windowed mode is impossible on this desktop, and handed to the
// start-up dialog through SBootSetting.
bool g_fullScreenOnly = false;
uint32_t g_desktopDepth = 32;
uint32_t g_version = 0;
// Indexed by controller type. RecordControllerTypes writes entries 1 and 2 only, so type 0 is
// never reported as in use.
bool g_controllerType[3] = {false, false, false};
IDirect3D9* g_d3d = nullptr;
uint32_t g_cpuFeatures = 0;  // CCpuFeatures: the feature word of CPUID level 1

const wchar_t* YesNo(bool flag) { return flag ? L"yes" : L"no"; }

bool FolderExists(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    // The failure value has every bit set, the directory bit included, so it must be ruled out
    // before the bit is tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Shows an error box without owner and logs its text.
void ShowStartupError(const SSourceLocation& loc, const wchar_t* format, ...) {
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    vswprintf(text, 1024, format, args);
    va_end(args);
    // The finished text goes through "%ls", so a percent sign in a path is not taken for a format
    // specifier.
    LogReport(loc, REPORT_INFO, L"%ls", text);
    ShowModalMessageBox(nullptr, text, kProgramTitle, MB_ICONERROR | MB_OK);
}

void DetectCpuFeatures() {
    int info[4] = {};
#if defined(__GNUC__)
    unsigned a = 1, b = 0, c = 0, d = 0;
    // CPUID overwrites all four registers, so all of them are declared as outputs, with a also
    // carrying the requested level 1 in. Without a GNU-style compiler the block is left out and
    // the feature word stays 0.
    __asm__ __volatile__("cpuid" : "+a"(a), "=b"(b), "=c"(c), "=d"(d));
    info[3] = static_cast<int>(d);
#endif
    uint32_t features = static_cast<uint32_t>(info[3]);
    // Clears bits 25, 26, 30 and 31, so these features count as absent whatever the processor
    // reports.
    features &= ~(0x2000000u | 0x4000000u | 0x40000000u | 0x80000000u);
    g_cpuFeatures = features;
}

// At most one flag ends up set. It has to run again whenever the controller type in the settings
// changes, because IsControllerTypeInUse reads these copies and not the settings.
void RecordControllerTypes() {
    uint32_t type = g_systemInf.GetControllerType();
    g_controllerType[1] = type == 1;
    g_controllerType[2] = type == 2;
}

const wchar_t* DeviceTypeName(uint32_t type) {
    return type == D3DDEVTYPE_HAL ? L"HAL" : type == D3DDEVTYPE_REF ? L"REF" : L"unknown";
}

const wchar_t* FormatDepthName(uint32_t format) {
    switch (format) {
    // A screen format of 0 stands for windowed mode, the same rule ChooseScreenFormat follows.
    case 0: return L"windowed";
    case D3DFMT_X8R8G8B8: case D3DFMT_A8R8G8B8: return L"32bit";
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: return L"16bit";
    default: return L"unknown";
    }
}

void LogBootSetting(const SBootSetting& s) {
    LogReport(SRC_LOC, REPORT_INFO,
              L"BootSetting :\n  Width=%u(%u)\n  Height=%u(%u)\n  PixelShaderLimit=%x\n  VertexShaderLimit=%x\n"
              L"  AdapterID=%x\n  DeviceType=%u - %ls\n  ScreenFormat=%u - %ls\n  TextureFormat=%u - %ls\n"
              L"  TextureFilter=%u - %ls\n  HardwareTnL=%ls\n  VSync=%ls\n  PixelShader=%ls\n  VertexShader=%ls\n"
              L"  MipMap=%ls\n",
              s.BackBufferWidth, s.FullScreenWidth, s.BackBufferHeight, s.FullScreenHeight, s.PixelShaderLimit,
              s.VertexShaderLimit, s.AdapterIndex, s.DeviceType, DeviceTypeName(s.DeviceType), s.ScreenFormat,
              FormatDepthName(s.ScreenFormat), s.TextureFormat, FormatDepthName(s.TextureFormat), s.TextureFilter,
              s.TextureFilter == 0 ? L"linear" : L"other", YesNo(s.HardwareVertexProcessing), YesNo(s.VerticalSync),
              YesNo(s.PixelShader), YesNo(s.VertexShader), YesNo(s.MipMaps));
}

// Failure path of the start-up: the exit report, then the shutdown when the window exists.
bool FailStartup() {
    ShowExitErrorReport(nullptr);
    if (HWND window = GetMainWindow()) {
        // SendMessageW returns only after the window procedure has handled the message, so the
        // shutdown is over before false is returned. RunStartup also ends the settings-only mode
        // through this function, not just real failures.
        SendMessageW(window, WM_DESTROY, 0, 0);
    } else {
        // Without a window no message can start the shutdown, so the data set up before window
        // creation is released here directly.
        g_ReadTextFlags[0].Clear();
        g_ReadTextFlags[1].Clear();
        ReleaseScenarioVariables();
        ShutdownGaf004Utility();
    }
    return false;
}
}  // namespace

const wchar_t* GetProgramFolder() { return g_programFolder; }
const wchar_t* GetInstallFolder() { return g_installFolder; }
const wchar_t* GetDataFolder() { return g_dataFolder; }
void SetDataFolder(const wchar_t* folder) {
    wcsncpy(g_dataFolder, folder ? folder : L"", MAX_PATH - 1);
    // wcsncpy writes no terminator when the source fills the whole count, so the last element is
    // set by hand. A null folder gives an empty path.
    g_dataFolder[MAX_PATH - 1] = 0;
}
const wchar_t* GetVoiceFolder() { return g_voiceFolder; }
void SetVoiceFolderForTest(const wchar_t* folder) {
    wcsncpy(g_voiceFolder, folder ? folder : L"", MAX_PATH - 1);
    g_voiceFolder[MAX_PATH - 1] = 0;
}
const wchar_t* GetSaveFolder() { return g_saveFolder; }
void SetFoldersForTest(const wchar_t* install, const wchar_t* data, const wchar_t* save) {
    // A null argument leaves that folder as it is, so a test can replace just one of the three.
    if (install) wcsncpy(g_installFolder, install, MAX_PATH - 1);
    if (data) wcsncpy(g_dataFolder, data, MAX_PATH - 1);
    if (save) wcsncpy(g_saveFolder, save, MAX_PATH - 1);
}
bool IsSoundEnabled() { return g_soundEnabled; }
bool IsFullScreenOnly() { return g_fullScreenOnly; }
uint32_t GetDesktopColorDepth() { return g_desktopDepth; }
HINSTANCE GetMainInstance() { return g_instance; }
IDirect3D9* GetDirect3D() { return g_d3d; }
void ReleaseDirect3D() {
    if (g_d3d) g_d3d->Release();
    // Clearing the pointer makes a second call harmless and lets GetDirect3D answer null after the
    // release.
    g_d3d = nullptr;
}
// The range test comes first because the array has three entries; a larger type is answered with
// false.
bool IsControllerTypeInUse(uint32_t type) { return type < 3 && g_controllerType[type]; }

// ---- Registry ---------------------------------------------------------------------------

LONG CRegistryKey::Open(HKEY root, const wchar_t* path, REGSAM access) {
    // An object can be opened again for another key; the handle it still holds is closed first, or
    // it would be lost.
    Close();
    return RegOpenKeyExW(root, path, 0, access, &m_key);
}

LONG CRegistryKey::QueryDword(const wchar_t* name, DWORD* value) {
    DWORD type = 0, size = sizeof(DWORD);
    LONG error = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    // A value of another type is refused even if it fits. The caller's variable may already have
    // been written by then, so callers must not use it after an error.
    if (error == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(DWORD))) error = ERROR_INVALID_DATA;
    return error;
}

// Reads a string value into a buffer of the given size in bytes, always terminated.
LONG CRegistryKey::QueryString(const wchar_t* name, wchar_t* buffer, DWORD bytes) {
    // One character of the buffer is held back, because registry strings need not be stored with a
    // terminator. For MAX_PATH (260) characters that is 520 - 2 = 518 bytes, or 259 characters; a
    // longer value fails with ERROR_MORE_DATA.
    DWORD type = 0, size = bytes - sizeof(wchar_t);
    LONG error = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (error == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) error = ERROR_INVALID_DATA;
    // On success size holds the bytes read, so half of it is the index just behind the text. On
    // failure the terminator goes to the front and the caller gets an empty string.
    buffer[error == ERROR_SUCCESS ? size / sizeof(wchar_t) : 0] = 0;
    return error;
}

void CRegistryKey::Close() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
}

bool ReadRegistry(const wchar_t* keyPath) {
    CRegistryKey key;
    // A null keyPath selects the program's own key; a caller can pass another path to read the
    // same set of values from elsewhere.
    LONG error = key.Open(HKEY_CURRENT_USER, keyPath ? keyPath : kRegistryKey, KEY_READ);
    if (error != ERROR_SUCCESS) {
        LogReport(SRC_LOC, REPORT_INFO, L"Reg key read failed.");
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"レジストリをオープン出来ません。");
        ExitErrorReport(SRC_LOC, 2, 3, static_cast<uint32_t>(HRESULT_FROM_WIN32(error)));
        return false;
    }
    // One row for each folder value: its registry name, the global buffer it is read into and the
    // message for the user. The same shape serves the length check further down, where the message
    // is the one for a path that is too long.
    struct SFolderValue {
        const wchar_t* Name;
        wchar_t* Buffer;
        const wchar_t* Missing;
    };
    const SFolderValue folders[] = {
        {L"Install", g_installFolder, L"レジストリキー Install が見つかりません。"},
        {L"Data", g_dataFolder, L"レジストリキー Data が見つかりません。"},
        {L"Voice", g_voiceFolder, L"レジストリキー Voice が見つかりません。"},
    };
    for (const SFolderValue& value : folders) {
        // The folders are read straight into the globals, so a failure at a later value leaves the
        // earlier folders already changed.
        error = key.QueryString(value.Name, value.Buffer, MAX_PATH * sizeof(wchar_t));
        if (error != ERROR_SUCCESS) {
            LogReport(SRC_LOC, REPORT_INFO, L"Reg \"%ls\" read failed.", value.Name);
            LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"%ls", value.Missing);
            ExitErrorReport(SRC_LOC, 2, 3, static_cast<uint32_t>(HRESULT_FROM_WIN32(error)));
            return false;
        }
    }
    DWORD patch = 0;
    // Like the folders, Patch must be present with the right type or the start ends here; SoundOff
    // and MultiUser below fall back to defaults instead.
    error = key.QueryDword(L"Patch", &patch);
    if (error != ERROR_SUCCESS) {
        LogReport(SRC_LOC, REPORT_INFO, L"Reg \"Patch\" read failed.");
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"レジストリキー Patch が壊見つかりません。");
        ExitErrorReport(SRC_LOC, 2, 3, static_cast<uint32_t>(HRESULT_FROM_WIN32(error)));
        return false;
    }
    DWORD soundOff = 0;
    error = key.QueryDword(L"SoundOff", &soundOff);
    if (error != ERROR_SUCCESS) {
        LogReport(SRC_LOC, REPORT_WARNING, L"キー %ls 取得失敗 : hr=0x%08x", L"SoundOff",
                  static_cast<unsigned>(HRESULT_FROM_WIN32(error)));
        LogReport(SRC_LOC, REPORT_INFO, L"デフォルト値としてサウンドを使用するモードに設定します。");
        // Set again although it started as 0: a value of four bytes but the wrong type is copied
        // into the variable before QueryDword refuses it.
        soundOff = 0;
    }
    DWORD multiUser = 1;
    error = key.QueryDword(L"MultiUser", &multiUser);
    if (error != ERROR_SUCCESS) {
        LogReport(SRC_LOC, REPORT_WARNING, L"キー %ls 取得失敗 : hr=0x%08x", L"MultiUser",
                  static_cast<unsigned>(HRESULT_FROM_WIN32(error)));
        LogReport(SRC_LOC, REPORT_INFO, L"デフォルト値としてマルチユーザーモードに設定します。");
        multiUser = 1;
    }
    // QueryString accepts up to 259 characters, but file names are later appended to these folders
    // in MAX_PATH buffers, so the folders have their own limit.
    const SFolderValue lengths[] = {
        {L"Install", g_installFolder, L"インストール先のパスが長すぎます。(Install)"},
        {L"Voice", g_voiceFolder, L"インストール先のパスが長すぎます。(Voice)"},
        {L"Data", g_dataFolder, L"インストール先のパスが長すぎます。(Data)"},
    };
    for (const SFolderValue& value : lengths) {
        if (wcslen(value.Buffer) > kMaxFolderChars) {
            MsgBox(nullptr, MB_ICONERROR, kProgramTitle, L"%ls", value.Missing);
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return false;
        }
    }
    // Optional: the key value of keyed scenario files; without it the default is used.
    wchar_t scenarioKey[kScenarioKeyValueChars + 1];
    // A missing, mistyped or too long value is passed over without a message. The size is given in
    // bytes, as QueryString expects, hence sizeof and not the character count.
    if (key.QueryString(L"ScenarioKey", scenarioKey, sizeof(scenarioKey)) == ERROR_SUCCESS) SetScenarioKeyValue(scenarioKey);
    // The two switches are applied only after every check has passed, so a failed read leaves both
    // of them untouched.
    SetMultiUserEnvironment(multiUser != 0);
    g_soundEnabled = soundOff == 0;
    key.Close();
    return true;
}

// ---- Save folder ------------------------------------------------------------------------

bool BuildSaveFolderPath() {
    // Twice MAX_PATH, so that a long base folder plus the appended part still fits and the length
    // check below can refuse it properly.
    wchar_t path[MAX_PATH * 2] = L"";
    // With several users the saves go under the personal folder of the current user; otherwise
    // they lie in SaveData below the install folder. ReadRegistry must have run, as it supplies
    // both the switch and the install folder.
    if (IsMultiUserEnvironment()) {
        if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return false;
        }
        LogReport(SRC_LOC, REPORT_INFO, L"マルチユーザー用セーブデータフォルダ基準：\"%ls\"", path);
        // The personal folder normally comes without a closing backslash, so the appended part
        // brings one. It also ends with one, because save file names are added directly to the
        // result.
        wcscat(path, L"\\Quillmark\\Velmora\\");
    } else {
        swprintf(path, MAX_PATH * 2, L"%lsSaveData\\", g_installFolder);
    }
    LogReport(SRC_LOC, REPORT_INFO, L"セーブデータフォルダ：\"%ls\"", path);
    if (wcslen(path) > kMaxFolderChars) {
        MsgBox(nullptr, MB_ICONERROR, kProgramTitle, L"セーブフォルダのパスが長すぎます。");
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Copied only after the length check, so g_saveFolder keeps its former value when this
    // function fails.
    wcscpy(g_saveFolder, path);
    return true;
}

bool CreateFolderTree(const wchar_t* path) {
    // The path is edited in a buffer of MAX_PATH characters, so it must be shorter than that to
    // leave room for the terminator.
    if (!path || !*path || wcslen(path) >= MAX_PATH) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    wchar_t work[MAX_PATH];
    wcscpy(work, path);
    size_t length = wcslen(work);
    // A closing backslash would become a cut of its own: the last folder would be created without
    // it and then once more with it, and the second attempt would fail because the folder exists.
    if (length > 0 && work[length - 1] == L'\\') work[length - 1] = 0;
    // Walk back to the deepest existing folder, cutting off the missing tails.
    std::vector<size_t> cuts;
    for (;;) {
        DWORD attributes = GetFileAttributesW(work);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // A plain file anywhere along the path blocks the creation, not just one at its end,
            // so the message names the part reached so far.
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                ShowStartupError(SRC_LOC,
                                 L"フォルダの作成に失敗しました。\nフォルダと同名のファイルが既に存在しています。\n"
                                 L"ファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n\n"
                                 L"path=\"%ls\"",
                                 work);
                return false;
            }
            break;
        }
        wchar_t* slash = wcsrchr(work, L'\\');
        // Nothing is left to cut off: the first part of the path, such as a drive that is not
        // there, does not exist either.
        if (!slash) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return false;
        }
        // Only the position is kept, since the text behind the cut stays in the buffer. For
        // "C:\\A\\B\\C" with just C:\\A present, the cuts are 6 and then 4.
        cuts.push_back(static_cast<size_t>(slash - work));
        *slash = 0;
    }
    // Put the tails back one by one, creating each folder, innermost last.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        // Restoring a backslash brings back the text up to the next cut. In the example, position
        // 4 gives C:\\A\\B and position 6 gives C:\\A\\B\\C, so a parent exists before its child
        // is created.
        work[*it] = L'\\';
        if (!CreateDirectoryW(work, nullptr)) {
            DWORD error = GetLastError();
            ShowStartupError(SRC_LOC, L"フォルダの作成に失敗しました。\n\ncode=%u\npath=\"%ls\"",
                             static_cast<unsigned>(error), work);
            // Folders created in earlier rounds stay on the disk; another attempt starts from the
            // deepest one.
            return false;
        }
    }
    return true;
}

bool PrepareSaveFolder() {
    // Required in multi-user mode too, where the saves lie elsewhere, since the program's
    // libraries are loaded from this folder.
    if (!FolderExists(g_installFolder)) {
        ShowStartupError(SRC_LOC,
                         L"インストール先のフォルダ \"%ls\" が存在していません。\n正しくインストールされていないか、"
                         L"構成が破壊されている可能性があります。\n",
                         g_installFolder);
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    wchar_t folder[MAX_PATH];
    wcscpy(folder, g_saveFolder);
    size_t n = wcslen(folder);
    // The bare name is looked up, which can match a file as well as a folder, so the two cases can
    // be told apart below.
    if (n > 0 && folder[n - 1] == L'\\') folder[n - 1] = 0;
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            LogReport(SRC_LOC, REPORT_INFO, L"セーブフォルダは存在。\n");
            return true;
        }
        ShowStartupError(SRC_LOC,
                         L"セーブフォルダの作成に失敗しました。\nセーブフォルダと同名のファイルが既に存在しています。\n"
                         L"ファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n\npath=\"%ls\"",
                         folder);
        return false;
    }
    LogReport(SRC_LOC, REPORT_INFO, L"セーブフォルダを作成。\n");
    if (!CreateFolderTree(folder)) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        ShowStartupError(SRC_LOC, L"セーブフォルダの作成に失敗しました。\n\npath=\"%ls\"\ncode=0x%08x", folder,
                         static_cast<unsigned>(hr));
        REPORT_HR(hr);
        return false;
    }
    LogReport(SRC_LOC, REPORT_INFO, L"セーブフォルダ作成完了。\n");
    return true;
}

// ---- Environment ------------------------------------------------------------------------

bool SetUpEnvironment() {
    wchar_t exe[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so that value counts
    // as a failure just like 0.
    if (length == 0 || length >= MAX_PATH) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    wchar_t logPath[MAX_PATH];
    wcscpy(logPath, exe);
    wchar_t* name = wcsrchr(logPath, L'\\');
    // The log goes next to the executable. Its name replaces everything behind the last backslash,
    // or the whole text if there is none.
    wcscpy(name ? name + 1 : logPath, L"tavel.log");
    CreateLogFile(logPath);

    wcscpy(g_programFolder, exe);
    // Cuts behind the backslash, not at it, so the folder can take a file name directly.
    if (wchar_t* slash = wcsrchr(g_programFolder, L'\\')) slash[1] = 0;
    if (wcslen(g_programFolder) > kMaxFolderChars) {
        MsgBox(nullptr, MB_ICONERROR, kProgramTitle, L"実行ファイルのパスが長すぎます。");
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    g_version = GetFileVersionPacked(exe);
    // All bits set is the failure answer of GetFileVersionPacked; the start does not go on without
    // a version.
    if (g_version == 0xFFFFFFFFu) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Stored before GetProgramVersion is called, which takes no path and supplies the four parts
    // for the log.
    SetProgramVersionWord(g_version);
    uint32_t major, minor, build, revision;
    GetProgramVersion(&major, &minor, &build, &revision);
    LogReport(SRC_LOC, REPORT_INFO, L"exe : \"%ls\"", exe);
    LogReport(SRC_LOC, REPORT_INFO, L"\"%ls\" boot.", kShortProgramName);
    LogReport(SRC_LOC, REPORT_INFO, L"%ls : release build", kShortProgramName);
    LogReport(SRC_LOC, REPORT_INFO, L"exe ver. %u.%u.%u.%u", major, minor, build, revision);
    LogReport(SRC_LOC, REPORT_INFO, L"Main Thread ID : 0x%x", static_cast<unsigned>(GetCurrentThreadId()));
    std::wstring video;
    GetVideoSpecText(video);
    LogReport(SRC_LOC, REPORT_INFO, L"video spec.\n%ls", video.c_str());
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    LogReport(SRC_LOC, REPORT_INFO,
              L"pc spec.\n  active processor mask = 0x%08x \n  number of processer = %u \n  processer architecture = %u "
              L"\n  processer type = %u \n  processer level = 0x%08x \n  processer revision = 0x%08x \n",
              static_cast<unsigned>(info.dwActiveProcessorMask), static_cast<unsigned>(info.dwNumberOfProcessors),
              info.wProcessorArchitecture, static_cast<unsigned>(info.dwProcessorType), info.wProcessorLevel,
              info.wProcessorRevision);
    SetReportHook(nullptr);
    SetDebugHook(nullptr);
    DetectCpuFeatures();
    InitCommonControls();
    // Has to come before the save folder is built, which depends on the install folder and the
    // multi-user switch read here.
    if (!ReadRegistry()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        LogReport(SRC_LOC, REPORT_INFO, L"read registry failed.");
        return false;
    }
    // Placed after ReadRegistry, which would overwrite a data folder set any earlier.
    TestSwitchDataFolder();
    // The second call works on the path the first one stores, so the order matters; if the path
    // cannot be built, no folder is created.
    if (!BuildSaveFolderPath() || !PrepareSaveFolder()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    LogReport(SRC_LOC, REPORT_INFO,
              L"マルチユーザー環境 : %ls\r\nインストール先 : %ls\r\nData データフォルダ : %ls\r\nVoice データフォルダ: "
              L"%ls\r\nセーブデータフォルダ: %ls\r\n",
              IsMultiUserEnvironment() ? L"有効" : L"無効", g_installFolder, g_dataFolder, g_voiceFolder,
              g_saveFolder);
    return true;
}

// Takes the client size, both side frames and the caption from the work area and halves the rest.
// For a right edge of 1920, a client width of 1280 and a frame of 3, x is (1920 - 1286) >> 1 =
// 317. A window larger than the work area gives negative coordinates.
void ComputeCenteredWindowPosition(int32_t* x, int32_t* y) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    *x = (work.right - (kScreenWidth + 2 * GetSystemMetrics(SM_CXDLGFRAME))) >> 1;
    *y = (work.bottom - (kScreenHeight + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME))) >> 1;
}

bool RunSettingMode() {
    // Both a missing and an unreadable file lead to fresh defaults here, without the question
    // SetUpApplication asks for a damaged one.
    if (FAILED(LoadSystemFile())) {
        ShowModalMessageBox(nullptr, L"システム設定が見つかりませんでした。\n新規に作成します。", kProgramTitle,
                            MB_ICONINFORMATION | MB_OK);
        LogReport(SRC_LOC, REPORT_INFO, L"system setting is newly created.\n");
        ResetSystemSettings();
        int32_t x, y;
        ComputeCenteredWindowPosition(&x, &y);
        g_systemInf.SetWindowPosition(x, y);
    }
    // Runs before any main window or Direct3D object exists, hence the null arguments. The result
    // is not looked at: the settings are saved however the dialog was closed.
    RunSettingDialog(nullptr, nullptr, nullptr, nullptr, true, true);
    SaveSystemFile();
    return true;
}

bool CheckDesktop() {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        ShowModalMessageBox(nullptr, L"モニタの情報を取得できませんでした。\n終了します", kProgramTitle,
                            MB_ICONERROR | MB_OK);
        LogReport(SRC_LOC, REPORT_INFO, L"CreateCompatibleDC failed.");
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // The depth is bits per pixel times colour planes, so 32 bits on one plane give 32.
    uint32_t bits = static_cast<uint32_t>(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES));
    DeleteDC(dc);
    // The virtual screen spans all monitors, so two monitors of 1024 pixels side by side count as
    // 2048 wide.
    return CheckDesktopSize(bits, static_cast<uint32_t>(GetSystemMetrics(SM_CXVIRTUALSCREEN)),
                            static_cast<uint32_t>(GetSystemMetrics(SM_CYVIRTUALSCREEN)));
}

bool CheckDesktopSize(uint32_t bits, uint32_t width, uint32_t height) {
    // Settings must be loaded before this runs, because it reads the window mode and may switch it
    // off. The answer is false only when the player declines full-screen play; a desktop that is
    // too small is not a failure by itself.
    g_fullScreenOnly = false;  // decided here, once per start
    LogReport(SRC_LOC, REPORT_INFO, L"desktop resolution : %ux%u pixel %u bit colors", width, height, bits);
    // The recorded depth never falls below 16, so a desktop of 8 bits is kept as 16.
    g_desktopDepth = bits < 16 ? 16 : bits;
    if (bits < 16) {
        const wchar_t* text = L"現在のカラーモードがハイカラー（16 bit）以上ではない為、ウィンドウモードが使用できません。\n"
                              L"フルスクリーンのみでゲームを実行しますか？";
        LogReport(SRC_LOC, REPORT_INFO, L"%ls", text);
        g_fullScreenOnly = true;
        // Set ahead of the question; a refusal ends the start anyway.
        g_systemInf.SetWindowMode(false);
        if (ShowModalMessageBox(nullptr, text, kProgramTitle, MB_ICONQUESTION | MB_YESNO) != IDYES) {
            LogReport(SRC_LOC, REPORT_INFO, L"ユーザーはフルスクリーン起動をキャンセルしました。");
            return false;
        }
        return true;
    }
    if (width >= static_cast<uint32_t>(kScreenWidth) && height >= static_cast<uint32_t>(kScreenHeight)) return true;
    const wchar_t* text = L"現在の画面解像度がウインドウモードで起動できるサイズを満たしていないため、\n"
                          L"ウィンドウモードが使用できません。\nフルスクリーンのみでゲームを実行しますか？";
    LogReport(SRC_LOC, REPORT_INFO, L"%ls", text);
    // The question appears only if the settings ask for a window. With full screen already chosen,
    // nothing changes for the player and the start goes on without a message.
    if (g_systemInf.IsWindowMode() &&
        ShowModalMessageBox(nullptr, text, kProgramTitle, MB_ICONQUESTION | MB_YESNO) != IDYES) {
        LogReport(SRC_LOC, REPORT_INFO, L"ユーザーはフルスクリーン起動をキャンセルしました。");
        return false;
    }
    g_fullScreenOnly = true;
    g_systemInf.SetWindowMode(false);
    return true;
}

// ---- Application set-up -------------------------------------------------------------------

HRESULT SetUpApplication(HINSTANCE instance, int showCommand) {
    LogReport(SRC_LOC, REPORT_INFO, L"アプリケーション初期化開始...");
    srand(static_cast<unsigned>(_time64(nullptr)));

    if (!InitGaf004Utility()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    HRESULT hr = DefineScenarioVariables();
    if (FAILED(hr)) return REPORT_HR(hr);
    // Runs before the settings and the global save are loaded, so the game's own initialisation
    // cannot rely on either of them.
    hr = g_pGame->OnInitialize();
    if (FAILED(hr)) return REPORT_HR(hr);

    bool newSettings = false;
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lstavelSys.bin", g_saveFolder);
    // A missing file and a damaged one both lead to new settings, but only the missing one counts
    // as a first start, which decides about the start-up dialog below.
    const bool firstStart = GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
    bool reset = firstStart;
    if (!reset) {
        hr = LoadSystemFile();
        if (FAILED(hr)) {
            REPORT_HR(hr);
            if (ShowModalMessageBox(nullptr,
                                    L"システム設定が壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了します。",
                                    kProgramTitle, MB_ICONINFORMATION | MB_YESNO) != IDYES) {
                LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
                // This code tells RunStartup that the player chose to leave, so it ends without an
                // error report.
                return E_VM_CANCELLED;
            }
            reset = true;
        }
    }
    if (reset) {
        LogReport(SRC_LOC, REPORT_INFO, L"システム設定を新規作成");
        ResetSystemSettings();
        // A first start goes from the logo to the title with the default start-up choice, not
        // through the start-up dialog; the player switches the dialog on in the settings (or
        // asks for it once with the "boot" argument).
        if (firstStart) g_systemInf.SetShowBootDialog(false);
        hr = SaveSystemFile();
        // A failed save is only logged; the program goes on with the settings in memory. The
        // global save below is treated the same way.
        if (FAILED(hr)) REPORT_HR(hr);
        // Remembered for later, when the window position is computed after the desktop check.
        newSettings = true;
    }

    swprintf(path, MAX_PATH, L"%lstavel000.bin", g_saveFolder);
    // From here on, reset and path serve the global save file, following the same pattern: create
    // when missing, ask when damaged.
    reset = GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
    if (!reset) {
        if (g_pGlobalSaveData) {
            // The object is initialised before the file is loaded into it. When a new save is
            // created, ResetGlobalSave does the preparation.
            hr = g_pGlobalSaveData->Initialize();
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        hr = LoadGlobalSaveFile();
        if (FAILED(hr)) {
            REPORT_HR(hr);
            if (ShowModalMessageBox(nullptr,
                                    L"グローバルセーブが壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了します。",
                                    kProgramTitle, MB_ICONINFORMATION | MB_YESNO) != IDYES) {
                LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
                return E_VM_CANCELLED;
            }
            reset = true;
        }
    }
    if (reset) {
        LogReport(SRC_LOC, REPORT_INFO, L"グローバルセーブを新規作成");
        ResetGlobalSave();
        hr = SaveGlobalSaveFile();
        if (FAILED(hr)) REPORT_HR(hr);
    }

    // Comes after the settings, whose window mode it may override, and before the window is
    // created.
    if (!CheckDesktop()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_CANCELLED;
    }
    g_readyFlags |= READY_DESKTOP;
    if (g_fullScreenOnly) g_systemInf.SetWindowMode(false);
    RecordControllerTypes();
    if (newSettings) {
        int32_t x, y;
        ComputeCenteredWindowPosition(&x, &y);
        g_systemInf.SetWindowPosition(x, y);
    }
    g_InputPlus.SetClientSize(kScreenWidth, kScreenHeight);
    SetWheelUnit(120, 1000);
    LoadCursors(instance);
    // The class has to be registered before a window can be made from it. Once the window exists,
    // FailStartup takes its other path and shuts down through WM_DESTROY.
    if (!RegisterMainWindowClass(instance) || !CreateMainWindow(instance, showCommand)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // ES_CONTINUOUS keeps the state in force until the next call. Without the display flag, the
    // call puts the normal idle behaviour back.
    SetThreadExecutionState(ES_CONTINUOUS | (g_systemInf.IsKeepDisplayOn() ? ES_DISPLAY_REQUIRED : 0));
    SetForegroundWindow(GetMainWindow());
    LogReport(SRC_LOC, REPORT_INFO, L"window was created.\n");

    hr = LoadExternalCharacters(g_dataFolder);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return hr;
    }
    hr = RegisterFontTable(g_dataFolder);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        // The one failure that does not stop the start: the player is warned that some characters
        // will not display properly, and the program runs on.
        if (hr != E_VM_WRONG_THREAD) {
            ExitErrorReportHr(SRC_LOC, hr);
            return hr;
        }
        ShowModalMessageBox(GetMainWindow(),
                            L"フォントテーブルの構築に失敗しました。\n一部の文字は正常に表示できません。", kProgramTitle,
                            MB_ICONWARNING | MB_OK);
    }
    LoadMainAccelerators(instance);
    g_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // Direct3DCreate9 answers null without an error code, so the report carries 0 in its place.
    if (!g_d3d) {
        ExitErrorReport(SRC_LOC, 11, 0, 0);
        return E_FAIL;
    }
    hr = LoadControllerLibrary(g_installFolder);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void LoadBootSetting(SBootSetting* setting) {
    if (!setting) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return;
    }
    // Fills only what the stored block holds plus the two shader limits. The back buffer size and
    // FullScreenOnly are left alone and must be set by the caller, as RunStartup does.
    const SBootSettingBlock& b = g_systemInf.GetBootSetting();
    setting->AdapterIndex = b.AdapterIndex;
    setting->DeviceType = b.DeviceType;
    setting->ScreenFormat = b.ScreenFormat;
    setting->TextureFormat = b.TextureFormat;
    setting->TextureFilter = b.TextureFilter;
    setting->AntiAliasing = b.AntiAliasing;
    setting->HardwareVertexProcessing = b.HardwareVertexProcessing;
    setting->VerticalSync = b.VerticalSync;
    setting->PixelShader = b.PixelShader;
    setting->VertexShader = b.VertexShader;
    setting->MipMaps = b.MipMaps;
    setting->PixelShaderLimit = 0xFFFF0200;
    setting->VertexShaderLimit = 0xFFFE0200;
}

void StoreBootSetting(const SBootSetting* s) {
    // The values are given in the member order of SBootSettingBlock. Changing that order without
    // changing this list would mix up settings without a compiler error wherever the types agree.
    const SBootSettingBlock block{s->AdapterIndex, s->DeviceType, s->ScreenFormat, s->TextureFormat,
                                  s->TextureFilter, s->AntiAliasing, s->HardwareVertexProcessing,
                                  s->VerticalSync, s->PixelShader, s->VertexShader, s->MipMaps};
    g_systemInf.SetBootSetting(&block);
}

// ---- Devices ----------------------------------------------------------------------------

HRESULT ChooseScreenFormat(const SBootSetting* setting, CDeviceInfoList* devices, D3DFORMAT* format) {
    // The adapter must be one the start-up dialog listed, not merely a number below the count.
    CDeviceInfo* device = devices ? devices->FindByAdapter(setting->AdapterIndex) : nullptr;
    // Null when there is no list or the adapter is not in it, so the list must have been filled
    // before this runs.
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // The window mode in the settings is changed to match the choice. StartDevices reads it for
    // the presentation parameters, so this function has to run before they are filled in.
    if (setting->ScreenFormat != 0) {
        g_systemInf.SetWindowMode(false);
        *format = static_cast<D3DFORMAT>(setting->ScreenFormat);
        return S_OK;
    }
    g_systemInf.SetWindowMode(true);
    *format = device->GetDesktopFormat();
    // In a window the back buffer takes the desktop's format, so an unknown one leaves nothing to
    // create the device with.
    if (*format == D3DFMT_UNKNOWN) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ComputeFileMD5(const wchar_t* path, uint8_t digest[16]) {
    if (!path || !digest) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint64_t remaining = 0;
    hr = file.GetSizeU64(&remaining);
    if (FAILED(hr)) return REPORT_HR(hr);
    CMD5 md5;
    uint8_t piece[1024];
    // Reading in pieces keeps memory use constant for large files: 2500 bytes are read as 1024,
    // 1024 and 452. An empty file skips the loop and gives the digest of no data.
    while (remaining > 0) {
        uint32_t count = remaining < sizeof(piece) ? static_cast<uint32_t>(remaining) : sizeof(piece);
        hr = file.ReadWithMD5(piece, count, &md5);
        if (FAILED(hr)) return REPORT_HR(hr);
        remaining -= count;
    }
    if (!md5.Final(digest)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ApplyInputSettings() {
    RecordControllerTypes();
    g_PadVibManager.SetEnabled(g_systemInf.IsVibrationAvailable());
    if (g_controllerType[2]) g_PadVibManager.SetXInputTarget(&g_360Controller);
    uint32_t device = g_systemInf.GetVibrationDevice();
    // Device numbers in the settings start at 1, so device 3 is g_JoySticks[2]. 0 or a number
    // above 16 sets no joystick target.
    if (g_controllerType[1] && device >= 1 && device <= 16) g_PadVibManager.SetJoystickTarget(&g_JoySticks[device - 1]);
    for (CJoyStick& stick : g_JoySticks)
        stick.SetVibrationAxes(g_systemInf.GetHighFrequencyVibrationEffect(),
                               g_systemInf.GetLowFrequencyVibrationEffect());
    return S_OK;
}

HRESULT InitInputDevices() {
    // Everything from an earlier call is taken down first, so this can run again. The sticks are
    // released before g_DI, from which they were set up, and the pointers in g_InputPlus are
    // cleared before new ones go in.
    g_padVibration.Unregister();
    g_InputPlus.ClearKeyMap();
    for (CJoyStick& stick : g_JoySticks) stick.Release();
    g_DI.Release();
    g_InputPlus.ClearJoysticks();
    HRESULT hr = g_DI.Create(g_instance);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Each stick keeps its own index. One that fails to initialise leaves its place empty and does
    // not shift the sticks behind it.
    for (uint32_t i = 0; i < g_DI.GetJoyStickCount(); ++i)
        if (g_JoySticks[i].Init(g_DI.GetJoyStick(i), GetMainWindow(), false, false))
            g_InputPlus.SetJoystick(i, &g_JoySticks[i]);
    if (!ApplyKeyAssignInfo(&g_InputPlus, &g_360KeyMap, &g_KeyAssignInfo)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    g_InputPlus.RepeatDelay = 400;
    g_InputPlus.RepeatInterval = 33;
    // The same delay and interval as above, so held buttons repeat alike on both kinds of input.
    g_360Controller.SetRepeat(400, 33);
    g_PadVibManager.Register(&g_padVibration);
    return ApplyInputSettings();
}

void ReleaseInputDevices() {
    // Vibration and input mapping are detached before the sticks they may use are released.
    g_padVibration.Unregister();
    g_InputPlus.ClearKeyMap();
    g_InputPlus.ClearJoysticks();
    for (CJoyStick& stick : g_JoySticks) stick.Release();
}

bool OnDeviceLost(CGraphics*, uintptr_t) {
    // StartDevices installs this callback before the task controller exists, so a missing
    // controller counts as success.
    if (g_pTaskController && !g_pTaskController->NotifyDeviceLost()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

bool OnDeviceReset(CGraphics*, uintptr_t) {
    // The counterpart of OnDeviceLost, with the same rule for the time before the task controller
    // is created.
    if (g_pTaskController && !g_pTaskController->NotifyDeviceReset()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

HRESULT StartDevices(SBootSetting* setting, bool adapterChanged) {
    HWND window = GetMainWindow();
    SWindowStyles styles{};
    GetWindowStyles(&styles, setting->WindowedOnly != 0);
    // Style 0 belongs to the window and style 1 to full screen. Both are set before
    // ApplyWindowMode runs.
    g_Graphics.SetWindowStyle(0, SWindowStyle{styles.WindowStyle, styles.WindowExStyle});
    g_Graphics.SetWindowStyle(1, SWindowStyle{styles.FullScreenStyle, styles.FullScreenExStyle});
    g_Graphics.ApplyWindowMode(window, 0, kScreenWidth, kScreenHeight, false);
    const int32_t x = g_systemInf.GetWindowLeft(), y = g_systemInf.GetWindowTop();
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The stored position fits the former adapter's monitor. After a change the window is centred
    // on the new monitor, and that position goes into the settings; if the monitor cannot be
    // found, this is logged and the window stays put.
    if (adapterChanged) {
        CMonitorList monitors;
        MONITORINFO info{};
        HRESULT hr = monitors.Enumerate();
        if (SUCCEEDED(hr)) hr = monitors.GetMonitorInfo(setting->AdapterIndex, &info);
        if (SUCCEEDED(hr)) {
            CenterWindowInRect(window, info.rcWork, true);
            RECT rect{};
            GetWindowRect(window, &rect);
            g_systemInf.SetWindowPosition(rect.left, rect.top);
        } else {
            REPORT_HR(hr);
        }
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetFocus(window);

    RecordControllerTypes();
    HRESULT hr = InitInputDevices();
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = g_360Controller.StartThread();
    // Not fatal: the start goes on without the controller thread. A failure of InitInputDevices
    // just above does end it.
    if (FAILED(hr)) REPORT_HR(hr);

    D3DFORMAT format = D3DFMT_UNKNOWN;
    hr = ChooseScreenFormat(setting, &g_DeviceInfoList, &format);
    if (FAILED(hr)) return hr;
    LogReport(SRC_LOC, REPORT_INFO, L"BootMode : adapter=%u, type=%u, screen=%u, fsaa=%u, texture=%u, windowed-only=%ls",
              setting->AdapterIndex, setting->DeviceType, setting->ScreenFormat, setting->AntiAliasing,
              setting->TextureFormat, YesNo(setting->WindowedOnly));
    D3DADAPTER_IDENTIFIER9 id{};
    // Used for the log only, so a failed query is simply passed over. The identifier's strings are
    // ANSI and are widened before they are printed.
    if (SUCCEEDED(g_d3d->GetAdapterIdentifier(setting->AdapterIndex, 0, &id))) {
        const GUID& g = id.DeviceIdentifier;
        wchar_t driver[MAX_DEVICE_IDENTIFIER_STRING], description[MAX_DEVICE_IDENTIFIER_STRING], deviceName[32];
        MultiByteToWideChar(CP_ACP, 0, id.Driver, -1, driver, MAX_DEVICE_IDENTIFIER_STRING);
        MultiByteToWideChar(CP_ACP, 0, id.Description, -1, description, MAX_DEVICE_IDENTIFIER_STRING);
        MultiByteToWideChar(CP_ACP, 0, id.DeviceName, -1, deviceName, 32);
        LogReport(SRC_LOC, REPORT_INFO,
                  L"AdapterIdentifier :\n  Driver=\"%ls\"\n  Description=\"%ls\"\n  DeviceName=\"%ls\"\n"
                  L"  DriverVersion=%u.%u.%u.%u\n  VendorId=0x%08x\n  DeviceId=0x%08x\n  SubSysId=0x%08x\n"
                  L"  Revision=0x%08x\n  DeviceIdentifier={%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n"
                  L"  WHQLLevel=0x%08x\n",
                  driver, description, deviceName, HIWORD(id.DriverVersion.HighPart),
                  LOWORD(id.DriverVersion.HighPart), HIWORD(id.DriverVersion.LowPart), LOWORD(id.DriverVersion.LowPart),
                  static_cast<unsigned>(id.VendorId), static_cast<unsigned>(id.DeviceId),
                  static_cast<unsigned>(id.SubSysId), static_cast<unsigned>(id.Revision),
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7], static_cast<unsigned>(id.WHQLLevel));
    }

    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = kScreenWidth;
    params.BackBufferHeight = kScreenHeight;
    params.BackBufferFormat = format;
    params.BackBufferCount = 0;
    // SetDialogBoxMode below needs a lockable back buffer, the discard swap effect and no
    // multisampling, so the parameters are set that way. The chosen anti-aliasing goes to
    // g_Graphics.Create as a separate argument.
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window;
    params.Windowed = g_systemInf.IsWindowMode();
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    // Windowed mode accepts only 0 here; in full screen it leaves the refresh rate to the driver.
    params.FullScreen_RefreshRateInHz = 0;
    params.PresentationInterval = setting->VerticalSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    DWORD behaviour = (setting->HardwareVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING
                                                         : D3DCREATE_SOFTWARE_VERTEXPROCESSING) |
                      D3DCREATE_MULTITHREADED;
    g_Graphics.SetWindowPosition(x, y);
    g_Graphics.SetCallbacks(OnDeviceLost, OnDeviceReset, 0);
    hr = g_Graphics.Create(g_d3d, setting->AdapterIndex, static_cast<D3DDEVTYPE>(setting->DeviceType), window,
                           behaviour, &params, format, format, setting->FullScreenWidth, setting->FullScreenHeight,
                           static_cast<D3DFORMAT>(setting->TextureFormat), setting->TextureFilter,
                           setting->MipMaps != 0, static_cast<D3DMULTISAMPLE_TYPE>(setting->AntiAliasing),
                           setting->WindowedOnly != 0);
    if (FAILED(hr)) {
        // An unavailable format or mode has its own report number, 13; other failures of the
        // device creation use 12.
        ExitErrorReport(SRC_LOC, hr == D3DERR_NOTAVAILABLE ? 13 : 12, 3, static_cast<uint32_t>(hr));
        return hr;
    }
    if (IDirect3DDevice9* device = g_Graphics.GetDevice()) {
        wchar_t size[32] = L"";
        UINT memory = device->GetAvailableTextureMem();
        FormatByteSize(size, memory);
        LogReport(SRC_LOC, REPORT_INFO, L"AvailableTextureMem : %lsB ( %u byte )", size, memory);
        hr = device->SetDialogBoxMode(TRUE);
        // The result is only logged. If dialog box mode is refused, the start goes on.
        LogReport(SRC_LOC, REPORT_INFO, L"SetDialogBoxMode : hr=0x%08x\n", static_cast<unsigned>(hr));
    }
    // Stored only once the device exists, so a choice that could not be started does not replace
    // the former one.
    StoreBootSetting(setting);

    // The UI root comes before the task controller, which receives it in Initialize.
    if (!InitUIRoot()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // The worker is given the main window and the message to notify it with, so the window must
    // exist already. The answer 0 means success; other codes are turned into an HRESULT.
    int32_t code = g_ThreadWorker.Start(window, WM_APP_WORKER_NOTIFY);
    if (code != 0) return REPORT_HR(ThreadWorkerResultToHr(static_cast<uint32_t>(code)));
    g_pTaskController = new (std::nothrow) CTaskController;
    if (!g_pTaskController) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_OUTOFMEMORY;
    }
    if (!g_pTaskController->Initialize(GetUIRoot(), &g_GraphicsRenderDevice)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    hr = InitLocalSaveTables();
    if (FAILED(hr)) return REPORT_HR(hr);
    // With sound switched off only the sound output is left out; the static effects and the voice
    // fade are still set up, and their failure still ends the start.
    if (g_soundEnabled && !InitSound(window)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (!LoadStaticSe()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    hr = InitVoicePlaybackFade();
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = LoadMovieLibrary(g_installFolder);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Timer 1 fires about ten times a second. It is started last, when the services above are
    // ready.
    SetTimer(window, 1, 100, nullptr);
    return S_OK;
}

// ---- The sequence -----------------------------------------------------------------------

bool RunStartup(HINSTANCE instance, PWSTR, int showCommand) {
    // Checked before the logger starts or anything else is set up, so a second instance can leave
    // without the clean-up of FailStartup.
    if (!CheckSingleInstance(kInstanceName, kInstanceName, nullptr)) return false;
    StartLogger();
    g_instance = instance;
    RecordMainThread();
    LogProcessMemory(SRC_LOC);

    if (!SetUpEnvironment()) {
        ExitErrorReport(SRC_LOC, 1, 0, 0);
        return FailStartup();
    }
    LogProcessMemory(SRC_LOC);

    bool showBootDialog = false;
    int argc = 0;
    // The array and its strings share one block, freed by a single LocalFree, so the arguments are
    // compared before that call. argv[0] is the program, which is why an option needs argc to be
    // at least 2.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc >= 2) {
        if (wcscmp(argv[1], L"setting") == 0) {
            LocalFree(argv);
            LogReport(SRC_LOC, REPORT_INFO, L"command line option : setting");
            RunSettingMode();
            // Settings-only mode ends here: no game is started, and the false answer tells the
            // caller not to go on.
            return FailStartup();
        }
        if (wcscmp(argv[1], L"boot") == 0) {
            LogReport(SRC_LOC, REPORT_INFO, L"command line option : boot");
            showBootDialog = true;
        }
    }
    if (argv) LocalFree(argv);

    LogProcessMemory(SRC_LOC);
    HRESULT hr = SetUpApplication(instance, showCommand);
    // Tested before the general failure check, which would otherwise show an error report for the
    // player's own decision.
    if (hr == E_VM_CANCELLED) {
        LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
        return FailStartup();
    }
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return FailStartup();
    }
    LogProcessMemory(SRC_LOC);

    SBootSetting setting{};
    // Read only now, because SetUpApplication makes the full-screen decision. The sizes are set
    // here as well, since LoadBootSetting does not fill them.
    setting.FullScreenOnly = g_fullScreenOnly;
    setting.BackBufferWidth = kScreenWidth;
    setting.BackBufferHeight = kScreenHeight;
    LoadBootSetting(&setting);
    // Kept from before the dialog, which may choose another adapter; StartDevices then moves the
    // window to the new monitor.
    uint32_t adapter = setting.AdapterIndex;
    // Done after SetUpApplication, which loads or resets the settings and would overwrite the
    // switch.
    if (showBootDialog) g_systemInf.SetShowBootDialog(true);
    // The dialog step also receives the device list that ChooseScreenFormat searches later, so it
    // comes before StartDevices. A false answer ends the start without an error report from this
    // function.
    if (!ShowBootSettingDialog(instance, GetMainWindow(), g_d3d, &setting, &g_DeviceInfoList, nullptr))
        return FailStartup();
    LogBootSetting(setting);

    SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    LogProcessMemory(SRC_LOC);
    hr = StartDevices(&setting, setting.AdapterIndex != adapter);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return FailStartup();
    }
    LogProcessMemory(SRC_LOC);
    return true;
}
