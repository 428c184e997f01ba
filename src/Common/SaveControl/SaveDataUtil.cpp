/*
 * Writes and reads the CRC-protected records that save files are built from, and keeps the screen
 * picture that save thumbnails are reduced from. Writers push each field through a running CRC and
 * then store it; readers run the same bytes and the stored CRC through their own and expect 0. A
 * chunk is written in the order Begin, payload, End, because its header can only be completed
 * last. Stored lengths are compared with the bytes left in the file before a payload or text is
 * read by them. The thumbnail functions share one capture surface, one thumbnail surface and one
 * set of mosaic areas, and the capture has to be requested before it can be reduced.
 */
#include "Common/SaveControl/SaveDataUtil.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Game/GameMain.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/MosaicAreaUl.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// The CRC runs over the stored bytes rather than the number, and the caller's crc carries on from
// field to field until WriteSaveCrc ends the record.
HRESULT WriteU32Crc(IRWFile* file, uint32_t value, uint16_t* crc) {
    uint8_t bytes[4];
    ByteOrder::PutU32(bytes, value);
    return file->WriteWithCrc16(bytes, sizeof(bytes), crc);
}

HRESULT ReadU32Crc(IRFile* file, uint32_t* value, uint16_t* crc) {
    uint8_t bytes[4];
    HRESULT hr = file->ReadWithCrc16(bytes, sizeof(bytes), crc);
    // Passed up without a report, since the callers report it themselves; value is left untouched.
    if (FAILED(hr)) return hr;
    *value = ByteOrder::GetU32(bytes);
    return S_OK;
}

}  // namespace

// ---- File head ----------------------------------------------------------------------------------

bool IsAcceptedSaveVersion(uint32_t headTag, uint32_t version) {
    if (headTag == SAVE_HEAD_GLOBAL) return version == SAVE_GLOBAL_VERSION;
    // The lower bound is tested before the subtraction, which therefore cannot wrap. A version
    // that falls between two steps leaves a remainder and is refused.
    if (headTag == SAVE_HEAD_LOCAL)
        return version >= SAVE_LOCAL_OLDEST_VERSION && version <= SAVE_LOCAL_VERSION &&
               (version - SAVE_LOCAL_OLDEST_VERSION) % SAVE_LOCAL_VERSION_STEP == 0;
    return false;
}

HRESULT WriteSaveFileHead(IRWFile* file, const SSaveFileHead& head) {
    if (!file || (head.Tag != SAVE_HEAD_GLOBAL && head.Tag != SAVE_HEAD_LOCAL)) FAIL_RETURN(E_INVALIDARG);
    // The magic and the short name stay outside the CRC; the reader compares them directly
    // instead.
    HRESULT hr = file->Write(SAVE_FILE_MAGIC, sizeof(SAVE_FILE_MAGIC));
    if (SUCCEEDED(hr)) hr = file->Write(SAVE_FILE_SHORT_NAME, sizeof(SAVE_FILE_SHORT_NAME));
    uint16_t crc = 0;
    if (SUCCEEDED(hr)) hr = WriteU32Crc(file, head.Tag, &crc);
    if (SUCCEEDED(hr)) hr = WriteU32Crc(file, head.Version, &crc);
    if (SUCCEEDED(hr)) hr = WriteU32Crc(file, SAVE_HEAD_THIRD_VALUE, &crc);
    // A global head has no such field and is 4 bytes shorter, so the reader has to make the same
    // choice from the tag.
    if (SUCCEEDED(hr) && head.Tag == SAVE_HEAD_LOCAL) hr = WriteU32Crc(file, head.TableOffset, &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadSaveFileHead(IRFile* file, SSaveFileHead* head) {
    if (!file || !head) FAIL_RETURN(E_INVALIDARG);
    // Kept so that the table offset can be compared with the end of this head even when the head
    // does not begin at byte 0.
    uint64_t start = 0;
    HRESULT hr = file->GetPositionU64(&start);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t magic[SAVE_FILE_MAGIC_SIZE];
    hr = file->Read(magic, sizeof(magic));
    if (FAILED(hr)) return REPORT_HR(hr);
    if (memcmp(magic, SAVE_FILE_MAGIC, 4) != 0 || memcmp(magic + 4, SAVE_FILE_SHORT_NAME, 5) != 0)
        FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    uint16_t crc = 0;
    // The fields are gathered in a local copy, so a refused head leaves the caller's structure as
    // it was.
    SSaveFileHead read{};
    uint32_t third = 0;
    hr = ReadU32Crc(file, &read.Tag, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The tag is checked ahead of the CRC because it decides whether a fourth number follows, and
    // so where the CRC lies.
    if (read.Tag != SAVE_HEAD_GLOBAL && read.Tag != SAVE_HEAD_LOCAL) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    hr = ReadU32Crc(file, &read.Version, &crc);
    if (SUCCEEDED(hr)) hr = ReadU32Crc(file, &third, &crc);
    if (SUCCEEDED(hr) && read.Tag == SAVE_HEAD_LOCAL) hr = ReadU32Crc(file, &read.TableOffset, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = CheckSaveCrc(file, &crc, E_SAVE_DATA_DAMAGED);
    // CheckSaveCrc has already reported the failure, so it is returned as it is.
    if (FAILED(hr)) return hr;
    // Judged only once the CRC has passed, so a damaged version number counts as damage and not as
    // a foreign version.
    if (!IsAcceptedSaveVersion(read.Tag, read.Version)) FAIL_RETURN(E_SAVE_VERSION);
    if (third != SAVE_HEAD_THIRD_VALUE) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    if (read.Tag == SAVE_HEAD_LOCAL) {
        // The table lies after the head and inside the file.
        uint64_t size = 0;
        hr = file->GetSizeU64(&size);
        if (FAILED(hr)) return REPORT_HR(hr);
        // Both limits are inclusive: an offset directly after the head or exactly at the file's
        // size passes.
        if (read.TableOffset < start + SAVE_LOCAL_HEAD_SIZE || read.TableOffset > size) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    }
    *head = read;
    return S_OK;
}

// ---- CRC records --------------------------------------------------------------------------------

HRESULT WriteSaveCrc(IRWFile* file, uint16_t crc) {
    uint8_t bytes[SAVE_CRC_SIZE];
    ByteOrder::PutCrc(bytes, crc);
    return file->Write(bytes, sizeof(bytes));
}

HRESULT CheckSaveCrc(IRFile* file, uint16_t* crc, HRESULT damaged) {
    uint8_t bytes[SAVE_CRC_SIZE];
    HRESULT hr = file->ReadWithCrc16(bytes, sizeof(bytes), crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Running the stored CRC through the CRC of intact data brings it to 0, so no separate
    // comparison is needed. The caller must pass the CRC of exactly the bytes the writer covered.
    if (*crc != 0) FAIL_RETURN(damaged);
    return S_OK;
}

HRESULT GetRemainingBytes(IRFile* file, uint64_t* remaining) {
    // A position at or past the end gives 0 instead of a wrapped difference: with a size of 100,
    // position 40 leaves 60 and position 120 leaves 0.
    uint64_t size = 0, position = 0;
    HRESULT hr = file->GetSizeU64(&size);
    if (SUCCEEDED(hr)) hr = file->GetPositionU64(&position);
    if (FAILED(hr)) return hr;
    *remaining = position < size ? size - position : 0;
    return S_OK;
}

HRESULT RequireRemainingBytes(IRFile* file, uint64_t needed) {
    uint64_t remaining = 0;
    HRESULT hr = GetRemainingBytes(file, &remaining);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Asked before a buffer is sized from a stored count, so a count the file cannot hold fails
    // here and not after the allocation.
    if (needed > remaining) FAIL_RETURN(E_FILE_END);
    return S_OK;
}

// ---- Sized block --------------------------------------------------------------------------------

HRESULT WriteSaveSizedBlock(IRWFile* file, uint32_t tag, const void* data, uint32_t size) {
    // A null pointer is allowed with size 0, because data is not touched then; the block still
    // gets its tag, size and CRC.
    if (!file || (!data && size)) FAIL_RETURN(E_INVALIDARG);
    uint16_t crc = 0;
    HRESULT hr = WriteU32Crc(file, tag, &crc);
    if (SUCCEEDED(hr)) hr = WriteU32Crc(file, size, &crc);
    if (SUCCEEDED(hr) && size) hr = file->WriteWithCrc16(data, size, &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadSaveSizedBlock(IRFile* file, uint32_t tag, void* data, uint32_t size) {
    if (!file || (!data && size)) FAIL_RETURN(E_INVALIDARG);
    uint16_t crc = 0;
    uint32_t readTag = 0, readSize = 0;
    HRESULT hr = ReadU32Crc(file, &readTag, &crc);
    if (SUCCEEDED(hr)) hr = ReadU32Crc(file, &readSize, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Compared before the data is read: the caller's buffer is only known to hold size bytes, so a
    // different stored size must not be followed.
    if (readTag != tag || readSize != size) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    if (size) {
        hr = file->ReadWithCrc16(data, size, &crc);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return CheckSaveCrc(file, &crc, E_SAVE_DATA_DAMAGED);
}

// ---- Chunk --------------------------------------------------------------------------------------

CSaveDataChunk::CSaveDataChunk() : m_file(nullptr), m_start(0), m_tag(0), m_version(0) {}
// The header is not completed here. A chunk dropped without End keeps the zeros of its placeholder
// in the file.
CSaveDataChunk::~CSaveDataChunk() {}

HRESULT CSaveDataChunk::Begin(IRWFile* file, uint32_t tag, uint32_t version) {
    if (!file || tag == 0) FAIL_RETURN(E_INVALIDARG);
    uint64_t start = 0;
    HRESULT hr = file->GetPositionU64(&start);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Zeros reserve the header's room, since the payload's length is not known until End.
    const uint8_t placeholder[SAVE_CHUNK_HEADER_SIZE] = {};
    hr = file->Write(placeholder, sizeof(placeholder));
    if (FAILED(hr)) return REPORT_HR(hr);
    // The members are set after the last step that can fail, so a failed Begin does not change the
    // chunk's state.
    m_file = file;
    m_start = start;
    m_tag = tag;
    m_version = version;
    return S_OK;
}

HRESULT CSaveDataChunk::End() {
    if (!IsOpen()) FAIL_RETURN(E_SAVE_NOT_OPEN);
    IRWFile* file = m_file;
    m_file = nullptr;  // closed in every outcome
    uint64_t end = 0;
    // The current position is taken as the end of the payload, so the caller must not have moved
    // back in the file before calling End.
    HRESULT hr = file->GetPositionU64(&end);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = file->Seek(static_cast<int64_t>(m_start), FILE_BEGIN);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint16_t crc = 0;
    hr = WriteU32Crc(file, m_tag, &crc);
    if (SUCCEEDED(hr)) hr = WriteU32Crc(file, m_version, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Counts the payload alone: start 100, end 150 and the 14-byte header give 36. If the file
    // stands before the header's end, the subtraction wraps, and the first half of the next test
    // catches that.
    const uint64_t length = end - m_start - SAVE_CHUNK_HEADER_SIZE;
    if (end < m_start + SAVE_CHUNK_HEADER_SIZE || length > SAVE_CHUNK_MAX_PAYLOAD) FAIL_RETURN(E_SAVE_TOO_LARGE);
    hr = WriteU32Crc(file, static_cast<uint32_t>(length), &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    // Going back to the payload's end lets the next record follow it; otherwise it would overwrite
    // the payload.
    if (SUCCEEDED(hr)) hr = file->Seek(static_cast<int64_t>(end), FILE_BEGIN);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadSaveDataChunkHeader(IRFile* file, uint32_t* tag, uint32_t* version, uint32_t* length,
                                uint64_t* dataPosition) {
    if (!file || !tag || !version || !length) FAIL_RETURN(E_INVALIDARG);
    uint16_t crc = 0;
    uint32_t t = 0, v = 0, n = 0;
    HRESULT hr = ReadU32Crc(file, &t, &crc);
    if (SUCCEEDED(hr)) hr = ReadU32Crc(file, &v, &crc);
    if (SUCCEEDED(hr)) hr = ReadU32Crc(file, &n, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = CheckSaveCrc(file, &crc, E_SAVE_BLOCK_DAMAGED);
    if (FAILED(hr)) return hr;
    uint64_t remaining = 0;
    hr = GetRemainingBytes(file, &remaining);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The CRC vouches only for the header. The file may still have been cut short behind it, so
    // the length is compared with the bytes that are left.
    if (n > SAVE_CHUNK_MAX_PAYLOAD || n > remaining) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    // Taken after the CRC has been read, so it is the position of the first payload byte.
    if (dataPosition) {
        hr = file->GetPositionU64(dataPosition);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    *tag = t;
    *version = v;
    *length = n;
    return S_OK;
}

HRESULT ReadSaveDataChunkHeaderOnHandle(HANDLE file, uint32_t* tag, uint32_t* version, uint32_t* length,
                                        uint64_t* dataPosition) {
    // Wrapping the handle lets both entry points share one parser and the same checks.
    CRWFile reader;
    HRESULT hr = reader.OpenFromHandle(file);
    if (FAILED(hr)) return REPORT_HR(hr);
    return ReadSaveDataChunkHeader(&reader, tag, version, length, dataPosition);
}

// On success the file stands at the first payload byte. The length has been checked but is not
// handed back, so the caller reads the payload by its own format.
HRESULT ReadSaveBlockHeader(IRFile* file, uint32_t tag, bool (*accepts)(uint32_t version), uint32_t* version) {
    uint32_t readTag = 0, readVersion = 0, length = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &readTag, &readVersion, &length);
    if (FAILED(hr)) return hr;
    if (readTag != tag) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    // A null accepts lets every version through, and a null version is for callers that do not
    // need the number.
    if (accepts && !accepts(readVersion)) FAIL_RETURN(E_SAVE_VERSION);
    if (version) *version = readVersion;
    return S_OK;
}

// ---- String record ------------------------------------------------------------------------------

HRESULT WriteSaveDataStringN(IRWFile* file, const wchar_t* text, int32_t length) {
    if (!file || !text) FAIL_RETURN(E_INVALIDARG);
    // The scan stops one unit past the maximum, which is enough to tell that a text is too long
    // without searching on for its end. A length of 0 or more is used as given, without looking
    // for a terminator.
    const size_t units = length < 0 ? wcsnlen(text, SAVE_STRING_MAX_LENGTH + 1) : static_cast<size_t>(length);
    if (units > SAVE_STRING_MAX_LENGTH) FAIL_RETURN(E_INVALIDARG);
    uint8_t head[4];
    ByteOrder::PutU16(head, SAVE_STRING_MARKER);
    ByteOrder::PutU16(head + 2, static_cast<uint16_t>(units));
    uint16_t crc = 0;
    HRESULT hr = file->WriteWithCrc16(head, sizeof(head), &crc);
    // The marker and the length have their own CRC, so the reader can check the length before it
    // sizes a buffer by it.
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    std::vector<uint8_t> masked(units * 2);
    // Each unit becomes two bytes, low byte first, and each byte is XORed with the mask: 'A'
    // (0x0041) is stored as 0x41 ^ mask, then 0x00 ^ mask.
    for (size_t i = 0; i < units; ++i) {
        masked[2 * i] = static_cast<uint8_t>(text[i]) ^ SAVE_STRING_MASK;
        masked[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(text[i]) >> 8) ^ SAVE_STRING_MASK;
    }
    // The text has a second CRC that starts again from 0 and covers the masked bytes. An empty
    // text skips the write but still stores this CRC, with the value 0.
    crc = 0;
    if (SUCCEEDED(hr) && units) hr = file->WriteWithCrc16(masked.data(), static_cast<uint32_t>(masked.size()), &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT WriteSaveDataString(IRWFile* file, const wchar_t* text) { return WriteSaveDataStringN(file, text, -1); }

HRESULT ReadSaveDataString(IRFile* file, std::wstring* text) {
    if (!file || !text) FAIL_RETURN(E_INVALIDARG);
    uint8_t head[4];
    uint16_t crc = 0;
    HRESULT hr = file->ReadWithCrc16(head, sizeof(head), &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = CheckSaveCrc(file, &crc, E_SAVE_DATA_DAMAGED);
    if (FAILED(hr)) return hr;
    if (ByteOrder::GetU16(head) != SAVE_STRING_MARKER) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    const uint32_t units = ByteOrder::GetU16(head + 2);
    // The 16-bit length allows at most 65535 units, or 131070 bytes, and the CRC behind the text
    // must fit in the file as well.
    hr = RequireRemainingBytes(file, units * 2ull + SAVE_CRC_SIZE);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> masked(units * 2);
    crc = 0;
    if (units) {
        hr = file->ReadWithCrc16(masked.data(), static_cast<uint32_t>(masked.size()), &crc);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    hr = CheckSaveCrc(file, &crc, E_SAVE_DATA_DAMAGED);
    if (FAILED(hr)) return hr;
    // Applying the same XOR again restores the bytes. The caller's string is replaced only at the
    // end, so a failure leaves it unchanged.
    std::wstring result(units, L'\0');
    for (uint32_t i = 0; i < units; ++i)
        result[i] = static_cast<wchar_t>((masked[2 * i] ^ SAVE_STRING_MASK) |
                                         (masked[2 * i + 1] ^ SAVE_STRING_MASK) << 8);
    *text = std::move(result);
    return S_OK;
}

// ---- Save thumbnails of the screen --------------------------------------------------------------

namespace {
CSSurface g_captureSurface;
CSSurface g_thumbnailSurface;
CUlMosaicArea g_captureMosaic;
constexpr uint32_t kCaptureMosaicNodes = 20;
constexpr uint32_t kThumbnailMosaicBlock = 5;
}  // namespace

CSSurface* GetSaveThumbnailSurface() { return &g_thumbnailSurface; }
CSSurface* GetSaveCaptureSurface() { return &g_captureSurface; }

void ReleaseSaveThumbnailSurfaces() {
    // The capture is withdrawn first, so that the controller does not copy a frame into a released
    // surface.
    if (g_pTaskController) g_pTaskController->RemoveScreenCapture(&g_captureSurface);
    g_captureSurface.Release();
    g_thumbnailSurface.Release();
    g_captureMosaic.Release();
}

HRESULT CaptureScreenForThumbnail() {
    if (!g_pTaskController) FAIL_RETURN(E_VM_MISSING);
    const UINT width = g_Graphics.GetPresentParameters()->BackBufferWidth;
    const UINT height = g_Graphics.GetPresentParameters()->BackBufferHeight;
    // The surface is reused while the back buffer keeps its size and rebuilt when the size
    // changes, because the whole screen is copied into it.
    if (!g_captureSurface.GetSurface() || g_captureSurface.GetWidth() != width || g_captureSurface.GetHeight() != height) {
        g_captureSurface.Release();
        HRESULT hr = g_captureSurface.Create(&g_Graphics, width, height, kFormatBackBuffer);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    if (!g_captureMosaic.IsCreated() && g_captureMosaic.Create(kCaptureMosaicNodes, 1280, 720) != MOSAIC_OK)
        FAIL_RETURN(E_FAIL);
    // Areas left from the previous capture would otherwise be applied to the new picture.
    g_captureMosaic.Clear();
    HRESULT hr = g_pTaskController->AddScreenCapture(&g_captureSurface, &g_captureMosaic);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT MakeSaveThumbnails(CSSurface* target, bool moviePlaying) {
    CSSurface* thumbnail = target ? target : &g_thumbnailSurface;
    if (g_captureSurface.GetSurface()) {
        HRESULT hr = CreateThumbnail(thumbnail, kThumbnailWidth, kThumbnailHeight, &g_captureSurface, &g_captureMosaic,
                                     kThumbnailMosaicBlock, moviePlaying);
        // The failure is reported and then dropped, so that a missing picture does not stop the
        // save.
        if (FAILED(hr)) REPORT_HR(hr);
        return S_OK;
    }
    // Without a capture, a black one is made in its place. Once it exists, later calls take the
    // branch above and reduce it, until CaptureScreenForThumbnail requests a real frame.
    g_captureSurface.Release();
    if (FAILED(g_captureSurface.Create(&g_Graphics, kPreviewWidth, kPreviewHeight, kFormatBackBuffer)) ||
        FAILED(g_captureSurface.Fill(0)))
        REPORT_ERR();
    thumbnail->Release();
    if (FAILED(thumbnail->Create(&g_Graphics, kThumbnailWidth, kThumbnailHeight, kFormatBackBuffer)) ||
        FAILED(thumbnail->Fill(0)))
        REPORT_ERR();
    return S_OK;
}

// Prepares nothing: it only reads an option of the game, and answers false while there is no game
// object.
bool PrepareLocalSaveData() { return g_pGame && g_pGame->GetThumbnailOption() != 0; }
