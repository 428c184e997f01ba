// CRC-16 (polynomial 0x1021, MSB first, initial 0, no final XOR) and MD5.
// Every binary format stores its CRC-16 high byte first right after the run it
// covers; a reader runs the CRC over the run and the stored value and expects 0.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/Crc16.h"

bool ReadFileCrc16(HANDLE file, void* buffer, uint32_t count, uint16_t* crc);
bool WriteFileCrc16(HANDLE file, const void* buffer, uint32_t count, uint16_t* crc);

class CMD5 {
public:
    CMD5();
    virtual ~CMD5();
    void Init();
    bool Update(const void* data, uint32_t length);
    bool Final(uint8_t digest[16]) const;
    const wchar_t* GetText();

private:
    struct SContext {
        uint32_t State[4];
        uint8_t Buffer[64];
        uint32_t Waiting;  // bytes waiting in Buffer
        uint32_t Total;    // bytes fed so far
    };
    SContext m_ctx;
    wchar_t m_text[33];
};

bool FormatMD5Text(wchar_t* text, const uint8_t digest[16]);
HRESULT ParseMD5Text(uint8_t digest[16], const wchar_t* text);
// Digest of a whole heap block (malloc'd) in one pass; the block is grown to hold
// the padding and *buffer is updated. The four state words are the digest.
bool CalcMD5OfBuffer(uint8_t** buffer, uint32_t length, uint32_t state[4]);
