/*
 * Packs the four working state files, a header and a thumbnail into one numbered save file, and
 * unpacks and verifies such files. A save is assembled in memory as head, header record, PNG,
 * table, states and MD5 digest, then handed to disk in one piece. Reading follows the same order
 * and puts the states back through temporary files. The state bytes last written are remembered
 * under a lock, so a later save can skip reading them from disk. Unpacking and direct state writes
 * first flush pending saves, because those use the same state files.
 */
#include "Common/SaveControl/LocalSave.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Lib/app/FileSystemCalls.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"

namespace {

constexpr uint32_t kHeaderBodySize = LOCAL_SAVE_HEADER_RECORD_SIZE - SAVE_CRC_SIZE;  // tag and members
constexpr uint32_t PNG_COLOR_TYPE_RGB_VALUE = 2;  // truecolour without alpha

// The "HDR_" record's tag and members, field by field.
void EncodeHeader(const SLocalSaveHeader& header, uint8_t out[kHeaderBodySize]) {
    // Each member is placed by hand, so struct padding stays out of the file. The steps must match
    // DecodeHeader exactly: tag 4, then 8, 8, 8, 1, 2, 4, 1 and 1 make 37 bytes before the two
    // texts.
    uint8_t* p = out;
    ByteOrder::PutU32(p, LOCAL_SAVE_HEADER_TAG);
    p += 4;
    std::memcpy(p, header.Reserved, 8);
    p += 8;
    ByteOrder::PutU32(p, header.SaveTime.dwLowDateTime);
    ByteOrder::PutU32(p + 4, header.SaveTime.dwHighDateTime);
    p += 8;
    // The 64-bit time goes out as two 32-bit halves, low half first: 0x100000005 is stored as 5,
    // then 1.
    ByteOrder::PutU32(p, static_cast<uint32_t>(header.PlayTimeMs));
    ByteOrder::PutU32(p + 4, static_cast<uint32_t>(header.PlayTimeMs >> 32));
    p += 8;
    *p++ = header.Level;
    ByteOrder::PutU16(p, header.Reserved2);
    p += 2;
    ByteOrder::PutU32(p, header.FlagWord);
    p += 4;
    *p++ = header.Value;
    *p++ = header.SaveFlags;
    // A fixed number of 16-bit units is written whatever the length of the text, so units behind a
    // terminator are stored too.
    for (uint32_t i = 0; i < LOCAL_SAVE_TITLE_BYTES / 2; ++i, p += 2) ByteOrder::PutU16(p, header.Title[i]);
    for (uint32_t i = 0; i < LOCAL_SAVE_COMMENT_BYTES / 2; ++i, p += 2) ByteOrder::PutU16(p, header.Comment[i]);
}

// The members back from the record; the texts keep their terminator since the whole members
// are cleared first.
void DecodeHeader(const uint8_t in[kHeaderBodySize], SLocalSaveHeader* header) {
    // Skips the tag, which ReadLocalSaveHeader compares before it calls this. Version and
    // Compatibility are not part of the record, so the callers fill them in.
    const uint8_t* p = in + 4;
    std::memcpy(header->Reserved, p, 8);
    p += 8;
    header->SaveTime.dwLowDateTime = ByteOrder::GetU32(p);
    header->SaveTime.dwHighDateTime = ByteOrder::GetU32(p + 4);
    p += 8;
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
    header->PlayTimeMs = ByteOrder::GetU32(p) | static_cast<uint64_t>(ByteOrder::GetU32(p + 4)) << 32;
    p += 8;
    header->Level = *p++;
    header->Reserved2 = ByteOrder::GetU16(p);
    p += 2;
    header->FlagWord = ByteOrder::GetU32(p);
    p += 4;
    header->Value = *p++;
    header->SaveFlags = *p++;
    std::memset(header->Title, 0, sizeof(header->Title));
    std::memset(header->Comment, 0, sizeof(header->Comment));
    for (uint32_t i = 0; i < LOCAL_SAVE_TITLE_BYTES / 2; ++i, p += 2) header->Title[i] = ByteOrder::GetU16(p);
    for (uint32_t i = 0; i < LOCAL_SAVE_COMMENT_BYTES / 2; ++i, p += 2) header->Comment[i] = ByteOrder::GetU16(p);
}

HRESULT SeekTo(IRFile* file, uint64_t position) {
    HRESULT hr = file->Seek(static_cast<int64_t>(position), FILE_BEGIN);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The bytes of one state file, whole; a file of 4 GB or more does not fit a table entry.
HRESULT ReadStateFile(const wchar_t* path, std::vector<uint8_t>* bytes) {
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint64_t size = 0;
    hr = file.GetSizeU64(&size);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (size > UINT32_MAX) FAIL_RETURN(E_SAVE_TOO_LARGE);
    try {
        bytes->assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    // An empty state file is valid: bytes stays empty and no read is made.
    if (size && FAILED(hr = file.Read(bytes->data(), static_cast<uint32_t>(size)))) return REPORT_HR(hr);
    return S_OK;
}

// Slots count from 0 while file numbers start at LOCAL_SAVE_STATE_FIRST: slot 0 is state file 122
// and slot 3 is 125. The buffer must hold MAX_PATH characters.
bool StateFileName(wchar_t* buffer, const wchar_t* folder, uint32_t slot) {
    return BuildLocalSaveFileNameIn(buffer, folder, LOCAL_SAVE_STATE_FIRST + slot);
}

// A new file holding bytes, flushed.
HRESULT WriteNewFile(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    CRWFile target;
    HRESULT hr = target.Open(path, true, true, true);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!bytes.empty() && FAILED(hr = target.Write(bytes.data(), static_cast<uint32_t>(bytes.size()))))
        return REPORT_HR(hr);
    // ReadLocalSave renames this file over a working one afterwards. The flush comes first so that
    // the new name does not end up on data that had not reached the disk.
    if (!g_FileSystem.FlushFileBuffers(target.GetHandle())) return REPORT_HR(HResultFromLastError());
    return S_OK;
}

// ---- The state files as last written --------------------------------------------------------

// A state file's bytes as this program last wrote them, with the size and time the file had
// just after; other bytes under that name (written by someone else) show by another stamp.
struct SRememberedState {
    // An empty path marks a slot with nothing remembered.
    std::wstring Path;
    std::vector<uint8_t> Bytes;
    uint64_t Size = 0;
    FILETIME Written = {};
};
// Guards all slots of g_remembered, including the stamp check made while storing or comparing.
std::mutex g_rememberedLock;
SRememberedState g_remembered[LOCAL_SAVE_STATE_COUNT];

bool FileStamp(const wchar_t* path, uint64_t* size, FILETIME* written) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Queries by name, without a file handle. A directory of that name counts as no file.
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    *written = data.ftLastWriteTime;
    return true;
}

// After state file slot (0..3) was written at path with bytes.
void RememberStateFile(uint32_t slot, const wchar_t* path, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(g_rememberedLock);
    SRememberedState& remembered = g_remembered[slot];
    // The slot is emptied first, so each early return below leaves nothing remembered and the next
    // reader goes to the disk instead of getting old bytes.
    remembered.Path.clear();
    remembered.Bytes.clear();
    uint64_t size = 0;
    FILETIME written = {};
    // A size other than that of bytes means the file is no longer what was just written, so it is
    // not remembered.
    if (!FileStamp(path, &size, &written) || size != bytes.size()) return;
    try {
        // Either copy can run out of memory. The handler then clears both, so a path never stands
        // beside missing bytes. Losing the memory costs a later disk read and is not reported as
        // an error.
        remembered.Bytes = bytes;
        remembered.Path = path;
    } catch (const std::bad_alloc&) {
        remembered.Path.clear();
        remembered.Bytes.clear();
        return;
    }
    remembered.Size = size;
    remembered.Written = written;
}

// The remembered bytes of state file slot when the file at path is still the one written.
bool RecallStateFile(uint32_t slot, const wchar_t* path, std::vector<uint8_t>* bytes) {
    std::lock_guard<std::mutex> lock(g_rememberedLock);
    const SRememberedState& remembered = g_remembered[slot];
    // The paths are compared character by character. Another spelling of the same folder therefore
    // misses and leads to a normal read. Each slot holds one path, so writing in a second folder
    // displaces the first.
    if (remembered.Path.empty() || remembered.Path != path) return false;
    uint64_t size = 0;
    FILETIME written = {};
    // Size alone would not do: a file rewritten with the same number of bytes differs only in its
    // write time.
    if (!FileStamp(path, &size, &written) || size != remembered.Size ||
        CompareFileTime(&written, &remembered.Written) != 0)
        return false;
    try {
        *bytes = remembered.Bytes;
    } catch (const std::bad_alloc&) {
        // A failed copy counts as a miss, and StateFileBytes then tries the file itself.
        return false;
    }
    return true;
}

// State file slot of folder: the remembered bytes, else those read from the file.
HRESULT StateFileBytes(const wchar_t* folder, uint32_t slot, std::vector<uint8_t>* bytes) {
    wchar_t path[MAX_PATH];
    if (!StateFileName(path, folder, slot)) FAIL_RETURN(E_FAIL);
    if (RecallStateFile(slot, path, bytes)) return S_OK;
    return ReadStateFile(path, bytes);
}

}  // namespace

HRESULT CheckLocalSaveVersion(uint32_t version) {
    if (!IsAcceptedSaveVersion(SAVE_HEAD_LOCAL, version)) FAIL_RETURN(E_SAVE_VERSION);
    return S_OK;
}

bool BuildLocalSaveFileNameIn(wchar_t* buffer, const wchar_t* folder, uint32_t index) {
    if (!buffer || !folder) return false;
    // The folder is put in front as it stands, so it must bring its own trailing separator. Index
    // 7 gives stavel007.bin.
    const int n = _snwprintf(buffer, MAX_PATH, L"%lstavel%03u.bin", folder, index);
    // _snwprintf returns a negative number when the name is cut off, and exactly MAX_PATH when it
    // fits without room for the terminator. Both are refused, so a true result means a terminated
    // string.
    return n > 0 && n < MAX_PATH;
}

// ---- Thumbnail ----------------------------------------------------------------------------------

namespace {

// The image pointer may be null, which ThumbnailPixel turns into black pixels.
struct SPngSource {
    const SSaveThumbnailImage* Image;
};
void ThumbnailPixel(SWagPixelRequest* request, void* user) {
    const SSaveThumbnailImage* image = static_cast<SPngSource*>(user)->Image;
    // Rows are stepped by the image's own width, not by that of the thumbnail area: in an image
    // 320 wide, pixel (5, 2) is element 2 * 320 + 5 = 645. ThumbnailArea has already made sure
    // that the area lies within Pixels.
    const uint32_t c =
        image ? image->Pixels[static_cast<size_t>(request->Top + request->Y) * image->Width + request->Left + request->X]
              : 0;
    // A pixel is 0x00RRGGBB, so 0x112233 goes out as 0x11, 0x22, 0x33. The fourth byte is set to
    // opaque, though the PNG is written without alpha.
    request->Bytes[0] = static_cast<uint8_t>(c >> 16);
    request->Bytes[1] = static_cast<uint8_t>(c >> 8);
    request->Bytes[2] = static_cast<uint8_t>(c);
    request->Bytes[3] = 0xFF;
}
int AppendPngBytes(const void* bytes, uint32_t length, uint32_t, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    try {
        // Running out of memory goes back to the writer as an error code instead of an exception
        // passing through its code.
        out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    } catch (const std::bad_alloc&) {
        return WAG_E_NO_MEMORY;
    }
    return WAG_OK;
}
// The bytes go to a vector, so there is nothing to flush.
int NoFlush(void*) { return WAG_OK; }

// The PNG record's bytes, read by the decoder and never past them.
struct SPngStream {
    const std::vector<uint8_t>* Bytes;
    size_t At;
};
int ReadPngBytes(void* buffer, uint32_t* count, uint32_t, void* user) {
    auto* stream = static_cast<SPngStream*>(user);
    // At never passes the size, since each read moves it by at most what is left, so this
    // difference cannot wrap.
    const size_t left = stream->Bytes->size() - stream->At;
    const uint32_t n = *count < left ? *count : static_cast<uint32_t>(left);
    if (n) std::memcpy(buffer, stream->Bytes->data() + stream->At, n);
    stream->At += n;
    // Compared before count is overwritten with the number delivered. If 10 bytes are asked for
    // and 4 remain, 4 are copied, count becomes 4 and the result is WAG_E_READ.
    const bool full = n == *count;
    *count = n;
    return full ? WAG_OK : WAG_E_READ;
}
int RewindPngBytes(void* user) {
    static_cast<SPngStream*>(user)->At = 0;
    return WAG_OK;
}
void TakeDecodedPixel(const SWagPixel* pixel, void* user) {
    auto* image = static_cast<SSaveThumbnailImage*>(user);
    // Pixels holds exactly Width * Height elements, so a position outside them is dropped rather
    // than stored.
    if (pixel->X >= image->Width || pixel->Y >= image->Height) return;
    // Packs the colour the way ThumbnailPixel unpacks it; the top byte stays 0.
    image->Pixels[static_cast<size_t>(pixel->Y) * image->Width + pixel->X] =
        static_cast<uint32_t>(pixel->R) << 16 | static_cast<uint32_t>(pixel->G) << 8 | pixel->B;
}

}  // namespace

namespace {

// The part of the image a thumbnail record holds: at most 160 x 90 from its top left corner;
// false for an image too small for its size or empty.
bool ThumbnailArea(const SSaveThumbnailImage* image, uint32_t* width, uint32_t* height) {
    *width = LOCAL_SAVE_THUMBNAIL_WIDTH;
    *height = LOCAL_SAVE_THUMBNAIL_HEIGHT;
    // No image is a valid case and keeps the full 160 x 90, which is written as black.
    if (!image) return true;
    // The product is formed in size_t, because two 32-bit sides could overflow 32 bits.
    if (image->Pixels.size() < static_cast<size_t>(image->Width) * image->Height) return false;
    // Larger images are cropped, not scaled, and smaller ones keep their size: 200 x 50 becomes
    // 160 x 50.
    if (image->Width < *width) *width = image->Width;
    if (image->Height < *height) *height = image->Height;
    return *width && *height;
}

// The picture a reader decodes from the thumbnail record written for image (black without one).
void StoredThumbnailOf(const SSaveThumbnailImage* image, SSaveThumbnailImage* stored) {
    uint32_t width = 0, height = 0;
    *stored = SSaveThumbnailImage();
    // An image that WriteSaveThumbnail would refuse leaves an empty picture here instead of an
    // error.
    if (!ThumbnailArea(image, &width, &height)) return;
    stored->Width = width;
    stored->Height = height;
    stored->Pixels.assign(static_cast<size_t>(width) * height, 0);
    if (!image) return;
    // Clears the top byte, which an RGB picture cannot carry, so 0xFF102030 becomes 0x102030, the
    // same value TakeDecodedPixel would rebuild.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            stored->Pixels[static_cast<size_t>(y) * width + x] =
                image->Pixels[static_cast<size_t>(y) * image->Width + x] & 0xFFFFFFu;
}

}  // namespace

HRESULT WriteSaveThumbnail(IRWFile* file, const SSaveThumbnailImage* image) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    uint32_t width = 0, height = 0;
    if (!ThumbnailArea(image, &width, &height)) FAIL_RETURN(E_INVALIDARG);
    // The picture is collected in memory because its length has to be written in front of it.
    std::vector<uint8_t> png;
    SPngSource source{image};
    // A save is made while the player waits: the quickest deflate; the size hardly matters.
    CPngWriter writer;
    writer.SetFastCompression(true);
    const SWagRect area = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (writer.SetCallbacks(AppendPngBytes, NoFlush, 0, 0, &png) != WAG_OK ||
        writer.Write(&area, ThumbnailPixel, &source, PNG_COLOR_TYPE_RGB_VALUE) != WAG_OK)
        FAIL_RETURN(E_FAIL);
    // Offsets in the save are 32-bit, and the table and states still follow the picture.
    if (png.size() > UINT32_MAX - LOCAL_SAVE_THUMBNAIL_OFFSET) FAIL_RETURN(E_SAVE_TOO_LARGE);
    uint8_t count[4];
    ByteOrder::PutU32(count, static_cast<uint32_t>(png.size()));
    HRESULT hr = file->Write(count, sizeof(count));
    if (SUCCEEDED(hr)) hr = file->Write(png.data(), static_cast<uint32_t>(png.size()));
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT ReadSaveThumbnail(IRFile* file, SSaveThumbnailImage* image) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    uint8_t count[4];
    HRESULT hr = file->Read(count, sizeof(count));
    if (FAILED(hr)) return REPORT_HR(hr);
    const uint32_t length = ByteOrder::GetU32(count);
    // Checked against the rest of the file before the buffer is sized from it, so a damaged length
    // does not lead to a huge allocation.
    if (FAILED(hr = RequireRemainingBytes(file, length))) return hr;
    uint64_t start = 0;
    if (FAILED(hr = file->GetPositionU64(&start))) return REPORT_HR(hr);
    // Without an image the record is skipped. The position ends up behind it just as after a real
    // read, so the caller can go on either way.
    if (!image) return SeekTo(file, start + length);
    *image = SSaveThumbnailImage();
    std::vector<uint8_t> png;
    try {
        png.resize(length);
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    // The whole record is taken from the file before decoding starts. The file position is
    // therefore right even if the picture is bad, which is why the failures below still return
    // S_OK.
    if (length && FAILED(hr = file->Read(png.data(), length))) return REPORT_HR(hr);
    // A picture that does not decode, or claims a size no thumbnail has, leaves the image empty.
    SPngStream stream{&png, 0};
    CPngLoader loader;
    if (loader.SetCallbacks(ReadPngBytes, RewindPngBytes, 0, 0, &stream) != WAG_OK || loader.ReadHeader() != WAG_OK)
        return S_OK;
    const uint32_t width = loader.GetWidth(), height = loader.GetHeight();
    // The sides come from the picture itself, so they are limited before their product sizes the
    // pixel buffer.
    if (!width || !height || width > LOCAL_SAVE_THUMBNAIL_MAX_SIDE || height > LOCAL_SAVE_THUMBNAIL_MAX_SIDE) return S_OK;
    SSaveThumbnailImage decoded;
    decoded.Width = width;
    decoded.Height = height;
    decoded.Pixels.assign(static_cast<size_t>(width) * height, 0);
    // The result is handed over only after a complete decode; a picture that breaks off halfway
    // does not reach the caller.
    if (loader.DecodeToCallback(TakeDecodedPixel, &decoded) == WAG_OK) *image = std::move(decoded);
    return S_OK;
}

// ---- Writing ------------------------------------------------------------------------------------

namespace {

// The whole save, built in memory so that it reaches the disk in one write; state file 122's
// bytes are the given ones when there are.
HRESULT BuildLocalSave(CMemoryRWFile* file, const SLocalSaveHeader& header, const SSaveThumbnailImage* image,
                       const wchar_t* folder, const std::vector<uint8_t>* currentState) {
    HRESULT hr = S_OK;
    // The head is written again with the table's offset once the thumbnail's size is known.
    SSaveFileHead head{SAVE_HEAD_LOCAL, SAVE_LOCAL_VERSION, 0};
    if (FAILED(hr = WriteSaveFileHead(file, head))) return hr;
    uint8_t record[LOCAL_SAVE_HEADER_RECORD_SIZE];
    EncodeHeader(header, record);
    // The CRC covers the tag and members and sits right behind them. ReadLocalSaveHeader runs the
    // same CRC over the record including these bytes and expects 0.
    ByteOrder::PutCrc(record + kHeaderBodySize, UpdateCrc16(record, kHeaderBodySize, nullptr));
    if (FAILED(hr = file->Write(record, sizeof(record)))) return REPORT_HR(hr);
    if (FAILED(hr = WriteSaveThumbnail(file, image))) return hr;
    uint64_t table = 0;
    if (FAILED(hr = file->GetPositionU64(&table))) return REPORT_HR(hr);
    head.TableOffset = static_cast<uint32_t>(table);
    // The second head has the same size as the first, so it overwrites it in place. The position
    // then returns to the end of the thumbnail, where the table belongs.
    if (FAILED(hr = SeekTo(file, 0)) || FAILED(hr = WriteSaveFileHead(file, head)) || FAILED(hr = SeekTo(file, table)))
        return hr;

    std::vector<uint8_t> states[LOCAL_SAVE_STATE_COUNT];
    uint8_t entries[LOCAL_SAVE_TABLE_SIZE];
    // The first state starts directly behind the table, and each further one where the last ended.
    // If the data starts at 5000 and the states hold 10, 0, 20 and 5 bytes, the offsets are 5000,
    // 5010, 5010 and 5030.
    uint64_t offset = table + LOCAL_SAVE_TABLE_SIZE;
    for (uint32_t i = 0; i < LOCAL_SAVE_STATE_COUNT; ++i) {
        // Slot 0 takes the caller's bytes, so the save holds exactly what the caller passed,
        // whatever the file on disk contains by now.
        if (i == 0 && currentState) {
            try {
                states[0] = *currentState;
            } catch (const std::bad_alloc&) {
                FAIL_RETURN(E_OUTOFMEMORY);
            }
        } else if (FAILED(hr = StateFileBytes(folder, i, &states[i]))) {
            return hr;
        }
        // Tests the end of the state, not just its start, so both numbers stored below fit in 32
        // bits.
        if (offset + states[i].size() > UINT32_MAX) FAIL_RETURN(E_SAVE_TOO_LARGE);
        ByteOrder::PutU32(entries + i * 8, static_cast<uint32_t>(offset));
        ByteOrder::PutU32(entries + i * 8 + 4, static_cast<uint32_t>(states[i].size()));
        offset += states[i].size();
    }
    ByteOrder::PutCrc(entries + LOCAL_SAVE_TABLE_SIZE - SAVE_CRC_SIZE,
                      UpdateCrc16(entries, LOCAL_SAVE_TABLE_SIZE - SAVE_CRC_SIZE, nullptr));
    if (FAILED(hr = file->Write(entries, sizeof(entries)))) return REPORT_HR(hr);
    // Must keep the order used for the offsets above. An empty state adds no bytes, in line with
    // its length of 0.
    for (const auto& state : states)
        if (!state.empty() && FAILED(hr = file->Write(state.data(), static_cast<uint32_t>(state.size()))))
            return REPORT_HR(hr);

    CMD5 md5;
    uint8_t digest[LOCAL_SAVE_DIGEST_SIZE];
    // A reference to the file's own buffer, not a copy. The digest has to be computed before it is
    // appended, and after the head was rewritten, as it covers everything in front of itself.
    const std::vector<uint8_t>& bytes = file->Bytes();
    if (!md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size())) || !md5.Final(digest)) FAIL_RETURN(E_FAIL);
    if (FAILED(hr = file->Seek(0, FILE_END)) || FAILED(hr = file->Write(digest, sizeof(digest)))) return REPORT_HR(hr);
    return S_OK;
}

// Does not wait for pending saves. WriteSave calls it as a step of a save, and
// WriteLocalSaveStateFile does the waiting before its call.
HRESULT WriteStateFileNow(const wchar_t* folder, uint32_t index, const std::vector<uint8_t>& bytes) {
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileNameIn(path, folder, index)) FAIL_RETURN(E_FAIL);
    const HRESULT hr = WriteWorkingFile(path, bytes);
    if (FAILED(hr)) return hr;
    // Other numbers have no slot in g_remembered; with 122 as the first, index 123 goes to slot 1.
    if (index >= LOCAL_SAVE_STATE_FIRST && index < LOCAL_SAVE_STATE_FIRST + LOCAL_SAVE_STATE_COUNT)
        RememberStateFile(index - LOCAL_SAVE_STATE_FIRST, path, bytes);
    return S_OK;
}

HRESULT WriteSave(const wchar_t* folder, uint32_t index, const SLocalSaveHeader& header,
                  const SSaveThumbnailImage* image, const std::vector<uint8_t>* currentState) {
    // Refused before anything is written, so state file 122 stays as it was.
    if (index == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ローカルセーブはインデックスゼロに出力できません。");
        return E_INVALIDARG;
    }
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileNameIn(path, folder, index)) FAIL_RETURN(E_FAIL);
    HRESULT hr = S_OK;
    // The working state file comes first, and the save is not built if it fails. If a later step
    // fails instead, state file 122 already holds the new bytes.
    if (currentState && FAILED(hr = WriteStateFileNow(folder, LOCAL_SAVE_STATE_FIRST, *currentState))) return hr;
    CMemoryRWFile save;
    if (FAILED(hr = BuildLocalSave(&save, header, image, folder, currentState))) return hr;
    // The target file is touched only here, once the complete save exists in memory, so a failure
    // while building leaves an earlier save alone.
    return WriteFileReplacing(path, save.Bytes());
}

}  // namespace

void DescribeStoredLocalSave(const SLocalSaveHeader& header, const SSaveThumbnailImage* image,
                             SLocalSaveHeader* storedHeader, SSaveThumbnailImage* storedThumbnail) {
    // Either output may be null and is then left out.
    if (storedHeader) {
        // The record as written, read back as a reader reads it.
        uint8_t record[kHeaderBodySize];
        EncodeHeader(header, record);
        SLocalSaveHeader stored{};
        DecodeHeader(record, &stored);
        // These two live in the file head, not in the record, so they are set to the values
        // ReadLocalSaveHeader would report for a save written now.
        stored.Version = SAVE_LOCAL_VERSION;
        stored.Compatibility = SAVE_HEAD_THIRD_VALUE;
        *storedHeader = stored;
    }
    if (storedThumbnail) StoredThumbnailOf(image, storedThumbnail);
}

HRESULT WriteLocalSaveFile(const wchar_t* folder, uint32_t index, const SLocalSaveHeader& header,
                           const SSaveThumbnailImage* image, SLocalSaveHeader* storedHeader,
                           SSaveThumbnailImage* storedThumbnail) {
    // Without a current state all four states come from the remembered bytes or the files in
    // folder. The outputs are filled only after the save succeeded.
    HRESULT hr = WriteSave(folder, index, header, image, nullptr);
    if (FAILED(hr)) return hr;
    DescribeStoredLocalSave(header, image, storedHeader, storedThumbnail);
    return S_OK;
}

HRESULT WriteLocalSaveFileWithState(const wchar_t* folder, uint32_t index, const SLocalSaveHeader& header,
                                    const SSaveThumbnailImage* image, const std::vector<uint8_t>& currentState) {
    // Also replaces state file 122 in folder with currentState, before the save itself is written.
    return WriteSave(folder, index, header, image, &currentState);
}

HRESULT WriteLocalSaveStateFile(const wchar_t* folder, uint32_t index, const std::vector<uint8_t>& bytes) {
    // A save still being written may be writing state file 122 and reading the others.
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    return WriteStateFileNow(folder, index, bytes);
}

// ---- Reading ------------------------------------------------------------------------------------

HRESULT ReadLocalSaveHeader(IRFile* file, SLocalSaveHeader* header, bool readThumbnail, SSaveThumbnailImage* image,
                            uint32_t* tableOffset) {
    if (!file || !header) FAIL_RETURN(E_INVALIDARG);
    SSaveFileHead head{};
    HRESULT hr = ReadSaveFileHead(file, &head);
    if (FAILED(hr)) return hr;
    if (head.Tag != SAVE_HEAD_LOCAL) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    uint8_t record[LOCAL_SAVE_HEADER_RECORD_SIZE];
    if (FAILED(hr = file->Read(record, sizeof(record)))) return REPORT_HR(hr);
    // A CRC run over data followed by its own CRC gives 0 when nothing changed, so the stored
    // value need not be extracted and compared.
    if (ByteOrder::GetU32(record) != LOCAL_SAVE_HEADER_TAG || UpdateCrc16(record, sizeof(record), nullptr) != 0)
        FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    // Collected in a local, so the caller's header keeps its content when a later step fails.
    SLocalSaveHeader read{};
    DecodeHeader(record, &read);
    // With readThumbnail false the file is left standing at the thumbnail record; with true it
    // stands behind it, even when image is null.
    if (readThumbnail && FAILED(hr = ReadSaveThumbnail(file, image))) return hr;
    read.Version = head.Version;
    read.Compatibility = SAVE_HEAD_THIRD_VALUE;
    *header = read;
    if (tableOffset) *tableOffset = head.TableOffset;
    return S_OK;
}

HRESULT ReadLocalSaveTable(IRFile* file, uint32_t tableOffset, SLocalSaveStateEntry entries[LOCAL_SAVE_STATE_COUNT]) {
    if (!file || !entries) FAIL_RETURN(E_INVALIDARG);
    uint64_t size = 0;
    HRESULT hr = file->GetSizeU64(&size);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = SeekTo(file, tableOffset))) return hr;
    uint8_t table[LOCAL_SAVE_TABLE_SIZE];
    if (FAILED(hr = file->Read(table, sizeof(table)))) return REPORT_HR(hr);
    if (UpdateCrc16(table, sizeof(table), nullptr) != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    // Every state file lies between the table and the digest.
    const uint64_t first = static_cast<uint64_t>(tableOffset) + LOCAL_SAVE_TABLE_SIZE;
    // A file shorter than the digest gives 0 here. Since first is above 0, every entry then fails
    // the range test, even an empty one.
    const uint64_t last = size >= LOCAL_SAVE_DIGEST_SIZE ? size - LOCAL_SAVE_DIGEST_SIZE : 0;
    for (uint32_t i = 0; i < LOCAL_SAVE_STATE_COUNT; ++i) {
        const uint32_t offset = ByteOrder::GetU32(table + i * 8), length = ByteOrder::GetU32(table + i * 8 + 4);
        // The sum is formed in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010 and
        // is refused, where 32 bits would wrap to 0x10. Entries before a bad one have already been
        // stored when this fails.
        if (offset < first || static_cast<uint64_t>(offset) + length > last) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
        entries[i] = {offset, length};
    }
    return S_OK;
}

HRESULT ReadLocalSave(IRFile* file, SLocalSaveHeader* header, SSaveThumbnailImage* image, const wchar_t* folder) {
    if (!file || !header || !folder) FAIL_RETURN(E_INVALIDARG);
    uint32_t table = 0;
    SLocalSaveHeader read{};
    // The header is read into a local and handed over at the very end, when the state files are in
    // place. The image, in contrast, is filled right here.
    HRESULT hr = ReadLocalSaveHeader(file, &read, true, image, &table);
    if (FAILED(hr)) return hr;
    SLocalSaveStateEntry entries[LOCAL_SAVE_STATE_COUNT];
    if (FAILED(hr = ReadLocalSaveTable(file, table, entries))) return hr;

    // All four go to temporary files first; the state files are replaced only when all are written.
    wchar_t paths[LOCAL_SAVE_STATE_COUNT][MAX_PATH], temps[LOCAL_SAVE_STATE_COUNT][MAX_PATH + 8];
    std::vector<uint8_t> states[LOCAL_SAVE_STATE_COUNT];
    // Counts the temporary files that are complete, and so tells the cleanup after the loop which
    // ones to delete.
    uint32_t written = 0;
    for (; written < LOCAL_SAVE_STATE_COUNT; ++written) {
        const uint32_t i = written;
        if (!StateFileName(paths[i], folder, i) || _snwprintf(temps[i], MAX_PATH, L"%ls.tmp", paths[i]) <= 0) {
            hr = REPORTED(E_FAIL);
            break;
        }
        // Each state is found through its table entry, so the reader does not depend on the states
        // lying one after another.
        if (FAILED(hr = SeekTo(file, entries[i].Offset))) break;
        try {
            states[i].assign(entries[i].Size, 0);
        } catch (const std::bad_alloc&) {
            hr = REPORTED(E_OUTOFMEMORY);
            break;
        }
        if (entries[i].Size && FAILED(hr = file->Read(states[i].data(), entries[i].Size))) {
            REPORT_HR(hr);
            break;
        }
        if (FAILED(hr = WriteNewFile(temps[i], states[i]))) {
            // This file is not yet counted in written, so the cleanup below would miss it.
            DeleteFileW(temps[i]);
            break;
        }
    }
    if (FAILED(hr)) {
        for (uint32_t i = 0; i < written; ++i) DeleteFileW(temps[i]);
        return hr;
    }
    for (uint32_t i = 0; i < LOCAL_SAVE_STATE_COUNT; ++i) {
        // Each rename replaces one file, and write-through makes the call return only after the
        // move has reached the disk. If rename i fails, the files before it are already replaced,
        // and the temporary files from i on are deleted.
        if (!g_FileSystem.MoveFileExW(temps[i], paths[i], MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            hr = REPORT_HR(HResultFromLastError());
            for (uint32_t j = i; j < LOCAL_SAVE_STATE_COUNT; ++j) DeleteFileW(temps[j]);
            return hr;
        }
        // Done after the rename, because the stamp is taken from the file under its final name.
        // The next save can then use these bytes without reading them back.
        RememberStateFile(i, paths[i], states[i]);
    }
    *header = read;
    return S_OK;
}

HRESULT UnpackLocalSaveFile(const wchar_t* folder, uint32_t index, SLocalSaveHeader* header) {
    // Number 0 is refused here as it is in WriteSave.
    if (index == 0 || !header) FAIL_RETURN(E_INVALIDARG);
    wchar_t path[MAX_PATH];
    if (!BuildLocalSaveFileNameIn(path, folder, index)) FAIL_RETURN(E_FAIL);
    // The save may still be on its way, and a pending one may be writing state file 122.
    HRESULT hr = FlushPendingSaves();
    if (FAILED(hr)) return REPORT_HR(hr);
    CRWFile file;
    hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Passing no image skips the thumbnail without decoding it.
    return ReadLocalSave(&file, header, nullptr, folder);
}

HRESULT VerifyLocalSave(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    uint64_t size = 0;
    HRESULT hr = file->GetSizeU64(&size);
    if (FAILED(hr)) return REPORT_HR(hr);
    // A save has 32-bit offsets throughout, so a larger file cannot be one, and a file shorter
    // than the digest has nothing to compare.
    if (size < LOCAL_SAVE_DIGEST_SIZE || size > UINT32_MAX) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    if (FAILED(hr = SeekTo(file, 0))) return hr;
    CMD5 md5;
    uint8_t piece[LOCAL_SAVE_DIGEST_PIECE];
    // Hashes everything except the digest at the end, piece by piece, so a large save needs no
    // buffer of its own size. The last piece is as short as the remainder.
    for (uint64_t remaining = size - LOCAL_SAVE_DIGEST_SIZE; remaining;) {
        const uint32_t n = remaining < sizeof(piece) ? static_cast<uint32_t>(remaining) : LOCAL_SAVE_DIGEST_PIECE;
        if (FAILED(hr = file->ReadWithMD5(piece, n, &md5))) return REPORT_HR(hr);
        remaining -= n;
    }
    uint8_t digest[LOCAL_SAVE_DIGEST_SIZE], stored[LOCAL_SAVE_DIGEST_SIZE];
    if (!md5.Final(digest)) FAIL_RETURN(E_FAIL);
    // The loop stopped exactly where the digest begins, so no seek is needed.
    if (FAILED(hr = file->Read(stored, sizeof(stored)))) return REPORT_HR(hr);
    if (std::memcmp(digest, stored, sizeof(digest)) != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    // A matching digest shows unchanged bytes, not that they form a local save. The header is
    // therefore read from the start to check its tag and CRC, and its content is then dropped.
    if (FAILED(hr = SeekTo(file, 0))) return hr;
    SLocalSaveHeader header{};
    return ReadLocalSaveHeader(file, &header, false, nullptr);
}

HRESULT VerifyLocalSaveFile(const wchar_t* path) {
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    return VerifyLocalSave(&file);
}
