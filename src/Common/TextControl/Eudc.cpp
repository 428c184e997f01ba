/*
 * Fills the global external-character database from the "eudd" definition file, empties it, and
 * translates characters through it into a font-table id and a code, so a lookup made before a load
 * finds no record and returns false.
 */
#include "Common/TextControl/Eudc.h"

#include <cwchar>

#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

HRESULT LoadExternalCharacters(const wchar_t* dataFolder) {
    if (!dataFolder) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    wchar_t base[MAX_PATH];
    // No separator is inserted, so the folder must already end in one.
    if (swprintf(base, MAX_PATH, L"%lseudd", dataFolder) < 0) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    wchar_t path[CONTENT_PATH_CHARS];
    int32_t binary = 0;
    HRESULT hr = FindDefFile(path, CONTENT_PATH_CHARS, base, &binary);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = g_EudcDatabase.Load(path, binary != 0);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void ReleaseExternalCharacters() { g_EudcDatabase.Clear(); }

bool LookupExternalCharacter(uint32_t* character, uint32_t* font) {
    if (!character || !font) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // The search key is a one-character string made from the low 16 bits.
    const wchar_t text[2] = {static_cast<wchar_t>(*character & 0xFFFF), 0};
    const SEudcChar* record = g_EudcDatabase.FindChar(text);
    if (!record) return false;
    switch (record->Kind) {
    // Kind picks the id range: single-byte font 5 gives 0x1000005, double-byte font 5 gives
    // 0x2000005.
    case EUDC_SINGLE_BYTE: *font = FONT_ID_EXTERNAL_SINGLE + record->Number; break;
    case EUDC_DOUBLE_BYTE: *font = FONT_ID_EXTERNAL_DOUBLE + record->Number; break;
    default: LogReport(SRC_LOC, REPORT_ERROR, L"error"); return false;
    }
    *character = record->Code;
    return true;
}
