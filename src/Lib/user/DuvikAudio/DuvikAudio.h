// The audio-file player: opens one audio file (from a path, an open file or a sound-pack
// entry), decodes its Ogg Vorbis data into 16-bit samples and feeds them to its sound buffer,
// once into a static buffer or continuously into the streaming ring, looping between the
// file's loop points when asked. While it fills it keeps a map of loud and quiet tenths of a
// second of the buffer.
#pragma once
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <memory>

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

// The decoder of one open file: the file, the vorbisfile state, the loop points and the level
// map. The player and its buffer's thread own it jointly, so a fill that comes back late still
// finds it.
class CDuvikAudioSource;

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

    // The header of the open file (zero when none is open).
    const DuvikAudio::SAudioHeader& GetHeader() const;
    uint32_t GetLevelMapLength() const;
    const uint8_t* GetLevelMap() const;
    // The level measure of a fill, for 16-bit signed and for 8-bit unsigned samples (the player
    // decodes to 16 bits, so only the first is installed; both are public for their tests).
    // E_PENDING when no file is open.
    HRESULT MeasureLevels16(const void* samples, uint32_t ringOffset, uint32_t bytes);
    HRESULT MeasureLevels8(const void* samples, uint32_t ringOffset, uint32_t bytes);

private:
    std::shared_ptr<CDuvikAudioSource> m_source;  // while a file is open
};

// The window of entry index of the pack at path.
HRESULT OpenDuvikPackEntryByPath(CPartialFile* entry, const wchar_t* path, uint32_t index);
// Turns a window on a whole pack, standing at its position 0, into the window of entry index.
HRESULT OpenDuvikPackEntry(CPartialFile* window, uint32_t index);
HRESULT OpenDuvikPackEntryInPlayer(CDuvikAudioPlayer* player, const wchar_t* path, uint32_t index, uint32_t copies);
