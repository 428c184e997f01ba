/*
 * Provides stateless text helpers and two stateful parts: a string kept with the alpha plane it is
 * drawn into, and a registry of IME receivers. Player-name replacement runs on the general pattern
 * replacer, which fills a fixed buffer in one pass. For the alpha plane, a surface must be created
 * and a text set before drawing succeeds. IME composition events go to the receiver registered
 * last; registry and receivers point at each other, and whichever is destroyed first clears the
 * link.
 */
#include "Common/TextControl/TextUtility.h"

#include <imm.h>
#include <winnls32.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "Common/MainWindow.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TextControl/DrawText.h"
#include "Lib/app/Report.h"

CIMEFookControl g_IMEFookControl;

// Grows linearly with the text: with a base of 500 and 50 per character, 10 characters give 1000.
uint32_t GetAutoPageWait(uint32_t characters) {
    return g_systemInf.GetAutoPageWaitBase() + g_systemInf.GetAutoPageWaitPerChar() * characters;
}

// ---- Pattern replacement ------------------------------------------------------------------

void ReplaceTextPatterns(wchar_t* destination, size_t capacity, const wchar_t* source, const STextReplacePair* pairs,
                         uint32_t count) {
    // Below two units nothing is written, not even a terminator.
    if (!destination || capacity < 2) return;
    if (!source) source = L"";
    // One unit stays reserved for the terminator. With capacity 6, "abPc" and P replaced by "XY",
    // room goes 5, 3 after "ab", 1 after "XY", and the tail "c" fills it.
    size_t room = capacity - 1;
    wchar_t* out = destination;
    *out = 0;
    const wchar_t* rest = source;
    while (count != 0 && pairs) {
        const wchar_t* match = nullptr;
        const STextReplacePair* found = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            if (!pairs[i].Pattern || !pairs[i].Pattern[0]) continue;
            const wchar_t* at = wcsstr(rest, pairs[i].Pattern);
            // The leftmost match wins. The strict comparison gives a tie to the earlier pair, so
            // where one pattern is the start of another, the longer one must come first.
            if (at && (!match || at < match)) {
                match = at;
                found = &pairs[i];
            }
        }
        if (!match) break;
        const size_t before = std::min(static_cast<size_t>(match - rest), room);
        std::copy(rest, rest + before, out);
        out += before;
        *out = 0;
        room -= before;
        const wchar_t* replacement = found->Replacement ? found->Replacement : L"";
        const size_t length = wcslen(replacement);
        // A replacement that doesn't fit is cut and ends the whole result, so no later source text
        // can follow a partial one.
        if (length > room) {
            std::copy(replacement, replacement + room, out);
            out[room] = 0;
            return;
        }
        std::copy(replacement, replacement + length, out);
        out += length;
        *out = 0;
        room -= length;
        // The search resumes in the source behind the match, so inserted text is never searched
        // again and a replacement containing a pattern can't loop.
        rest = match + wcslen(found->Pattern);
    }
    const size_t tail = std::min(wcslen(rest), room);
    std::copy(rest, rest + tail, out);
    out[tail] = 0;
}

void ReplaceTextPattern(wchar_t* destination, size_t capacity, const wchar_t* source, const wchar_t* pattern,
                        const wchar_t* replacement) {
    const STextReplacePair pair = {pattern, replacement};
    ReplaceTextPatterns(destination, capacity, source, &pair, 1);
}

void ReplacePlayerName(wchar_t* destination, const wchar_t* source, int32_t length) {
    if (!destination || !source || length < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return;
    }
    if (length == 0) {
        destination[0] = 0;
        return;
    }
    // Working on a local copy lets destination and source be the same buffer, since the replacer
    // clears the destination before it reads. The destination must hold PLAYER_NAME_TEXT units
    // whatever the length.
    wchar_t text[PLAYER_NAME_TEXT] = {};
    const size_t n = wcsnlen(source, std::min<size_t>(static_cast<size_t>(length), PLAYER_NAME_TEXT - 1));
    std::copy(source, source + n, text);
    wchar_t first[GLOBAL_NAME_UNITS] = {}, second[GLOBAL_NAME_UNITS] = {};
    GetGlobalName1(first);
    GetGlobalName2(second);
    const STextReplacePair pairs[2] = {{L"\u25CF\u25CF\u25CF", first}, {L"\u25A0\u25A0\u25A0", second}};
    ReplaceTextPatterns(destination, PLAYER_NAME_TEXT, text, pairs, 2);
}

uint32_t CountMbcsCharacters(const char* text, int32_t length) {
    if (!text || length < 0) return 0;
    uint32_t count = 0;
    for (int32_t i = 0; i < length; ++count) {
        const bool lead = IsDBCSLeadByteEx(932, static_cast<uint8_t>(text[i])) != FALSE;
        // A lead byte takes its trail byte along, unless the text ends or a zero follows; then it
        // counts alone. The bytes 82 A0 41 count as 2 characters, a lone 82 as 1.
        i += (lead && i + 1 < length && text[i + 1] != 0) ? 2 : 1;
    }
    return count;
}

// ---- CTextAlpha ---------------------------------------------------------------------------

CTextAlpha::CTextAlpha() : m_extent{}, m_flags(0) {}

CTextAlpha::~CTextAlpha() { ReleaseAll(); }

bool CTextAlpha::Create(uint32_t width, uint32_t height) { return CAlphaSurface::Create(width, height, 4, false); }

void CTextAlpha::ClearPixels() {
    if (m_plane) memset(m_plane, 0, static_cast<size_t>(m_height) * static_cast<size_t>(m_pitch));
}

// Sets the first row and copies it to the others. Only m_width bytes of each row change; padding
// up to the pitch keeps its content.
bool CTextAlpha::Fill(uint8_t value) {
    if (!m_plane) return false;
    memset(m_plane, value, m_width);
    for (uint32_t y = 1; y < m_height; ++y) memcpy(m_plane + static_cast<size_t>(y) * m_pitch, m_plane, m_width);
    return true;
}

// A negative length means up to the terminator. The old text is freed before the copy, so the
// argument must not point into this object's own text.
bool CTextAlpha::SetText(const wchar_t* text, int32_t length) {
    if (!text) return false;
    const size_t n = length < 0 ? wcslen(text) : static_cast<size_t>(length);
    FreeText();
    try {
        m_text.assign(text, text + n);
        // The added terminator keeps even an empty string's buffer non-empty, which is how Draw
        // tells "empty text" from "no text set".
        m_text.push_back(0);
    } catch (const std::bad_alloc&) {
        m_text.clear();
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

// Swapping with an empty vector gives the memory back, which clear() alone would not do.
void CTextAlpha::FreeText() { std::vector<wchar_t>().swap(m_text); }

void CTextAlpha::ReleaseAll() {
    FreeText();
    CAlphaSurface::Release();
}

bool CTextAlpha::Draw(HFONT font, uint32_t level, uint32_t flags, int32_t fixedAdvance) {
    if (!m_plane || m_text.empty()) return false;
    ClearPixels();
    CFontDC dc(font);
    if (!dc.Get()) return false;
    const bool ok = DrawTextString(m_plane, m_pitch, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height),
                                   dc.Get(), m_text.data(), GetTextLength(), level, &m_extent, fixedAdvance, flags & 3);
    // Bit 0 is remembered for IsVertical, even when the drawing failed.
    m_flags = (flags & 1) ? (m_flags | 1) : (m_flags & ~1u);
    return ok;
}

bool CTextAlpha::SetTextAndDraw(const wchar_t* text, int32_t length, HFONT font, uint32_t level, uint32_t flags,
                                int32_t fixedAdvance) {
    if (!SetText(text, length)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return Draw(font, level, flags, fixedAdvance);
}

// ---- IME hook ------------------------------------------------------------------------------

CIMEFook::~CIMEFook() {
    // Unregisters on destruction, so the registry never keeps a pointer to a dead hook.
    if (Control) Control->Remove(this);
}

HRESULT CIMEFookControl::Add(CIMEFook* hook) {
    if (!hook) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // Duplicates are refused because Remove erases a single entry; a second one would outlive the
    // hook.
    if (Contains(hook)) return LogReportHr(HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS), SRC_LOC, REPORT_ERROR, L"error");
    m_hooks.push_back(hook);
    hook->Control = this;
    WINNLSEnableIME(GetMainWindow(), TRUE);
    return S_OK;
}

// A hook that isn't registered is ignored. Removing the newest hook makes the one registered
// before it the receiver again.
void CIMEFookControl::Remove(CIMEFook* hook) {
    auto it = std::find(m_hooks.begin(), m_hooks.end(), hook);
    if (it == m_hooks.end()) return;
    m_hooks.erase(it);
    hook->Control = nullptr;
}

void CIMEFookControl::Clear() {
    // Resetting the back pointers lets hooks outlive the registry: their destructors then skip
    // Remove.
    for (CIMEFook* hook : m_hooks) hook->Control = nullptr;
    m_hooks.clear();
}

void SetImeOpen(HWND window, bool on) {
    if (!window) return;
    HIMC context = ImmGetContext(window);
    // A window may have no input context; one that was obtained must be released again.
    if (context) {
        ImmSetOpenStatus(context, on ? TRUE : FALSE);
        ImmReleaseContext(window, context);
    }
}

bool CIMEFookControl::Contains(const CIMEFook* hook) const {
    return std::find(m_hooks.begin(), m_hooks.end(), hook) != m_hooks.end();
}

// Without a hook the answer is false and no context is fetched. The context is valid only during
// the hook's call, as it is released right after.
bool CIMEFookControl::OnStartComposition(HWND window) {
    if (m_hooks.empty()) return false;
    HIMC context = ImmGetContext(window);
    const bool answer = m_hooks.back()->OnStartComposition(context);
    ImmReleaseContext(window, context);
    return answer;
}

bool CIMEFookControl::OnEndComposition(HWND window) {
    if (m_hooks.empty()) return false;
    HIMC context = ImmGetContext(window);
    const bool answer = m_hooks.back()->OnEndComposition(context);
    ImmReleaseContext(window, context);
    return answer;
}

bool CIMEFookControl::OnComposition(HWND window, LPARAM flags) {
    if (m_hooks.empty()) return false;
    HIMC context = ImmGetContext(window);
    // Only committed text is passed on; changes to a composition still in progress are ignored.
    if (flags & GCS_RESULTSTR) {
        wchar_t text[1024] = {};
        // The size argument counts bytes, so at most 512 units of the zeroed 1024 are filled and
        // the text stays terminated.
        ImmGetCompositionStringW(context, GCS_RESULTSTR, text, 1024);
        m_hooks.back()->OnResultString(text);
    }
    ImmReleaseContext(window, context);
    // The hook's own answer to OnResultString is not used; the result is false in every case.
    return false;
}
