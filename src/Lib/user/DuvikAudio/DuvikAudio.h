// The audio-file player: opens one audio file (from a path, an open file or a sound-pack
// entry), decodes its Ogg Vorbis data into 16-bit samples and feeds them to its sound buffer,
// once into a static buffer or continuously into the streaming ring, looping between the
// file's loop points when asked. While it fills it keeps a map of loud and quiet tenths of a
// second of the buffer.
#pragma once
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdint>

#include "Lib/app/File.h"
#include "Lib/dx/DsBaseBuffer.h"
#include "Lib/user/DuvikAudio/DuvikAudioFormat.h"

// Results of the audio files beyond the common ones.
constexpr HRESULT E_AUDIO_NOT_FOUND = static_cast<HRESULT>(0x80070490);  // pack index beyond the pack

HRESULT OvResultToHr(int result);
// Reads and checks an audio file's header at the file's position; the data start is the
// position after it.
HRESULT ReadDuvikAudioHeader(IRFile* file, DuvikAudio::SAudioHeader* header);
HRESULT ReadDuvikPackHeader(IRFile* file, uint16_t* count);
HRESULT ReadDuvikPackEntry(IRFile* file, uint32_t* offset);

class CDuvikAudioPlayer : public CDsBaseBuffer {
public:
    CDuvikAudioPlayer();
    ~CDuvikAudioPlayer() override;

    // copies as CDsBaseBuffer::Create: 0 streaming, 1 static, n > 1 static with duplicates.
    HRESULT OpenFromPath(const wchar_t* path, uint32_t copies);
    HRESULT OpenFromFile(IRFile* file, uint32_t copies);
    HRESULT OpenFromHandle(HANDLE file, uint32_t size, uint32_t copies);
    void Close();
    bool IsLoudNow();
    bool IsOpen() const { return HasBuffer(); }

    const DuvikAudio::SAudioHeader& GetHeader() const { return m_header; }
    uint32_t GetLevelMapLength() const { return m_levelMapLength; }
    const uint8_t* GetLevelMap() const { return m_levelMap; }
    // The level measure of a fill, for 16-bit signed and for 8-bit unsigned samples (the player
    // decodes to 16 bits, so only the first is installed; both are public for their tests).
    HRESULT MeasureLevels16(const void* samples, uint32_t ringOffset, uint32_t bytes);
    HRESULT MeasureLevels8(const void* samples, uint32_t ringOffset, uint32_t bytes);

protected:
    HRESULT Fill(void* destination, uint32_t ringOffset, uint32_t bytes, bool loop) override;
    HRESULT SeekSource(uint32_t frame) override;
    HRESULT GetSourcePosition(uint32_t* frame) override;

private:
    using LevelHook = HRESULT (CDuvikAudioPlayer::*)(const void* samples, uint32_t ringOffset, uint32_t bytes);
    HRESULT OpenStream(uint32_t copies);
    HRESULT MarkLevelsLoud(const void* samples, uint32_t ringOffset, uint32_t bytes);
    HRESULT MeasureLevels(const void* samples, uint32_t ringOffset, uint32_t bytes, uint32_t sampleBytes,
                          bool (*loud)(const uint8_t* sample));
    static HRESULT PrepareLevelMap(const WAVEFORMATEX* format, uint32_t bufferBytes, void* context);
    static size_t ReadCallback(void* destination, size_t size, size_t count, void* source);
    static int SeekCallback(void* source, ogg_int64_t offset, int origin);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);

    CPartialFile m_file;
    DuvikAudio::SAudioHeader m_header;
    OggVorbis_File m_decoder;
    bool m_decoderOpen = false;
    uint32_t m_wordSize = 0;
    uint32_t m_frameBytes = 0;
    uint8_t m_decodeBuffer[4096];
    uint32_t m_bufferTotal = 0;
    uint32_t m_bufferLeft = 0;
    uint32_t m_decodedBytes = 0;
    uint32_t m_loopEndBytes = 0;
    bool m_loopPending = false;
    uint32_t m_tenthBytes = 0;
    uint8_t* m_levelMap = nullptr;
    uint32_t m_levelMapLength = 0;
    LevelHook m_levelHook = &CDuvikAudioPlayer::MarkLevelsLoud;
};

// The window of entry index of the pack at path.
HRESULT OpenDuvikPackEntryByPath(CPartialFile* entry, const wchar_t* path, uint32_t index);
// Turns a window on a whole pack, standing at its position 0, into the window of entry index.
HRESULT OpenDuvikPackEntry(CPartialFile* window, uint32_t index);
HRESULT OpenDuvikPackEntryInPlayer(CDuvikAudioPlayer* player, const wchar_t* path, uint32_t index, uint32_t copies);
