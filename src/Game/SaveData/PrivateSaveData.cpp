/*
 * Holds the game's state as nested blocks and moves it between memory and files. The save data
 * wraps a set, the set wraps the private data and a thumbnail, and the private data ends with the
 * field map and the common counters; each level writes its own tagged chunk around the next.
 * Objects must be initialized before use, and readers take the blocks in exactly the order the
 * writers put them. The history keeps a list of such sets with a current index. State files hold
 * the private data alone, built in memory first, and are made from or read into an object the
 * caller passes.
 */
#include "Game/SaveData/PrivateSaveData.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/LocalSave.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Game/SaveData/PrivateSaveFormat.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// Private data is accepted from older versions too, while the other blocks below need an exact
// match. Raising one of those version constants therefore makes existing files of that block
// unreadable unless its test is widened as well.
bool AcceptsPrivateDataVersion(uint32_t version) { return version <= PRIVATE_DATA_VERSION; }
bool AcceptsCommonStatusVersion(uint32_t version) { return version == COMMON_STATUS_VERSION; }
bool AcceptsSetVersion(uint32_t version) { return version == PRIVATE_DATA_SET_VERSION; }
bool AcceptsLocalSaveDataVersion(uint32_t version) { return version == LOCAL_SAVE_DATA_VERSION; }
bool AcceptsHistoryVersion(uint32_t version) { return version == SAVE_HISTORY_VERSION; }

constexpr HRESULT kNoSuchEntry = static_cast<HRESULT>(0x80070103);  // no more items
constexpr wchar_t kNewGameScenario[] = L"main2";
constexpr wchar_t kNoLocalSaveAtIndexZero[] = L"ローカルセーブはインデックスゼロに出力できません。";

// States written before the field map had its block go from the adventure block straight to
// the common status: the map's block then stays reset.
HRESULT ReadFieldMapBlock(IRFile* file, CFieldMapSaveData* block) {
    // Peeks at the next chunk's tag, then seeks back to where it began, because both the field map
    // and the common status read their own header. When the tag is another one, nothing has been
    // consumed and the caller goes on with the common status.
    uint64_t start = 0;
    uint32_t tag = 0, version = 0, length = 0;
    HRESULT hr = file->GetPositionU64(&start);
    if (SUCCEEDED(hr)) hr = ReadSaveDataChunkHeader(file, &tag, &version, &length);
    if (SUCCEEDED(hr)) hr = file->Seek(static_cast<int64_t>(start), FILE_BEGIN);
    if (FAILED(hr)) return hr;
    if (tag == FIELD_MAP_CHUNK_TAG) return block->Read(file);
    block->Reset();
    return S_OK;
}

}  // namespace

// ---- CGameCommonStatusSaveData ----

constexpr int32_t CGameCommonStatusSaveData::kTop[];

void CGameCommonStatusSaveData::Clear() {
    for (int32_t& c : m_counters) c = 0;
}

// Keeps a counter within 0 and its own top: with a top of 100, -5 is stored as 0 and 250 as 100.
// An index past the last counter is ignored without a report.
void CGameCommonStatusSaveData::Set(uint32_t which, int32_t value) {
    if (which >= kCounters) return;
    m_counters[which] = value < 0 ? 0 : std::min(value, kTop[which]);
}

void CGameCommonStatusSaveData::Add(uint32_t which, int32_t step) {
    if (which >= kCounters) return;
    const int32_t top = kTop[which];
    // The step is cut to the range -top to top before it is added, so a huge step cannot push the
    // sum far out. With a top of 100, a counter at 90 and a step of 500, the step becomes 100, the
    // sum 190 and the result 100.
    step = std::max(-top, std::min(step, top));
    m_counters[which] = std::max(0, std::min(m_counters[which] + step, top));
}

HRESULT CGameCommonStatusSaveData::CopyFrom(const CGameCommonStatusSaveData* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    std::copy(other->m_counters, other->m_counters + kCounters, m_counters);
    return S_OK;
}

HRESULT CGameCommonStatusSaveData::Write(IRWFile* file) const {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, COMMON_STATUS_TAG, COMMON_STATUS_VERSION);
    if (FAILED(hr)) return hr;
    // The counters go out as one packed array of 32-bit values, in index order, followed by a CRC
    // over the array. Their number is not stored, so a change of kCounters changes the layout and
    // needs a new COMMON_STATUS_VERSION.
    uint8_t fields[4 * kCounters];
    for (uint32_t i = 0; i < kCounters; ++i) ByteOrder::PutU32(fields + 4 * i, static_cast<uint32_t>(m_counters[i]));
    uint16_t crc = 0;
    hr = file->WriteWithCrc16(fields, sizeof(fields), &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return chunk.End();
}

HRESULT CGameCommonStatusSaveData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSaveBlockHeader(file, COMMON_STATUS_TAG, AcceptsCommonStatusVersion, nullptr);
    if (FAILED(hr)) return hr;
    // Everything is read into a local buffer and checked first, so a damaged block leaves the
    // present counters as they were. A stored 0xFFFFFFFF comes back as -1 and ends up as 0.
    uint8_t fields[4 * kCounters];
    uint16_t crc = 0;
    hr = file->ReadWithCrc16(fields, sizeof(fields), &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = CheckSaveCrc(file, &crc, E_SAVE_BLOCK_DAMAGED);
    if (FAILED(hr)) return hr;
    // Stored counters pass through the setter's range.
    for (uint32_t i = 0; i < kCounters; ++i) Set(i, static_cast<int32_t>(ByteOrder::GetU32(fields + 4 * i)));
    return S_OK;
}

// ---- CLocalSavePrivateData ----

CLocalSavePrivateData::CLocalSavePrivateData() : m_header{}, m_movieNumber(0), m_movieMode(0) {
    // The backlog limits are set here as well as in Initialize, so they hold for an object that
    // was only constructed.
    m_backLog.SetMaxLines(PRIVATE_BACKLOG_LINES);
    m_backLog.SetWrapWidth(PRIVATE_BACKLOG_WRAP);
}

CLocalSavePrivateData::~CLocalSavePrivateData() { FreeParamStackList(m_paramStacks); }

// Can be called again on an object in use, since it starts with Release. The parts are set up
// first and Reset comes last, which leaves the same blank state as a later Reset would. A failure
// midway returns at once and leaves the earlier parts set up.
HRESULT CLocalSavePrivateData::Initialize() {
    Release();
    HRESULT hr = m_scenes.Initialize();
    if (FAILED(hr)) return hr;
    hr = m_variables.Init(kLocalVariableCount, GetLocalVariableNameList());
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_soundStack.Init(nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_sound.Init(nullptr, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_backLog.SetMaxLines(PRIVATE_BACKLOG_LINES);
    if (SUCCEEDED(hr)) hr = m_backLog.SetWrapWidth(PRIVATE_BACKLOG_WRAP);
    if (SUCCEEDED(hr)) hr = m_text.SetSkinName(L"Normal");
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_fieldMap.Initialize();
    if (FAILED(hr)) return REPORT_HR(hr);
    return Reset();
}

// Blanks the values but keeps what Initialize set up, such as the variable table; Release is the
// one that gives the parts up.
HRESULT CLocalSavePrivateData::Reset() {
    m_header = SLocalSaveHeaderLive{};
    HRESULT hr = m_scenes.ResetRoot();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_text.Clear();
    m_variables.ResetValues();
    FreeParamStackList(m_paramStacks);
    m_backLog.Clear();
    hr = m_objects.ClearStoredState();
    if (SUCCEEDED(hr)) hr = m_sound.StoreEmptyState();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_soundStack.Clear();
    m_movieNumber = m_movieMode = 0;
    m_adv.Clear();
    m_fieldMap.Reset();
    m_common.Clear();
    return S_OK;
}

// The header, the text pack and the adventure block keep their contents here. They are blanked by
// the Reset at the end of the next Initialize.
void CLocalSavePrivateData::Release() {
    m_scenes.ClearThreadParams();
    m_variables.Release();
    m_objects.Release();
    m_sound.Release();
    m_soundStack.ClearAll();
    m_backLog.Clear();
    FreeParamStackList(m_paramStacks);
    m_movieNumber = m_movieMode = 0;
    m_fieldMap.Finalize();
    m_common.Clear();
}

HRESULT CLocalSavePrivateData::CopyFrom(CLocalSavePrivateData* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    // Copying onto itself must stop here: further down the own argument stacks are freed before
    // the source's are copied, which would destroy the source.
    if (other == this) return S_OK;
    // The header travels with a copy but is not part of the written block. Write and Read leave it
    // out, and CLocalSaveData::TakeHeader is the way to set it from outside.
    m_header = other->m_header;
    HRESULT hr = m_scenes.CopyFrom(&other->m_scenes);
    if (SUCCEEDED(hr)) hr = m_text.CopyFrom(&other->m_text);
    if (SUCCEEDED(hr)) hr = m_variables.CopyValuesFrom(&other->m_variables);
    if (SUCCEEDED(hr)) {
        FreeParamStackList(m_paramStacks);
        hr = CParamAccess3::CopyParamStack(m_paramStacks, other->m_paramStacks);
    }
    if (SUCCEEDED(hr)) hr = m_backLog.CopyFrom(&other->m_backLog);
    if (SUCCEEDED(hr)) hr = m_objects.CopyFrom(&other->m_objects);
    if (SUCCEEDED(hr)) hr = m_sound.AssignFrom(&other->m_sound, nullptr, 0);
    if (SUCCEEDED(hr)) hr = m_soundStack.CopyFrom(&other->m_soundStack);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_movieNumber = other->m_movieNumber;
    m_movieMode = other->m_movieMode;
    hr = m_adv.CopyFrom(&other->m_adv);
    if (SUCCEEDED(hr)) hr = m_fieldMap.CopyFrom(&other->m_fieldMap);
    if (SUCCEEDED(hr)) hr = m_common.CopyFrom(&other->m_common);
    return hr;
}

HRESULT CLocalSavePrivateData::Write(IRWFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, PRIVATE_DATA_TAG, PRIVATE_DATA_VERSION);
    if (FAILED(hr)) return hr;
    uint32_t variableBytes = 0;
    // The order of these calls is the file format, as no table tells where a part starts. Read has
    // to follow it step by step: scenes, text, variables, argument stacks, backlog, objects,
    // sound, sound stack, movie fields, adventure block, field map, common status. A part added or
    // moved here must be changed there too, with thought for files already written.
    hr = m_scenes.Write(file);
    if (SUCCEEDED(hr)) hr = m_text.Write(file);
    if (SUCCEEDED(hr)) hr = m_variables.Write(file, &variableBytes);
    if (SUCCEEDED(hr)) hr = WriteArgumentLists(file, m_paramStacks);
    if (SUCCEEDED(hr)) hr = m_backLog.Write(file);
    if (SUCCEEDED(hr)) hr = m_objects.WriteChunk(file);
    if (SUCCEEDED(hr)) hr = m_sound.WriteState(file);
    if (SUCCEEDED(hr)) hr = m_soundStack.Save(file);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t movie[8];
    ByteOrder::PutU32(movie, m_movieNumber);
    ByteOrder::PutU32(movie + 4, m_movieMode);
    hr = file->Write(movie, sizeof(movie));
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_adv.Write(file);
    if (SUCCEEDED(hr)) hr = m_fieldMap.Write(file);
    if (SUCCEEDED(hr)) hr = m_common.Write(file);
    if (FAILED(hr)) return hr;
    return chunk.End();
}

HRESULT CLocalSavePrivateData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    // The version found is not asked for (null), so nothing below branches on it. The one
    // difference handled between older and newer files, the field map, is recognized by its chunk
    // tag instead.
    HRESULT hr = ReadSaveBlockHeader(file, PRIVATE_DATA_TAG, AcceptsPrivateDataVersion, nullptr);
    if (FAILED(hr)) return hr;
    uint32_t variableBytes = 0;
    // Each part is read straight into the object, so a failure leaves the parts before it new and
    // those after it old. Callers should treat the contents as unusable until a full Read, Reset
    // or CopyFrom has succeeded.
    hr = m_scenes.Read(file);
    if (SUCCEEDED(hr)) hr = m_text.Read(file);
    if (SUCCEEDED(hr)) hr = m_variables.Read(file, &variableBytes, true);
    if (SUCCEEDED(hr)) {
        // The old stacks are freed before the list is filled from the file, so none of their
        // entries are lost or mixed with the new ones.
        FreeParamStackList(m_paramStacks);
        hr = CParamAccess3::Read(file, m_paramStacks);
    }
    if (SUCCEEDED(hr)) hr = m_backLog.Read(file);
    if (SUCCEEDED(hr)) hr = m_objects.ReadChunk(file);
    if (SUCCEEDED(hr)) hr = m_sound.ReadState(file, nullptr, 0);
    if (SUCCEEDED(hr)) hr = m_soundStack.Load(file);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t movie[8];
    hr = file->Read(movie, sizeof(movie));
    if (FAILED(hr)) return REPORT_HR(hr);
    m_movieNumber = ByteOrder::GetU32(movie);
    m_movieMode = ByteOrder::GetU32(movie + 4);
    hr = m_adv.Read(file);
    if (SUCCEEDED(hr)) hr = ReadFieldMapBlock(file, &m_fieldMap);
    if (SUCCEEDED(hr)) hr = m_common.Read(file);
    return hr;
}

// ---- CLocalSavePrivateDataSet ----

CLocalSavePrivateDataSet::~CLocalSavePrivateDataSet() { Release(); }

// Clears the two member pointers as well, so they are null until Initialize points them at the
// members again.
void CLocalSavePrivateDataSet::Release() {
    m_thumbnail.Release();
    m_private.Release();
    m_thumbnailPointer = nullptr;
    m_privatePointer = nullptr;
}

// Creates the surface at most once and succeeds without one when there is no device. S_OK
// therefore does not promise a surface, and callers test GetSurface before they use it. A later
// call makes it up once a device exists.
HRESULT CLocalSavePrivateDataSet::PrepareThumbnail() {
    if (m_thumbnail.GetSurface() || !g_Graphics.GetDevice()) return S_OK;
    HRESULT hr = CreateBlankThumbnail(&m_thumbnail);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CLocalSavePrivateDataSet::Initialize() {
    Release();
    m_thumbnailPointer = &m_thumbnail;
    m_privatePointer = &m_private;
    HRESULT hr = PrepareThumbnail();
    if (SUCCEEDED(hr)) hr = m_private.Initialize();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CLocalSavePrivateDataSet::CopyFrom(ILocalSavePrivateDataSet* other) {
    CLocalSavePrivateDataSet* set = nullptr;
    HRESULT hr = CastToPrivateDataSet(other, &set);
    // S_FALSE is the cast's answer to a null object and counts as success for FAILED, so it has to
    // be tested on its own before the pointer is used.
    if (hr == S_FALSE) FAIL_RETURN(E_INVALIDARG);
    if (FAILED(hr)) return hr;
    if (set == this) return S_OK;
    hr = TakeThumbnail(&set->m_thumbnail);
    if (SUCCEEDED(hr)) hr = m_private.CopyFrom(&set->m_private);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CLocalSavePrivateDataSet::Reset() {
    if (m_thumbnail.GetSurface()) {
        HRESULT hr = m_thumbnail.Fill(0);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return m_private.Reset();
}

// A surface without pixels (no device when it was made) leaves a blank thumbnail.
HRESULT CLocalSavePrivateDataSet::TakeThumbnail(CSSurface* surface) {
    if (!surface) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = PrepareThumbnail();
    // Without a surface of its own there is nothing to copy into; the call then returns
    // PrepareThumbnail's result, which is S_OK when only the device is missing.
    if (FAILED(hr) || !m_thumbnail.GetSurface()) return hr;
    if (!surface->GetSurface()) hr = m_thumbnail.Fill(0);
    else hr = GsCopySurface(m_thumbnail.GetSurface(), 0, 0, surface->GetSurface(), nullptr);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CLocalSavePrivateDataSet::Write(IRWFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, PRIVATE_DATA_SET_TAG, PRIVATE_DATA_SET_VERSION);
    if (FAILED(hr)) return hr;
    hr = m_private.Write(file);
    if (FAILED(hr)) return hr;
    SSaveThumbnailImage image;
    // The thumbnail is written even without pixels, as a null image, so the block keeps its shape
    // and Read can expect a thumbnail record in any case.
    const bool hasPixels = m_thumbnail.GetSurface() != nullptr;
    if (hasPixels && FAILED(hr = ReadSurfaceImage(&m_thumbnail, &image))) return hr;
    hr = WriteSaveThumbnail(file, hasPixels ? &image : nullptr);
    if (FAILED(hr)) return hr;
    return chunk.End();
}

HRESULT CLocalSavePrivateDataSet::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSaveBlockHeader(file, PRIVATE_DATA_SET_TAG, AcceptsSetVersion, nullptr);
    if (FAILED(hr)) return hr;
    hr = m_private.Read(file);
    if (FAILED(hr)) return hr;
    // The record is read before the surface is looked at, so the file position moves past it even
    // without a device. In a history the next entry follows directly and would otherwise be read
    // from the wrong place.
    SSaveThumbnailImage image;
    hr = ReadSaveThumbnail(file, &image);
    if (SUCCEEDED(hr)) hr = PrepareThumbnail();
    if (FAILED(hr)) return hr;
    if (!m_thumbnail.GetSurface()) return S_OK;
    // A picture that did not decode leaves the thumbnail blank.
    hr = CopyThumbnailImageToSurface(&m_thumbnail, image);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// ---- CLocalSaveData ----

CLocalSaveData::~CLocalSaveData() { Release(); }

HRESULT CLocalSaveData::Initialize() {
    HRESULT hr = m_set.Initialize();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_ready = true;
    return S_OK;
}

void CLocalSaveData::Release() {
    m_set.Release();
    m_ready = false;
}

// Stores the header in the private data, where Reset blanks it again; it must be handed over after
// a Reset, not before.
HRESULT CLocalSaveData::TakeHeader(const SLocalSaveHeaderLive* header) {
    if (!header) FAIL_RETURN(E_INVALIDARG);
    m_set.Private().TakeHeader(*header);
    return S_OK;
}

HRESULT CLocalSaveData::Reset() {
    HRESULT hr = m_set.Reset();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CLocalSaveData::CopyFrom(ILocalSaveData* other) {
    CLocalSaveData* data = nullptr;
    HRESULT hr = CastToLocalSaveData(other, &data);
    if (hr == S_FALSE) FAIL_RETURN(E_INVALIDARG);
    if (FAILED(hr)) return hr;
    return m_set.CopyFrom(&data->m_set);
}

HRESULT CLocalSaveData::Write(IRWFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, LOCAL_SAVE_DATA_TAG, LOCAL_SAVE_DATA_VERSION);
    if (SUCCEEDED(hr)) hr = m_set.Write(file);
    if (FAILED(hr)) return hr;
    return chunk.End();
}

HRESULT CLocalSaveData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSaveBlockHeader(file, LOCAL_SAVE_DATA_TAG, AcceptsLocalSaveDataVersion, nullptr);
    if (FAILED(hr)) return hr;
    return m_set.Read(file);
}

// Lighter than Reset: it points the root scene at the first scenario and drops threads, text,
// argument stacks, objects and sound. The variables, the backlog, the movie fields, the adventure
// block, the field map, the common counters and the thumbnail are left as they are.
HRESULT CLocalSaveData::ResetForNewGame() {
    CLocalSavePrivateData& d = m_set.Private();
    CLocalSceneParam* root = d.GetSceneParamList()->GetRoot();
    HRESULT hr = root->SetScenarioFile(kNewGameScenario);
    if (FAILED(hr)) return REPORT_HR(hr);
    root->SetCommandOffset(0);
    root->SetLineNumber(0);
    // The story begins with the main thread alone, with no call of the old story to return to.
    root->ClearCallStack();
    d.GetSceneParamList()->ClearThreadParams();
    d.GetTextInfoPack()->Clear();
    FreeParamStackList(d.GetParamStacks());
    hr = d.GetObjects().ClearStoredState();
    if (SUCCEEDED(hr)) hr = d.GetSoundState().StoreEmptyState();
    if (FAILED(hr)) return REPORT_HR(hr);
    d.GetSoundStack().Clear();
    return S_OK;
}

// ---- CLocalSaveHistory ----

constexpr uint32_t CLocalSaveHistory::kDefaultMaximum;
// Before C++17 a static constexpr member needs such a definition outside the class once it is
// bound to a reference, as std::min and std::max do with their arguments.
constexpr uint32_t CLocalSaveHistory::kLowestMaximum;

void CLocalSaveHistory::Clear() {
    m_entries.clear();
    m_current = 0;
}

// Appends an initialized, blank set, which the list owns. The pointer handed out stays valid while
// the list grows, because the vector moves the owning pointers and not the sets; it ends with the
// removal of the entry. On failure the list is unchanged.
HRESULT CLocalSaveHistory::AddEntry(CLocalSavePrivateDataSet** entry) {
    std::unique_ptr<CLocalSavePrivateDataSet> set(new (std::nothrow) CLocalSavePrivateDataSet);
    if (!set) FAIL_RETURN(E_OUTOFMEMORY);
    HRESULT hr = set->Initialize();
    if (FAILED(hr)) return REPORT_HR(hr);
    try {
        m_entries.push_back(std::move(set));
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    if (entry) *entry = m_entries.back().get();
    return S_OK;
}

void CLocalSaveHistory::RemoveEntry(uint32_t index) {
    if (index < m_entries.size()) m_entries.erase(m_entries.begin() + index);
}

HRESULT CLocalSaveHistory::CopyFrom(ILocalSaveHistory* other) {
    CLocalSaveHistory* history = nullptr;
    HRESULT hr = CastToLocalSaveHistory(other, &history);
    if (hr == S_FALSE) FAIL_RETURN(E_INVALIDARG);
    if (FAILED(hr)) return hr;
    if (history == this) return S_OK;
    // The old entries go before the first copy, so a failure leaves the entries copied so far and
    // a current index of 0. An entry whose copy failed is taken out again, so no half-filled one
    // remains.
    Clear();
    for (const auto& source : history->m_entries) {
        CLocalSavePrivateDataSet* entry = nullptr;
        hr = AddEntry(&entry);
        if (SUCCEEDED(hr)) {
            hr = entry->CopyFrom(source.get());
            if (FAILED(hr)) RemoveEntry(GetCount() - 1);
        }
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    m_current = history->m_current;
    return S_OK;
}

HRESULT CLocalSaveHistory::Write(IRWFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, SAVE_HISTORY_TAG, SAVE_HISTORY_VERSION);
    if (FAILED(hr)) return hr;
    // The head is the tag at 0, the count at 4, the current index at 8 and at 12 a CRC over the 12
    // bytes before it. The entries follow, each in its own chunk.
    uint8_t head[SAVE_HISTORY_HEAD_SIZE];
    ByteOrder::PutU32(head, SAVE_HISTORY_HEAD_TAG);
    ByteOrder::PutU32(head + 4, GetCount());
    ByteOrder::PutU32(head + 8, m_current);
    ByteOrder::PutCrc(head + 12, UpdateCrc16(head, 12, nullptr));
    hr = file->Write(head, sizeof(head));
    if (FAILED(hr)) return REPORT_HR(hr);
    for (const auto& entry : m_entries)
        if (FAILED(hr = entry->Write(file))) return hr;
    return chunk.End();
}

HRESULT CLocalSaveHistory::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSaveBlockHeader(file, SAVE_HISTORY_TAG, AcceptsHistoryVersion, nullptr);
    if (FAILED(hr)) return hr;
    uint8_t head[SAVE_HISTORY_HEAD_SIZE];
    hr = file->Read(head, sizeof(head));
    if (FAILED(hr)) return REPORT_HR(hr);
    const uint32_t count = ByteOrder::GetU32(head + 4);
    // The CRC is run over the whole head with the stored CRC included, which gives 0 when the
    // bytes are intact.
    if (ByteOrder::GetU32(head) != SAVE_HISTORY_HEAD_TAG || UpdateCrc16(head, sizeof(head), nullptr) != 0 ||
        count > SAVE_HISTORY_MAX_ENTRIES)
        FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    uint64_t remaining = 0;
    hr = GetRemainingBytes(file, &remaining);
    if (FAILED(hr)) return hr;
    // A count that the rest of the file could not hold is refused before any entry, with its
    // surface and tables, is created. The product is taken in 64 bits so that it cannot wrap. Up
    // to this point the present history is untouched.
    if (static_cast<uint64_t>(count) * SAVE_HISTORY_MIN_ENTRY_SIZE > remaining) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    Clear();
    for (uint32_t i = 0; i < count; ++i) {
        CLocalSavePrivateDataSet* entry = nullptr;
        hr = AddEntry(&entry);
        if (SUCCEEDED(hr)) hr = entry->Read(file);
        if (FAILED(hr)) return hr;
    }
    // Set after the last entry is in; when an entry fails, the index stays at the 0 that Clear
    // gave it, and the entries added so far remain.
    m_current = ByteOrder::GetU32(head + 8);
    return S_OK;
}

void CLocalSaveHistory::Trim() {
    if (m_maximum < kLowestMaximum) m_maximum = kLowestMaximum;
    while (m_entries.size() > m_maximum) {
        // Drops from the end farther from the current entry. With 6 entries and current 2, the
        // last one goes and the index stays 2; with current 4, the first one goes and the index
        // becomes 3, which is still the same entry. The decrement cannot wrap, as current is above
        // half the size there.
        if (m_current <= m_entries.size() / 2) {
            m_entries.pop_back();
        } else {
            m_entries.erase(m_entries.begin());
            --m_current;
        }
    }
}

HRESULT CLocalSaveHistory::CheckEntry(ILocalSavePrivateDataSet* set) const {
    if (!set) FAIL_RETURN(E_INVALIDARG);
    return dynamic_cast<CLocalSavePrivateDataSet*>(set) ? S_OK : E_VM_BAD_CAST;
}

// Copies the entry out into the caller's set, and moves the current index after the copy has
// succeeded. The static_cast relies on CheckEntry having proven the type just before.
HRESULT CLocalSaveHistory::SelectEntry(ILocalSavePrivateDataSet* set, uint32_t index) {
    HRESULT hr = CheckEntry(set);
    if (FAILED(hr)) return hr;
    if (index >= m_entries.size()) FAIL_RETURN(kNoSuchEntry);
    hr = static_cast<CLocalSavePrivateDataSet*>(set)->CopyFrom(m_entries[index].get());
    if (FAILED(hr)) return REPORT_HR(hr);
    m_current = index;
    return S_OK;
}

CLocalSavePrivateDataSet* CLocalSaveHistory::GetEntryAround(int32_t offset) {
    // Added in 64 bits with sign, so a negative offset works on the unsigned index: current 2 and
    // offset -3 give -1, which is reported and returns null instead of wrapping to a huge index.
    const int64_t index = static_cast<int64_t>(m_current) + offset;
    if (index < 0 || index >= static_cast<int64_t>(m_entries.size())) {
        REPORT_ERR();
        return nullptr;
    }
    return m_entries[static_cast<size_t>(index)].get();
}

// ---- Casts ----

namespace {
// Three results: S_FALSE for null, E_VM_BAD_CAST for an object of another class, S_OK for a match.
// The output is written on a match alone, so callers start it at null; it may itself be null when
// just the type matters.
template <class To, class From>
HRESULT CastTo(From* object, To** out) {
    if (!object) return S_FALSE;
    To* cast = dynamic_cast<To*>(object);
    if (!cast) return E_VM_BAD_CAST;
    if (out) *out = cast;
    return S_OK;
}
}  // namespace

HRESULT CastToLocalSaveData(ILocalSaveData* object, CLocalSaveData** out) { return CastTo(object, out); }
HRESULT CastToLocalSaveHistory(ILocalSaveHistory* object, CLocalSaveHistory** out) { return CastTo(object, out); }
HRESULT CastToPrivateDataSet(ILocalSavePrivateDataSet* object, CLocalSavePrivateDataSet** out) {
    return CastTo(object, out);
}

// ---- State files ----

namespace {

// The path buffer must hold MAX_PATH characters, as the callers' arrays do. A name that cannot be
// built is reported here, so callers just return.
bool StateFilePath(uint32_t index, wchar_t* path) {
    if (BuildLocalSaveFileNameIn(path, GetSaveFolder(), index)) return true;
    REPORT_ERR();
    return false;
}

// A state file's bytes, built in memory.
HRESULT BuildStateFile(uint32_t index, CLocalSavePrivateData* data, bool tellThePart, std::vector<uint8_t>* bytes) {
    if (index == 0) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"%ls", kNoLocalSaveAtIndexZero);
        return E_INVALIDARG;
    }
    if (!data || !bytes) FAIL_RETURN(E_INVALIDARG);
    wchar_t path[MAX_PATH];
    if (!StateFilePath(index, path)) return E_FAIL;  // a name that does not fit, before the part is told
    // The parts store their state first; one that cannot leaves nothing worth writing.
    HRESULT hr = tellThePart && g_pTaskController ? g_pTaskController->SendPreSaveEvent() : S_OK;
    if (FAILED(hr)) return REPORT_HR(hr);
    CMemoryRWFile state;
    hr = data->Write(&state);
    if (FAILED(hr)) return hr;
    *bytes = state.TakeBytes();
    return S_OK;
}

// Built in memory and written in one call. A state file is a working file that every save
// rewrites: it replaces the old one whole, without waiting for the disk; the save made next
// takes its bytes from memory.
HRESULT WriteStateFile(uint32_t index, CLocalSavePrivateData* data, bool tellThePart) {
    // The bytes are complete before the file is touched, so a state that fails to build leaves the
    // previous file in place.
    std::vector<uint8_t> bytes;
    HRESULT hr = BuildStateFile(index, data, tellThePart, &bytes);
    if (FAILED(hr)) return hr;
    return WriteLocalSaveStateFile(GetSaveFolder(), index, bytes);
}

// A restore point is stored to restart at its label rather than to resume where it was made.
HRESULT WriteRestorePoint(uint32_t index) {
    CLocalSavePrivateData& current = g_LocalSaveData.Private();
    // Must be declared before the write and live until after it, as the stored boot kind has to be
    // in the adventure block while that block is written. The parts are not told of this save, so
    // the state goes out as it stands.
    const CRestorePointBootKind restart(current.GetAdvBlock());
    const HRESULT hr = WriteStateFile(index, &current, false);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

}  // namespace

HRESULT ReadLocalSavePrivateData(uint32_t index, CLocalSavePrivateData* data, int32_t) {
    if (!data) FAIL_RETURN(E_INVALIDARG);
    wchar_t path[MAX_PATH];
    if (!StateFilePath(index, path)) return E_FAIL;
    // A save still being written may be writing it. Read whole once, then field by field from memory.
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    std::vector<uint8_t> bytes;
    hr = ReadWholeFileBytes(path, &bytes);
    if (FAILED(hr)) return REPORT_HR(hr);
    CMemoryRWFile file;
    file.Take(std::move(bytes));
    return data->Read(&file);
}

// Sends the pre-save event first, so the tasks can bring the state up to date, then writes the
// file; index 0 is refused with a message box.
HRESULT WriteLocalSavePrivateData(uint32_t index, CLocalSavePrivateData* data) {
    return WriteStateFile(index, data, true);
}

// Gives the same bytes as WriteLocalSavePrivateData would write, pre-save event included, but
// leaves the disk alone. The output is replaced on success and untouched on failure.
HRESULT BuildLocalSavePrivateData(uint32_t index, CLocalSavePrivateData* data, std::vector<uint8_t>* bytes) {
    return BuildStateFile(index, data, true, bytes);
}

HRESULT WriteStateFile123() { return WriteRestorePoint(LOCAL_SAVE_STATE_FIRST + 1); }
HRESULT WriteStateFile124() { return WriteRestorePoint(LOCAL_SAVE_STATE_FIRST + 2); }
HRESULT WriteStateFile125() { return WriteRestorePoint(LOCAL_SAVE_STATE_FIRST + 3); }

// Points into the live state rather than to a copy, so loading, resetting or copying over
// g_LocalSaveData changes the counters behind the pointer.
CGameCommonStatusSaveData* GetCommonStatusSaveData() { return &g_LocalSaveData.Private().GetCommonStatus(); }
