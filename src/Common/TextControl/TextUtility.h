// Small text functions: the wait before an automatic page turn, one-based array entries,
// pattern replacement with a fixed output capacity (and the player's name placeholders),
// a string drawn into an 8-bit alpha plane, multibyte character counts, and the hook through
// which a text-entry screen would receive IME input.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/AlphaSurface.h"

// Milliseconds before an automatic page turn after `characters` were shown.
uint32_t GetAutoPageWait(uint32_t characters);

// Entry number - 1 of the array; 0 for number 0 or a null array.
template <class T>
T GetOneBasedEntry(uint32_t number, const T* array) {
    if (number == 0 || !array) return T();
    return array[number - 1];
}

struct STextReplacePair {
    const wchar_t* Pattern;  // not empty
    const wchar_t* Replacement;
};

// Replaces every occurrence of every pattern, left to right, in one pass; the result is cut
// at the capacity (in code units, terminator included) and always terminated when it is 2 or more.
void ReplaceTextPatterns(wchar_t* destination, size_t capacity, const wchar_t* source, const STextReplacePair* pairs,
                         uint32_t count);
void ReplaceTextPattern(wchar_t* destination, size_t capacity, const wchar_t* source, const wchar_t* pattern,
                        const wchar_t* replacement);

constexpr size_t PLAYER_NAME_TEXT = 1025;  // code units of ReplacePlayerName's destination
// Puts the two parts of the player's name in place of "●●●" and "■■■".
void ReplacePlayerName(wchar_t* destination, const wchar_t* source, int32_t length);

// Characters of a code page 932 text of `length` bytes.
uint32_t CountMbcsCharacters(const char* text, int32_t length);

// One string and the alpha plane it was drawn into.
class CTextAlpha : public CAlphaSurface {
public:
    CTextAlpha();
    ~CTextAlpha() override;

    bool Create(uint32_t width, uint32_t height);
    void Release() { CAlphaSurface::Release(); }
    void ClearPixels();
    bool Fill(uint8_t value);
    bool SetText(const wchar_t* text, int32_t length);
    void FreeText();
    void ReleaseAll();
    bool Draw(HFONT font, uint32_t level, uint32_t flags, int32_t fixedAdvance);
    bool SetTextAndDraw(const wchar_t* text, int32_t length, HFONT font, uint32_t level, uint32_t flags,
                        int32_t fixedAdvance);

    const RECT& GetExtent() const { return m_extent; }
    const wchar_t* GetText() const { return m_text.empty() ? nullptr : m_text.data(); }
    uint32_t GetTextLength() const { return m_text.empty() ? 0 : static_cast<uint32_t>(m_text.size() - 1); }
    bool IsVertical() const { return (m_flags & 1) != 0; }

private:
    RECT m_extent;
    std::vector<wchar_t> m_text;  // with its terminator
    uint32_t m_flags;
};

class CIMEFookControl;

// Opens or closes the IME of a window's input context (nothing for a null window).
void SetImeOpen(HWND window, bool on);

// A receiver of IME input; the newest registered one gets the messages.
class CIMEFook {
public:
    CIMEFook() = default;
    virtual ~CIMEFook();
    virtual bool OnStartComposition(HIMC) { return false; }
    virtual bool OnEndComposition(HIMC) { return false; }
    virtual bool OnResultString(const wchar_t*) { return false; }

    CIMEFookControl* Control = nullptr;
};

class CIMEFookControl {
public:
    CIMEFookControl() = default;
    virtual ~CIMEFookControl() { Clear(); }

    HRESULT Add(CIMEFook* hook);
    void Remove(CIMEFook* hook);
    void Clear();
    bool Contains(const CIMEFook* hook) const;
    bool OnStartComposition(HWND window);
    bool OnEndComposition(HWND window);
    bool OnComposition(HWND window, LPARAM flags);

private:
    std::vector<CIMEFook*> m_hooks;
};

extern CIMEFookControl g_IMEFookControl;
