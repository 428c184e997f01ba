/*
 * Guards a Windows critical section with a state, packs values into 32 bits, copies while feeding
 * a CRC and loads MD5 starting values. Initialize must come before Enter, and Delete does nothing
 * while the state is Entered.
 */
#include "Lib/app/AppMisc.h"

#include <cstring>

#include "Lib/app/CRC.h"

void CCriticalSection::Initialize() {
    if (m_state != NotInitialized) return;
    InitializeCriticalSection(&m_section);
    m_state = Ready;
}

void CCriticalSection::Delete() {
    if (m_state != Ready) return;
    DeleteCriticalSection(&m_section);
    m_state = NotInitialized;
}

void CCriticalSection::Enter() {
    if (m_state != Ready) return;
    EnterCriticalSection(&m_section);
    m_state = Entered;
}

void CCriticalSection::Leave() {
    if (m_state != Entered) return;
    // Set before the section is released; written afterwards, it could overwrite the Entered of a
    // thread that was waiting.
    m_state = Ready;
    LeaveCriticalSection(&m_section);
}

// PackBytes(1, 2, 3, 4) gives 0x04030201; bits above the low eight of each argument are dropped.
uint32_t PackBytes(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
    return (b0 & 0xFF) | (b1 & 0xFF) << 8 | (b2 & 0xFF) << 16 | (b3 & 0xFF) << 24;
}

uint32_t PackWords(uint32_t low, uint32_t high) { return (low & 0xFFFF) | high << 16; }

bool CopyWithCrc(const void* source, void* destination, uint32_t length, uint16_t* crc) {
    std::memcpy(destination, source, length);
    if (crc) UpdateCrc16(destination, length, crc);
    return true;
}

bool InitMD5Context(SMD5Context* context) {
    if (!context) return false;
    std::memset(context, 0, sizeof(*context));
    context->State[0] = 0x67452301;
    context->State[1] = 0xEFCDAB89;
    context->State[2] = 0x98BADCFE;
    context->State[3] = 0x10325476;
    return true;
}
