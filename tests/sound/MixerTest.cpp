// The master volume through the shared mixer, on a fake mixer behind the function table,
// and once on the real winmm mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Lib/app/Report.h"
#include "Lib/user/Mixer01.h"
#include "common/TestSupport.h"

namespace {

// ---- The fake mixer ----

struct SFakeControl {
    // Ids must be unique over the whole fake, since FindControl returns the first match and Values
    // is keyed by them.
    uint32_t Id, Type, Minimum, Maximum;
    std::wstring Name;
};

// A destination or source line. Lookups go one level deep, a destination and its direct Sources,
// so a source nested under another source would never be found.
struct SFakeLine {
    uint32_t Id, Type, Channels;
    std::wstring Name;
    std::vector<SFakeControl> Controls;
    std::vector<SFakeLine> Sources;
};

// Names the single call that a test makes fail. No fake asks for kCallNone, so it stands for no
// failure. FakeGetNumDevs and FakeClose have no entry and cannot be made to fail.
enum EFakeCall { kCallDevCaps, kCallOpen, kCallDstInfo, kCallSrcInfo, kCallControls, kCallGet, kCallSet, kCallNone };

// State behind the fake functions. They are plain function pointers with no context argument, so
// they reach it through g_fake. Misuses are noted here instead of asserted on the spot, and
// TearDown checks that the list is empty.
struct SFakeMixer {
    // Ids 0 and 1 are valid; 2 is the first one refused.
    uint32_t Devices = 2;
    std::vector<SFakeLine> Destinations;
    int Opens = 0, Closes = 0;
    DWORD OpenFlags = 0;
    // Starts at an id that no device has, so that finding 0 here proves FakeOpen received it.
    UINT OpenedId = 99;
    EFakeCall FailCall = kCallNone;
    MMRESULT FailResult = MMSYSERR_NOERROR;
    // Entries appear on the first successful read or write, so an empty map means that no exchange
    // got through. Tests also put values in directly.
    std::map<uint32_t, std::vector<uint32_t>> Values;  // control id -> channel values
    std::vector<std::wstring> Misuses;                 // wrong sizes, flags or handles seen

    // Only compared, never dereferenced.
    const HMIXER Handle = reinterpret_cast<HMIXER>(static_cast<uintptr_t>(0x4D00));
    bool Fails(EFakeCall call) const { return FailCall == call; }
    void Misuse(const wchar_t* what) { Misuses.push_back(what); }
    // The open state is derived from the two counters: one open and no close is open, one of each
    // is closed. A correct handle used after the close therefore still counts as a misuse.
    bool CheckHandle(HMIXEROBJ object) {
        if (object == reinterpret_cast<HMIXEROBJ>(Handle) && Opens > Closes) return true;
        Misuse(L"handle");
        return false;
    }
    // The pointer leads into Destinations and holds only until a test changes those vectors.
    const SFakeLine* FindLine(uint32_t id) const {
        for (const SFakeLine& d : Destinations) {
            if (d.Id == id) return &d;
            for (const SFakeLine& s : d.Sources) {
                if (s.Id == id) return &s;
            }
        }
        return nullptr;
    }
    // Also gives the number of values the control takes: on the stereo speaker line, control 1
    // (volume) has 2 and control 2 (mute) has 1. An unknown id gives null and leaves channels
    // untouched.
    const SFakeControl* FindControl(uint32_t id, uint32_t* channels) const {
        for (const SFakeLine& d : Destinations) {
            // Gathers the destination and its sources so that one loop searches both. The list
            // holds pointers, so the returned control lies in Destinations and outlives this local
            // vector.
            std::vector<const SFakeLine*> lines{&d};
            for (const SFakeLine& s : d.Sources) lines.push_back(&s);
            for (const SFakeLine* line : lines) {
                for (const SFakeControl& c : line->Controls) {
                    if (c.Id != id) continue;
                    *channels = c.Type == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : line->Channels;
                    return &c;
                }
            }
        }
        return nullptr;
    }
};

// The fakes use this without a null check, so it must be set for as long as the fake table is
// installed.
SFakeMixer* g_fake = nullptr;

UINT WINAPI FakeGetNumDevs() { return g_fake->Devices; }

// A wrong size is noted but the call still answers, so the test goes on and fails in TearDown.
MMRESULT WINAPI FakeGetDevCaps(UINT_PTR id, MIXERCAPSW* caps, UINT size) {
    if (g_fake->Fails(kCallDevCaps)) return g_fake->FailResult;
    if (size != sizeof(MIXERCAPSW)) g_fake->Misuse(L"caps size");
    if (id >= g_fake->Devices) return MMSYSERR_BADDEVICEID;
    *caps = {};
    caps->cDestinations = static_cast<DWORD>(g_fake->Destinations.size());
    return MMSYSERR_NOERROR;
}

// An injected failure returns before Opens is counted, so a failed open calls for no close and the
// two counters still match.
MMRESULT WINAPI FakeOpen(HMIXER* mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    if (g_fake->Fails(kCallOpen)) return g_fake->FailResult;
    if (callback || instance) g_fake->Misuse(L"callback");
    if (g_fake->Opens > g_fake->Closes) g_fake->Misuse(L"opened twice");
    ++g_fake->Opens;
    g_fake->OpenFlags = flags;
    g_fake->OpenedId = id;
    *mixer = g_fake->Handle;
    return MMSYSERR_NOERROR;
}

// Only a valid handle is counted. A second close is noted as a misuse and refused, so Closes never
// passes Opens.
MMRESULT WINAPI FakeClose(HMIXER mixer) {
    if (!g_fake->CheckHandle(reinterpret_cast<HMIXEROBJ>(mixer))) return MMSYSERR_INVALHANDLE;
    ++g_fake->Closes;
    return MMSYSERR_NOERROR;
}

// Fills a name field whole, without a terminator when the name is as long as the field.
template <size_t N>
void FillName(wchar_t (&field)[N], const std::wstring& name) {
    // N comes from the array itself. In the 64-character name fields a 70-character name is cut to
    // 64 characters with no zero, while a shorter one is padded with zeros to the end.
    for (size_t i = 0; i < N; ++i) field[i] = i < name.size() ? name[i] : L'\0';
}

// Answers two queries, told apart by the flags: a destination by its index, or a source by its
// index within a destination. Both end in the same copying of the line found.
MMRESULT WINAPI FakeGetLineInfo(HMIXEROBJ object, MIXERLINEW* info, DWORD flags) {
    if (!g_fake->CheckHandle(object)) return MMSYSERR_INVALHANDLE;
    if (info->cbStruct != sizeof(MIXERLINEW)) {
        g_fake->Misuse(L"line size");
        return MMSYSERR_INVALPARAM;
    }
    const SFakeLine* line = nullptr;
    // The flags are compared whole, so a missing MIXER_OBJECTF_HMIXER or an extra bit ends in the
    // misuse branch.
    if (flags == (MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION)) {
        // The failure is tested inside each branch so that destination and source queries can fail
        // separately: the first makes Init fail, the second does not.
        if (g_fake->Fails(kCallDstInfo)) return g_fake->FailResult;
        if (info->dwDestination >= g_fake->Destinations.size()) return MIXERR_INVALLINE;
        line = &g_fake->Destinations[info->dwDestination];
    } else if (flags == (MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE)) {
        if (g_fake->Fails(kCallSrcInfo)) return g_fake->FailResult;
        if (info->dwDestination >= g_fake->Destinations.size()) return MIXERR_INVALLINE;
        const SFakeLine& d = g_fake->Destinations[info->dwDestination];
        if (info->dwSource >= d.Sources.size()) return MIXERR_INVALLINE;
        line = &d.Sources[info->dwSource];
    } else {
        g_fake->Misuse(L"line flags");
        return MMSYSERR_INVALFLAG;
    }
    info->dwLineID = line->Id;
    info->dwComponentType = line->Type;
    info->cChannels = line->Channels;
    // The source count bounds the dwSource values a caller may ask for; the speaker line reports
    // 3, so 0 to 2 are answered.
    info->cConnections = static_cast<DWORD>(line->Sources.size());
    info->cControls = static_cast<DWORD>(line->Controls.size());
    FillName(info->szName, line->Name);
    return MMSYSERR_NOERROR;
}

// Fills an array owned by the caller, with one element for each control in the order the line
// lists them.
MMRESULT WINAPI FakeGetLineControls(HMIXEROBJ object, MIXERLINECONTROLSW* request, DWORD flags) {
    if (!g_fake->CheckHandle(object)) return MMSYSERR_INVALHANDLE;
    if (g_fake->Fails(kCallControls)) return g_fake->FailResult;
    if (request->cbStruct != sizeof(MIXERLINECONTROLSW) || request->cbmxctrl != sizeof(MIXERCONTROLW)) {
        g_fake->Misuse(L"controls size");
        return MMSYSERR_INVALPARAM;
    }
    if (flags != (MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL)) g_fake->Misuse(L"controls flags");
    const SFakeLine* line = g_fake->FindLine(request->dwLineID);
    if (!line) return MIXERR_INVALLINE;
    // The loop below writes one element for each control of the line, so a different count could
    // run past the caller's array.
    if (request->cControls != line->Controls.size()) return MMSYSERR_INVALPARAM;
    for (size_t i = 0; i < line->Controls.size(); ++i) {
        MIXERCONTROLW& out = request->pamxctrl[i];
        // Clears the element first, so that nothing the caller left in it passes for an answer.
        out = {};
        out.cbStruct = sizeof(out);
        out.dwControlID = line->Controls[i].Id;
        out.dwControlType = line->Controls[i].Type;
        out.Bounds.dwMinimum = line->Controls[i].Minimum;
        out.Bounds.dwMaximum = line->Controls[i].Maximum;
        FillName(out.szName, line->Controls[i].Name);
    }
    return MMSYSERR_NOERROR;
}

// Reads (or writes) a control's values after the checks a mixer makes.
MMRESULT ExchangeDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags, bool write) {
    // An injected failure comes before the other checks and touches no value, so a failed write
    // leaves the stored ones as they were.
    if (g_fake->Fails(write ? kCallSet : kCallGet)) return g_fake->FailResult;
    if (!g_fake->CheckHandle(object)) return MMSYSERR_INVALHANDLE;
    // Each channel's value is one 32-bit number, which is what cbDetails has to state.
    if (details->cbStruct != sizeof(MIXERCONTROLDETAILS) || details->cbDetails != sizeof(uint32_t)) {
        g_fake->Misuse(L"details size");
        return MMSYSERR_INVALPARAM;
    }
    const DWORD expected = write ? MIXER_SETCONTROLDETAILSF_VALUE : MIXER_GETCONTROLDETAILSF_VALUE;
    if (flags != (MIXER_OBJECTF_HMIXER | expected)) g_fake->Misuse(L"details flags");
    uint32_t channels = 0;
    if (!g_fake->FindControl(details->dwControlID, &channels)) return MIXERR_INVALCONTROL;
    // The count must match exactly: a mute exchange with 2 channels on the stereo line is refused,
    // because mute has a single value.
    if (details->cChannels != channels) return MMSYSERR_INVALPARAM;
    // Creates the entry if it is new. This comes after the checks, so a refused call leaves no
    // trace in Values.
    std::vector<uint32_t>& values = g_fake->Values[details->dwControlID];
    uint32_t* io = static_cast<uint32_t*>(details->paDetails);
    if (write) {
        values.assign(io, io + channels);
    } else {
        // Keeps values a test stored and adds zeros up to the channel count, so a control never
        // written reads as 0.
        values.resize(channels);
        std::copy(values.begin(), values.end(), io);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeGetDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags) {
    return ExchangeDetails(object, details, flags, false);
}

MMRESULT WINAPI FakeSetDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags) {
    return ExchangeDetails(object, details, flags, true);
}

// Filled by position, so the order must follow the members of SMixerApi. The last two have the
// same signature: swapping them would compile and turn reads into writes.
const SMixerApi kFakeApi = {FakeGetNumDevs, FakeGetDevCaps,      FakeOpen,       FakeClose,
                            FakeGetLineInfo, FakeGetLineControls, FakeGetDetails, FakeSetDetails};

constexpr uint32_t kSpeakers = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr uint32_t kWaveOut = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
constexpr uint32_t kVolume = MIXERCONTROL_CONTROLTYPE_VOLUME;
constexpr uint32_t kMute = MIXERCONTROL_CONTROLTYPE_MUTE;
constexpr uint32_t kBass = MIXERCONTROL_CONTROLTYPE_BASS;

// A stereo speaker line (volume, mute) with a wave-out source (volume), a microphone (not
// kept), and a CD line with no kept control (dropped); then a line-out destination (passed over).
std::vector<SFakeLine> UsualLines() {
    // Control ids 1 to 6 are the keys that tests use in Values: 1 is the master volume, 2 the
    // master mute. The last braces of each line are its empty Sources.
    SFakeLine speakers{0x10, kSpeakers, 2, L"Speakers", {{1, kVolume, 0, 65535, L"Master Volume"},
                                                         {2, kMute, 0, 1, L"Master Mute"}}, {}};
    speakers.Sources.push_back({0x11, kWaveOut, 2, L"Wave", {{3, kVolume, 0, 65535, L"Wave Volume"}}, {}});
    speakers.Sources.push_back({0x12, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, L"Mic",
                                {{4, kVolume, 0, 65535, L"Mic Volume"}}, {}});
    speakers.Sources.push_back({0x13, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, 2, L"CD",
                                {{5, kBass, 0, 65535, L"CD Bass"}}, {}});
    SFakeLine lineOut{0x20, MIXERLINE_COMPONENTTYPE_DST_LINE, 2, L"Line Out", {{6, kVolume, 0, 65535, L"Out"}}, {}};
    return {speakers, lineOut};
}

// Each test gets a fresh fixture and so a fresh m_fake. Tests change m_fake before Init, since the
// lines are collected when the mixer is opened.
class MixerTest : public testing::Test {
protected:
    void SetUp() override {
        m_fake.Destinations = UsualLines();
        // Set before the table is installed, because the table's functions read it.
        g_fake = &m_fake;
        ASSERT_TRUE(SetMixerApi(&kFakeApi));
    }
    void TearDown() override {
        // The test's local CMixerHandy objects are gone by now, so these checks also cover tests
        // that leave the release to the destructor.
        EXPECT_EQ(0, GetMixerUserCount());
        EXPECT_EQ(m_fake.Opens, m_fake.Closes);
        EXPECT_TRUE(m_fake.Misuses.empty()) << (m_fake.Misuses.empty() ? "" : "misuse");
        // The fake table goes out before g_fake becomes null, so no fake function can be reached
        // without its state.
        SetMixerApi(nullptr);
        g_fake = nullptr;
    }
    SFakeMixer m_fake;
};

// Follows one handle from Init to Release and compares what it sets and gets with the values held
// by the fake.
TEST_F(MixerTest, SpeakerVolumeIsReadAndWrittenOnEveryChannel) {
    CMixerHandy mixer;
    ASSERT_TRUE(mixer.Init(kSpeakers, 0));
    EXPECT_EQ(1, m_fake.Opens);
    EXPECT_EQ(0u, m_fake.OpenedId);
    EXPECT_EQ(static_cast<DWORD>(MIXER_OBJECTF_HMIXER), m_fake.OpenFlags);
    EXPECT_EQ(1, GetMixerUserCount());
    EXPECT_EQ(1, GetMixerLineCount());  // the wave-out line stays in the list; the others were not kept
    ASSERT_NE(nullptr, mixer.Line);
    EXPECT_EQ(0x10u, mixer.Line->Id);
    EXPECT_STREQ(L"Speakers", mixer.Line->Name);
    ASSERT_NE(nullptr, mixer.VolumeControl);
    EXPECT_EQ(2u, mixer.VolumeControl->Channels);
    ASSERT_NE(nullptr, mixer.MuteControl);
    EXPECT_EQ(1u, mixer.MuteControl->Channels);

    ASSERT_TRUE(mixer.SetVolume(40000));
    EXPECT_EQ((std::vector<uint32_t>{40000, 40000}), m_fake.Values[1]);
    // Two different values, to show which channel GetVolume reports.
    m_fake.Values[1] = {1234, 5678};
    uint32_t volume = 0;
    ASSERT_TRUE(mixer.GetVolume(&volume));
    EXPECT_EQ(1234u, volume);  // the first channel

    ASSERT_TRUE(mixer.SetMute(true));
    EXPECT_EQ(std::vector<uint32_t>{1}, m_fake.Values[2]);
    bool mute = false;
    ASSERT_TRUE(mixer.GetMute(&mute));
    EXPECT_TRUE(mute);
    // Changed behind the handle's back: GetMute must ask the mixer and not repeat what SetMute
    // last sent.
    m_fake.Values[2] = {0};
    ASSERT_TRUE(mixer.GetMute(&mute));
    EXPECT_FALSE(mute);

    mixer.Release();
    EXPECT_EQ(1, m_fake.Closes);
    EXPECT_EQ(0, GetMixerLineCount());
    EXPECT_EQ(nullptr, mixer.Line);
    mixer.Release();  // a second release does nothing
    EXPECT_EQ(1, m_fake.Closes);
    EXPECT_EQ(0, GetMixerUserCount());
    EXPECT_FALSE(mixer.GetVolume(&volume));
}

// Handles share one open mixer and one list of free lines. Init takes a matching line out of the
// list, Release puts it back, and the last user to leave closes the mixer.
TEST_F(MixerTest, HeldLineIsNotGivenTwiceAndReturnsOnRelease) {
    CMixerHandy first, second, wave;
    ASSERT_TRUE(first.Init(kSpeakers, 0));
    {
        CReportRecorder capture;
        EXPECT_FALSE(second.Init(kSpeakers, 0));
        EXPECT_TRUE(capture.Contains(L"CMixerHandy::Init( 目的のタイプがありません )"));
    }
    // A refused Init leaves no user behind; the count of 1 is the first handle.
    EXPECT_FALSE(second.Initialised);
    EXPECT_EQ(1, GetMixerUserCount());

    // Another mixer id joins the mixer already open and takes from its lines.
    ASSERT_TRUE(wave.Init(kWaveOut, 1));
    EXPECT_EQ(0x11u, wave.Line->Id);
    EXPECT_EQ(1, m_fake.Opens);
    // Two lines were collected, the speakers and the wave-out; each handle has taken one, so none
    // is free.
    EXPECT_EQ(0, GetMixerLineCount());

    first.Release();
    EXPECT_EQ(1, GetMixerLineCount());
    ASSERT_TRUE(second.Init(kSpeakers, 0));
    EXPECT_EQ(0x10u, second.Line->Id);
    // The wave handle is still a user, so releasing the first one did not close the mixer.
    EXPECT_EQ(0, m_fake.Closes);
    second.Release();
    wave.Release();
    EXPECT_EQ(1, m_fake.Closes);

    // Opened again, the lines are collected anew.
    ASSERT_TRUE(first.Init(0, 0));
    // Type 0 joins the mixer without taking a line: both collected lines stay in the list and Line
    // is null.
    EXPECT_EQ(2, m_fake.Opens);
    EXPECT_EQ(2, GetMixerLineCount());
    EXPECT_EQ(nullptr, first.Line);
}

TEST_F(MixerTest, MixerIdBeyondTheDevicesIsRefusedBeforeOpening) {
    CReportRecorder capture;
    CMixerHandy mixer;
    // The device count itself is the first id out of range. No open is counted, so the refusal
    // comes before FakeOpen.
    EXPECT_FALSE(mixer.Init(kSpeakers, m_fake.Devices));
    EXPECT_TRUE(capture.Contains(L"error"));
    EXPECT_EQ(0, m_fake.Opens);
    EXPECT_FALSE(mixer.Initialised);
}

// Init succeeds without a volume control; only the volume calls fail, and mute goes on working.
TEST_F(MixerTest, LineWithoutVolumeControlAnswersFalse) {
    // A line with a mute control only, and one whose volume values cannot be held.
    for (bool muteOnly : {true, false}) {
        SCOPED_TRACE(muteOnly);
        // The round before changed the lines, so each round starts from the usual set.
        m_fake.Destinations = UsualLines();
        if (muteOnly) {
            // Removes the first control, the volume, and leaves the mute.
            m_fake.Destinations[0].Controls.erase(m_fake.Destinations[0].Controls.begin());
        } else {
            // 131072 channels: Init reports that it could not get memory for the values and keeps
            // the line without its volume control. The mute has one value whatever the line's
            // channels.
            m_fake.Destinations[0].Channels = 0x20000;
        }
        CReportRecorder capture;
        CMixerHandy mixer;
        ASSERT_TRUE(mixer.Init(kSpeakers, 0));
        EXPECT_EQ(nullptr, mixer.VolumeControl);
        EXPECT_EQ(!muteOnly, capture.Contains(L"CMixerHandy::Init( ヴォリューム用にメモリを確保できませんでした )"));
        // A marker value: a failed GetVolume must leave the caller's variable alone.
        uint32_t volume = 7;
        EXPECT_FALSE(mixer.GetVolume(&volume));
        EXPECT_FALSE(mixer.SetVolume(100));
        EXPECT_TRUE(capture.Contains(L"error"));
        EXPECT_EQ(7u, volume);
        EXPECT_TRUE(m_fake.Values.empty());
        ASSERT_TRUE(mixer.SetMute(true));
        // SetMute has stored a value for control 2, which would break the check for an empty map
        // in the next round.
        m_fake.Values.clear();
    }
}

TEST_F(MixerTest, ControlRingGivesTheLastListedControlFirst) {
    // Two volume controls: the one the mixer lists last is met first from the entry point.
    m_fake.Destinations[0].Controls = {{7, kVolume, 0, 100, L"Front"},
                                       {8, kMute, 0, 1, L"Mute"},
                                       {9, kVolume, 0, 100, L"Rear"}};
    m_fake.Destinations[0].Name = std::wstring(70, L'S');  // fills the field without a terminator
    CMixerHandy mixer;
    ASSERT_TRUE(mixer.Init(kSpeakers, 0));
    EXPECT_EQ(9u, mixer.VolumeControl->Id);
    EXPECT_EQ(8u, mixer.MuteControl->Id);
    // The name field holds 64 characters, so 63 remain beside the terminator.
    EXPECT_EQ(std::wstring(63, L'S'), mixer.Line->Name);
    mixer.Release();

    // Takes no line, so that both are still in the list for Print to show.
    ASSERT_TRUE(mixer.Init(0, 0));
    CReportRecorder capture;
    CMixerHandy::Print();
    std::wstring printed;
    // Cuts the prefix of each recorded line through its last " : ", three characters long. Every
    // line is expected to contain that separator.
    for (const std::wstring& line : CReportRecorder::Lines()) printed += line.substr(line.rfind(L" : ") + 3);
    // The ring is entered at the last control and then runs in listed order: Front, Mute, Rear
    // prints as Rear, Front, Mute. The speaker line comes before the wave line.
    EXPECT_EQ(L"CMixerHandy::Print( list )\n\n\t" + std::wstring(63, L'S') +
                  L"\n\n\t\tRear\n\n\t\tFront\n\n\t\tMute\n\n\n\n\tWave\n\n\t\tWave Volume\n\n\n\n",
              printed);
}

// Runs each failing call in turn. The first four make Init fail and must leave no user, line or
// open mixer; the others let it succeed, and only the failing call may miss its effect.
TEST_F(MixerTest, FailingMixerCallsAreReportedAndChangeNothing) {
    struct SCase {
        EFakeCall Call;
        MMRESULT Result;
        bool InitSucceeds;
        const wchar_t* Report;
    };
    // 0x77 has no text of its own, so its report shows the number in hexadecimal.
    const SCase cases[] = {
        {kCallDevCaps, MMSYSERR_NODRIVER, false,
         L"mixerGetDevCaps( hmxobj パラメータで指定したオブジェクトは利用可能なミキサーデバイスがありません。 )"},
        {kCallOpen, MMSYSERR_ALLOCATED, false, L"mixerOpen( 指定されたリソースは"},
        {kCallDstInfo, MIXERR_INVALLINE, false, L"CMixerHandy::GetDstLine()( オーディオライン参照は無効です。 )"},
        {kCallControls, MMSYSERR_NOMEM, false, L"CheckControls( リソースを割り当てることが出来ません。 )"},
        {kCallSrcInfo, MMSYSERR_INVALPARAM, true, L"mixerGetLineInfo( - source - )( １つ以上のパラメータが無効です。 )"},
        {kCallGet, 0x77, true, L"GetVolume( 0x00000077 )"},
        {kCallSet, MMSYSERR_INVALHANDLE, true, L"GetVolume( hmxobj パラメータで指定したハンドルは無効です。 )"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Report);
        m_fake.FailCall = c.Call;
        m_fake.FailResult = c.Result;
        // Stored anew each round, since a successful SetVolume in an earlier round leaves 123
        // here.
        m_fake.Values[1] = {500, 500};
        CReportRecorder capture;
        CMixerHandy mixer;
        ASSERT_EQ(c.InitSucceeds, mixer.Init(kSpeakers, 0) != 0);
        if (!c.InitSucceeds) {
            EXPECT_TRUE(capture.Contains(c.Report));
            EXPECT_EQ(0, GetMixerUserCount());
            EXPECT_EQ(0, GetMixerLineCount());
            // A failed open gives 0 and 0 for that round; failures after the open must be matched
            // by a close.
            EXPECT_EQ(m_fake.Opens, m_fake.Closes);
            // These two fail once the mixer is open and leave no usable line, which Init reports
            // in addition to the failed call.
            if (c.Call == kCallDstInfo || c.Call == kCallControls) {
                EXPECT_TRUE(capture.Contains(L"CMixerHandy::Init( ラインがありません )"));
            }
            continue;
        }
        uint32_t volume = 9;
        // The read comes before the write, so it must see the stored 500 and not 123.
        const bool read = mixer.GetVolume(&volume);
        const bool written = mixer.SetVolume(123);
        EXPECT_EQ(c.Call != kCallGet, read);
        EXPECT_EQ(c.Call != kCallSet, written);
        // With a failing read, volume keeps its 9 and the write still stores 123. With a failing
        // write, volume reads 500 and the stored value stays 500.
        EXPECT_EQ(c.Call == kCallGet ? 9u : 500u, volume);
        EXPECT_EQ(c.Call == kCallSet ? 500u : 123u, m_fake.Values[1][0]);
        EXPECT_TRUE(capture.Contains(c.Report));
        mixer.Release();
    }
}

// Needs no mixer, so it runs without the fixture. CheckMmResult hands its argument back unchanged,
// which lets callers wrap a call in it.
TEST(MixerResultTest, FailuresAreLoggedWithTheirText) {
    struct SCase {
        MMRESULT Result;
        const wchar_t* Label;
        const wchar_t* Text;
    };
    // Covers a known and an unknown code, each with and without a label. Without one, "MMRESULT"
    // takes its place, and an unknown code then has the form "MMRESULT = number".
    const SCase cases[] = {
        {MIXERR_INVALCONTROL, L"Label", L"Label( コントロール参照は無効です。 )"},
        {MMSYSERR_BADDEVICEID, nullptr, L"MMRESULT( hmxobj パラメータで指定したデバイス識別子は無効です。 )"},
        {MMSYSERR_INVALFLAG, L"F", L"F( １つ以上のフラグが無効です。 )"},
        {0x63, L"Label", L"Label( 0x00000063 )"},
        {0x63, nullptr, L"MMRESULT = 0x00000063"},
    };
    for (const SCase& c : cases) {
        CReportRecorder capture;
        EXPECT_EQ(c.Result, CheckMmResult(c.Result, c.Label));
        EXPECT_TRUE(capture.Contains(c.Text)) << c.Result;
    }
    // A recorder of its own, so that the failures above do not count: success must log nothing at
    // all.
    CReportRecorder capture;
    EXPECT_EQ(static_cast<MMRESULT>(MMSYSERR_NOERROR), CheckMmResult(MMSYSERR_NOERROR, L"Quiet"));
    EXPECT_TRUE(CReportRecorder::Lines().empty());
}

// The real mixer: under Wine there may be no speaker line, and Init then fails quietly.
TEST(MixerWinmmTest, RealMixerWorksOrFailsQuietly) {
    ASSERT_TRUE(SetMixerApi(nullptr));
    CMixerHandy mixer;
    // Asks the table directly, since no handle has opened a mixer yet. With no devices even id 0
    // is out of range, so Init must fail.
    const UINT devices = WinmmMixerApi().GetNumDevs();
    if (devices == 0) {
        EXPECT_FALSE(mixer.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
    } else if (mixer.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0)) {
        uint32_t volume = 0;
        // A speaker line without a volume control, or one that cannot be read, is accepted and
        // leaves nothing to compare.
        if (mixer.VolumeControl && mixer.GetVolume(&volume)) {
            // Writes back the value just read, so the round trip does not move the first channel's
            // level on the machine running the test.
            EXPECT_TRUE(mixer.SetVolume(volume));
            uint32_t again = 0;
            EXPECT_TRUE(mixer.GetVolume(&again));
            EXPECT_EQ(volume, again);
        }
    }
    // Called whether or not Init succeeded; in both cases no user and no line may remain.
    mixer.Release();
    EXPECT_EQ(0, GetMixerUserCount());
    EXPECT_EQ(0, GetMixerLineCount());
}

}  // namespace
