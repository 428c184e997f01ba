// Everything needed to show one message window's current message again: the message's
// binary text stream, its attribute ranges, the face commands and the window's text
// settings. One pack per message window; local saves write and read it.
//
// Saved form: one data chunk (marker 0xDAFA, payload size, CRC-16) whose payload is
//   offset 0    "ATxI"
//          4    flags (u32; 0x1 the first record is the speaker's name)
//          8    voice count V (u32, at most 6)
//         12    text index (u32)
//         16    scenario name, 129 UTF-16 code units (258 bytes)
//        274    text mode word (u32)
//        278    text speed mode (u8)
//        279    default colour index (i32)
//        283    font id (i32)
//        287    window position x, y (2 x i32)
//        295    a second pair of i32
//        303    skin name, 65 UTF-16 code units (130 bytes)
//        433    a u32
//        437    character effect number (u32)
//        441    V voice ids (u32 each)
//   441 + 4V    CRC-16 of everything before it (high byte first)
// followed by the "VBTS" stream form, ruby x2, link x2, font x2, indent and default-colour
// chunks, and the face commands' "FAMs" chunk.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TextControl/TextInfoBuffer.h"
#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Lib/user/VekBinaryTextScript.h"

constexpr uint32_t ADV_TEXT_MAX_VOICES = 6;
constexpr uint32_t ADV_TEXT_SCENARIO_NAME = 129;  // code units with the terminator
constexpr uint32_t ADV_TEXT_SKIN_NAME = 65;
constexpr uint32_t ADV_TEXT_RECORD_SIZE = 441;     // saved record without voices and CRC
constexpr uint32_t ADV_TEXT_STREAM_LIMIT = 1024;   // bytes of the stream's last record

// Text modes (low 4 bits of the mode word) and the option bits of mode "extended".
enum : uint32_t {
    ADV_TEXT_MODE_NORMAL = 0,
    ADV_TEXT_MODE_NOVEL = 1,
    ADV_TEXT_MODE_EXTENDED = 2,
    ADV_TEXT_OPTION_EXTENDED = 0x10,
    ADV_TEXT_OPTION_AUTO_PAGE_FEED = 0x20,
    ADV_TEXT_OPTION_SHOW_NAME = 0x40,
};
enum : uint32_t { ADV_TEXT_FLAG_NAME = 0x1 };

class CAdvTextInfoPack {
public:
    CAdvTextInfoPack();
    virtual ~CAdvTextInfoPack() = default;
    CAdvTextInfoPack(const CAdvTextInfoPack&) = delete;
    CAdvTextInfoPack& operator=(const CAdvTextInfoPack&) = delete;

    void Clear();
    void ReleaseBuffers();
    HRESULT CopyFrom(const CAdvTextInfoPack* other);
    HRESULT Write(IRWFile* file) const;
    HRESULT Read(IRFile* file);
    void UpdateTextMetrics();
    HRESULT MarkAllApplied();

    HRESULT SetTextSource(uint32_t textIndex, const wchar_t* scenarioName);
    HRESULT SetSkinName(const wchar_t* name);
    HRESULT AddVoiceId(uint32_t id);
    uint32_t GetVoiceId(uint32_t index) const { return index < VoiceCount ? VoiceIds[index] : 0; }

    bool SetTextMode(uint32_t mode);
    uint32_t GetTextMode() const { return TextMode & 0xF; }
    uint32_t GetTextModeWord() const { return GetTextMode() <= ADV_TEXT_MODE_NOVEL ? GetTextMode() : TextMode; }
    bool IsAutoPageFeed() const;
    bool IsShowName() const;
    bool IsExtendedOption() const;
    bool SetAutoPageFeed(bool on) { return SetOption(ADV_TEXT_OPTION_AUTO_PAGE_FEED, on); }
    bool SetShowName(bool on) { return SetOption(ADV_TEXT_OPTION_SHOW_NAME, on); }
    bool SetExtendedOption(bool on) { return SetOption(ADV_TEXT_OPTION_EXTENDED, on); }
    bool SetTextSpeedMode(uint32_t mode);
    uint8_t GetTextSpeedMode() const { return TextSpeedMode; }

    static const wchar_t* GetTextModeName(uint32_t mode);
    static const wchar_t* GetTextSpeedName(uint32_t mode);
    static const wchar_t* GetTextFlagName(uint32_t index);
    static const wchar_t* GetEnableName(uint32_t index, bool value);

    // The fields; the text commands write most of them directly.
    uint32_t RunFlags;
    uint32_t Flags;
    uint32_t VoiceIds[ADV_TEXT_MAX_VOICES];
    uint32_t VoiceCount;
    uint32_t TextIndex;
    wchar_t ScenarioName[ADV_TEXT_SCENARIO_NAME];
    uint32_t TextMode;
    uint8_t TextSpeedMode;
    int32_t DefColorIndex;
    int32_t FontId;
    int32_t WindowX, WindowY;
    int32_t Spare[2];
    wchar_t SkinName[ADV_TEXT_SKIN_NAME];
    uint32_t Reserved;
    uint32_t CharEffect;
    // Cached end of the text (not saved).
    uint16_t LastRecord;
    uint16_t LastWidth;
    uint32_t LastLength;

    CVbtsStream Stream;
    CTextRubyInfoBuffer Ruby[2];
    CTextHyperlinkInfoBuffer Links[2];
    CTextFontInfoBuffer Fonts[2];
    CTextIndentInfoBuffer Indents;
    CTextCharDefColorInfoBuffer DefColors;
    AdvFaceWindow::CFaceSaveData Face;

private:
    bool SetOption(uint32_t bit, bool on);
    void ClearContents();
};
