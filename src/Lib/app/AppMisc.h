// Small pieces of the application library: a critical-section wrapper with a state,
// value packers, a copy that feeds a CRC, and an MD5 context initialiser.
#pragma once
#include <windows.h>

#include <cstdint>

class CCriticalSection {
public:
    enum EState : uint32_t { NotInitialized = 0, Ready = 1, Entered = 2 };

    CCriticalSection() : m_state(NotInitialized), m_section{} {}
    virtual ~CCriticalSection() {}  // the section is deleted by Delete only

    void Initialize();  // 0 -> 1
    void Delete();      // 1 -> 0
    void Enter();       // 1 -> 2; nothing in any other state
    void Leave();       // 2 -> 1
    EState GetState() const { return m_state; }

private:
    EState m_state;
    CRITICAL_SECTION m_section;
};

uint32_t PackBytes(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3);
uint32_t PackWords(uint32_t low, uint32_t high);
bool CopyWithCrc(const void* source, void* destination, uint32_t length, uint16_t* crc);

// The MD5 running context as stored: state words, the waiting block and two counts.
struct SMD5Context {
    uint32_t State[4];
    uint8_t Buffer[64];
    uint32_t Waiting;
    uint32_t Total;
};
static_assert(sizeof(SMD5Context) == 88, "MD5 context layout");
bool InitMD5Context(SMD5Context* context);
