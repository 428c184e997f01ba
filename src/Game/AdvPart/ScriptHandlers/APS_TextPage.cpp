// The text command's reading of its compiled form and the page it writes: the parts of the
// command that need neither the adventure work nor the message window.
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"

#include <algorithm>
#include <cstring>

#include "Common/BackLogControl/BackLog.h"
#include "Common/GameRes/GameRes.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/SkipText.h"

namespace {

// Takes the location from the caller, so the report points at the check that failed and not at
// this helper.
HRESULT Damaged(const SSourceLocation& loc) { return LogReportHr(E_DATA_DAMAGED, loc, REPORT_ERROR, L"error"); }
}  // namespace

// ReadTextCommand calls this before it reads anything, so a reused object carries no text, ruby or
// flags over from the previous command. A read that fails later leaves the object partly filled.
void CVekWork_Text::Reset() {
    RecordCount = 0;
    Flags = 0;
    VoiceId = 0;
    TextId = 0;
    Text.Clear();
    Ruby.Clear();
}

// True only when the stream has a buffer and at least one record. AddLineToPage uses it to tell
// the first line of a page from a later one.
bool HasPageText(const CAdvTextInfoPack* pack) {
    return pack && pack->Stream.GetBuffer() && pack->Stream.GetRecordCount() != 0;
}

// Kinds 0 to 2 stay as they are and every larger value becomes 3, so a stored 7 turns into 3.
uint16_t ToRubyKind(uint32_t kind) { return static_cast<uint16_t>(kind <= 2 ? kind : 3); }

// Decodes one ruby: four 16-bit values, a masked 32-bit length, then that many masked text bytes.
// record->Text points into textBlock, so the block must outlive the record and must not be resized
// while the record is in use. The positions come out as stored, counted from 1; ReadTextCommand
// turns them into 0-based ones.
HRESULT ReadRubyRecord(STextRubyInfo* record, std::vector<uint8_t>* textBlock, const uint8_t* data,
                       const uint8_t* end, uint32_t* bytes) {
    if (!record || !textBlock) return REPORTED(E_INVALIDARG);
    if (!data || !end) return REPORTED(E_FAIL);
    if (end < data || static_cast<size_t>(end - data) < kTextRubyFixedBytes) return Damaged(SRC_LOC);
    const uint16_t line = ByteOrder::GetU16(data);
    const uint16_t column = ByteOrder::GetU16(data + 2);
    const uint16_t base = ByteOrder::GetU16(data + 4);
    const uint16_t kind = ByteOrder::GetU16(data + 6);
    const uint32_t length = ByteOrder::GetU32(data + 8) ^ kTextRubyLengthMask;
    if (base == 0 || line == 0 || column == 0 || length == 0 || length > kTextRubyMaxBytes ||
        static_cast<size_t>(end - data) - kTextRubyFixedBytes < length)
        return Damaged(SRC_LOC);
    // The block has the same form as the text records read in ResolveTextSpeaker: a 4-byte length,
    // then the bytes without a terminator. A text of 6 bytes gives a block of 10.
    textBlock->assign(4 + length, 0);
    ByteOrder::PutU32(textBlock->data(), length);
    for (uint32_t i = 0; i < length; ++i)
        (*textBlock)[4 + i] = static_cast<uint8_t>(data[kTextRubyFixedBytes + i] ^ kScenarioByteMask);
    *record = {};
    record->Key = 0;
    record->Paragraph = line;
    record->Offset = column;
    record->BaseCount = base;
    record->Flags = kind;
    record->Text = textBlock->data();
    // The size of the whole record, for a caller that walks through records in a row.
    // ReadTextCommand passes null because each ruby has its own parameter entry.
    if (bytes) *bytes = length + kTextRubyFixedBytes;
    return S_OK;
}

// Turns the compiled command into text records, ruby and flags. The three counts must be read in
// this order before the parameters are set up. Entry 0 is then the header, entries from 1 are the
// lines, and the rubies follow the last line.
HRESULT ReadTextCommand(CParamAccess3* access, CVekWork_Text* work) {
    if (!access || !work) return REPORTED(E_INVALIDARG);
    work->Reset();
    CCdReader31& reader = access->Reader();
    if (!reader.IsReady()) return REPORTED(E_FAIL);
    const uint32_t recordCount = reader.GetShortValue();
    const uint32_t lines = TextLineCount(reader.GetLongValue());
    const uint32_t rubies = TextRubyCount(reader.GetLongValue());
    // Two lines and one ruby need at least 4 entries. Surplus entries are accepted and not looked
    // at; the loops below index the list by these counts.
    if (recordCount < 1 + lines + rubies) return Damaged(SRC_LOC);
    work->RecordCount = recordCount;
    CParamCtrl3 params(access);
    HRESULT hr = params.ParamSetup(recordCount);
    if (FAILED(hr)) return REPORT_HR(hr);
    const SParamStackFactor* list = params.GetList();
    const CCdReader3Factor* file = reader.GetFile();
    const uint8_t* dataStart = file->GetDataStart();
    const uint8_t* dataEnd = dataStart + file->GetDataBytes();

    // The header: the name flag and, in the data block, the text id and the voice.
    const SParamValue* header = list->Entries[0];
    if (!header || header->Kind != PARAM_KIND_RECORD) return Damaged(SRC_LOC);
    // The header record holds a 16-bit name flag and, from byte 2, a 32-bit offset that counts
    // from the start of the data block.
    const uint16_t nameFlag = ByteOrder::GetU16(header->Value.Pointer);
    const uint32_t at = ByteOrder::GetU32(header->Value.Pointer + 2);
    // The offset is tested first so that the subtraction behind it cannot wrap. Only then may the
    // text id at the offset and the voice 4 bytes further on be read.
    if (at > file->GetDataBytes() || file->GetDataBytes() - at < kTextHeaderDataBytes) return Damaged(SRC_LOC);
    work->TextId = static_cast<int32_t>(ByteOrder::GetU32(dataStart + at));
    work->VoiceId = static_cast<int32_t>(ByteOrder::GetU32(dataStart + at + 4));
    if (nameFlag) work->Flags |= CVekWork_Text::FLAG_NAME;

    for (uint32_t i = 0; i < lines; ++i) {
        if (!params.IsString(1 + i)) return Damaged(SRC_LOC);
        const char* text = nullptr;
        if (FAILED(hr = params.GetString(1 + i, &text)) || !text) return REPORT_HR(FAILED(hr) ? hr : E_DATA_DAMAGED);
        // A break goes between lines, never before the first: three lines are committed as text,
        // break, text, break, text. With a name line, record 0 therefore stays the name, which
        // ResolveTextSpeaker relies on.
        if (i > 0 && (FAILED(hr = work->Text.AppendLineBreak()) || FAILED(hr = work->Text.Commit())))
            return REPORT_HR(hr);
        if (FAILED(hr = work->Text.AppendText(text)) || FAILED(hr = work->Text.Commit())) return REPORT_HR(hr);
    }
    for (uint32_t i = 0; i < rubies; ++i) {
        const SParamValue* entry = list->Entries[1 + lines + i];
        if (!entry || entry->Kind != PARAM_KIND_DATA) return Damaged(SRC_LOC);
        STextRubyInfo ruby;
        // The block lives for one pass of the loop, and ruby.Text is valid no longer than that.
        std::vector<uint8_t> block;
        if (FAILED(hr = ReadRubyRecord(&ruby, &block, entry->Value.Pointer, dataEnd, nullptr))) return REPORT_HR(hr);
        ruby.Flags = ToRubyKind(ruby.Flags);
        // From 1-based to 0-based. ReadRubyRecord has refused 0, so neither value can wrap to
        // 65535.
        ruby.Paragraph = static_cast<uint16_t>(ruby.Paragraph - 1);
        ruby.Offset = static_cast<uint16_t>(ruby.Offset - 1);
        if (FAILED(hr = work->Ruby.AddRuby(&ruby))) return REPORT_HR(hr);
    }
    // Set for every command that was read completely, so both ways of finding the speaker are
    // open.
    work->Flags |= CVekWork_Text::FLAG_SPEAKER_BY_NAME | CVekWork_Text::FLAG_SPEAKER_BY_VOICE;
    return S_OK;
}

// Finds the speaker by name first and by voice second. Returns -1 when neither is available;
// AddLineToPage then keeps the voice id unchanged.
int32_t ResolveTextSpeaker(const CVekWork_Text* work) {
    if (!work) return REPORTED(-1);
    if ((work->Flags & CVekWork_Text::FLAG_SPEAKER_BY_NAME) && (work->Flags & CVekWork_Text::FLAG_NAME) &&
        work->Text.GetRecordCount() > 0) {
        const uint8_t* record = work->Text.GetRecord(0);
        uint32_t length = record ? ByteOrder::GetU32(record) : 0;
        // A name that is too long is reported and cut, not refused, so that the conversion stays
        // within the local buffer.
        if (length > VBTS_TEXT_LIMIT) {
            REPORT_ERR();
            length = VBTS_TEXT_LIMIT;
        }
        wchar_t name[VBTS_TEXT_LIMIT + 1];
        // The text is code page 932. An explicit length means that no terminator is written or
        // counted, hence the extra element in the array and the 0 set below. A failed conversion
        // returns 0 and leaves an empty name.
        const int chars = length ? MultiByteToWideChar(932, 0, reinterpret_cast<const char*>(record + 4),
                                                       static_cast<int>(length), name, VBTS_TEXT_LIMIT)
                                 : 0;
        name[chars > 0 ? chars : 0] = 0;
        const int32_t speaker = FindSpeakerIndex(name);
        // A name that is not found is no error; the search goes on with the voice.
        if (speaker >= 0) return speaker;
    }
    if ((work->Flags & CVekWork_Text::FLAG_SPEAKER_BY_VOICE) && work->VoiceId != 0)
        return static_cast<int32_t>(GetVoiceCharacter(static_cast<uint32_t>(work->VoiceId)));
    return -1;
}

void PlayMessageVoices(const CAdvTextInfoPack* pack) {
    if (!pack) return;
    const uint32_t n = std::min(pack->VoiceCount, ADV_TEXT_MAX_VOICES);
    for (uint32_t i = 0; i < n; ++i) PlayVoiceById(pack->VoiceIds[i]);
}

// The character is marked as heard before the setting is tested, so the mark is also set when that
// character's voice is switched off.
void PlayVoiceById(uint32_t id) {
    const uint32_t character = GetVoiceCharacter(id);
    MarkCharacterVoiceHeard(character);
    if (g_systemInf.IsCharacterVoiceEnabled(character))
        VoiceControl(1, static_cast<int32_t>(GetVoiceNumber(id)), static_cast<int32_t>(character), false, 0);
}

// Adds one command's line to the page and to the history, and fills placement with where it
// starts. The positions must be taken from the pack before the stream grows, so the append comes
// last. A failure part-way does not take back what was already added.
HRESULT AddLineToPage(CAdvTextInfoPack* pack, CTextRecord* history, const CVekWork_Text* work,
                      const wchar_t* scenario, int32_t sceneLine, int32_t textFont, int32_t nameFont,
                      STextLinePlacement* placement) {
    if (!pack || !work || !scenario || !placement) return REPORTED(E_INVALIDARG);
    if (!history) return REPORTED(static_cast<HRESULT>(0x8000000A));
    // Taken once before any change, because the name rules and the page's name flag below both
    // depend on the state before this line.
    const bool pageHasText = HasPageText(pack);
    // A local copy: dropping the name below affects the history and the page flag, but work keeps
    // its flag, so ResolveTextSpeaker can still find the speaker from the name.
    uint16_t nameFlag = work->Flags;
    const uint32_t lineCount = work->Text.GetRecordCount() & 0xFF;

    // Paragraphs of the message text: behind a name line they count from the record after it
    // (a page of the name alone has no message paragraph yet, and stays at 0).
    uint16_t paragraph = pack->LastRecord;
    // On a page with a name and LastRecord 3, the new line starts at message paragraph 2.
    if (pageHasText && (pack->Flags & ADV_TEXT_FLAG_NAME) && paragraph > 0) --paragraph;

    if (nameFlag & CVekWork_Text::FLAG_NAME) {
        if (!pack->IsShowName()) {
            LogTypedMessageBox(SRC_LOC, nullptr, 0, L"",
                               L"現在のテキストモードではネームの表示はできません。\nネームを強制解除します。\nfile=%ls, line=%u",
                               scenario, static_cast<uint32_t>(sceneLine));
            nameFlag &= static_cast<uint16_t>(~CVekWork_Text::FLAG_NAME);
        } else if (pageHasText) {
            LogTypedMessageBox(
                SRC_LOC, nullptr, 0, L"",
                L"テキストクリア直後でなければネームを表示することはできません。\nネームを強制解除します。\nfile=%ls, line=%u",
                scenario, static_cast<uint32_t>(sceneLine));
            nameFlag &= static_cast<uint16_t>(~CVekWork_Text::FLAG_NAME);
        }
    }

    int32_t speaker = pack->DefColorIndex;  // the page's speaker override
    if (speaker == -1) speaker = ResolveTextSpeaker(work);
    const STextDefColorInfo colour = {paragraph, pack->LastWidth, speaker, 0};
    HRESULT hr = pack->DefColors.Add(&colour);
    if (FAILED(hr)) return REPORT_HR(hr);

    if (work->VoiceId != 0) {
        const uint32_t voice = static_cast<uint32_t>(work->VoiceId);
        // With a known speaker the voice id is rebuilt for that speaker, so a page override also
        // changes whose voice is kept.
        const uint32_t kept = speaker == -1 ? voice : MakeVoiceId(voice, static_cast<uint32_t>(speaker));
        // A voice that cannot be added only brings a message; the line itself still goes onto the
        // page.
        if (kept != 0 && FAILED(pack->AddVoiceId(kept)))
            LogTypedMessageBox(SRC_LOC, nullptr, 0, L"", L"これ以上音声を追加することはできません。");
    } else if (pack->VoiceCount > 0) {
        LogTypedMessageBox(SRC_LOC, nullptr, 0, L"", L"音声の指定が無いので MultiSpeak で設定した音声を破棄します。");
    }

    if (FAILED(hr = pack->SetTextSource(static_cast<uint32_t>(work->TextId), scenario))) return REPORT_HR(hr);
    pack->RunFlags |= kPackPending;

    // The line's ruby moves onto the page; the window gets it with the command ruby.
    CTextRubyInfoBuffer& ruby = placement->Ruby;
    if (FAILED(hr = ruby.CopyFrom(&work->Ruby))) return REPORT_HR(hr);
    ruby.ShiftPositions(paragraph, pack->LastWidth);
    // The order matters: the line's ruby is shifted to page positions and joined to the page's
    // list before the command ruby comes in. Merged earlier, the command ruby would be shifted too
    // and would end up in the line list.
    if (FAILED(hr = pack->Ruby[kLineRuby].MergeFrom(&ruby, 0, 0))) return REPORT_HR(hr);
    if (FAILED(hr = ruby.MergeFrom(&pack->Ruby[kCommandRuby], 0, 0))) return REPORT_HR(hr);

    // The history gets all voices the page holds so far, the name flag after the checks above, and
    // LastRecord without the correction for a name line.
    if (FAILED(hr = AddTextHistory(work->Text.GetRecord(0), lineCount, pack->VoiceCount, pack->VoiceIds,
                                   static_cast<uint32_t>(textFont), static_cast<uint32_t>(nameFont),
                                   nameFlag & CVekWork_Text::FLAG_NAME, &ruby, pack->LastRecord, pack->LastWidth)))
        return REPORT_HR(hr);

    // Only the first line of a page decides whether it has a name; later lines leave the flag
    // alone.
    if (!pageHasText) {
        if (nameFlag & CVekWork_Text::FLAG_NAME)
            pack->Flags |= ADV_TEXT_FLAG_NAME;
        else
            pack->Flags &= ~ADV_TEXT_FLAG_NAME;
    }
    placement->StartParagraph = paragraph;
    placement->StartByte = pack->LastLength;
    // Taken from the page, not from this line, so a later line on a page with a name also reports
    // true.
    placement->NameShown = (pack->Flags & ADV_TEXT_FLAG_NAME) != 0;
    placement->Speaker = speaker;
    if (FAILED(hr = pack->Stream.AppendRecords(work->Text.GetRecordCount(), work->Text.GetRecord(0))))
        return REPORT_HR(hr);
    return S_OK;
}

// Sets the read bit under scenario name and text index, in the table that IsLineSkippable tests.
// The history is marked only after the bit was set successfully.
HRESULT MarkPageRead(CAdvTextInfoPack* pack, CTextRecord* history) {
    if (!pack) return REPORTED(E_FAIL);
    if (!history) return REPORTED(static_cast<HRESULT>(0x8000000A));
    HRESULT hr = g_ReadTextFlags[0].SetBit(pack->ScenarioName, pack->TextIndex);
    if (FAILED(hr)) return REPORT_HR(hr);
    history->SetMark();
    return S_OK;
}

// The setting for unread text wins without a lookup. Otherwise a null scenario counts as unread.
bool IsLineSkippable(const wchar_t* scenario, int32_t textId) {
    return g_systemInf.IsSkipUnreadText() || (scenario && g_ReadTextFlags[0].IsSet(scenario, static_cast<uint32_t>(textId)));
}
