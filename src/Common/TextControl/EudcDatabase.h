// The external-character database: the game's own font files (each with the MD5 digest of
// its file) and the placeholder characters that stand for their glyphs in scenario text.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Lib/user/DefFileFormA.h"

constexpr uint32_t EUDC_PLACEHOLDER_CHARS = 65;

enum : uint8_t { EUDC_SINGLE_BYTE = 0, EUDC_DOUBLE_BYTE = 1 };

struct SEudcFont {
    uint8_t Kind;    // EUDC_SINGLE_BYTE or EUDC_DOUBLE_BYTE
    uint8_t Number;  // 0..255
    uint8_t Md5[16];
};

struct SEudcChar {
    wchar_t Placeholder[EUDC_PLACEHOLDER_CHARS + 1];
    uint16_t TextPlaceholder;  // single-byte fonts only; 0 for double-byte
    uint8_t Kind;
    uint8_t Number;
    uint32_t Code;  // 0..255 single-byte, 0..0xFFFF double-byte
};

class CEudcDatabase {
public:
    CEudcDatabase();
    virtual ~CEudcDatabase();
    CEudcDatabase(const CEudcDatabase&) = delete;
    CEudcDatabase& operator=(const CEudcDatabase&) = delete;

    // Reads a definition file (text or binary form) and adds its fonts and characters.
    HRESULT Load(const wchar_t* path, bool binaryForm);
    // The same on a file image in memory; messages go to the callback (null: the debugger).
    HRESULT LoadMemory(const void* data, uint32_t size, bool binaryForm, DefMessageCallback callback, void* user);

    const SEudcChar* FindChar(const wchar_t* placeholder) const;
    bool AddChar(const SEudcChar* record);
    const SEudcFont* FindFont(uint8_t kind, uint8_t number) const;
    bool AddFont(const SEudcFont* font);
    void Clear();

    size_t GetCharCount() const { return m_chars.size(); }
    size_t GetFontCount() const { return m_fonts.size(); }

    // State of a parse: the font the following characters belong to.
    struct SParse {
        CEudcDatabase* Database;
        DefMessageCallback Callback;
        void* User;
        uint8_t Kind;
        uint8_t Number;
        SEudcChar Building;
    };

private:
    struct SLess {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    std::map<std::wstring, SEudcChar, SLess> m_chars;
    std::vector<SEudcFont> m_fonts;
    uint8_t m_currentKind;
    uint8_t m_currentNumber;
    SEudcChar m_building;
};

extern CEudcDatabase g_EudcDatabase;
