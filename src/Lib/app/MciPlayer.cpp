/*
 * Plays wave, sequencer, AVI and CD audio devices by sending MCI command strings that name the
 * device by an alias the object owns. The calls go in order: SetAlias, then OpenFile or OpenCd,
 * then Play or PlayTrack. Playback is started with "notify", so MCI posts its completion message
 * to the given window; OnNotify and OnNotifyCd take the device id from it and either start again
 * or close the device. A non-zero m_deviceId marks an open device, and m_playing blocks a second
 * start.
 */
#include "Lib/app/MciPlayer.h"

#include <cstdarg>
#include <cwchar>

#include "Lib/app/Report.h"

namespace {

constexpr size_t kCommandChars = 600;
constexpr size_t kMaxAliasChars = 64;
// Indexed by OpenFile's deviceType, whose range check there must change together with this table.
const wchar_t* const kDeviceTypes[] = {L"waveaudio", L"sequencer", L"avivideo"};

bool IsAliasChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

}  // namespace

CMciPlayer::CMciPlayer() : m_alias(nullptr) { Clear(); }

CMciPlayer::~CMciPlayer() { Close(); }

// Drops m_alias without freeing it, so it may run only while no alias is owned.
void CMciPlayer::Clear() {
    m_deviceId = 0;
    m_playing = 0;
    m_loop = 0;
    m_track = 0;
    m_window = nullptr;
    m_alias = nullptr;
}

// Formats one command string and sends it; an over-long command is not sent.
MCIERROR CMciPlayer::Send(wchar_t* answer, UINT answerChars, HWND window, const wchar_t* format, ...) {
    wchar_t command[kCommandChars];
    va_list args;
    va_start(args, format);
    int n = vswprintf(command, kCommandChars, format, args);
    va_end(args);
    // vswprintf gives a negative result when the text and its terminator do not fit in the buffer.
    if (n < 0) {
        REPORT_ERR();
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    return mciSendStringW(command, answer, answerChars, window);
}

int CMciPlayer::SetAlias(const wchar_t* alias) {
    if (!alias || m_deviceId != 0) return 0;  // never rename an open device: it could not be closed
    const size_t length = wcslen(alias);
    if (length == 0 || length > kMaxAliasChars) return 0;
    for (size_t i = 0; i < length; ++i)
        if (!IsAliasChar(alias[i])) return 0;  // the alias is part of every command string
    // The copy is made before the old alias is freed, so a failed allocation leaves the old one in
    // use.
    wchar_t* copy = static_cast<wchar_t*>(GlobalAlloc(GMEM_FIXED, (length + 1) * sizeof(wchar_t)));
    if (!copy) return 0;
    wcscpy(copy, alias);
    if (m_alias) GlobalFree(m_alias);
    m_alias = copy;
    return 1;
}

int CMciPlayer::OpenFile(const wchar_t* path, uint32_t deviceType) {
    // A quote in the path would end the quoted file name early and turn the rest into command
    // text.
    if (!m_alias || !path || deviceType > AviVideo || wcschr(path, L'"')) return 0;
    if (Send(nullptr, 0, nullptr, L"open \"%ls\" Alias %ls type %ls", path, m_alias, kDeviceTypes[deviceType]) != 0)
        return 0;
    m_deviceId = mciGetDeviceIDW(m_alias);
    if (m_deviceId == 0) {
        Send(nullptr, 0, nullptr, L"close %ls", m_alias);
        return 0;
    }
    return 1;
}

int CMciPlayer::OpenCd() {
    if (!m_alias) return 0;
    if (Send(nullptr, 0, nullptr, L"open cdaudio Alias %ls", m_alias) != 0) return 0;
    m_deviceId = mciGetDeviceIDW(m_alias);
    // With tmsf, positions start with a track number, which PlayTrackNow relies on.
    if (m_deviceId == 0 || Send(nullptr, 0, nullptr, L"set %ls time format tmsf", m_alias) != 0) {
        Send(nullptr, 0, nullptr, L"close %ls", m_alias);
        m_deviceId = 0;
        return 0;
    }
    return 1;
}

int CMciPlayer::Play(HWND window) {
    if (m_playing || !m_alias || m_deviceId == 0) return 0;
    m_window = window;
    if (Send(nullptr, 0, window, L"play %ls notify", m_alias) != 0) return 0;
    m_playing = 1;
    return 1;
}

int CMciPlayer::PlayTrackNow() {
    wchar_t length[128] = {};
    if (Send(length, 128, nullptr, L"status %ls length track %u", m_alias, m_track) != 0) return 0;
    length[127] = 0;
    // The end position is the track number joined to its length: track 3 of length 04:10:20 plays
    // "from 3 to 3:04:10:20".
    return Send(nullptr, 0, m_window, L"play %ls notify from %u to %u:%ls", m_alias, m_track, m_track, length) == 0
               ? 1
               : 0;
}

int CMciPlayer::PlayTrack(uint32_t track, HWND window) {
    if (m_playing || !m_alias || m_deviceId == 0) return 0;
    m_track = track;
    m_window = window;
    m_playing = PlayTrackNow();
    return m_playing;
}

// Returns the current device id for a notice it ignores, 1 or 0 for a replay that started or
// failed, and otherwise StopAndClose's error code, where 0 is success.
uint32_t CMciPlayer::OnNotify(uint32_t deviceId) {
    if (deviceId != m_deviceId || !m_playing) return m_deviceId;
    if (m_loop) {
        if (Send(nullptr, 0, nullptr, L"seek %ls to start wait", m_alias) != 0) return 0;
        return Send(nullptr, 0, m_window, L"play %ls notify", m_alias) == 0 ? 1 : 0;
    }
    m_playing = 0;
    return StopAndClose();
}

uint32_t CMciPlayer::OnNotifyCd(uint32_t deviceId) {
    if (deviceId != m_deviceId || !m_playing) return m_deviceId;
    if (m_loop) return static_cast<uint32_t>(PlayTrackNow());
    m_playing = 0;
    return StopAndClose();
}

MCIERROR CMciPlayer::StopAndClose() {
    if (!m_alias) return MCIERR_INVALID_DEVICE_NAME;
    MCIERROR error = Send(nullptr, 0, nullptr, L"stop %ls", m_alias);
    if (error != 0) return error;
    error = Send(nullptr, 0, nullptr, L"close %ls", m_alias);
    // The id is cleared only once the device is closed, so until then SetAlias keeps refusing a
    // new name.
    if (error == 0) m_deviceId = 0;
    return error;
}

// Also closes the device, so it must be opened again before the next Play; the alias is kept.
void CMciPlayer::Stop() {
    if (!m_playing) return;
    m_playing = 0;
    StopAndClose();
}

void CMciPlayer::Close() {
    if (!m_alias) return;
    if (m_deviceId != 0) StopAndClose();
    GlobalFree(m_alias);
    m_alias = nullptr;
    m_deviceId = 0;
    m_playing = 0;
}
