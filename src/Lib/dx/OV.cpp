#include "Lib/dx/OV.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <new>
#include <string>

#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kChunkFrames = kOvPlayRate / 5;  // one fifth of a second
constexpr uint32_t kWholeLimitFrames = kOvPlayRate * 2;
constexpr uint32_t kOvReadBytes = 4096;
constexpr HRESULT E_OV_OPEN = static_cast<HRESULT>(0x8007006E);  // the file cannot be opened

FILE* OpenCrtFile(const wchar_t* path) {
    FILE* file = path ? _wfopen(path, L"rb") : nullptr;
    if (!file) LogReport(SRC_LOC, REPORT_ERROR, L"error : cannot open %ls", path ? path : L"(null)");
    return file;
}

HRESULT CrtFileSize(FILE* file, uint64_t* size) {
    if (_fseeki64(file, 0, SEEK_END) != 0) FAIL_RETURN(E_FAIL);
    const int64_t end = _ftelli64(file);
    if (end < 0) FAIL_RETURN(E_FAIL);
    *size = static_cast<uint64_t>(end);
    return S_OK;
}
}  // namespace

const ov_callbacks COV::kCallbacks = OvWindowCallbacks<COV::SCrtWindow, ReadAtCrt>();

COV::COV() = default;

COV::~COV() { COV::Release(); }

HRESULT COV::OpenFile(const wchar_t* path) {
    Release();
    FILE* file = OpenCrtFile(path);
    if (!file) return E_OV_OPEN;
    SOvWindow window;
    HRESULT hr = CrtFileSize(file, &window.Length);
    if (FAILED(hr)) {
        fclose(file);
        return hr;
    }
    return OpenWindow(file, window);
}

HRESULT COV::OpenIndexed(const wchar_t* indexPath, OvIndex::EKind kind, uint32_t n) {
    Release();
    FILE* file = OpenCrtFile(indexPath);
    if (!file) return E_OV_OPEN;
    OvIndex::SEntry entry;
    const HRESULT hr = ReadOvIndexEntry(kind, n, file, &entry, nullptr);
    if (FAILED(hr)) {
        fclose(file);
        return REPORT_HR(hr);
    }
    SOvWindow window;
    window.Offset = entry.Offset;
    window.Length = entry.Length;
    window.LoopStart = entry.LoopStart;
    window.TotalLength = entry.TotalLength;
    return OpenWindow(file, window);
}

HRESULT COV::OpenHandle(HANDLE file, uint32_t size) {
    Release();
    if (!file || file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) FAIL_RETURN(E_INVALIDARG);
    int64_t position = 0, fileSize = 0;
    HRESULT hr = GetFilePosition64(file, &position);
    if (SUCCEEDED(hr)) hr = GetFileSize64(file, &fileSize);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (position > fileSize || static_cast<uint64_t>(size) > static_cast<uint64_t>(fileSize - position))
        FAIL_RETURN(E_DATA_DAMAGED);
    SOvWindow window;
    window.Offset = static_cast<uint64_t>(position);
    window.Length = size ? size : static_cast<uint64_t>(fileSize - position);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return REPORT_HR(HResultFromLastError());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(copy);
        FAIL_RETURN(E_FAIL);
    }
    FILE* crt = _fdopen(fd, "rb");
    if (!crt) {
        _close(fd);
        FAIL_RETURN(E_FAIL);
    }
    m_fd = fd;
    return OpenWindow(crt, window);
}

HRESULT COV::OpenWindow(FILE* file, const SOvWindow& window) {
    m_window.File = file;
    m_window.Window = window;
    m_window.Window.Position = 0;
    const HRESULT hr = OpenDecoder();
    if (FAILED(hr)) Release();
    return hr;
}

HRESULT COV::OpenDecoder() {
    const int result = ov_open_callbacks(&m_window, &m_vf, nullptr, 0, kCallbacks);
    if (result < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : ov_open_callbacks result=%d", result);
        return E_DATA_DAMAGED;
    }
    m_vfOpen = true;
    WAVEFORMATEX format;
    HRESULT hr = GetOvPlayFormat(&m_vf, &format);
    if (FAILED(hr)) return hr;
    uint32_t frames = 0;
    if (FAILED(hr = GetOvTotalFrames(&m_vf, m_window.Window, &frames))) return hr;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&format);
    m_format.assign(bytes, bytes + kWaveFormatKeptBytes);
    m_silence = 0;
    m_whole = frames < kWholeLimitFrames;
    m_chunkBytes = kChunkFrames * format.nBlockAlign;
    m_notifyCount = m_whole ? 0 : kRingChunks;
    m_decodeBuffer = new (std::nothrow) uint8_t[m_chunkBytes + kOvReadBytes];
    if (!m_decodeBuffer) FAIL_RETURN(E_OUTOFMEMORY);
    const uint32_t bufferBytes = m_whole ? frames * format.nBlockAlign : m_chunkBytes * kRingChunks;
    if (FAILED(hr = CreateDsBuffer(bufferBytes))) return hr;
    m_lpfnUpdate = m_whole ? &COV::WholeBody : &COV::StreamBody;
    // The first ten chunks, or the whole sound, at once.
    return DecodeAndWrite(bufferBytes);
}

uint32_t COV::DecodeChunk() {
    uint32_t filled = 0;
    if (m_carry > 0) {
        memmove(m_decodeBuffer, m_decodeBuffer + m_chunkBytes, m_carry);
        filled = m_carry;
        m_carry = 0;
    }
    bool justSeeked = false;
    while (filled < m_chunkBytes && !m_ended) {
        const long r = ReadOvSamples(&m_vf, reinterpret_cast<char*>(m_decodeBuffer + filled), kOvReadBytes);
        if (r > 0) {
            filled += static_cast<uint32_t>(r);
            justSeeked = false;
            continue;
        }
        // The end of the stream: a looping stream goes on from its loop start, unless the loop
        // yields nothing.
        if (m_loopRequested && !m_whole && !justSeeked && ov_pcm_seek(&m_vf, m_window.Window.LoopStart) == 0) {
            justSeeked = true;
            continue;
        }
        m_ended = true;
    }
    const uint32_t sound = filled < m_chunkBytes ? filled : m_chunkBytes;
    m_carry = filled - sound;
    memset(m_decodeBuffer + sound, m_silence, m_chunkBytes - sound);
    m_chunkFill = sound;
    return sound;
}

HRESULT COV::DecodeAndWrite(uint32_t bytes) {
    while (bytes > 0) {
        if (DecodeChunk() > 0) ++m_soundChunks;
        const uint32_t n = bytes < m_chunkBytes ? bytes : m_chunkBytes;
        const HRESULT hr = WriteToBuffer(m_decodeBuffer, n);
        if (FAILED(hr)) return hr;
        bytes -= n;
    }
    return S_OK;
}

bool COV::ChunkPlayed() {
    // A stream ends once the last chunk that held sound has been played.
    ++m_chunksPlayed;
    if (m_ended && m_chunksPlayed >= m_soundChunks) return false;
    return SUCCEEDED(DecodeAndWrite(m_chunkBytes));
}

HRESULT COV::Play() {
    if (!m_lpdsb || !m_lpdsn) {
        LogReport(SRC_LOC, REPORT_ERROR, L"COV::Play( m_lpdsb == NULL || m_lpdsn == NULL )");
        return E_PENDING;
    }
    if (!m_lpfnUpdate) m_lpfnUpdate = &COV::WholeBody;  // a duplicate
    m_chunksPlayed = 0;
    HRESULT hr = m_whole ? InitNotify2() : InitNotify1();
    if (FAILED(hr)) return hr;
    m_looping = m_loopRequested;
    return PlayBuffer(!m_whole || m_loopRequested ? DSBPLAY_LOOPING : 0);
}

void COV::ReleaseSound() {
    {
        CLock lock(this);
        if (m_vfOpen) ov_clear(&m_vf);
        m_vfOpen = false;
        if (m_window.File) fclose(m_window.File);  // also closes a duplicated handle
        m_window = SCrtWindow();
        m_fd = -1;
        delete[] m_decodeBuffer;
        m_decodeBuffer = nullptr;
    }
    CWave2::ReleaseSound();
}

void COV::Release() {
    CWave2::Release();
    if (m_thread) return;  // left to its thread, with the decoder
    m_carry = m_chunkFill = 0;
    m_ended = m_whole = false;
    m_soundChunks = 0;
    m_chunksPlayed = 0;
}

HRESULT COV::DuplicateFrom(COV& source) {
    if (!source.m_whole) FAIL_RETURN(E_INVALIDARG);
    Release();
    const HRESULT hr = CWave2::DuplicateFrom(source);
    if (SUCCEEDED(hr)) m_whole = true;
    return hr;
}

HRESULT COV::ConvertToWave(const wchar_t* indexPath, OvIndex::EKind kind, uint32_t n, const wchar_t* wavePath) {
    if (!wavePath) FAIL_RETURN(E_INVALIDARG);
    // Decoded through an object of its own, never played: only its window and decoder are used.
    COV source;
    FILE* file = OpenCrtFile(indexPath);
    if (!file) return E_OV_OPEN;
    OvIndex::SEntry entry;
    HRESULT hr = ReadOvIndexEntry(kind, n, file, &entry, nullptr);
    if (FAILED(hr)) {
        fclose(file);
        return REPORT_HR(hr);
    }
    source.m_window.File = file;
    source.m_window.Window.Offset = entry.Offset;
    source.m_window.Window.Length = entry.Length;
    const int result = ov_open_callbacks(&source.m_window, &source.m_vf, nullptr, 0, kCallbacks);
    if (result < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : ov_open_callbacks result=%d", result);
        return E_DATA_DAMAGED;
    }
    source.m_vfOpen = true;
    WAVEFORMATEX format;
    if (FAILED(hr = GetOvPlayFormat(&source.m_vf, &format))) return hr;

    // Written beside the target first, so that a failure leaves any older file as it was.
    const std::wstring temp = std::wstring(wavePath) + L".tmp";
    HANDLE out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return REPORT_HR(HResultFromLastError());
    uint8_t header[kWaveWrittenHeaderBytes] = {};
    auto write = [out](const void* data, uint32_t bytes) {
        DWORD done = 0;
        return WriteFile(out, data, bytes, &done, nullptr) && done == bytes;
    };
    bool ok = write(header, sizeof(header));
    uint64_t dataBytes = 0;
    char samples[kOvReadBytes];
    while (ok) {
        const long r = ReadOvSamples(&source.m_vf, samples, sizeof(samples));
        if (r <= 0) break;
        dataBytes += static_cast<uint64_t>(r);
        ok = dataBytes <= 0xFFFFFFFFu - kWaveWrittenHeaderBytes && write(samples, static_cast<uint32_t>(r));
    }
    if (ok) {
        BuildWaveHeader(format, static_cast<uint32_t>(dataBytes), header);
        ok = SetFilePointer(out, 0, nullptr, FILE_BEGIN) == 0 && write(header, sizeof(header));
    }
    hr = ok ? S_OK : HResultFromLastError();
    CloseHandle(out);
    if (ok && !MoveFileExW(temp.c_str(), wavePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        hr = HResultFromLastError();
        ok = false;
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        return REPORTED(SUCCEEDED(hr) ? E_FAIL : hr);
    }
    return S_OK;
}
