// A DirectInput game controller made of fields a test sets: what the joystick object asks
// of it is answered from them and counted.
#pragma once
#include <windows.h>
#include <dinput.h>

#include <cstring>
#include <cwchar>
#include <deque>

// A device that answers the calls of the joystick object from fields the test sets.
class CFakeEffect : public IDirectInputEffect {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    // Only counts and never deletes, because the object is a member of the fake device. The count
    // starts at 1, so 0 means the last reference was given up.
    ULONG STDMETHODCALLTYPE Release() override { return --Refs; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetEffectGuid(LPGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT, DWORD) override { return S_OK; }
    // Copies two direction values and the magnitude without looking at the flags, so the caller
    // has to fill in both whatever it passes. The type-specific block is read as a
    // DICONSTANTFORCE, the only effect kind this fake understands.
    HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT effect, DWORD flags) override {
        ++Sets;
        Direction[0] = effect->rglDirection[0];
        Direction[1] = effect->rglDirection[1];
        Magnitude = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
        Flags = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override { return ++Stops, S_OK; }
    HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Download() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unload() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return S_OK; }
    ULONG Refs = 1;
    int Sets = 0, Stops = 0;
    LONG Direction[2] = {};
    // Starts at -1 so that a magnitude of 0 that was really sent can be told from none sent at
    // all.
    LONG Magnitude = -1;
    DWORD Flags = 0;
};

// State and Events are what the device reports, the Lost counters make coming calls fail, and the
// remaining numbers record what the joystick object did. Tests hold it as a plain object, so
// Release must not delete it.
class CFakeDevice : public IDirectInputDevice8W {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --Refs; }
    HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS) override { return S_OK; }
    // Reports three objects with types 0, 1 and 2 whatever filter is asked for, and stops early if
    // the callback does not answer DIENUM_CONTINUE. A caller that sets a range for each object
    // therefore raises Ranges to 3.
    HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, LPVOID ref, DWORD) override {
        DIDEVICEOBJECTINSTANCEW axis{};
        axis.dwSize = sizeof(axis);
        for (DWORD i = 0; i < 3; ++i) {
            axis.dwType = i;
            if (callback(&axis, ref) != DIENUM_CONTINUE) break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, LPDIPROPHEADER) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
        // DIPROP_RANGE is a small integer dressed up as a GUID reference, so only the addresses
        // may be compared. Comparing the contents would read from an invalid address.
        if (&property == &DIPROP_RANGE) {
            // The property header is the first member of DIPROPRANGE, which makes this cast valid.
            auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            RangeMin = range->lMin, RangeMax = range->lMax;
            ++Ranges;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Acquire() override {
        ++Acquires;
        // Counts down one failure per call: with LostAcquires at 2 the first two calls fail and
        // the third succeeds. Acquires includes the failed ones.
        if (LostAcquires > 0) return --LostAcquires, DIERR_INPUTLOST;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unacquire() override { return ++Unacquires, S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
        // Accepts just the structure that SetDataFormat agrees to, so the copy below always
        // matches the caller's buffer size.
        if (size != sizeof(DIJOYSTATE)) return E_INVALIDARG;
        memcpy(data, &State, sizeof(State));
        return S_OK;
    }
    // Hands out at most one record per call, even when the caller has room for more, so a reader
    // has to repeat the call until the count comes back as 0 to drain the queue.
    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records, LPDWORD count,
                                            DWORD) override {
        // Stored before the check so that a test can also see a size that was refused.
        RecordSize = recordSize;
        if (recordSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
        // An empty queue is a success with a count of 0, not an error.
        if (Events.empty() || *count == 0) return *count = 0, DI_OK;
        records[0] = Events.front();
        Events.pop_front();
        *count = 1;
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override {
        return format->dwDataSize == sizeof(DIJOYSTATE) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override { return Cooperative = flags, S_OK; }
    HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW info) override {
        wcscpy(info->tszInstanceName, L"fake pad");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return S_OK; }
    // With WithEffect cleared, this plays a pad without force feedback. Otherwise it hands out the
    // address of the member Effect, whose starting count of 1 stands for the caller's reference.
    // Repeated calls share that one object, and the pointer is good only as long as this device
    // lives.
    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT* effect, LPUNKNOWN) override {
        if (!WithEffect) return E_NOTIMPL;
        *effect = &Effect;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetEffectInfo(LPDIEFFECTINFOW, REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Poll() override {
        // Works like LostAcquires: each failing call uses up one, and then polling succeeds again.
        if (LostPolls > 0) return --LostPolls, DIERR_INPUTLOST;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return S_OK; }

    // Queues a buffered change without touching State. A press and release queued together thus
    // look like a tap that was over before the state was read. Records come out in the order they
    // were added.
    void Event(DWORD offset, DWORD data) {
        DIDEVICEOBJECTDATA e{};
        e.dwOfs = offset;
        e.dwData = data;
        Events.push_back(e);
    }

    ULONG Refs = 1;
    // Starts at rest, so a test sets only the inputs it cares about.
    DIJOYSTATE State = Centred();
    std::deque<DIDEVICEOBJECTDATA> Events;
    DWORD RecordSize = 0, Cooperative = 0;
    LONG RangeMin = 0, RangeMax = 0;
    int Ranges = 0, Acquires = 0, LostAcquires = 0, LostPolls = 0, Unacquires = 0;
    bool WithEffect = true;
    CFakeEffect Effect;

    static DIJOYSTATE Centred() {
        DIJOYSTATE s{};
        // A hat value of 0 is an angle and means up, so a zeroed structure would report four hats
        // pushed up. All bits set means centred.
        for (DWORD& hat : s.rgdwPOV) hat = 0xFFFFFFFF;
        return s;
    }
};

