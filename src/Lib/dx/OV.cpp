/*
 * Plays Ogg Vorbis sound from a window of a file, given by path, index entry or open handle, and
 * can also convert an indexed sound to a wave file. The open calls all end in OpenWindow and
 * OpenDecoder, which decode a short sound completely into its buffer and give a longer one a ring
 * of chunks. From then on ChunkPlayed decodes one more chunk for each one played, until the last
 * chunk with sound is through. The decoder, its file and the decode buffer belong to the SOvSound,
 * and ReleaseSound frees them.
 */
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
// Sounds below this length are held whole; one of exactly this length is already streamed.
constexpr uint32_t kWholeLimitFrames = kOvPlayRate * 2;
// Largest single read from the decoder, and also the spare room behind the chunk in DecodeBuffer.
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

// A failed open leaves VfOpen false, so Close skips ov_clear but still closes the file.
HRESULT COV::SCrtDecoder::Open() {
    const int result = ov_open_callbacks(&Window, &Vf, nullptr, 0, kCallbacks);
    if (result < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : ov_open_callbacks result=%d", result);
        return E_DATA_DAMAGED;
    }
    VfOpen = true;
    return S_OK;
}

// The decoder goes before the file it reads from. Both are reset, so a second call does nothing.
void COV::SCrtDecoder::Close() {
    if (VfOpen) ov_clear(&Vf);
    VfOpen = false;
    if (Window.File) fclose(Window.File);  // also closes a duplicated handle
    Window = SCrtWindow();
}

COV::SOvSound::~SOvSound() { delete[] DecodeBuffer; }

COV::COV() = default;

COV::~COV() { COV::Release(); }

COV::SOvSound* COV::NewSound() { return new (std::nothrow) SOvSound; }

const SOvWindow& COV::GetWindow() const {
    static const SOvWindow none;
    return m_sound ? OvSound()->Decoder.Window.Window : none;
}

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
    return OpenWindow(file, window, -1);
}

// The index and the sounds it lists share one file, so the FILE that served the lookup goes on to
// serve the decoder.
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
    return OpenWindow(file, window, -1);
}

// The window starts at the handle's current position, and size 0 means up to the end of the file.
// At position 1000 of a 5000-byte file, size 0 gives a length of 4000, while size 4001 is refused.
// The caller keeps its own handle, as the sound works on a duplicate.
HRESULT COV::OpenHandle(HANDLE file, uint32_t size) {
    Release();
    if (!file || file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) FAIL_RETURN(E_INVALIDARG);
    int64_t position = 0, fileSize = 0;
    HRESULT hr = GetFilePosition64(file, &position);
    if (SUCCEEDED(hr)) hr = GetFileSize64(file, &fileSize);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The position is compared first, so that the subtraction cannot go negative and turn into a
    // huge unsigned value.
    if (position > fileSize || static_cast<uint64_t>(size) > static_cast<uint64_t>(fileSize - position))
        FAIL_RETURN(E_DATA_DAMAGED);
    SOvWindow window;
    window.Offset = static_cast<uint64_t>(position);
    window.Length = size ? size : static_cast<uint64_t>(fileSize - position);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return REPORT_HR(HResultFromLastError());
    // Ownership moves up with each step: the descriptor takes over the handle, then the FILE takes
    // over the descriptor. Each failure therefore closes only the outermost one made so far.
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
    return OpenWindow(crt, window, fd);
}

// Takes over file even on failure: it is closed here while no sound exists to hold it, and by the
// decoder's Close once it is stored there.
HRESULT COV::OpenWindow(FILE* file, const SOvWindow& window, int fd) {
    HRESULT hr = BeginSound();
    if (FAILED(hr)) {
        fclose(file);
        return hr;
    }
    SOvSound& s = *OvSound();
    s.Decoder.Window.File = file;
    s.Decoder.Window.Window = window;
    s.Decoder.Window.Window.Position = 0;
    s.Fd = fd;
    hr = OpenDecoder();
    if (FAILED(hr)) Release();
    return hr;
}

HRESULT COV::OpenDecoder() {
    SOvSound& s = *OvSound();
    HRESULT hr = s.Decoder.Open();
    if (FAILED(hr)) return hr;
    WAVEFORMATEX format;
    if (FAILED(hr = GetOvPlayFormat(&s.Decoder.Vf, &format))) return hr;
    uint32_t frames = 0;
    if (FAILED(hr = GetOvTotalFrames(&s.Decoder.Vf, s.Decoder.Window.Window, &frames))) return hr;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&format);
    m_format.assign(bytes, bytes + kWaveFormatKeptBytes);
    s.Silence = 0;
    s.Whole = frames < kWholeLimitFrames;
    s.ChunkBytes = kChunkFrames * format.nBlockAlign;
    s.NotifyCount = s.Whole ? 0 : kRingChunks;
    // The extra kOvReadBytes let a read that begins just below ChunkBytes run past the chunk
    // without leaving the buffer.
    s.DecodeBuffer = new (std::nothrow) uint8_t[s.ChunkBytes + kOvReadBytes];
    if (!s.DecodeBuffer) FAIL_RETURN(E_OUTOFMEMORY);
    // A whole sound of 10000 frames at 4 bytes each gets exactly 40000 bytes; a stream's size does
    // not depend on its length.
    const uint32_t bufferBytes = s.Whole ? frames * format.nBlockAlign : s.ChunkBytes * kRingChunks;
    if (FAILED(hr = CreateDsBuffer(bufferBytes))) return hr;
    s.Update = s.Whole ? &SSound::WholeBody : &SSound::StreamBody;
    // The first ten chunks, or the whole sound, at once.
    return s.DecodeAndWrite(bufferBytes);
}

// Produces exactly one chunk and returns how many of its bytes are sound. Reads may overshoot, and
// the surplus waits behind the chunk for the next call: with ChunkBytes 10000 and full reads of
// 4096, the third read reaches 12288, so Carry is 2288 and those bytes open the next chunk.
uint32_t COV::SOvSound::DecodeChunk() {
    uint32_t filled = 0;
    if (Carry > 0) {
        memmove(DecodeBuffer, DecodeBuffer + ChunkBytes, Carry);
        filled = Carry;
        Carry = 0;
    }
    bool justSeeked = false;
    while (filled < ChunkBytes && !Ended) {
        const long r = ReadOvSamples(&Decoder.Vf, reinterpret_cast<char*>(DecodeBuffer + filled), kOvReadBytes);
        if (r > 0) {
            filled += static_cast<uint32_t>(r);
            justSeeked = false;
            continue;
        }
        // The end of the stream: a looping stream goes on from its loop start, unless the loop
        // yields nothing.
        if (LoopRequested && !Whole && !justSeeked && ov_pcm_seek(&Decoder.Vf, Decoder.Window.Window.LoopStart) == 0) {
            justSeeked = true;
            continue;
        }
        // Reached only while the chunk is not yet full, so no carry is left over and further
        // chunks are pure silence for as long as Ended stays set.
        Ended = true;
    }
    const uint32_t sound = filled < ChunkBytes ? filled : ChunkBytes;
    Carry = filled - sound;
    memset(DecodeBuffer + sound, Silence, ChunkBytes - sound);
    ChunkFill = sound;
    return sound;
}

// Every pass decodes a full chunk, but the last may write less: 25000 bytes with ChunkBytes 10000
// go out as 10000, 10000 and 5000. SoundChunks counts only chunks that held sound, which
// ChunkPlayed needs to find the end.
HRESULT COV::SOvSound::DecodeAndWrite(uint32_t bytes) {
    if (!Decoder.VfOpen || !DecodeBuffer) FAIL_RETURN(E_PENDING);
    while (bytes > 0) {
        if (DecodeChunk() > 0) ++SoundChunks;
        const uint32_t n = bytes < ChunkBytes ? bytes : ChunkBytes;
        const HRESULT hr = WriteToBuffer(DecodeBuffer, n);
        if (FAILED(hr)) return hr;
        bytes -= n;
    }
    return S_OK;
}

bool COV::SOvSound::ChunkPlayed() {
    if (!Decoder.VfOpen) return SSound::ChunkPlayed();  // wave data loaded into a COV
    // A stream ends once the last chunk that held sound has been played.
    ++ChunksPlayed;
    // Ended alone is too early, since decoding runs ahead of playing by the ring's length. A sound
    // filling 12.5 chunks gives SoundChunks 13: decoding ends with the 13th, silence follows it
    // into the ring, and the 13th call returns false.
    if (Ended && ChunksPlayed >= SoundChunks) return false;
    return SUCCEEDED(DecodeAndWrite(ChunkBytes));
}

HRESULT COV::Play() {
    if (!HasBuffer() || !m_sound->Notify) {
        LogReport(SRC_LOC, REPORT_ERROR, L"COV::Play( m_lpdsb == NULL || m_lpdsn == NULL )");
        return E_PENDING;
    }
    SOvSound& s = *OvSound();
    if (!s.Update) s.Update = &SSound::WholeBody;  // a duplicate
    s.ChunksPlayed = 0;
    HRESULT hr = s.Whole ? InitNotify2() : InitNotify1();
    if (FAILED(hr)) return hr;
    s.Looping = m_loopRequested;
    // A ring has to wrap whether or not the sound repeats, as repeating a stream is DecodeChunk's
    // work. A whole sound loops only on request.
    return PlayBuffer(!s.Whole || m_loopRequested ? DSBPLAY_LOOPING : 0);
}

// The null DecodeBuffer makes a later DecodeAndWrite return E_PENDING and the destructor's delete
// harmless. The lock is dropped before the base class releases its share.
void COV::SOvSound::ReleaseSound() {
    {
        CLock lock(this);
        Decoder.Close();
        Fd = -1;
        delete[] DecodeBuffer;
        DecodeBuffer = nullptr;
    }
    SSound::ReleaseSound();
}

void COV::Release() { CWave2::Release(); }

HRESULT COV::DuplicateFrom(COV& source) {
    // A ring holds just part of its sound at a time, so streams are refused, and before Release,
    // which leaves the present sound untouched.
    if (!source.IsWhole()) FAIL_RETURN(E_INVALIDARG);
    Release();
    const HRESULT hr = CWave2::DuplicateFrom(source);
    if (SUCCEEDED(hr)) OvSound()->Whole = true;
    return hr;
}

HRESULT COV::ConvertToWave(const wchar_t* indexPath, OvIndex::EKind kind, uint32_t n, const wchar_t* wavePath) {
    if (!wavePath) FAIL_RETURN(E_INVALIDARG);
    // Decoded on the caller's thread, never played: a window and its decoder of its own.
    SCrtDecoder source;
    FILE* file = OpenCrtFile(indexPath);
    if (!file) return E_OV_OPEN;
    source.Window.File = file;
    OvIndex::SEntry entry;
    HRESULT hr = ReadOvIndexEntry(kind, n, file, &entry, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    source.Window.Window.Offset = entry.Offset;
    source.Window.Window.Length = entry.Length;
    if (FAILED(hr = source.Open())) return hr;
    WAVEFORMATEX format;
    if (FAILED(hr = GetOvPlayFormat(&source.Vf, &format))) return hr;

    // Written beside the target first, so that a failure leaves any older file as it was.
    const std::wstring temp = std::wstring(wavePath) + L".tmp";
    HANDLE out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return REPORT_HR(HResultFromLastError());
    uint8_t header[kWaveWrittenHeaderBytes] = {};
    auto write = [out](const void* data, uint32_t bytes) {
        DWORD done = 0;
        return WriteFile(out, data, bytes, &done, nullptr) && done == bytes;
    };
    // Reserves the header's place with zeros; the real one is written over it once the data size
    // is known.
    bool ok = write(header, sizeof(header));
    uint64_t dataBytes = 0;
    char samples[kOvReadBytes];
    while (ok) {
        const long r = ReadOvSamples(&source.Vf, samples, sizeof(samples));
        if (r <= 0) break;
        dataBytes += static_cast<uint64_t>(r);
        // Header and data together must fit in 32 bits, the width of a wave file's size fields.
        ok = dataBytes <= 0xFFFFFFFFu - kWaveWrittenHeaderBytes && write(samples, static_cast<uint32_t>(r));
    }
    if (ok) {
        BuildWaveHeader(format, static_cast<uint32_t>(dataBytes), header);
        ok = SetFilePointer(out, 0, nullptr, FILE_BEGIN) == 0 && write(header, sizeof(header));
    }
    // Read before CloseHandle, which could replace the last error.
    hr = ok ? S_OK : HResultFromLastError();
    CloseHandle(out);
    // The output was opened without sharing, so it has to be closed before it can be renamed.
    if (ok && !MoveFileExW(temp.c_str(), wavePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        hr = HResultFromLastError();
        ok = false;
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        // Exceeding the size limit or a short write need not set a last error, so a success code
        // is turned into E_FAIL here.
        return REPORTED(SUCCEEDED(hr) ? E_FAIL : hr);
    }
    return S_OK;
}
