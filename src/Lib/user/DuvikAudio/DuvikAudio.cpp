/*
 * Opens Vorbis sounds that carry a header of their own, alone or as entries of a pack, and plays
 * them through a DirectSound buffer. The player opens a source on a file handle; the source checks
 * the header and starts vorbisfile through callbacks that unscramble the data behind it. The
 * player then hands the source to Create. Fill delivers the decoded PCM, goes back at the loop
 * points and notes which tenths of a second are loud, and IsLoudNow looks up the play position in
 * that map. The source is shared with the buffer, so Close releases the buffer before its own
 * share.
 */
#include "Lib/user/DuvikAudio/DuvikAudio.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Report.h"

using namespace DuvikAudio;

namespace {
// A sample louder than this makes its tenth of a second loud: 16-bit signed, and 8-bit unsigned
// as its distance from 128.
constexpr uint32_t kQuietLimit16 = 1600;
// 1600 / 256 is 6.25, so both limits stand for about the same loudness.
constexpr uint32_t kQuietLimit8 = 6;
constexpr uint32_t kStreamLevelEntries = 20;  // the 2-second ring in tenths

// Reads a field and its running CRC; a failed read is reported.
HRESULT ReadField(IRFile* file, void* data, uint32_t bytes, uint16_t* crc) {
    // The CRC runs on from call to call through crc. Once the stored CRC has been read through it
    // as well, it must be 0.
    HRESULT hr = file->ReadWithCrc16(data, bytes, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}
}  // namespace

// Zero and above count as success, so a byte count from ov_read may be passed too. A hole in the
// data, which vorbisfile could read past, is treated as damage here.
HRESULT OvResultToHr(int result) {
    if (result >= 0) return S_OK;
    switch (result) {
    case OV_ENOSEEK: return static_cast<HRESULT>(0x80070019);
    case OV_EBADLINK:
    case OV_EBADPACKET:
    case OV_ENOTAUDIO:
    case OV_EBADHEADER:
    case OV_ENOTVORBIS:
    case OV_HOLE: return E_DATA_DAMAGED;
    case OV_EINVAL: return E_INVALIDARG;
    case OV_EREAD: return static_cast<HRESULT>(0x8007001E);
    case OV_EOF: return static_cast<HRESULT>(0x80070026);
    default: return E_FAIL;
    }
}

// The header is two blocks, each closed by its own CRC: magic and version, then tag, lengths and
// extra bytes. The file must stand at the magic. Extra is read straight into *header before its
// CRC is known, so after a failure *header must not be used.
HRESULT ReadDuvikAudioHeader(IRFile* file, SAudioHeader* header) {
    if (!file || !header) FAIL_RETURN(E_INVALIDARG);
    uint16_t crc = 0;
    uint8_t magic[4], word[4], stored[2];
    HRESULT hr = ReadField(file, magic, 4, &crc);
    if (FAILED(hr)) return hr;
    if (memcmp(magic, kAudioMagic, 4) != 0) FAIL_RETURN(E_DATA_DAMAGED);
    if (FAILED(hr = ReadField(file, word, 4, &crc)) || FAILED(hr = ReadField(file, stored, 2, &crc))) return hr;
    if (crc != 0 || ByteOrder::GetU32(word) != kAudioVersion) FAIL_RETURN(E_DATA_DAMAGED);
    crc = 0;
    if (FAILED(hr = ReadField(file, word, 4, &crc))) return hr;
    if (ByteOrder::GetU32(word) != kAudioTag) FAIL_RETURN(E_DATA_DAMAGED);
    uint8_t info[12];
    if (FAILED(hr = ReadField(file, info, 12, &crc)) ||
        FAILED(hr = ReadField(file, header->Extra, kAudioExtraBytes, &crc)) ||
        FAILED(hr = ReadField(file, stored, 2, &crc)))
        return hr;
    if (crc != 0) FAIL_RETURN(E_DATA_DAMAGED);
    header->Length = ByteOrder::GetU32(info);
    header->LoopStart = ByteOrder::GetU32(info + 4);
    header->LoopEnd = ByteOrder::GetU32(info + 8);
    // The position right behind the header becomes offset 0 of the Vorbis data; the seek and tell
    // callbacks convert with it.
    if (FAILED(hr = file->GetPosition(&header->DataStart))) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadDuvikPackHeader(IRFile* file, uint16_t* count) {
    if (!file || !count) FAIL_RETURN(E_INVALIDARG);
    uint16_t crc = 0;
    uint8_t magic[4], word[4], stored[2], n[2];
    HRESULT hr = ReadField(file, magic, 4, &crc);
    if (FAILED(hr)) return hr;
    if (memcmp(magic, kPackMagic, 4) != 0) FAIL_RETURN(E_DATA_DAMAGED);
    if (FAILED(hr = ReadField(file, word, 4, &crc)) || FAILED(hr = ReadField(file, stored, 2, &crc))) return hr;
    if (crc != 0 || ByteOrder::GetU32(word) != kPackVersion) FAIL_RETURN(E_DATA_DAMAGED);
    // The check above has just shown crc to be 0, so the second block starts a fresh CRC without a
    // reset.
    if (FAILED(hr = ReadField(file, word, 4, &crc))) return hr;
    if (ByteOrder::GetU32(word) != kPackTag) FAIL_RETURN(E_DATA_DAMAGED);
    if (FAILED(hr = ReadField(file, n, 2, &crc)) || FAILED(hr = ReadField(file, stored, 2, &crc))) return hr;
    if (crc != 0) FAIL_RETURN(E_DATA_DAMAGED);
    *count = static_cast<uint16_t>(n[0] | n[1] << 8);
    return S_OK;
}

HRESULT ReadDuvikPackEntry(IRFile* file, uint32_t* offset) {
    if (!file || !offset) FAIL_RETURN(E_INVALIDARG);
    uint16_t crc = 0;
    uint8_t word[4], stored[2];
    HRESULT hr;
    if (FAILED(hr = ReadField(file, word, 4, &crc)) || FAILED(hr = ReadField(file, stored, 2, &crc))) return hr;
    *offset = ByteOrder::GetU32(word);
    // *offset is already written at this point, so the caller may use it only on success.
    if (crc != 0 || *offset == 0) FAIL_RETURN(E_DATA_DAMAGED);
    return S_OK;
}

// Finds entry index of the pack read through file (standing at the pack's start, whose size
// is packSize): its start and length. Every entry lies inside the pack and after the table.
static HRESULT FindPackEntry(IRFile* file, uint32_t packSize, uint32_t index, uint32_t* start, uint32_t* length) {
    uint16_t count = 0;
    HRESULT hr = ReadDuvikPackHeader(file, &count);
    if (FAILED(hr)) return hr;
    if (index >= count) FAIL_RETURN(E_AUDIO_NOT_FOUND);
    // The end of the entry table; no entry may start before it, or it would overlap the table.
    const uint32_t tableEnd = kPackHeaderBytes + kPackEntryBytes * count;
    if (FAILED(hr = file->Seek(static_cast<int64_t>(kPackEntryBytes) * index + kPackHeaderBytes, FILE_BEGIN)))
        return REPORT_HR(hr);
    // Entries store no length: one ends where the next starts, and the last ends with the pack.
    // Starts of 100 and 250 in a pack of 400 bytes give both entries 150 bytes.
    uint32_t begin = 0, end = packSize;
    if (FAILED(hr = ReadDuvikPackEntry(file, &begin))) return hr;
    // The file already stands at the following table entry, so no second seek is needed.
    if (index + 1 < count && FAILED(hr = ReadDuvikPackEntry(file, &end))) return hr;
    // These checks also keep end - begin from wrapping when the starts are out of order. An entry
    // with equal start and end passes with length 0.
    if (begin < tableEnd || end < begin || end > packSize) FAIL_RETURN(E_DATA_DAMAGED);
    // Leaves the handle at the entry's first byte, where both callers then open their window of
    // length bytes.
    if (FAILED(hr = file->Seek(begin, FILE_BEGIN))) return REPORT_HR(hr);
    *start = begin;
    *length = end - begin;
    return S_OK;
}

// The pack is searched first, and entry is opened only when the index is found and its bounds
// hold.
HRESULT OpenDuvikPackEntryByPath(CPartialFile* entry, const wchar_t* path, uint32_t index) {
    if (!entry || !path) FAIL_RETURN(E_INVALIDARG);
    CRWFile pack;
    HRESULT hr = pack.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t size = 0, start = 0, length = 0;
    if (FAILED(hr = pack.GetSize(&size))) return REPORT_HR(hr);
    if (FAILED(hr = FindPackEntry(&pack, size, index, &start, &length))) return hr;
    if (FAILED(hr = entry->Open(pack.GetFileHandle(), length))) return REPORT_HR(hr);
    return S_OK;
}

// Narrows a window over a whole pack to one of its entries. A second window over the same bytes
// does the search, so that offsets count from the pack's start; window itself is reopened only
// after the search succeeds.
HRESULT OpenDuvikPackEntry(CPartialFile* window, uint32_t index) {
    if (!window) FAIL_RETURN(E_INVALIDARG);
    int64_t position = 0, size = 0;
    HRESULT hr = GetFilePosition64(window->GetFileHandle(), &position);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = window->GetSize64(&size))) return REPORT_HR(hr);
    CPartialFile pack;
    if (FAILED(hr = pack.Open(window->GetFileHandle(), static_cast<uint32_t>(size)))) return REPORT_HR(hr);
    uint32_t start = 0, length = 0;
    if (FAILED(hr = FindPackEntry(&pack, static_cast<uint32_t>(size), index, &start, &length))) return hr;
    if (FAILED(hr = window->Open(pack.GetFileHandle(), length))) return REPORT_HR(hr);
    return S_OK;
}

// The player gets the entry as if it were a file of its own: OpenFromFile rewinds the window to
// the entry's start and passes on its length as the size.
HRESULT OpenDuvikPackEntryInPlayer(CDuvikAudioPlayer* player, const wchar_t* path, uint32_t index, uint32_t copies) {
    if (!player) FAIL_RETURN(E_INVALIDARG);
    CPartialFile entry;
    HRESULT hr = OpenDuvikPackEntryByPath(&entry, path, index);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = player->OpenFromFile(&entry, copies))) return hr;
    return S_OK;
}

// ---- CDuvikAudioSource --------------------------------------------------------------------

class CDuvikAudioSource : public CDsSource {
public:
    CDuvikAudioSource() { memset(&m_decoder, 0, sizeof(m_decoder)); }
    ~CDuvikAudioSource() override {
        // Only a decoder that was opened may be cleared. m_file is still alive here, since members
        // are destroyed after this body.
        if (m_decoderOpen) ov_clear(&m_decoder);
        delete[] m_levelMap;
    }
    CDuvikAudioSource(const CDuvikAudioSource&) = delete;
    CDuvikAudioSource& operator=(const CDuvikAudioSource&) = delete;

    // Reads the header of the size bytes of file from its position and opens the decoder; the
    // format it decodes to, and the copies to make (a looping sound is streamed).
    HRESULT Open(HANDLE file, uint32_t size, uint32_t* copies, WAVEFORMATEX* format);
    HRESULT Prepare(const WAVEFORMATEX* format, uint32_t bufferBytes) override;
    HRESULT Fill(void* destination, uint32_t ringOffset, uint32_t bytes, bool loop) override;
    HRESULT Seek(uint32_t frame) override;
    HRESULT GetPosition(uint32_t* frame) override;

    const SAudioHeader& GetHeader() const { return m_header; }
    uint32_t GetLevelMapLength() const { return m_levelMapLength; }
    const uint8_t* GetLevelMap() const { return m_levelMap; }
    bool IsLoudAt(DWORD playByte) const;
    HRESULT MeasureLevels16(const void* samples, uint32_t ringOffset, uint32_t bytes);
    HRESULT MeasureLevels8(const void* samples, uint32_t ringOffset, uint32_t bytes);

private:
    using LevelHook = HRESULT (CDuvikAudioSource::*)(const void* samples, uint32_t ringOffset, uint32_t bytes);
    HRESULT MarkLevelsLoud(const void* samples, uint32_t ringOffset, uint32_t bytes);
    HRESULT MeasureLevels(const void* samples, uint32_t ringOffset, uint32_t bytes, uint32_t sampleBytes,
                          bool (*loud)(const uint8_t* sample));
    // The vorbisfile callbacks; source is the object given to ov_open_callbacks. They report
    // failure by their return value and errno.
    static size_t ReadCallback(void* destination, size_t size, size_t count, void* source);
    static int SeekCallback(void* source, ogg_int64_t offset, int origin);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);

    CPartialFile m_file;
    SAudioHeader m_header;
    OggVorbis_File m_decoder;
    bool m_decoderOpen = false;
    // Bytes of one sample across all channels: 4 for 16-bit stereo. Header positions and Seek
    // count in such frames, the rest of the class in bytes.
    uint32_t m_frameBytes = 0;
    uint8_t m_decodeBuffer[4096];
    // Valid bytes in m_decodeBuffer, of which the last m_bufferLeft are still to be copied: a
    // total of 4096 with 1000 left goes on at byte 3096.
    uint32_t m_bufferTotal = 0;
    uint32_t m_bufferLeft = 0;
    // Position of the decoder in PCM bytes from the start of the stream. It advances when a block
    // is decoded, not when it is copied out.
    uint32_t m_decodedBytes = 0;
    uint32_t m_loopEndBytes = 0;
    // Set when the loop end is reached. The seek back waits until the decoded rest is copied out,
    // because Seek empties the buffer.
    bool m_loopPending = false;
    // Bytes in a tenth of a second: 17640 for 44100 Hz 16-bit stereo. 0 until Open succeeds, so
    // code that divides by it checks it first.
    uint32_t m_tenthBytes = 0;
    // One byte per tenth of the sound buffer: 0xFF loud, 0 quiet. Owned here.
    uint8_t* m_levelMap = nullptr;
    uint32_t m_levelMapLength = 0;
    // What Fill calls on each finished piece. Open switches it to the 16-bit measurement, the
    // format the decoder delivers.
    LevelHook m_levelHook = &CDuvikAudioSource::MarkLevelsLoud;
};

HRESULT CDuvikAudioSource::Open(HANDLE file, uint32_t size, uint32_t* copies, WAVEFORMATEX* format) {
    HRESULT hr = m_file.Open(file, size);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = ReadDuvikAudioHeader(&m_file, &m_header))) return hr;
    if (m_header.Length == 0) FAIL_RETURN(E_DATA_DAMAGED);
    // A loop end, when given, lies above the loop start.
    if (m_header.LoopEnd != 0 && m_header.LoopEnd <= m_header.LoopStart) FAIL_RETURN(E_DATA_DAMAGED);
    // Loop points rule out a sound held whole in copies. One copy quietly becomes a streamed sound
    // (0), which *copies tells the caller; more than one is an error.
    if (*copies != 0 && (m_header.LoopStart != 0 || m_header.LoopEnd != 0)) {
        if (*copies > 1) FAIL_RETURN(E_DS_HAS_DUPLICATES);
        *copies = 0;  // a looping sound is streamed
    }
    // vorbisfile reads from wherever the file stands, so it must be at the first data byte.
    if (FAILED(hr = m_file.Seek(m_header.DataStart, FILE_BEGIN))) return REPORT_HR(hr);
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    // The decoder keeps this pointer for its callbacks, so the object must stay at its address;
    // copying is deleted for that reason.
    const int result = ov_open_callbacks(this, &m_decoder, nullptr, 0, callbacks);
    if (result < 0) return REPORTED(OvResultToHr(result));
    // Set before the format is checked, so that the destructor clears the decoder even if the rest
    // fails.
    m_decoderOpen = true;
    const vorbis_info* info = ov_info(&m_decoder, -1);
    if (!info || info->channels <= 0 || info->channels > 8 || info->rate <= 0) FAIL_RETURN(E_FAIL);
    *format = MakePcmFormat(static_cast<uint32_t>(info->channels), static_cast<uint32_t>(info->rate), 16);
    m_frameBytes = format->nBlockAlign;
    // Frames to bytes, to compare with m_decodedBytes: a loop end at frame 88200 in 16-bit stereo
    // is 352800.
    m_loopEndBytes = m_header.LoopEnd * m_frameBytes;
    m_tenthBytes = format->nAvgBytesPerSec / 10;
    m_levelHook = &CDuvikAudioSource::MeasureLevels16;
    m_decodedBytes = 0;
    m_loopPending = false;
    return S_OK;
}

// A position beyond the map, such as a last piece shorter than a tenth, counts as quiet.
bool CDuvikAudioSource::IsLoudAt(DWORD playByte) const {
    if (m_tenthBytes == 0) return false;
    const uint32_t n = playByte / m_tenthBytes;
    return n < m_levelMapLength && m_levelMap[n] != 0;
}

// Drops the decoded rest, which belongs to the old position, before moving the decoder. The byte
// count and the pending loop change only on success, so after a failed loop seek the next Fill
// tries it again.
HRESULT CDuvikAudioSource::Seek(uint32_t frame) {
    m_bufferLeft = 0;
    const int result = ov_pcm_seek(&m_decoder, frame);
    if (result != 0) return REPORT_HR(OvResultToHr(result));
    m_decodedBytes = frame * m_frameBytes;
    m_loopPending = false;
    return S_OK;
}

// This is the decoder's position, ahead of what is heard and counting bytes not yet copied out.
// Before Open it is 0.
HRESULT CDuvikAudioSource::GetPosition(uint32_t* frame) {
    if (!frame) FAIL_RETURN(E_INVALIDARG);
    *frame = m_frameBytes ? m_decodedBytes / m_frameBytes : 0;
    return S_OK;
}

// Each round copies out decoded bytes, carries out a pending loop seek, then decodes the next
// block. What the stream cannot supply becomes silence, so destination is always full on success.
// Without loop the loop end is ignored and the sound plays on to the end of the stream.
HRESULT CDuvikAudioSource::Fill(void* destination, uint32_t ringOffset, uint32_t bytes, bool loop) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t n = bytes;
    // Bytes produced since the last seek to the loop start: a loop that yields nothing ends the fill.
    bool producedSinceLoop = true;
    for (;;) {
        if (m_bufferLeft > 0) {
            const uint32_t take = n < m_bufferLeft ? n : m_bufferLeft;
            memcpy(out, m_decodeBuffer + (m_bufferTotal - m_bufferLeft), take);
            out += take;
            n -= take;
            m_bufferLeft -= take;
        }
        // Leaving before the pending seek is harmless: the flag is a member, and the next Fill
        // starts with the seek.
        if (n == 0) break;
        if (m_loopPending) {
            HRESULT hr = Seek(m_header.LoopStart);
            if (FAILED(hr)) return REPORT_HR(hr);
            producedSinceLoop = false;
        }
        int stream = 0;
        // Asks for little-endian, 2-byte, signed samples. ov_read may return fewer bytes than the
        // buffer holds; 0 is the end of the stream.
        const long r = ov_read(&m_decoder, reinterpret_cast<char*>(m_decodeBuffer), sizeof(m_decodeBuffer), 0, 2, 1,
                               &stream);
        if (r < 0) return REPORT_HR(OvResultToHr(static_cast<int>(r)));
        // Where the block begins, needed to cut it. With a loop end at 10000, a block of 4096
        // bytes from 8192 keeps 1808 and drops 2288.
        const uint32_t before = m_decodedBytes;
        m_decodedBytes += static_cast<uint32_t>(r);
        m_bufferTotal = m_bufferLeft = static_cast<uint32_t>(r);
        if (loop && m_header.LoopEnd != 0 && m_decodedBytes >= m_loopEndBytes) {
            // Cut at the loop end; a block that starts beyond it keeps nothing.
            const uint32_t keep = m_loopEndBytes > before ? m_loopEndBytes - before : 0;
            m_bufferTotal = m_bufferLeft = keep;
            m_loopPending = true;
            // Two passes in a row without a byte would repeat forever, so the second one ends the
            // fill.
            if (keep > 0) producedSinceLoop = true;
            else if (!producedSinceLoop) break;
            continue;
        }
        if (r > 0) {
            producedSinceLoop = true;
            continue;
        }
        // The stream ended before any loop end: start over, unless nothing has come since the last
        // seek.
        if (loop && producedSinceLoop) {
            m_loopPending = true;
            continue;
        }
        break;  // the end of the stream, or a loop that yields no sample
    }
    // n is what is still missing, 0 when the destination is full.
    FillDsSilence(out, n, 16);
    // Runs after the silence is written, so that the map describes the whole piece as it will
    // play.
    HRESULT hr = (this->*m_levelHook)(destination, ringOffset, bytes);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Needs a successful Open first, which sets m_tenthBytes. bufferBytes is 0 for a streamed sound,
// which gets the ring's 20 entries. Otherwise the map covers the buffer in whole tenths: 40000
// bytes at 17640 a tenth give 2 entries.
HRESULT CDuvikAudioSource::Prepare(const WAVEFORMATEX* format, uint32_t bufferBytes) {
    HRESULT hr = CDsSource::Prepare(format, bufferBytes);
    if (FAILED(hr)) return hr;
    if (m_tenthBytes == 0) FAIL_RETURN(E_FAIL);
    // Cleared before the new allocation, so that a failure leaves no pointer to freed memory.
    delete[] m_levelMap;
    m_levelMap = nullptr;
    m_levelMapLength = bufferBytes ? bufferBytes / m_tenthBytes : kStreamLevelEntries;
    if (m_levelMapLength == 0) return S_OK;
    try {
        m_levelMap = new uint8_t[m_levelMapLength];
    } catch (const std::bad_alloc&) {
        m_levelMapLength = 0;
        FAIL_RETURN(E_OUTOFMEMORY);
    } catch (const std::exception& e) {
        m_levelMapLength = 0;
        LogReport(SRC_LOC, REPORT_ERROR, L"%hs", e.what());
        return E_FAIL;
    }
    // A tenth not measured yet counts as loud.
    memset(m_levelMap, 0xFF, m_levelMapLength);
    return S_OK;
}

// ringOffset is where samples will lie in the sound buffer, so entries follow buffer positions.
// With 17640 bytes a tenth, 35280 bytes at offset 17640 set entries 1 and 2.
HRESULT CDuvikAudioSource::MeasureLevels(const void* samples, uint32_t ringOffset, uint32_t bytes, uint32_t sampleBytes,
                                         bool (*loud)(const uint8_t* sample)) {
    if (bytes == 0 || !m_levelMap || m_levelMapLength == 0 || m_tenthBytes == 0) return S_OK;
    const uint8_t* data = static_cast<const uint8_t*>(samples);
    const uint32_t first = ringOffset / m_tenthBytes;
    uint32_t last = (bytes + ringOffset - 1) / m_tenthBytes + 1;
    if (last > m_levelMapLength) last = m_levelMapLength;
    for (uint32_t block = first; block < last; ++block) {
        const uint32_t blockStart = block * m_tenthBytes;
        // from and to are relative to samples. When the piece starts inside a tenth, only the part
        // it brings is measured, and the entry is overwritten with that result.
        const uint32_t from = blockStart > ringOffset ? blockStart - ringOffset : 0;
        // block is at least ringOffset / m_tenthBytes, so its end lies above ringOffset and the
        // difference stays positive.
        const uint32_t to = blockStart + m_tenthBytes - ringOffset;
        // The piece ends inside this tenth: it is marked quiet without a look at its samples, and
        // no further tenth can follow.
        if (to > bytes) {
            m_levelMap[block] = 0;
            break;
        }
        uint8_t level = 0;
        for (uint32_t i = from; i + sampleBytes <= to; i += sampleBytes) {
            // One loud sample decides the whole tenth.
            if (loud(data + i)) {
                level = 0xFF;
                break;
            }
        }
        m_levelMap[block] = level;
    }
    return S_OK;
}

HRESULT CDuvikAudioSource::MeasureLevels16(const void* samples, uint32_t ringOffset, uint32_t bytes) {
    return MeasureLevels(samples, ringOffset, bytes, 2, [](const uint8_t* p) {
        // Widened to 32 bits, so that -32768 can be negated.
        const int32_t sample = static_cast<int16_t>(p[0] | p[1] << 8);
        return static_cast<uint32_t>(sample < 0 ? -sample : sample) > kQuietLimit16;
    });
}

HRESULT CDuvikAudioSource::MeasureLevels8(const void* samples, uint32_t ringOffset, uint32_t bytes) {
    return MeasureLevels(samples, ringOffset, bytes, 1, [](const uint8_t* p) {
        // Silence is 128 in 8-bit sound: 122 to 134 are quiet, 121 and 135 are loud.
        const int32_t difference = static_cast<int32_t>(*p) - 128;
        return static_cast<uint32_t>(difference < 0 ? -difference : difference) > kQuietLimit8;
    });
}

// Covers the same tenths as MeasureLevels without reading samples; a tenth only partly covered
// becomes loud here as well.
HRESULT CDuvikAudioSource::MarkLevelsLoud(const void*, uint32_t ringOffset, uint32_t bytes) {
    if (bytes == 0 || !m_levelMap || m_tenthBytes == 0) return S_OK;
    uint32_t last = (bytes + ringOffset - 1) / m_tenthBytes + 1;
    if (last > m_levelMapLength) last = m_levelMapLength;
    for (uint32_t block = ringOffset / m_tenthBytes; block < last; ++block) m_levelMap[block] = 0xFF;
    return S_OK;
}

// ---- CDuvikAudioPlayer --------------------------------------------------------------------

CDuvikAudioPlayer::CDuvikAudioPlayer() = default;

// Closes explicitly, because members are destroyed before the base class and the buffer must be
// released before the source is let go.
CDuvikAudioPlayer::~CDuvikAudioPlayer() { Close(); }

HRESULT CDuvikAudioPlayer::OpenFromPath(const wchar_t* path, uint32_t copies) {
    if (!path) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t size = 0;
    if (FAILED(hr = file.GetSize(&size))) return REPORT_HR(hr);
    return OpenFromHandle(file.GetFileHandle(), size, copies);
}

// The rewind puts the handle at the file's first byte, where the source starts reading the header.
HRESULT CDuvikAudioPlayer::OpenFromFile(IRFile* file, uint32_t copies) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = file->Seek(0, FILE_BEGIN);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t size = 0;
    if (FAILED(hr = file->GetSize(&size))) return REPORT_HR(hr);
    return OpenFromHandle(file->GetFileHandle(), size, copies);
}

HRESULT CDuvikAudioPlayer::OpenFromHandle(HANDLE file, uint32_t size, uint32_t copies) {
    // Checked before Close, so an empty file leaves the current sound open.
    if (size == 0) FAIL_RETURN(E_INVALIDARG);
    Close();
    // Each file gets a decoder of its own: one a stuck thread still holds stays with it.
    try {
        m_source = std::make_shared<CDuvikAudioSource>();
    } catch (const std::bad_alloc&) {
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    WAVEFORMATEX format = {};
    // Open may turn copies into 0 for a looping sound, so Create must come after it and take the
    // changed value.
    HRESULT hr = m_source->Open(file, size, &copies, &format);
    if (SUCCEEDED(hr)) hr = Create(&format, copies, m_source->GetHeader().Length, m_source);
    // A file that is refused leaves the player closed, not holding a buffer half made.
    if (FAILED(hr)) Close();
    return hr;
}

void CDuvikAudioPlayer::Close() {
    // The buffer's thread ends first, so that no fill runs on a closed decoder. A thread that
    // did not end keeps its share of the decoder, which closes when the thread lets it go.
    CDsBaseBuffer::Release();
    m_source.reset();
}

// The reference points into the source: do not keep it past Close or the next open. A closed
// player gives an all-zero header.
const SAudioHeader& CDuvikAudioPlayer::GetHeader() const {
    static const SAudioHeader kNone = {};
    return m_source ? m_source->GetHeader() : kNone;
}

uint32_t CDuvikAudioPlayer::GetLevelMapLength() const { return m_source ? m_source->GetLevelMapLength() : 0; }

// Null when closed. The map belongs to the source and is replaced by Prepare, so fetch it again
// after each open.
const uint8_t* CDuvikAudioPlayer::GetLevelMap() const { return m_source ? m_source->GetLevelMap() : nullptr; }

HRESULT CDuvikAudioPlayer::MeasureLevels16(const void* samples, uint32_t ringOffset, uint32_t bytes) {
    if (!m_source) FAIL_RETURN(E_PENDING);
    return m_source->MeasureLevels16(samples, ringOffset, bytes);
}

HRESULT CDuvikAudioPlayer::MeasureLevels8(const void* samples, uint32_t ringOffset, uint32_t bytes) {
    if (!m_source) FAIL_RETURN(E_PENDING);
    return m_source->MeasureLevels8(samples, ringOffset, bytes);
}

// The play cursor is a byte offset into the buffer, the same measure the map is built on: 50000 at
// 17640 a tenth is entry 2. A cursor that cannot be read counts as loud, a player that is not
// playing as quiet.
bool CDuvikAudioPlayer::IsLoudNow() {
    IDirectSoundBuffer* buffer = GetDsBuffer();
    if (!IsPlaying() || !m_source || !buffer) return false;
    DWORD play = 0, write = 0;
    if (FAILED(buffer->GetCurrentPosition(&play, &write))) return true;
    return m_source->IsLoudAt(play);
}

// ---- decoder callbacks ---------------------------------------------------------------------

size_t CDuvikAudioSource::ReadCallback(void* destination, size_t size, size_t count, void* source) {
    CDuvikAudioSource* player = static_cast<CDuvikAudioSource*>(source);
    if (!player || size == 0) {
        errno = EPERM;
        return static_cast<size_t>(-1);
    }
    uint64_t total = 0, position = 0;
    HRESULT hr = player->m_file.GetSizeU64(&total);
    if (SUCCEEDED(hr)) hr = player->m_file.GetPositionU64(&position);
    if (FAILED(hr)) {
        errno = EPERM;
        REPORT_HR(hr);
        return static_cast<size_t>(-1);
    }
    // Whole items only: 10 bytes left with items of 4 give 2. size is known not to be 0 here.
    const uint64_t left = position < total ? (total - position) / size : 0;
    if (count > left) count = static_cast<size_t>(left);
    const uint32_t bytes = static_cast<uint32_t>(count * size);
    if (bytes > 0 && FAILED(hr = player->m_file.Read(destination, bytes))) {
        errno = EPERM;
        REPORT_HR(hr);
        return static_cast<size_t>(-1);
    }
    uint8_t* p = static_cast<uint8_t*>(destination);
    // Each byte is unscrambled on its own, regardless of its position, so reading can go on after
    // any seek.
    for (uint32_t i = 0; i < bytes; ++i) p[i] = UnscrambleByte(p[i]);
    // vorbisfile takes 0 items with errno set for a read error, so errno must be 0 for the plain
    // end of the data.
    errno = 0;
    return count;
}

int CDuvikAudioSource::SeekCallback(void* source, ogg_int64_t offset, int origin) {
    CDuvikAudioSource* player = static_cast<CDuvikAudioSource*>(source);
    if (!player) {
        errno = EPERM;
        return -1;
    }
    DWORD method = FILE_BEGIN;
    // Only absolute offsets need the header added: with data starting at 50, offset 1000 becomes
    // 1050. Distances from the current position or the end are the same in both counts.
    if (origin == SEEK_SET) offset += player->m_header.DataStart;
    else if (origin == SEEK_CUR) method = FILE_CURRENT;
    else if (origin == SEEK_END) method = FILE_END;
    const int64_t distance = offset;
    HRESULT hr = player->m_file.Seek64(&distance, method);
    if (FAILED(hr)) {
        errno = EPERM;
        REPORT_HR(hr);
        return -1;
    }
    errno = 0;
    return 0;
}

// Nothing to close: the file belongs to m_file and goes with the source.
int CDuvikAudioSource::CloseCallback(void*) {
    errno = 0;
    return 0;
}

long CDuvikAudioSource::TellCallback(void* source) {
    CDuvikAudioSource* player = static_cast<CDuvikAudioSource*>(source);
    if (!player) {
        errno = EPERM;
        return -1;
    }
    uint32_t position = 0;
    HRESULT hr = player->m_file.GetPosition(&position);
    if (FAILED(hr)) {
        errno = EPERM;
        REPORT_HR(hr);
        return -1;
    }
    errno = 0;
    // The reverse of SeekCallback: position 1050 with data starting at 50 is 1000. vorbisfile
    // learns the data's length by seeking to the end and asking here, so both must use the same
    // origin.
    return static_cast<long>(position) - static_cast<long>(player->m_header.DataStart);
}
