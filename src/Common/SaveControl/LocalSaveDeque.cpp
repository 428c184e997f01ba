/*
 * Keeps tables of save slots, each slot holding a file index and a copy of that file's header and
 * thumbnail. Building a table checks the files of an index range and sorts the slots into a used
 * list, newest first, and an empty list. A save takes the next slot, writes its file directly or
 * through the save writer, and then moves the slot to the front of the used list. Pending writes
 * are flushed before a table is built or a slot chosen, since their completions change the same
 * lists.
 */
#include "Common/SaveControl/LocalSaveDeque.h"

#include <algorithm>
#include <exception>
#include <new>

#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

CLocalSaveDeque g_AutoSaveDeque;
CLocalSaveDeque g_QuickSaveDeque;

// ---- One slot -----------------------------------------------------------------------------------

CLocalSaveInfo::CLocalSaveInfo() : FileIndex(0), Header{} {}

CLocalSaveInfo::~CLocalSaveInfo() {
    Header = SLocalSaveHeader{};
    Thumbnail.Release();
}

// Leaves a blank thumbnail surface ready for use, whereas Clear leaves none and Take has to create
// it again.
HRESULT CLocalSaveInfo::Reset() {
    FileIndex = 0;
    Header = SLocalSaveHeader{};
    HRESULT hr = CreateBlankThumbnail(&Thumbnail);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CLocalSaveInfo::Clear() {
    FileIndex = 0;
    Header = SLocalSaveHeader{};
    Thumbnail.Release();
}

HRESULT CLocalSaveInfo::ReadHeader() { return ReadHeaderOf(FileIndex); }

// Reads another file's header and picture into this slot without changing FileIndex.
HRESULT CLocalSaveInfo::ReadHeaderOf(uint32_t fileIndex) {
    CRWFile file;
    HRESULT hr = OpenLocalSaveFile(&file, fileIndex);
    if (FAILED(hr)) return REPORT_HR(hr);
    return ReadHeaderFrom(&file);
}

HRESULT CLocalSaveInfo::ReadHeaderFrom(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    // Reading goes into locals first, so a file that cannot be read leaves the slot as it was.
    SLocalSaveHeader header{};
    SSaveThumbnailImage image;
    HRESULT hr = ReadLocalSaveHeader(file, &header, true, &image);
    if (FAILED(hr)) return REPORT_HR(hr);
    return Take(header, image);
}

HRESULT CLocalSaveInfo::Take(const SLocalSaveHeader& header, const SSaveThumbnailImage& thumbnail) {
    HRESULT hr = S_OK;
    // A picture that did not decode leaves the slot's thumbnail black.
    if (!Thumbnail.GetSurface() && FAILED(hr = CreateBlankThumbnail(&Thumbnail))) return REPORT_HR(hr);
    // The old picture is wiped first; otherwise it would remain when the new save brings no
    // pixels.
    if (FAILED(hr = Thumbnail.Fill(0))) return REPORT_HR(hr);
    if (!thumbnail.Pixels.empty() && FAILED(hr = CopyThumbnailImageToSurface(&Thumbnail, thumbnail)))
        return REPORT_HR(hr);
    // The header is set last: when a thumbnail step fails, the slot still has its previous header.
    Header = header;
    return S_OK;
}

// Also fills the slot: once the file exists and its digest holds, ReadHeader stores header and
// thumbnail, which the sort in Init relies on.
bool IsUsableLocalSave(CLocalSaveInfo* slot) {
    if (!slot || !LocalSaveFileExists(slot->FileIndex)) return false;
    return SUCCEEDED(VerifyLocalSaveByIndex(slot->FileIndex)) && SUCCEEDED(slot->ReadHeader());
}

// ---- The table ----------------------------------------------------------------------------------

HRESULT CLocalSaveDeque::Init(uint32_t count, uint32_t first) {
    // Since count is at most kMaxSlots, the subtraction cannot wrap. With count = kMaxSlots - 2
    // only first = 1 passes; with count = kMaxSlots nothing does.
    if (count == 0 || count > kMaxSlots || first == 0 || first >= kMaxSlots - count) FAIL_RETURN(E_INVALIDARG);
    // The saves still being written reach their files (and the table) before it is read.
    HRESULT flushed = FlushPendingSaves();
    if (FAILED(flushed)) return REPORT_HR(flushed);
    // Reached only after the arguments and the flush are good, so an earlier failure keeps the old
    // table.
    Release();
    try {
        // Both lists hold pointers into this array, so it must stay in place as long as they are
        // filled.
        m_slots.reset(new (std::nothrow) CLocalSaveInfo[count]);
        if (!m_slots) FAIL_RETURN(E_OUTOFMEMORY);
        for (uint32_t i = 0; i < count; ++i) {
            HRESULT hr = m_slots[i].Reset();
            if (FAILED(hr)) {
                Release();
                return REPORT_HR(hr);
            }
            // Set after Reset, which zeroes the index. With first = 10 the slots get files 10, 11,
            // 12 and so on.
            m_slots[i].FileIndex = first + i;
        }
        for (uint32_t i = 0; i < count; ++i) {
            CLocalSaveInfo* slot = &m_slots[i];
            (IsUsableLocalSave(slot) ? m_used : m_empty).push_back(slot);
        }
        // Newest first; equal times keep file order. Files 5, 6, 7 with times 10, 30, 30 become 6,
        // 7, 5.
        std::stable_sort(m_used.begin(), m_used.end(), [](const CLocalSaveInfo* a, const CLocalSaveInfo* b) {
            return CompareFileTime(&a->Header.SaveTime, &b->Header.SaveTime) > 0;
        });
    } catch (const std::exception& e) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        Release();
        return E_FAIL;
    }
    // Until here m_count is 0 from Release, so a table that failed to build refuses to save.
    m_first = first;
    m_count = count;
    return S_OK;
}

void CLocalSaveDeque::Release() {
    m_used.clear();
    m_empty.clear();
    m_slots.reset();
    m_count = 0;
    m_first = 0;
}

HRESULT CLocalSaveDeque::SaveToNextSlot(uint32_t* fileIndex) {
    if (m_count == 0) FAIL_RETURN(E_VM_MISSING);
    // The rotation goes on from the slots the saves still being written take.
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    // Tested again because the table may have been released during the flush.
    if (m_count == 0) FAIL_RETURN(E_VM_MISSING);
    CLocalSaveInfo* slot = NextSlot();
    if (fileIndex) *fileIndex = slot->FileIndex;
    SLocalSaveHeader header{};
    SSaveThumbnailImage thumbnail;
    if (FAILED(hr = SaveLocalSaveByIndex(slot->FileIndex, nullptr, &header, &thumbnail))) return REPORT_HR(hr);
    MakeNewest(slot, header, thumbnail);
    return S_OK;
}

HRESULT CLocalSaveDeque::SaveToNextSlotInBackground(std::function<void(HRESULT, uint32_t)> failed, uint32_t* fileIndex,
                                                    uint64_t* ticket) {
    if (m_count == 0) FAIL_RETURN(E_VM_MISSING);
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    if (m_count == 0) FAIL_RETURN(E_VM_MISSING);
    const uint32_t index = NextSlot()->FileIndex;
    if (fileIndex) *fileIndex = index;
    std::shared_ptr<SLocalSaveSnapshot> snapshot;
    try {
        snapshot = std::make_shared<SLocalSaveSnapshot>();
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    // Everything to be written is gathered now; the posted job works from the snapshot alone,
    // which both lambdas keep alive.
    if (FAILED(hr = GatherLocalSave(index, nullptr, snapshot.get()))) return REPORT_HR(hr);
    // A weak reference, because the write may finish after the table is gone. The file is then
    // still written and the result is still S_OK.
    const std::weak_ptr<CLocalSaveDeque*> table = m_self;
    hr = PostSaveWrite([snapshot] { return WriteLocalSaveSnapshot(*snapshot); },
                       [snapshot, table, index, failed](HRESULT result) {
                           // A failed write leaves the table's lists and slots untouched.
                           if (FAILED(result)) {
                               if (failed) failed(result, index);
                               return result;
                           }
                           const std::shared_ptr<CLocalSaveDeque*> alive = table.lock();
                           if (alive) (*alive)->TakeWrittenSave(index, *snapshot);
                           return S_OK;
                       },
                       ticket);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void CLocalSaveDeque::TakeWrittenSave(uint32_t fileIndex, const SLocalSaveSnapshot& snapshot) {
    // The table may have been built anew meanwhile: the slot is looked up by its file.
    if (!m_slots || fileIndex < m_first || fileIndex - m_first >= m_count) return;
    // The range test above checks the lower bound first, so the unsigned difference cannot wrap.
    // With m_first 10 and m_count 5, file 14 gives slot 4 and file 15 is ignored.
    CLocalSaveInfo* slot = &m_slots[fileIndex - m_first];
    SLocalSaveHeader header{};
    SSaveThumbnailImage thumbnail;
    DescribeStoredSnapshot(snapshot, &header, &thumbnail);
    MakeNewest(slot, header, thumbnail);
}

void CLocalSaveDeque::MakeNewest(CLocalSaveInfo* slot, const SLocalSaveHeader& header,
                                 const SSaveThumbnailImage& thumbnail) {
    // The slot takes what was written, as its file now holds it, without reading it back.
    const HRESULT hr = slot->Take(header, thumbnail);
    // Its file holds the newest save whatever became of the picture: it goes to the front, so
    // that the rotation does not write over it next. The save itself succeeded: only the
    // table's copy of its picture is missing, which the log tells.
    if (FAILED(hr)) {
        // Take stops before storing the header when the picture fails, so it is stored here.
        slot->Header = header;
        LogReportHr(hr, SRC_LOC, REPORT_ERROR,
                    L"save table : file %u was saved; its slot could not take the save's picture", slot->FileIndex);
    }
    // The slot may come from either list; removing it from both keeps it listed once after the
    // push.
    for (std::deque<CLocalSaveInfo*>* list : {&m_empty, &m_used})
        list->erase(std::remove(list->begin(), list->end(), slot), list->end());
    m_used.push_front(slot);
}

// Position 0 is the newest save; a position past the used list gives -1.
int32_t CLocalSaveDeque::GetFileIndexAt(uint32_t position) const {
    if (position >= m_used.size()) FAIL_RETURN(-1);
    return static_cast<int32_t>(m_used[position]->FileIndex);
}

// The pointer belongs to the table and is valid only until the next Init or Release.
CLocalSaveInfo* CLocalSaveDeque::GetSaveInfoAt(uint32_t position) const {
    if (position >= m_used.size()) FAIL_RETURN(nullptr);
    return m_used[position];
}

// ---- The tables of the run ----------------------------------------------------------------------

HRESULT InitLocalSaveSystem() { return S_OK; }

// Stops at the first failure; an auto-save table already built then stays.
HRESULT InitLocalSaveTables() {
    HRESULT hr = InitLocalSaveSystem();
    if (SUCCEEDED(hr)) hr = g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex);
    if (SUCCEEDED(hr)) hr = g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void ReleaseLocalSaveTables() {
    // The writer is stopped before the slots that its completions update are dropped.
    StopSaveWriter();
    g_AutoSaveDeque.Release();
    g_QuickSaveDeque.Release();
}
