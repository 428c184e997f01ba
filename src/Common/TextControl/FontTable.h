// The font table: every font of the engine is named by a font id (kind in the top byte:
// 0 standard, 1 external single-byte, 2 external double-byte; number in the low 24 bits).
// The table maps ids to a face, a character set, a pitch and family and, for the game's own
// font files, the file, which is checked against its digest and added as a private font.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>

using FontId = uint32_t;
constexpr FontId FONT_ID_MAX = 0x2FFFFFF;
constexpr HRESULT E_FONT_ALREADY_EXISTS = static_cast<HRESULT>(0x80071392);
constexpr HRESULT E_FONT_SUBSTITUTED = static_cast<HRESULT>(0x80040202);

inline uint8_t FontIdKind(FontId id) { return static_cast<uint8_t>(id >> 24); }
inline uint32_t FontIdNumber(FontId id) { return id & 0xFFFFFF; }

struct SFontRecord {
    FontId Id;
    wchar_t Face[32];
    wchar_t File[260];  // built-in list: relative to the data folder; table: full path; empty: standard
    uint32_t Charset;
    uint32_t PitchAndFamily;
};

class CFontTable {
public:
    CFontTable() = default;
    virtual ~CFontTable();
    CFontTable(const CFontTable&) = delete;
    CFontTable& operator=(const CFontTable&) = delete;

    HRESULT Register(const SFontRecord* record, const uint8_t* expectedMD5);
    const SFontRecord* FindById(FontId id) const;
    const SFontRecord* Find(uint8_t kind, uint32_t number) const;
    void RemoveAll();
    size_t GetCount() const { return m_records.size(); }

private:
    std::map<FontId, SFontRecord> m_records;
};

extern CFontTable g_FontTable;

// The built-in list, ended by a record whose id is 0xFFFFFFFF.
const SFontRecord* GetBuiltInFontList();

HRESULT RegisterFontTable(const wchar_t* dataFolder);
// The same with another list (tests and tools).
HRESULT RegisterFontTableFrom(const wchar_t* dataFolder, const SFontRecord* list);
void ReleaseFontTable();
const SFontRecord* GetFontRecord(FontId id);
HFONT CreateFontFromTable(FontId id, int32_t height, bool vertical, int32_t weight);
const wchar_t* GetFontKindName(uint8_t kind);
HRESULT CheckFontFileMD5(const wchar_t* path, const uint8_t expected[16]);

// Owns one font handle and deletes it on destruction.
class CPrivateFont {
public:
    explicit CPrivateFont(HFONT font = nullptr) : m_font(font) {}
    ~CPrivateFont() { Reset(nullptr); }
    CPrivateFont(const CPrivateFont&) = delete;
    CPrivateFont& operator=(const CPrivateFont&) = delete;
    void Reset(HFONT font) {
        if (m_font) DeleteObject(m_font);
        m_font = font;
    }
    HFONT Get() const { return m_font; }

private:
    HFONT m_font;
};
