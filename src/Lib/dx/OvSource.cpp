/*
 * Finds one sound in an index file and gives vorbisfile a bounded view of it. ReadOvIndexEntry
 * checks the offsets and lengths of the table against the file size, reading through a callback so
 * that Win32 handles and C runtime files share the same checks. An SOvWindow made from such an
 * entry then limits the decoder's reads and seeks, and the last functions give the decoder's
 * samples, play format and length in the form the older classes need.
 */
#include "Lib/dx/OvSource.h"

#include <cstring>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/dx/DS2.h"

using namespace OvIndex;

namespace {
HRESULT ReadEntryFields(EKind kind, uint32_t n, uint64_t fileSize, OvReadAtFn read, void* context, SEntry* entry) {
    const SLayout layout = GetLayout(kind);
    // In 64 bits, since n comes from the caller and may be any value: archive entry 2 lies at 4 +
    // 16 x 2 = 36.
    const uint64_t at = layout.HeaderBytes + static_cast<uint64_t>(layout.EntryBytes()) * n;
    uint8_t bytes[kMaxEntryFields * 4] = {};
    if (at + layout.EntryBytes() > fileSize || !read(context, at, bytes, layout.EntryBytes())) return E_FILE_END;
    uint32_t fields[kMaxEntryFields] = {};
    for (uint32_t i = 0; i < layout.Fields; ++i) fields[i] = ByteOrder::GetU32(bytes + 4 * i);
    *entry = SEntry{fields[0], fields[1], fields[2], fields[3]};
    return S_OK;
}

}  // namespace

bool ReadAtHandle(void* context, uint64_t offset, void* destination, uint32_t bytes) {
    HANDLE file = static_cast<HANDLE>(context);
    const int64_t distance = static_cast<int64_t>(offset);
    return SUCCEEDED(SetFilePosition64(file, &distance, FILE_BEGIN)) && SUCCEEDED(ReadFileExact(file, destination, bytes));
}

bool ReadAtCrt(void* context, uint64_t offset, void* destination, uint32_t bytes) {
    FILE* file = static_cast<FILE*>(context);
    return _fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0 && fread(destination, 1, bytes, file) == bytes;
}

HRESULT ReadOvIndexEntry(EKind kind, uint32_t n, uint64_t fileSize, OvReadAtFn read, void* context, SEntry* entry,
                         SOvIndexInfo* info) {
    if (!read || !entry) FAIL_RETURN(E_INVALIDARG);
    SOvIndexInfo local;
    if (!info) info = &local;
    *info = SOvIndexInfo();
    const SLayout layout = GetLayout(kind);
    if (kind == EKind::Archive) {
        uint8_t version[4];
        if (fileSize < 4 || !read(context, 0, version, 4)) return E_FILE_END;
        info->Version = ByteOrder::GetU32(version);
        if (info->Version != kArchiveVersion) return E_VM_VERSION;
    }
    SEntry first;
    // Entry 0 is read whatever n is, because its offset alone tells how many entries there are.
    HRESULT hr = ReadEntryFields(kind, 0, fileSize, read, context, &first);
    if (FAILED(hr)) return hr;
    // A first offset inside the first entry, or beyond the file, gives no table.
    if (first.Offset < layout.HeaderBytes + layout.EntryBytes() || first.Offset > fileSize) return E_DATA_DAMAGED;
    // An archive whose first offset is 36 has (36 - 4) / 16 = 2 entries; a short index with 24 has
    // 24 / 8 = 3.
    info->Count = CountFromFirstOffset(kind, first.Offset);
    if (n >= info->Count) return E_OV_NO_ENTRY;
    hr = ReadEntryFields(kind, n, fileSize, read, context, entry);
    if (FAILED(hr)) return hr;
    const uint64_t tableEnd = layout.HeaderBytes + static_cast<uint64_t>(layout.EntryBytes()) * info->Count;
    // The entry has been written by now, so its fields mean nothing unless the answer is S_OK. The
    // sum is made in 64 bits: two large 32-bit numbers could wrap round to a small end.
    if (entry->Length == 0 || entry->Offset < tableEnd ||
        static_cast<uint64_t>(entry->Offset) + entry->Length > fileSize)
        return E_DATA_DAMAGED;
    return S_OK;
}

HRESULT ReadOvIndexEntry(EKind kind, uint32_t n, HANDLE file, SEntry* entry, SOvIndexInfo* info) {
    int64_t size = 0;
    HRESULT hr = GetFileSize64(file, &size);
    if (FAILED(hr)) return REPORT_HR(hr);
    return ReadOvIndexEntry(kind, n, static_cast<uint64_t>(size), ReadAtHandle, file, entry, info);
}

HRESULT ReadOvIndexEntry(EKind kind, uint32_t n, FILE* file, SEntry* entry, SOvIndexInfo* info) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    if (_fseeki64(file, 0, SEEK_END) != 0) FAIL_RETURN(E_FAIL);
    const int64_t size = _ftelli64(file);
    if (size < 0) FAIL_RETURN(E_FAIL);
    return ReadOvIndexEntry(kind, n, static_cast<uint64_t>(size), ReadAtCrt, file, entry, info);
}

uint32_t SOvWindow::Readable(uint64_t bytes) const {
    const uint64_t left = Position < Length ? Length - Position : 0;
    const uint64_t n = bytes < left ? bytes : left;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

bool SOvWindow::Seek(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(Position); break;
    case SEEK_END: base = static_cast<int64_t>(Length); break;
    default: return false;
    }
    // Position must not pass Length, or Length - base would wrap round. With Length 1000, SEEK_END
    // and -100 move to 900, while +1 is refused and leaves the position as it was; the end itself
    // is allowed.
    if ((offset < 0 && -offset > base) || (offset > 0 && static_cast<uint64_t>(offset) > Length - base)) return false;
    Position = static_cast<uint64_t>(base + offset);
    return true;
}

long ReadOvSamples(OggVorbis_File* file, char* destination, int bytes) {
    for (uint32_t holes = 0; holes < kOvMaxHoles; ++holes) {
        int stream = 0;
        // Little-endian, 2 bytes, signed. Any negative result counts as a hole, not OV_HOLE alone,
        // and the count starts afresh with the next call.
        const long r = ov_read(file, destination, bytes, 0, 2, 1, &stream);
        if (r >= 0) return r;
    }
    LogReport(SRC_LOC, REPORT_ERROR, L"Ogg Vorbis stream gives no data after %u holes", kOvMaxHoles);
    return 0;
}

HRESULT GetOvPlayFormat(OggVorbis_File* file, WAVEFORMATEX* format) {
    const vorbis_info* info = ov_info(file, -1);
    if (!info || info->channels < 1 || info->channels > 2) FAIL_RETURN(E_DATA_DAMAGED);
    *format = MakePcmFormat(static_cast<uint32_t>(info->channels), kOvPlayRate, 16);
    return S_OK;
}

HRESULT GetOvTotalFrames(OggVorbis_File* file, const SOvWindow& window, uint32_t* frames) {
    // A length given by the index never exceeds what the stream itself holds: a damaged
    // index must not size a buffer of gigabytes.
    const ogg_int64_t total = ov_pcm_total(file, -1);
    // The smaller number wins: 50000 frames in the index and 44100 in the stream give 44100.
    if (window.TotalLength != 0) {
        *frames = total > 0 && total < window.TotalLength ? static_cast<uint32_t>(total) : window.TotalLength;
        return S_OK;
    }
    if (total <= 0 || total > 0xFFFFFFFF) FAIL_RETURN(E_DATA_DAMAGED);
    *frames = static_cast<uint32_t>(total);
    return S_OK;
}
