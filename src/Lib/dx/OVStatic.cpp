/*
 * Decodes an Ogg Vorbis stream whole into memory, then copies it into one DirectSound buffer of
 * exactly that size. Each opener releases the old sound, finds the part of the file that holds the
 * stream and hands both to Decode, which does the decoding on the caller's thread and drops its
 * own state before it returns. What stays is the base class's sound with its buffer and, if the
 * caller asks, the file handle. No start function is set here, so Play goes straight to the
 * buffer, with no notifications and no thread.
 */
#include "Lib/dx/OVStatic.h"

#include <cstring>
#include <new>

#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kOvStaticReadBytes = 4096;

HANDLE OpenForDecoding(const wchar_t* path, uint32_t index) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!path || FAILED(OpenFileHandle(&file, path, true, false, false))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ファイルをオープンすることが出来ない。 Name : %ls / Index : %d",
                  path ? path : L"(null)", static_cast<int>(index));
        return INVALID_HANDLE_VALUE;
    }
    return file;
}
}  // namespace

COVStatic::COVStatic() = default;

COVStatic::~COVStatic() { Release(); }

HRESULT COVStatic::OpenFile(const wchar_t* path) {
    Release();
    HANDLE file = OpenForDecoding(path, static_cast<uint32_t>(-1));
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    SOvWindow window;
    int64_t size = 0;
    HRESULT hr = GetFileSize64(file, &size);
    window.Length = static_cast<uint64_t>(size);
    if (SUCCEEDED(hr)) hr = Decode(file, window);
    CloseHandle(file);
    return hr;
}

// Takes the handle over: past the first check it is closed on every failure, even with keepHandle
// set, so the caller must not use it after an error.
HRESULT COVStatic::OpenHandle(HANDLE file, uint32_t size, bool keepHandle) {
    Release();
    if (!file || file == INVALID_HANDLE_VALUE) FAIL_RETURN(E_INVALIDARG);
    int64_t position = 0, fileSize = 0;
    HRESULT hr = GetFilePosition64(file, &position);
    if (SUCCEEDED(hr)) hr = GetFileSize64(file, &fileSize);
    // The position is compared first, because fileSize - position would otherwise be negative and
    // turn into a huge unsigned number. With position 100 in a file of 1000 bytes, size 900 passes
    // and 901 is refused.
    if (SUCCEEDED(hr) && (position > fileSize || static_cast<uint64_t>(size) > static_cast<uint64_t>(fileSize - position)))
        hr = REPORTED(E_DATA_DAMAGED);
    if (SUCCEEDED(hr)) {
        SOvWindow window;
        window.Offset = static_cast<uint64_t>(position);
        window.Length = size ? size : static_cast<uint64_t>(fileSize - position);
        hr = Decode(file, window);
    }
    if (SUCCEEDED(hr) && keepHandle) {
        // Stored only now: Decode begins with a new sound, and a handle set earlier would have
        // been closed with the old one.
        m_sound->File = file;
    } else {
        CloseHandle(file);
    }
    return hr;
}

HRESULT COVStatic::OpenArchiveEntry(const wchar_t* path, uint32_t n) {
    Release();
    HANDLE file = OpenForDecoding(path, n);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    OvIndex::SEntry entry;
    SOvIndexInfo info;
    HRESULT hr = ReadOvIndexEntry(OvIndex::EKind::Archive, n, file, &entry, &info);
    if (hr == E_VM_VERSION) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ファイルバージョンが異なる。 Lib : %08X / File : %08X", OvIndex::kArchiveVersion,
                  info.Version);
    } else if (hr == E_OV_NO_ENTRY) {
        LogReport(SRC_LOC, REPORT_ERROR, L"指定されたインデックス番号が不正。 Index : %d / Arc : %d", static_cast<int>(n),
                  static_cast<int>(info.Count));
    } else if (FAILED(hr)) {
        // A head that cannot be read, or a table whose numbers the file cannot hold.
        LogReport(SRC_LOC, REPORT_ERROR, L"ファイルをヘッダを読み込むことが出来ない。 Name : %ls / Index : %d", path,
                  static_cast<int>(n));
    } else {
        SOvWindow window;
        window.Offset = entry.Offset;
        window.Length = entry.Length;
        window.LoopStart = entry.LoopStart;
        window.TotalLength = entry.TotalLength;
        hr = Decode(file, window);
    }
    CloseHandle(file);
    return hr;
}

HRESULT COVStatic::Decode(HANDLE file, const SOvWindow& window) {
    HRESULT hr = BeginSound();
    if (FAILED(hr)) return hr;
    m_window.File = file;
    m_window.Window = window;
    m_window.Window.Position = 0;
    const ov_callbacks callbacks = OvWindowCallbacks<SWin32Window, ReadAtHandle>();
    const int result = ov_open_callbacks(&m_window, &m_vf, nullptr, 0, callbacks);
    if (result < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ov_open_callbacks でエラー。 result = %08X", static_cast<unsigned>(result));
        m_window = SWin32Window();
        return E_DATA_DAMAGED;
    }
    WAVEFORMATEX format = {};
    uint32_t frames = 0;
    hr = GetOvPlayFormat(&m_vf, &format);
    if (SUCCEEDED(hr)) hr = GetOvTotalFrames(&m_vf, m_window.Window, &frames);
    const uint64_t wholeBytes = static_cast<uint64_t>(frames) * format.nBlockAlign;
    // DSBSIZE_MAX is 268435455 bytes, so a stereo stream of 4 bytes per frame may have at most
    // 67108863 frames. The product is formed in 64 bits, so a large frame count cannot wrap round
    // and pass.
    if (SUCCEEDED(hr) && wholeBytes > DSBSIZE_MAX) hr = REPORTED(E_DATA_DAMAGED);
    if (SUCCEEDED(hr)) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&format);
        m_format.assign(bytes, bytes + kWaveFormatKeptBytes);
        // A read may store up to 4096 bytes whenever filled is still below wholeBytes, so the last
        // one can run past the sound: with 10000 bytes and 8192 filled it may end at 12288. The
        // extra room takes that overrun, which is not copied to the buffer.
        m_decodeBuffer = new (std::nothrow) uint8_t[wholeBytes + kOvStaticReadBytes];
        if (!m_decodeBuffer) {
            LogReport(SRC_LOC, REPORT_ERROR, L"m_DecodeBuffer_Ptr にメモリが確保できない。");
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr)) {
        uint64_t filled = 0;
        while (filled < wholeBytes) {
            const long r = ReadOvSamples(&m_vf, reinterpret_cast<char*>(m_decodeBuffer + filled), kOvStaticReadBytes);
            if (r <= 0) break;
            filled += static_cast<uint64_t>(r);
        }
        if (filled < wholeBytes) memset(m_decodeBuffer + filled, 0, wholeBytes - filled);
        m_sound->DataBytes = static_cast<uint32_t>(wholeBytes);
        if (FAILED(hr = CreateDsBuffer(static_cast<uint32_t>(wholeBytes)))) {
            LogReport(SRC_LOC, REPORT_ERROR, L"DirectSoundBuffer または DirectSoundNotify の作成に失敗。");
        } else {
            void* first = nullptr;
            DWORD firstBytes = 0;
            CLock lock(m_sound);
            IDirectSoundBuffer* buffer = m_sound->Buffer;
            const uint32_t bufferBytes = m_sound->BufferBytes;
            // Locking the whole buffer from 0 gives a single region, so no second pointer is asked
            // for.
            hr = buffer->Lock(0, bufferBytes, &first, &firstBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
            if (FAILED(hr)) {
                LogReport(SRC_LOC, REPORT_ERROR, L"CopyPlayBuffer : DirectSoundBuffer をロックできません。");
            } else {
                memcpy(first, m_decodeBuffer, firstBytes < bufferBytes ? firstBytes : bufferBytes);
                buffer->Unlock(first, firstBytes, nullptr, 0);
            }
        }
    }
    // The decoder goes before the window it reads through; its close callback leaves the file open
    // for the opener to close or keep.
    ov_clear(&m_vf);
    m_window = SWin32Window();
    delete[] m_decodeBuffer;
    m_decodeBuffer = nullptr;
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    m_sound->ChunkBytes = m_sound->BufferBytes;
    m_sound->DataChunks = 1;
    return S_OK;
}

HRESULT COVStatic::Play(bool loop) { return loop ? PlayLooping() : PlayOnce(); }
