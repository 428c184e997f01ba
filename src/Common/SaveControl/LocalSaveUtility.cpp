/*
 * Writes, loads, checks and deletes local save files by index, around one registered game data
 * object and one global header record. A save has two halves: gathering collects the game's state,
 * the time, the header and the picture into a snapshot, and writing turns that snapshot into a
 * file without reading the globals again. A direct save flushes the pending writes and then runs
 * both halves in a row; a load refills the header record before the game reads its state file. The
 * game's data must be attached before saves and loads, which are refused without it.
 */
#include "Common/SaveControl/LocalSaveUtility.h"

#include <algorithm>
#include <cwchar>

#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/MainWindow.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

// Shared by both directions: play time, level and flags change here between saves, a load
// overwrites the record, and ResetLocalPlayState zeroes it. A snapshot takes a copy, so later
// changes do not reach a save already gathered.
SLocalSaveHeader g_LocalSaveHeader = {};

namespace {

// Not owned: detaching releases the object's data set and drops the pointer but does not delete
// the object, which must therefore outlive its registration.
ILocalSaveData* g_attached = nullptr;
bool g_adventureRunning = false;

constexpr uint32_t kMaxSaveLevel = 3;
constexpr size_t kSaveScreenTitleLimit = 72;  // a title from the save screen is shorter than this

constexpr wchar_t kIndexZeroRefused[] = L"ローカルセーブはインデックスゼロに出力できません。";

// The reasons of the error box and of the retry question, by result.
struct SWriteFailureReason {
    HRESULT Result;
    const wchar_t* ErrorLine;
    const wchar_t* RetryLine;
};
// The low word of each result is the Win32 error: 0x20 sharing violation, 0x05 access denied, 0x70
// disk full, 0x1779 file read-only. Results are matched whole, so an error must arrive in this
// HRESULT form to get its line.
constexpr SWriteFailureReason kReasons[] = {
    {static_cast<HRESULT>(0x80070020), L"ファイルが他のアプリケーションによって使用されている為に書き込めません。\n",
     L"\nファイルが他のアプリケーションによって使用されている為に書き込めませんでした。\n"},
    {static_cast<HRESULT>(0x80070005), L"保存先ファイルのアクセス権がありません。\n",
     L"\n保存先ファイルのアクセス権がありませんでした。\n"},
    {static_cast<HRESULT>(0x80070070), L"保存先ディスクの容量が足りません。\n", L"\n保存先ディスクの容量が足りませんでした。\n"},
    {static_cast<HRESULT>(0x80071779), L"保存先ファイルは読み取り専用です。\n",
     L"\n保存先ファイルは読み取り専用になっていました。\n"},
};
// Null for a result not in the table; both callers then show their box with an empty reason line.
const SWriteFailureReason* FindReason(HRESULT hr) {
    for (const SWriteFailureReason& reason : kReasons)
        if (reason.Result == hr) return &reason;
    return nullptr;
}

// The live members the game's data keeps a copy of.
SLocalSaveHeaderLive LiveMembers(const SLocalSaveHeader& header) {
    // The save time, title and comment are not among the members handed over.
    SLocalSaveHeaderLive live{};
    live.PlayTimeMs = header.PlayTimeMs;
    live.Level = header.Level;
    live.Reserved = header.Reserved2;
    live.FlagWord = header.FlagWord;
    live.Value = header.Value;
    live.SaveFlags = header.SaveFlags;
    return live;
}

// The picture a save stores: the surface's, else the registered set's thumbnail. Null (a black
// thumbnail) when there is none or it cannot be read; a thumbnail never stops a save.
const SSaveThumbnailImage* TakeThumbnailImage(CSSurface* surface, SSaveThumbnailImage* image) {
    if (!surface) {
        ILocalSavePrivateDataSet* set = g_attached ? g_attached->GetPrivateDataSet() : nullptr;
        surface = set ? set->GetThumbnail() : nullptr;
    }
    // A CSSurface may exist with no surface behind it; that counts as no picture, just as a failed
    // read does.
    if (!surface || !surface->GetSurface()) return nullptr;
    if (FAILED(ReadSurfaceImage(surface, image))) return nullptr;
    return image;
}

}  // namespace

// ---- Files by index -----------------------------------------------------------------------------

bool BuildLocalSaveFileName(wchar_t* buffer, uint32_t index) {
    if (!buffer) FAIL_RETURN(false);
    return BuildLocalSaveFileNameIn(buffer, GetSaveFolder(), index);
}

HRESULT OpenLocalSaveFile(CRWFile* file, uint32_t index) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, index)) FAIL_RETURN(E_FAIL);
    // A background write of this same file may still be pending; opening before the flush could
    // find the old contents or no file.
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = file->Open(path, true, false, false);
    if (FAILED(hr)) return REPORTED(hr);
    return S_OK;
}

// A path that cannot be built and a failed flush give the same value as a missing file, so
// LocalSaveFileExists answers false for them too.
DWORD GetLocalSaveFileAttributes(uint32_t index) {
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, index)) return INVALID_FILE_ATTRIBUTES;
    if (FAILED(FlushPendingSaves())) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(path);
}

bool LocalSaveFileExists(uint32_t index) {
    const DWORD attributes = GetLocalSaveFileAttributes(index);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HRESULT VerifyLocalSaveByIndex(uint32_t index) {
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, index)) FAIL_RETURN(E_FAIL);
    // The digest has to run over a finished file, so pending writes end first.
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    return VerifyLocalSaveFile(path);
}

bool DeleteLocalSaveFile(uint32_t index) {
    // Flushed before deleting, or a save still waiting to be written could bring the file back
    // afterwards.
    if (index == 0 || FAILED(FlushPendingSaves())) FAIL_RETURN(false);
    // Done before the delete is tried, so the index stays forgotten even when DeleteFileW fails,
    // for example on a missing file.
    if (g_systemInf.GetLastWrittenSaveIndex() == static_cast<int32_t>(index)) g_systemInf.SetLastWrittenSaveIndex(-1);
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, index)) return false;
    return DeleteFileW(path) != FALSE;
}

// ---- Making and loading a save ------------------------------------------------------------------

HRESULT GatherLocalSave(uint32_t index, CSSurface* thumbnail, SLocalSaveSnapshot* snapshot) {
    if (!g_attached || !snapshot) FAIL_RETURN(E_INVALIDARG);
    if (index == 0) {
        LogMessageBox(SRC_LOC, GetMainWindow(), MB_ICONERROR, kProgramTitle, L"%ls", kIndexZeroRefused);
        return E_INVALIDARG;
    }
    if (!g_pGame) FAIL_RETURN(E_VM_MISSING);
    // The folder travels with the snapshot, so the write half need not ask for it on another
    // thread.
    snapshot->Folder = GetSaveFolder();
    snapshot->Index = index;
    // The game's current state: kept in memory for the writer, or written now by a game
    // that only writes it.
    snapshot->HasState = false;
    // E_NOTIMPL is no failure here: the game then writes state file 122 itself, hr takes that
    // result, and HasState stays false so that the write half uses the file instead of State.
    HRESULT hr = g_pGame->BuildLocalSave(kCurrentStateFileIndex, &snapshot->State);
    if (hr == E_NOTIMPL)
        hr = g_pGame->WriteLocalSave(kCurrentStateFileIndex);
    else if (SUCCEEDED(hr))
        snapshot->HasState = true;
    if (FAILED(hr)) return REPORT_HR(hr);
    SYSTEMTIME now{};
    // Local wall-clock time, not UTC, goes into the FILETIME; converting it to local time again
    // would shift it. When clocks go back an hour, a save at 02:50 followed 20 minutes later by
    // one at 02:10 gives the later save the smaller value.
    GetLocalTime(&now);
    FILETIME saveTime{};
    if (!SystemTimeToFileTime(&now, &saveTime)) return REPORT_HR(HResultFromLastError());
    g_LocalSaveHeader.SaveTime = saveTime;
    if (FAILED(hr = HandLiveHeaderToLocalSaveData())) return hr;
    // Copied after the save time is set, so the snapshot carries it. A failure just above returns
    // with the new time already in the global record.
    snapshot->Header = g_LocalSaveHeader;
    snapshot->HasPicture = TakeThumbnailImage(thumbnail, &snapshot->Picture) != nullptr;
    return S_OK;
}

HRESULT WriteLocalSaveSnapshot(const SLocalSaveSnapshot& snapshot) {
    // Points into the snapshot, which must stay alive and unchanged until the write returns.
    const SSaveThumbnailImage* picture = snapshot.HasPicture ? &snapshot.Picture : nullptr;
    HRESULT hr = snapshot.HasState ? WriteLocalSaveFileWithState(snapshot.Folder.c_str(), snapshot.Index, snapshot.Header,
                                                                 picture, snapshot.State)
                                   : WriteLocalSaveFile(snapshot.Folder.c_str(), snapshot.Index, snapshot.Header, picture);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void DescribeStoredSnapshot(const SLocalSaveSnapshot& snapshot, SLocalSaveHeader* storedHeader,
                            SSaveThumbnailImage* storedThumbnail) {
    DescribeStoredLocalSave(snapshot.Header, snapshot.HasPicture ? &snapshot.Picture : nullptr, storedHeader,
                            storedThumbnail);
}

HRESULT SaveLocalFile(uint32_t index, CSSurface* thumbnail, SLocalSaveHeader* storedHeader,
                      SSaveThumbnailImage* storedThumbnail) {
    if (!g_attached) FAIL_RETURN(E_INVALIDARG);
    // In the order of the saves: those still being written first.
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    SLocalSaveSnapshot snapshot;
    if (FAILED(hr = GatherLocalSave(index, thumbnail, &snapshot))) return hr;
    if (FAILED(hr = WriteLocalSaveSnapshot(snapshot))) return hr;
    // Filled only after the write has succeeded; a failed save leaves the caller's outputs
    // untouched.
    DescribeStoredSnapshot(snapshot, storedHeader, storedThumbnail);
    return S_OK;
}

HRESULT LoadLocalFile(uint32_t index) {
    if (index == 0) FAIL_RETURN(E_INVALIDARG);
    if (!g_attached) FAIL_RETURN(E_VM_MISSING);
    if (!g_pGame) FAIL_RETURN(E_VM_MISSING);
    HRESULT hr = UnpackLocalSaveFile(GetSaveFolder(), index, &g_LocalSaveHeader);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Must follow the unpacking, which puts this save's state file 122 in place. If the game fails
    // to read it, the header record and state files already belong to the loaded save and are not
    // rolled back.
    if (FAILED(hr = g_pGame->ReadLocalSave(kCurrentStateFileIndex))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT SaveLocalSaveByIndex(uint32_t index, CSSurface* thumbnail, SLocalSaveHeader* storedHeader,
                             SSaveThumbnailImage* storedThumbnail) {
    // Tested before the attachment, so the player sees the refusal even when no data is
    // registered.
    if (index == 0) {
        LogMessageBox(SRC_LOC, GetMainWindow(), MB_ICONERROR, kProgramTitle, L"%ls", kIndexZeroRefused);
        return E_INVALIDARG;
    }
    if (!g_attached) FAIL_RETURN(E_VM_MISSING);
    HRESULT hr = SaveLocalFile(index, thumbnail, storedHeader, storedThumbnail);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT LoadLocalSaveByIndex(uint32_t index) {
    if (index == 0) FAIL_RETURN(E_INVALIDARG);
    if (!g_attached) FAIL_RETURN(E_VM_MISSING);
    return LoadLocalFile(index);
}

HRESULT SaveWithBlankThumbnail(uint32_t index) {
    if (index == 0) {
        LogMessageBox(SRC_LOC, GetMainWindow(), MB_ICONERROR, kProgramTitle, L"%ls", kIndexZeroRefused);
        return E_INVALIDARG;
    }
    // A real black surface rather than null: null would make the gathering fall back to the
    // registered set's thumbnail.
    CSSurface blank;
    HRESULT hr = CreateBlankThumbnail(&blank);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Has to come before the save, which copies the header record into its snapshot.
    CopySaveTitleToHeader();
    return SaveLocalSaveByIndex(index, &blank);
}

HRESULT SaveWithRetry(uint32_t index) {
    for (;;) {
        // Each try gathers the game again, so a save that succeeds on the third attempt carries
        // the time and state of that attempt, not of the first.
        const HRESULT hr = SaveWithBlankThumbnail(index);
        if (SUCCEEDED(hr)) return hr;
        REPORT_HR(hr);
        const SWriteFailureReason* reason = FindReason(hr);
        const int answer = MessageBoxOnWindowThread(
            SRC_LOC, nullptr, MB_YESNO | MB_ICONEXCLAMATION, kProgramTitle,
            L"データの保存に失敗しました。\nhr=0x%08x, ix=%u\n%ls\n［はい］で再度、書き込み。［いいえ］で保存しません。",
            static_cast<unsigned>(hr), index, reason ? reason->RetryLine : L"");
        // Declining returns the last failure, so the caller still learns that nothing was saved.
        if (answer != IDYES) return hr;
    }
}

HRESULT SaveFromSaveScreen(const wchar_t* title, const wchar_t* comment, uint32_t index) {
    if (!g_attached || !g_pTaskController) FAIL_RETURN(E_VM_MISSING);
    if (index == 0) FAIL_RETURN(E_INVALIDARG);
    ILocalSavePrivateData* data = GetAttachedPrivateData();
    CLocalSceneParamList* scenes = data ? data->GetSceneParamList() : nullptr;
    if (!scenes) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = S_OK;
    if (title) {
        // The bounded count reads at most 72 units: 71 characters pass, 72 are refused, and so is
        // a title with no terminator in that range. The wcslen below therefore has a terminator to
        // find.
        if (wcsnlen(title, kSaveScreenTitleLimit) >= kSaveScreenTitleLimit) FAIL_RETURN(E_INVALIDARG);
        if (FAILED(hr = scenes->SetSaveTitle(title, static_cast<int32_t>(wcslen(title))))) return REPORT_HR(hr);
    }
    if (comment) {
        // wcsncpy adds no terminator when the comment has 64 or more units, hence the explicit
        // one. A comment of 40 characters stays whole in memory, but the file keeps its first 32.
        // A null comment leaves the previous one in the header.
        wcsncpy(g_LocalSaveHeader.Comment, comment, LOCAL_SAVE_COMMENT_UNITS - 1);
        g_LocalSaveHeader.Comment[LOCAL_SAVE_COMMENT_UNITS - 1] = 0;
    }
    // The file carries the title the screen gave, as the save screen's own sequence does.
    CopySaveTitleToHeader();
    // Draws into the surface passed to the save below, so it must run first.
    MakeSaveThumbnails(GetSaveThumbnailSurface(), false);
    hr = SaveLocalSaveByIndex(index, GetSaveThumbnailSurface());
    if (FAILED(hr)) {
        REPORT_HR(hr);
        ShowSaveWriteError(hr, kNoSaveSlot);
        // 1 counts as success for the SUCCEEDED and FAILED macros; callers must compare with S_OK
        // to notice the failed save.
        return 1;
    }
    // The slot's file is already written at this point, so a failure of the settings or the global
    // save is reported but the result stays S_OK.
    if (FAILED(hr = SaveSystemFile())) REPORT_HR(hr);
    if (FAILED(hr = SaveGlobalSaveFile())) REPORT_HR(hr);
    return S_OK;
}

void ShowSaveWriteError(HRESULT hr, int32_t fileIndex) {
    const SWriteFailureReason* reason = FindReason(hr);
    const wchar_t* line = reason ? reason->ErrorLine : L"";
    // Cast to unsigned, -1 would print as 4294967295, so that case gets a box without the file
    // line.
    if (fileIndex == kNoSaveSlot)
        MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                                 L"セーブファイルの書き込みに失敗しました。\n%ls", line);
    else
        MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                                 L"セーブファイルの書き込みに失敗しました。\n%lsfile=%u\n", line,
                                 static_cast<unsigned>(fileIndex));
}

// ---- The game's local save data -----------------------------------------------------------------

ILocalSavePrivateData* GetAttachedPrivateData() {
    if (!g_attached) return nullptr;
    ILocalSavePrivateDataSet* set = g_attached->GetPrivateDataSet();
    ILocalSavePrivateData* data = set ? set->GetSetPrivateData() : nullptr;
    return data ? data : g_attached->GetPrivateData();
}

HRESULT AttachLocalSaveData(ILocalSaveData* data) {
    if (!data) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = data->InitializeDataSet();
    if (FAILED(hr)) return REPORT_HR(hr);
    ILocalSavePrivateDataSet* set = data->GetPrivateDataSet();
    // The same choice as GetAttachedPrivateData, repeated because that function still looks at the
    // earlier registration. A refused object leaves that registration in place.
    ILocalSavePrivateData* privateData = set ? set->GetSetPrivateData() : nullptr;
    if (!privateData) privateData = data->GetPrivateData();
    if (!privateData || !privateData->GetSceneParamList() || !privateData->GetTextInfoPack() ||
        !privateData->GetScenarioVariables() || !privateData->GetTextRecord())
        FAIL_RETURN(E_INVALIDARG);
    // Registered before Start, so code that Start runs can already reach the object through the
    // functions here.
    g_attached = data;
    if (FAILED(hr = data->Start())) return REPORT_HR(hr);
    return S_OK;
}

void DetachLocalSaveData() {
    // The data set is released while the object is still registered. A second call finds null and
    // does nothing.
    if (g_attached) g_attached->ReleaseDataSet();
    g_attached = nullptr;
}

ILocalSaveData* GetAttachedLocalSaveData() { return g_attached; }

void ResetLocalPlayState() {
    if (ILocalSavePrivateData* data = GetAttachedPrivateData()) {
        if (CScenarioVariable* variables = data->GetScenarioVariables()) variables->ResetValues();
        if (CAdvTextInfoPack* text = data->GetTextInfoPack()) {
            text->Clear();
            if (FAILED(text->SetSkinName(L"Normal"))) REPORT_ERR();
        }
    }
    // Zeroed even when no data is attached. Failures in the other steps are only reported, so one
    // failing part does not keep the rest from being reset.
    g_LocalSaveHeader = SLocalSaveHeader{};
    if (g_attached && FAILED(g_attached->ResetDataSet())) REPORT_ERR();
}

// ---- Live header members ------------------------------------------------------------------------

void AddPlayTime(uint32_t milliseconds) {
    // The limit is 9999 h 59 min 59.999 s. At 35,999,999,990 ms the room is 9, so adding 16 gives
    // the limit itself. The min keeps the subtraction from wrapping when the record holds more
    // than the limit: the room is then 0 and the time drops to the limit.
    const uint64_t room = LOCAL_SAVE_MAX_PLAY_TIME_MS - std::min(g_LocalSaveHeader.PlayTimeMs, LOCAL_SAVE_MAX_PLAY_TIME_MS);
    g_LocalSaveHeader.PlayTimeMs = milliseconds >= room ? LOCAL_SAVE_MAX_PLAY_TIME_MS
                                                        : g_LocalSaveHeader.PlayTimeMs + milliseconds;
}

// Limited before the narrowing cast: 256 becomes 3, where the cast alone would give 0.
void SetSaveLevel(uint32_t level) { g_LocalSaveHeader.Level = static_cast<uint8_t>(std::min(level, kMaxSaveLevel)); }
uint32_t GetSaveLevel() { return g_LocalSaveHeader.Level; }

// The mask keeps the shift below 32, beyond which it would be undefined; bit 33 thus sets bit 1.
void SetSaveHeaderFlag(uint32_t bit) { g_LocalSaveHeader.FlagWord |= 1u << (bit & 31); }
bool IsSaveHeaderFlagSet(uint32_t bit) { return (g_LocalSaveHeader.FlagWord >> (bit & 31) & 1) != 0; }

HRESULT HandLiveHeaderToLocalSaveData() {
    if (!g_attached) FAIL_RETURN(E_VM_MISSING);
    const SLocalSaveHeaderLive live = LiveMembers(g_LocalSaveHeader);
    // The address is that of a local, so the receiver must copy the members during the call and
    // not keep the pointer.
    HRESULT hr = g_attached->TakeHeader(&live);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// On failure the header keeps its previous title, and the save that follows still goes ahead with
// it.
void CopySaveTitleToHeader() {
    ILocalSavePrivateData* data = GetAttachedPrivateData();
    CLocalSceneParamList* scenes = data ? data->GetSceneParamList() : nullptr;
    if (!scenes) {
        REPORT_ERR();
        return;
    }
    wchar_t title[kSceneTitleChars + 1] = {};
    if (FAILED(scenes->GetSaveTitle(title))) {
        REPORT_ERR();
        return;
    }
    // Up to 36 characters stay in memory, but the file stores the first 18: a title of 30
    // characters comes back from a load shortened.
    wcsncpy(g_LocalSaveHeader.Title, title, kSceneTitleChars);
    g_LocalSaveHeader.Title[kSceneTitleChars] = 0;
}

// Kept apart from the header record, so neither a load nor ResetLocalPlayState changes it.
void SetAdventurePartRunning(bool running) { g_adventureRunning = running; }
bool IsAdventurePartRunning() { return g_adventureRunning; }
