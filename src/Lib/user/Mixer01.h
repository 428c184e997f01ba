// The computer's master volume through the multimedia mixer. The mixer device is opened
// once and shared: the first CMixerHandy to initialise opens it and collects the speaker
// lines with their wave-out, synthesizer and CD sources into one list; each CMixerHandy takes
// one line out of the list while it holds it; the last one to release closes the mixer.
// The mixer functions are reached through a table, so that tests can put a fake mixer in.
#pragma once
#include <windows.h>

#include <mmsystem.h>

#include <cstdint>

#include "Lib/app/BasicTask.h"

// The mixer functions of winmm used here.
struct SMixerApi {
    UINT(WINAPI* GetNumDevs)();
    MMRESULT(WINAPI* GetDevCaps)(UINT_PTR id, MIXERCAPSW* caps, UINT size);
    MMRESULT(WINAPI* Open)(HMIXER* mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
    MMRESULT(WINAPI* Close)(HMIXER mixer);
    MMRESULT(WINAPI* GetLineInfo)(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags);
    MMRESULT(WINAPI* GetLineControls)(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags);
    MMRESULT(WINAPI* GetControlDetails)(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
    MMRESULT(WINAPI* SetControlDetails)(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
};

// The table of the real winmm functions.
const SMixerApi& WinmmMixerApi();
// Puts a table in (null: the real one). Refused (false) while the mixer is open.
bool SetMixerApi(const SMixerApi* api);

constexpr uint32_t kMixerNameChars = 64;

// The common part of a mixer line and a control, a node of a ring.
class CMixerControl : public CChain {
public:
    uint32_t Id = 0;     // line id of a line, control id of a control
    uint32_t Type = 0;   // component type of a line, control type of a control
    uint32_t Items = 0;  // a control's number of multiple items
    wchar_t Name[kMixerNameChars] = {};

    // Copies at most 63 characters of a name that may lack its terminator.
    void SetName(const wchar_t* name);
};

class CMixerControl2 : public CMixerControl {
public:
    uint32_t Channels = 0;  // 1 for a mute control, the line's channel count for a volume control
    uint32_t Minimum = 0;
    uint32_t Maximum = 0;
};

class CMixerLine : public CMixerControl {
public:
    ~CMixerLine() override;  // destroys the control ring
    CMixerControl2* Controls = nullptr;  // the entry point of the line's control ring, or null

    // Inserts a control right after the entry point; it becomes the entry point.
    void AddControl(CMixerControl2* control);
};

// One mixer line held with its volume and mute controls.
struct CMixerHandy {
    int32_t Initialised = 0;
    CMixerLine* Line = nullptr;
    CMixerControl2* MuteControl = nullptr;
    CMixerControl2* VolumeControl = nullptr;
    uint32_t* VolumeValues = nullptr;  // one per channel (and item) of the volume control
    uint32_t MuteValue = 0;

    CMixerHandy() = default;
    CMixerHandy(const CMixerHandy&) = delete;
    CMixerHandy& operator=(const CMixerHandy&) = delete;
    ~CMixerHandy() { Release(); }

    // Joins the shared mixer of the mixer id and takes the first free line of the component
    // type (0: joins only). False when the mixer or the line is not there.
    int Init(uint32_t componentType, uint32_t mixerId);
    void Release();
    bool GetVolume(uint32_t* volume);
    bool SetVolume(uint32_t volume);
    bool GetMute(bool* mute);
    bool SetMute(bool mute);
    // Logs the collected lines and their controls.
    static void Print();

    // Collects the speaker destinations of the mixer and their kept sources into the list.
    static void GetDstLine(HMIXER mixer, uint32_t destinations, CChain* list);

private:
    bool VolumeDetails(MIXERCONTROLDETAILS* details);
    bool MuteDetails(MIXERCONTROLDETAILS* details);
};

// Logs a failed mixer result with its text; gives the result back.
MMRESULT CheckMmResult(MMRESULT result, const wchar_t* label);

// Shared state, for tests: the number of initialised users and the collected lines.
int32_t GetMixerUserCount();
int32_t GetMixerLineCount();
