// Recursive owner lock of the device object, the surfaces and the textures: one
// critical section per class (shared by all objects of that class) and, per object,
// an auto-reset event (signalled on release only while a thread waits), a count and the
// owning thread. Before the object is created
// (no event) the lock counts nothing and operations run unlocked.
#pragma once
#include <windows.h>
#include <cstdint>

// The process-wide section of one class; lives until the program exits.
class COwnerLockSection {
public:
    COwnerLockSection() { InitializeCriticalSection(&m_section); }
    ~COwnerLockSection() { DeleteCriticalSection(&m_section); }
    COwnerLockSection(const COwnerLockSection&) = delete;
    COwnerLockSection& operator=(const COwnerLockSection&) = delete;
    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

COwnerLockSection& GraphicsLockSection();
COwnerLockSection& SurfaceLockSection();
COwnerLockSection& TextureLockSection();

class COwnerLock {
public:
    static constexpr DWORD kNoThread = 0xFFFFFFFF;

    explicit COwnerLock(COwnerLockSection& section)
        : m_section(&section), m_event(nullptr), m_count(0), m_owner(kNoThread) {}
    ~COwnerLock() { Close(); }
    COwnerLock(const COwnerLock&) = delete;
    COwnerLock& operator=(const COwnerLock&) = delete;

    // Creates the event (auto-reset, signalled) and makes the caller the owner with
    // a count of 1; the scoped guard that is running gives that count back.
    HRESULT Open();
    // Closes the event; count 0, no owner, so a guard still running releases nothing.
    void Close();
    void Acquire();
    void Release();

    bool IsOpen() const { return m_event != nullptr; }
    int GetCount() const { return m_count; }
    DWORD GetOwner() const { return m_owner; }

private:
    COwnerLockSection* m_section;
    HANDLE m_event;
    int m_count;
    DWORD m_owner;
    int m_waiters = 0;  // threads in Acquire waiting for the event
};

class COwnerLockGuard {
public:
    explicit COwnerLockGuard(COwnerLock& lock) : m_lock(lock) { m_lock.Acquire(); }
    ~COwnerLockGuard() { m_lock.Release(); }
    COwnerLockGuard(const COwnerLockGuard&) = delete;
    COwnerLockGuard& operator=(const COwnerLockGuard&) = delete;

private:
    COwnerLock& m_lock;
};
