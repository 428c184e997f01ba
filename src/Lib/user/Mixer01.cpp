/*
 * Shares one open mixer device among CMixerHandy objects, and reads and sets volume and mute on
 * the line each one holds. The first successful Init opens the device and fills the ring g_lines;
 * an Init that names a component type takes a line out of that ring, and Release puts it back.
 * g_userCount counts the joined objects, and when it falls to zero the lines are destroyed and the
 * device is closed. Volume and mute calls fill a details record that points at the object's own
 * values and pass it through the function table.
 */
#include "Lib/user/Mixer01.h"

#include <cwchar>
#include <new>

#include "Lib/app/Report.h"

// The records are filled with their own sizes; on the 32-bit build they are the sizes the
// mixer has always been given.
#if !defined(_WIN64)
static_assert(sizeof(MIXERLINEW) == 280, "MIXERLINEW");
static_assert(sizeof(MIXERLINECONTROLSW) == 24, "MIXERLINECONTROLSW");
static_assert(sizeof(MIXERCONTROLDETAILS) == 24, "MIXERCONTROLDETAILS");
#endif
// This record holds no pointer or handle, so its size is the same on 32-bit and 64-bit builds and
// the check stands outside the condition.
static_assert(sizeof(MIXERCONTROLW) == 228, "MIXERCONTROLW");

namespace {

const SMixerApi kWinmmApi = {
    mixerGetNumDevs,       mixerGetDevCapsW,        mixerOpen,           mixerClose, mixerGetLineInfoW,
    mixerGetLineControlsW, mixerGetControlDetailsW, mixerSetControlDetails,
};

const SMixerApi* g_api = &kWinmmApi;
HMIXER g_mixer = nullptr;
int32_t g_userCount = 0;
// A line held by a CMixerHandy is not in this ring, so walks and counts over it see the free lines
// only.
CChain g_lines;  // sentinel of the collected lines

bool IsKeptControl(uint32_t type) {
    return type == MIXERCONTROL_CONTROLTYPE_MUTE || type == MIXERCONTROL_CONTROLTYPE_VOLUME;
}

bool IsKeptSource(uint32_t type) {
    return type == MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER || type == MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC ||
           type == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
}

// Valid for nodes taken from g_lines but not for g_lines itself, which is a plain CChain; the
// loops therefore stop at the sentinel before casting.
CMixerLine* LineOf(CChain* node) { return static_cast<CMixerLine*>(node); }

// Fills the line's control ring with its mute and volume controls: the number kept, or -1.
int LoadMixerLineControls(HMIXER mixer, uint32_t lineId, uint32_t controlCount, uint32_t channels,
                          CMixerLine* line) {
    if (!line) FAIL_RETURN(-1);
    if (controlCount == 0) return 0;
    // The mixer fills the whole array in one call; the kept entries are copied into nodes, so the
    // array can go before returning.
    MIXERCONTROLW* controls = new (std::nothrow) MIXERCONTROLW[controlCount];
    if (!controls) FAIL_RETURN(-1);
    MIXERLINECONTROLSW request = {};
    request.cbStruct = sizeof(request);
    request.dwLineID = lineId;
    request.cControls = controlCount;
    // The size of one array element, not of the whole array; cControls tells how many there are.
    request.cbmxctrl = sizeof(MIXERCONTROLW);
    request.pamxctrl = controls;
    MMRESULT result = CheckMmResult(g_api->GetLineControls(reinterpret_cast<HMIXEROBJ>(mixer), &request,
                                                           MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL),
                                    L"CheckControls");
    int kept = 0;
    if (result == MMSYSERR_NOERROR) {
        for (uint32_t i = 0; i < controlCount; ++i) {
            const MIXERCONTROLW& c = controls[i];
            if (!IsKeptControl(c.dwControlType)) continue;
            CMixerControl2* control = new (std::nothrow) CMixerControl2;
            if (!control) {
                delete[] controls;
                // Controls added so far stay in the line's ring; MakeLine deletes the line on any
                // result below 1, and that frees them.
                FAIL_RETURN(-1);
            }
            control->Id = c.dwControlID;
            control->Type = c.dwControlType;
            control->Items = c.cMultipleItems;
            control->SetName(c.szName);
            // A mute control is handled as one value for the whole line, because MuteDetails
            // offers room for a single uint32_t. On a stereo line the mute control gets 1 and the
            // volume control 2.
            control->Channels = c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : channels;
            control->Minimum = c.Bounds.dwMinimum;
            control->Maximum = c.Bounds.dwMaximum;
            line->AddControl(control);
            ++kept;
        }
    }
    delete[] controls;
    return result == MMSYSERR_NOERROR ? kept : -1;
}

// A new line of the mixer's record with its controls, or null (logged) when none is kept.
CMixerLine* MakeLine(HMIXER mixer, const MIXERLINEW& info, bool* failed) {
    CMixerLine* line = new (std::nothrow) CMixerLine;
    if (!line) {
        REPORT_ERR();
        *failed = true;
        return nullptr;
    }
    line->Id = info.dwLineID;
    line->Type = info.dwComponentType;
    line->SetName(info.szName);
    if (LoadMixerLineControls(mixer, info.dwLineID, info.cControls, info.cChannels, line) > 0) return line;
    delete line;
    return nullptr;
}

// A source is addressed by its destination index and its own index below that destination. True
// also covers a source that was skipped as unwanted; false means the query or the allocation of
// the line failed.
bool AddMixerSourceLine(HMIXER mixer, uint32_t destination, uint32_t source, CChain* list) {
    MIXERLINEW info = {};
    info.cbStruct = sizeof(info);
    info.dwDestination = destination;
    info.dwSource = source;
    if (CheckMmResult(g_api->GetLineInfo(reinterpret_cast<HMIXEROBJ>(mixer), &info,
                                         MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE),
                      L"mixerGetLineInfo( - source - )") != MMSYSERR_NOERROR) {
        return false;
    }
    if (info.cControls == 0 || !IsKeptSource(info.dwComponentType)) return true;
    bool failed = false;
    CMixerLine* line = MakeLine(mixer, info, &failed);
    if (failed) return false;
    if (line) list->Insert(line, true);
    return true;
}

void DestroyLines() {
    while (!g_lines.IsAlone()) {
        CChain* node = g_lines.Next();
        // Unlinking comes before the delete so that the ring stays closed around the sentinel and
        // Next gives the following line.
        node->Unlink();
        delete LineOf(node);
    }
}

// The known mixer results and their texts.
const wchar_t* MmResultText(MMRESULT result) {
    switch (result) {
    case MMSYSERR_BADDEVICEID: return L"hmxobj パラメータで指定したデバイス識別子は無効です。";
    case MMSYSERR_ALLOCATED:
        return L"指定されたリソースは、割り当て可能な最大数のクライアントに既に割り当てられています。";
    case MMSYSERR_INVALHANDLE: return L"hmxobj パラメータで指定したハンドルは無効です。";
    case MMSYSERR_NODRIVER: return L"hmxobj パラメータで指定したオブジェクトは利用可能なミキサーデバイスがありません。";
    case MMSYSERR_NOMEM: return L"リソースを割り当てることが出来ません。";
    case MMSYSERR_INVALFLAG: return L"１つ以上のフラグが無効です。";
    case MMSYSERR_INVALPARAM: return L"１つ以上のパラメータが無効です。";
    case MIXERR_INVALLINE: return L"オーディオライン参照は無効です。";
    case MIXERR_INVALCONTROL: return L"コントロール参照は無効です。";
    default: return nullptr;
    }
}

}  // namespace

const SMixerApi& WinmmMixerApi() { return kWinmmApi; }

bool SetMixerApi(const SMixerApi* api) {
    // A handle opened through one table has to be used and closed through the same one, so the
    // table can't change while a device is open or an object is joined.
    if (g_mixer || g_userCount > 0) FAIL_RETURN(false);
    g_api = api ? api : &kWinmmApi;
    return true;
}

int32_t GetMixerUserCount() { return g_userCount; }
int32_t GetMixerLineCount() { return g_lines.GetCount(); }

// Success passes through without logging, so calls can be wrapped directly in a comparison. A
// known code is logged with its text, another as eight hex digits, and the label, when given,
// replaces the word MMRESULT.
MMRESULT CheckMmResult(MMRESULT result, const wchar_t* label) {
    if (result == MMSYSERR_NOERROR) return result;
    const unsigned value = static_cast<unsigned>(result);
    if (const wchar_t* text = MmResultText(result)) {
        if (label) {
            LogReport(SRC_LOC, REPORT_ERROR, L"%ls( %ls )\n", label, text);
        } else {
            LogReport(SRC_LOC, REPORT_ERROR, L"MMRESULT( %ls )\n", text);
        }
    } else if (label) {
        LogReport(SRC_LOC, REPORT_ERROR, L"%ls( 0x%08x )\n", label, value);
    } else {
        LogReport(SRC_LOC, REPORT_ERROR, L"MMRESULT = 0x%08x\n", value);
    }
    return result;
}

void CMixerControl::SetName(const wchar_t* name) {
    size_t n = 0;
    // The bound is tested before the character, so from a full 64-character name indexes 0 to 62
    // are read and the terminator lands at 63.
    while (n < kMixerNameChars - 1 && name[n]) {
        Name[n] = name[n];
        ++n;
    }
    Name[n] = L'\0';
}

CMixerLine::~CMixerLine() {
    if (!Controls) return;
    // The control ring has no sentinel: the entry point is a control itself. Its neighbours are
    // removed until it stands alone, and then it is deleted last.
    while (!Controls->IsAlone()) {
        CChain* node = Controls->Next();
        node->Unlink();
        delete static_cast<CMixerControl2*>(node);
    }
    delete Controls;
    Controls = nullptr;
}

void CMixerLine::AddControl(CMixerControl2* control) {
    // The first control has no ring to join and becomes a ring of one.
    if (Controls) Controls->Insert(control, false);
    Controls = control;
}

void CMixerHandy::GetDstLine(HMIXER mixer, uint32_t destinations, CChain* list) {
    for (uint32_t d = 0; d < destinations; ++d) {
        MIXERLINEW info = {};
        info.cbStruct = sizeof(info);
        info.dwDestination = d;
        if (CheckMmResult(g_api->GetLineInfo(reinterpret_cast<HMIXEROBJ>(mixer), &info,
                                             MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
                          L"CMixerHandy::GetDstLine()") != MMSYSERR_NOERROR) {
            // A destination that can't be queried is passed over, so the others are still
            // collected.
            continue;
        }
        if (info.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) continue;
        bool failed = false;
        CMixerLine* line = MakeLine(mixer, info, &failed);
        if (failed) return;
        // Sources are collected only below a speaker line that was kept itself, since this skips
        // the loop over its connections.
        if (!line) continue;
        list->Insert(line, true);
        // The result is ignored on purpose of the loop: one failing source doesn't keep the
        // remaining ones out of the list.
        for (uint32_t s = 0; s < info.cConnections; ++s) AddMixerSourceLine(mixer, d, s, list);
    }
}

int CMixerHandy::Init(uint32_t componentType, uint32_t mixerId) {
    // This check comes first, so an id beyond the device count fails even for an object that is
    // already initialised.
    if (mixerId >= g_api->GetNumDevs()) FAIL_RETURN(0);
    // A repeated call keeps the line already held, whatever component type it asks for; call
    // Release first to change it.
    if (Initialised) return 1;
    if (g_userCount == 0) {
        MIXERCAPSW caps = {};
        if (CheckMmResult(g_api->GetDevCaps(mixerId, &caps, sizeof(caps)), L"mixerGetDevCaps") != MMSYSERR_NOERROR) {
            return 0;
        }
        if (CheckMmResult(g_api->Open(&g_mixer, mixerId, 0, 0, MIXER_OBJECTF_HMIXER), L"mixerOpen") !=
            MMSYSERR_NOERROR) {
            g_mixer = nullptr;
            return 0;
        }
        GetDstLine(g_mixer, caps.cDestinations, &g_lines);
        // With nothing collected the device is closed again and the user count stays 0, so the
        // next Init starts from the beginning.
        if (g_lines.IsAlone()) {
            g_api->Close(g_mixer);
            g_mixer = nullptr;
            LogReport(SRC_LOC, REPORT_INFO, L"CMixerHandy::Init( ラインがありません )\n");
            return 0;
        }
    }
    // Joining is recorded before the search for a line, because Release does nothing on an object
    // that isn't marked initialised, and the failure path below relies on it.
    ++g_userCount;
    Initialised = 1;
    if (componentType == 0) return 1;

    for (CChain* node = g_lines.Next(); node != &g_lines; node = node->Next()) {
        if (LineOf(node)->Type == componentType) {
            Line = LineOf(node);
            break;
        }
    }
    if (!Line) {
        // Line is still null here, so this only gives back the user count, and closes the mixer if
        // this object was its sole user.
        Release();
        LogReport(SRC_LOC, REPORT_INFO, L"CMixerHandy::Init( 目的のタイプがありません )\n");
        return 0;
    }
    // Out of the ring, the line can't be found by another object's Init until Release returns it.
    Line->Unlink();

    if (CMixerControl2* entry = Line->Controls) {
        CChain* node = entry;
        // The ring is walked from its entry point back to it, and the first control of each kind
        // wins.
        do {
            CMixerControl2* control = static_cast<CMixerControl2*>(node);
            if (control->Type == MIXERCONTROL_CONTROLTYPE_MUTE && !MuteControl) MuteControl = control;
            if (control->Type == MIXERCONTROL_CONTROLTYPE_VOLUME && !VolumeControl) VolumeControl = control;
            node = node->Next();
        } while (node != entry);
    }
    // A line without a volume control is still a success; mute may work, while the volume calls
    // return false.
    if (!VolumeControl) return 1;

    // A value for each channel and item; never fewer than one, which GetVolume reads.
    const uint64_t count = static_cast<uint64_t>(VolumeControl->Channels ? VolumeControl->Channels : 1) *
                           (VolumeControl->Items ? VolumeControl->Items : 1);
    // The product is formed in 64 bits so that it can't wrap before the limit of 65536 values is
    // tested. Two channels with 0 items give 2 * 1 = 2 values, all starting at zero.
    VolumeValues = count <= 0x10000 ? new (std::nothrow) uint32_t[count]() : nullptr;
    if (!VolumeValues) {
        // Without storage the volume control is dropped but Init still succeeds, leaving mute
        // usable.
        VolumeControl = nullptr;
        LogReport(SRC_LOC, REPORT_INFO, L"CMixerHandy::Init( ヴォリューム用にメモリを確保できませんでした )\n");
    }
    return 1;
}

void CMixerHandy::Release() {
    if (!Initialised) return;
    Initialised = 0;
    // The line goes back before the count drops, so that the last user's DestroyLines frees it
    // with the rest. The control pointers are cleared because those controls belong to the line.
    if (Line) g_lines.Insert(Line, true);
    delete[] VolumeValues;
    Line = nullptr;
    MuteControl = nullptr;
    VolumeControl = nullptr;
    VolumeValues = nullptr;
    if (g_userCount > 0 && --g_userCount == 0) {
        DestroyLines();
        if (g_mixer) g_api->Close(g_mixer);
        g_mixer = nullptr;
    }
}

bool CMixerHandy::VolumeDetails(MIXERCONTROLDETAILS* details) {
    if (!VolumeControl || !VolumeValues) FAIL_RETURN(false);
    *details = {};
    details->cbStruct = sizeof(*details);
    details->dwControlID = VolumeControl->Id;
    details->cChannels = VolumeControl->Channels;
    details->cMultipleItems = VolumeControl->Items;
    // The size of one value, not of the buffer; the mixer works out the total from channels and
    // items, which is how VolumeValues was sized in Init.
    details->cbDetails = sizeof(uint32_t);
    details->paDetails = VolumeValues;
    return true;
}

bool CMixerHandy::MuteDetails(MIXERCONTROLDETAILS* details) {
    // The single mute value holds one channel of one item.
    if (!MuteControl || MuteControl->Items > 1) FAIL_RETURN(false);
    *details = {};
    details->cbStruct = sizeof(*details);
    details->dwControlID = MuteControl->Id;
    details->cChannels = MuteControl->Channels;
    details->cMultipleItems = MuteControl->Items;
    details->cbDetails = sizeof(uint32_t);
    details->paDetails = &MuteValue;
    return true;
}

namespace {
// Reads or writes the values of the details on the open mixer; false (logged) on failure.
bool ExchangeDetails(MIXERCONTROLDETAILS* details, bool write, const wchar_t* label) {
    const MMRESULT result =
        write ? g_api->SetControlDetails(reinterpret_cast<HMIXEROBJ>(g_mixer), details,
                                         MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
              : g_api->GetControlDetails(reinterpret_cast<HMIXEROBJ>(g_mixer), details,
                                         MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
    return CheckMmResult(result, label) == MMSYSERR_NOERROR;
}
}  // namespace

bool CMixerHandy::GetVolume(uint32_t* volume) {
    MIXERCONTROLDETAILS details;
    if (!VolumeValues || !volume) FAIL_RETURN(false);
    // Values of all channels are read, but only the first is handed out.
    if (!VolumeDetails(&details) || !ExchangeDetails(&details, false, L"GetVolume")) return false;
    *volume = VolumeValues[0];
    return true;
}

bool CMixerHandy::SetVolume(uint32_t volume) {
    MIXERCONTROLDETAILS details;
    if (!VolumeValues) FAIL_RETURN(false);
    if (!VolumeDetails(&details)) return false;
    // Repeats the count from Init, where the limit of 65536 already keeps this 32-bit product from
    // overflowing.
    const uint32_t count = (details.cChannels ? details.cChannels : 1) *
                           (details.cMultipleItems ? details.cMultipleItems : 1);
    // Each channel gets the same value, so a difference between left and right is lost.
    for (uint32_t i = 0; i < count; ++i) VolumeValues[i] = volume;
    // The write is reported under the read's label, as it always has been.
    return ExchangeDetails(&details, true, L"GetVolume");
}

bool CMixerHandy::GetMute(bool* mute) {
    MIXERCONTROLDETAILS details;
    // The tests run left to right, so MuteControl is known to be non-null once the comparison
    // below is reached.
    if (!mute || !MuteDetails(&details) || !ExchangeDetails(&details, false, L"GetMute")) return false;
    *mute = MuteValue == MuteControl->Maximum;
    return true;
}

bool CMixerHandy::SetMute(bool mute) {
    MIXERCONTROLDETAILS details;
    if (!MuteDetails(&details)) return false;
    // The control's own bounds stand for on and off. With bounds 0 and 1, muting writes 1, and
    // GetMute reports true only for a value equal to that maximum.
    MuteValue = mute ? MuteControl->Maximum : MuteControl->Minimum;
    return ExchangeDetails(&details, true, L"SetMute");
}

void CMixerHandy::Print() {
    if (g_lines.IsAlone()) {
        LogReport(SRC_LOC, REPORT_INFO, L"CMixerHandy::Print( nothing )\n");
        return;
    }
    LogReport(SRC_LOC, REPORT_INFO, L"CMixerHandy::Print( list )\n");
    // Lines currently held by an object are missing from this output, as they are out of the ring.
    for (CChain* node = g_lines.Next(); node != &g_lines; node = node->Next()) {
        CMixerLine* line = LineOf(node);
        LogReport(SRC_LOC, REPORT_INFO, L"\t%ls\n", line->Name);
        if (CMixerControl2* entry = line->Controls) {
            CChain* c = entry;
            do {
                LogReport(SRC_LOC, REPORT_INFO, L"\t\t%ls\n", static_cast<CMixerControl2*>(c)->Name);
                c = c->Next();
            } while (c != entry);
        }
        LogReport(SRC_LOC, REPORT_INFO, L"\n");
    }
}
