// The game's own utilities: the script-command table getters, a byte buffer with a
// reader for length-prefixed wide strings, the receiver of test-play commands sent by
// the scenario tool, and small window-motion and cursor-animation helpers.
#pragma once
#include <windows.h>
#include <cstdint>

// A growable byte block read from the front.
struct SGcReadBuffer {
    uint8_t* Data = nullptr;
    uint32_t Size = 0;
    uint32_t Capacity = 0;
    uint32_t Position = 0;

    SGcReadBuffer() = default;
    SGcReadBuffer(const SGcReadBuffer&) = delete;
    SGcReadBuffer& operator=(const SGcReadBuffer&) = delete;
    ~SGcReadBuffer() { Free(); }

    HRESULT Resize(uint32_t size);
    void Free();
    uint8_t* GetData() const { return Data; }
    uint32_t GetSize() const { return Size; }
    HRESULT ReadBytes(void* destination, uint32_t count);
    // A signed 32-bit byte length, then that many bytes of UTF-16 text.
    HRESULT ReadWideString(wchar_t* destination, uint32_t capacity);
};

// Receives the test-play commands of the scenario tool through a mailslot: each message
// holds up to five NUL-separated UTF-16 strings.
class CUlraGFEReceiver {
public:
    static constexpr int kFieldCount = 5;
    static constexpr int kFieldChars = 260;

    CUlraGFEReceiver();
    virtual ~CUlraGFEReceiver();
    HRESULT Open();
    void Close();
    // 0 when a message was read into the fields, 1 when none was waiting.
    HRESULT Poll();
    const wchar_t* GetField(int index) const { return m_fields[index]; }

private:
    wchar_t m_fields[kFieldCount][kFieldChars];
    HANDLE m_mailslot;
    SGcReadBuffer m_buffer;
};

extern const wchar_t kTestPlayMailslotName[];
