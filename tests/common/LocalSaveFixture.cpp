/*
 * Lets save code run against a temporary folder, with short texts in place of real state files.
 * CLocalSaveGame redirects the save folder, the global game pointer, the save header and the
 * registered data for its lifetime, and its destructor undoes this. The game and data objects
 * count or record the calls that reach them, for the test to compare.
 */
#include "common/LocalSaveFixture.h"

#include <cwchar>

#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/SaveControl/LocalSave.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/main.h"

namespace SaveTesting {

HRESULT CStateFileGame::WriteLocalSave(uint32_t number) {
    std::vector<uint8_t> bytes;
    // Building first means a failure set in WriteResult returns before the file is touched.
    HRESULT hr = BuildLocalSave(number, &bytes);
    if (FAILED(hr)) return hr;
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, number)) return E_INVALIDARG;
    return WriteFileReplacing(path, bytes);
}

HRESULT CStateFileGame::BuildLocalSave(uint32_t number, std::vector<uint8_t>* bytes) {
    // Counted before the checks, so failed attempts count too. With the default State, number 122
    // gives the bytes "state@122", without a terminator.
    ++Writes;
    if (FAILED(WriteResult)) return WriteResult;
    if (number == 0) return E_INVALIDARG;
    const std::string text = State + "@" + std::to_string(number);
    bytes->assign(text.begin(), text.end());
    return S_OK;
}

HRESULT CStateFileGame::ReadLocalSave(uint32_t number) {
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileName(path, number)) return E_INVALIDARG;
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    Reads.emplace_back(bytes.begin(), bytes.end());
    return S_OK;
}

HRESULT CThumbnailSet::TakeThumbnail(CSSurface* surface) {
    if (!surface) return E_INVALIDARG;
    SSaveThumbnailImage image;
    // The source is read before Thumbnail is recreated, so a failed read leaves the previous
    // picture in place.
    HRESULT hr = ReadSurfaceImage(surface, &image);
    if (SUCCEEDED(hr)) hr = CreateBlankThumbnail(&Thumbnail);
    if (SUCCEEDED(hr)) hr = CopyThumbnailImageToSurface(&Thumbnail, image);
    return hr;
}

HRESULT CTestLocalSaveData::TakeHeader(const SLocalSaveHeaderLive* header) {
    if (!header) return E_INVALIDARG;
    Taken = *header;
    ++Headers;
    return S_OK;
}

// Folder is declared before m_folder, so its path is ready here.
CLocalSaveGame::CLocalSaveGame() : m_folder(Folder.Path() + L"\\"), m_previousGame(g_pGame) {
    SetFoldersForTest(nullptr, nullptr, m_folder.c_str());
    for (uint32_t index = 122; index <= 125; ++index) {
        // "snapshot@122" differs from the hook's default "state@122", so a test can tell a seeded
        // file from a rewritten one.
        const std::string text = "snapshot@" + std::to_string(index);
        WriteWholeFile(Path(index), std::vector<uint8_t>(text.begin(), text.end()));
    }
    g_pGame = &Game;
    g_LocalSaveHeader = SLocalSaveHeader{};
    // A constructor has no result to return, so the test checks Attached.
    Attached = AttachLocalSaveData(&Data);
}

// Members are destroyed after this body, in reverse order: Data and Game go once the globals no
// longer refer to them, and Folder goes last.
CLocalSaveGame::~CLocalSaveGame() {
    StopSaveWriter();  // nothing is written into the folder after it goes, and the writer's thread ends
    DetachLocalSaveData();
    g_pGame = m_previousGame;
    g_LocalSaveHeader = SLocalSaveHeader{};
    SetFoldersForTest(nullptr, nullptr, L"");
}

std::wstring CLocalSaveGame::Path(uint32_t index) const {
    wchar_t path[MAX_PATH];
    return BuildLocalSaveFileNameIn(path, m_folder.c_str(), index) ? path : L"";
}

bool CLocalSaveGame::Exists(uint32_t index) const {
    // A path that could not be built is empty, which counts as not existing.
    return GetFileAttributesW(Path(index).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace SaveTesting
