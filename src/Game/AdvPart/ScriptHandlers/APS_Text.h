// The text command (script commands 1 and 60) and the commands that steer the message
// window and its page (61 to 85).
//
// A line of scenario text runs as a chain of wait callbacks on its script thread:
// ShowText reads the command into a CVekWork_Text and installs TextStartWait, which holds a
// voiced line back while another voice or the music's lowering is still under way, then
// BeginTextDisplay puts the line on the page (pack 0 of the message window), into the back
// log and into the window, plays its voices and installs TextRevealWait. That waits while the
// window reveals the line; its resume handler EnterTextPageWait installs TextPageWait, which
// waits at the end of the page for a click, a key, auto mode or skipping, marks the line read,
// clears the page and moves the thread on. In a page that accumulates lines (text mode
// "novel", or "extended" without automatic page feed) BeginTextDisplay marks the line read
// and moves on at once.
//
// Every wait answers the adventure work's menu (HandleMenuCommand) with EnterTextPageWait as
// its way back, so that the tray may take a frame anywhere in the page wait and the line
// waits on where it stood.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "Lib/user/VekBinaryTextScript.h"

class CAdvTextInfoPack;
class CTextRecord;
namespace AdvPart {
class CTWork_Adventure;
}

// The wait object of one line; lives until the thread moves past the command.
class CVekWork_Text : public IScriptCommandWork {
public:
    enum : uint16_t {
        FLAG_NAME = 0x01,           // the first text line is the speaker's name
        FLAG_SPEAKER_BY_NAME = 0x10,
        FLAG_SPEAKER_BY_VOICE = 0x20,
    };

    void Reset();

    uint32_t RecordCount = 0;  // parameter records after the command record
    uint16_t Flags = 0;
    int32_t VoiceId = 0;       // character x 100000 + number; 0 none
    int32_t TextId = 0;        // the line's number in its file: the key of its read flag
    CVbtsStream Text;          // one record per text line
    CTextRubyInfoBuffer Ruby;  // paragraph and column from 0 within the line
};

// The wait object of command 65.
class CVekWork_TextWndAnimWait : public IScriptCommandWork {
public:
    bool Skippable = false;
};

// The wait object of a text break: a line without text, so that the page wait that ends a
// line ends the break too. It keeps the break's kind and its text id.
class CVekWork_TextBreak : public CVekWork_Text {
public:
    uint32_t Kind = 0;
};

// ---- Reading the compiled command --------------------------------------------------------

// Fills the work from the command under the thread's reader: its lines, name flag, text id,
// voice and ruby. Damaged records (counts the command cannot hold, records of the wrong
// type, data outside the file's data block) give 0x8007049C.
HRESULT ReadTextCommand(CParamAccess3* access, CVekWork_Text* work);
// One ruby record at data, whose block ends at end: the record (group 0, line and column as
// stored, from 1) with its text block; bytes (optional) gets the text length + 12.
HRESULT ReadRubyRecord(STextRubyInfo* record, std::vector<uint8_t>* textBlock, const uint8_t* data,
                       const uint8_t* end, uint32_t* bytes);
// Ruby kinds 0..2 stay; any other is 3.
uint16_t ToRubyKind(uint32_t kind);
// The speaker of the line: the name line's speaker, else the voice's character, else -1.
int32_t ResolveTextSpeaker(const CVekWork_Text* work);
// Plays the pack's voices in order (the characters switched off in the settings only count
// as heard).
void PlayMessageVoices(const CAdvTextInfoPack* pack);
// Plays one voice (character x 100000 + number) when its character's voice is enabled; the
// character counts as heard either way.
void PlayVoiceById(uint32_t id);

// ---- The page ------------------------------------------------------------------------------

// The page is pack 0 of the message window. Its run flag kPackPending: a line was handed to
// the window and its page is not finished. Its ruby lists: the ruby of the lines handed to
// the window, and the ranges added and removed by commands 68 and 69. DefColorIndex holds
// the page's speaker override and FontId its font-face override (-1 none).
constexpr uint32_t kPackPending = 0x1;
constexpr uint32_t kLineRuby = 0;
constexpr uint32_t kCommandRuby = 1;
// The page holds text already.
bool HasPageText(const CAdvTextInfoPack* pack);

// Where BeginTextDisplay put a line: the window is handed the page from StartParagraph and
// StartByte on, with the merged ruby.
struct STextLinePlacement {
    uint16_t StartParagraph = 0;
    uint32_t StartByte = 0;
    bool NameShown = false;
    int32_t Speaker = -1;
    CTextRubyInfoBuffer Ruby;
};

// The page part of BeginTextDisplay: drops a name the text mode or the page position
// forbids (logged with the scene's file and line), works out the speaker, adds the default
// colour range and the voice, records the text source and the pending flag, merges the ruby,
// adds the line to the back log, and appends the line to the page's stream.
HRESULT AddLineToPage(CAdvTextInfoPack* pack, CTextRecord* history, const CVekWork_Text* work,
                      const wchar_t* scenario, int32_t sceneLine, int32_t textFont, int32_t nameFont,
                      STextLinePlacement* placement);
// Hands the page to the message window from where its new line begins (placement as
// AddLineToPage left it), with the page's faces and character effect, and shows the window.
HRESULT ShowPageLine(CTaskInfo* window, CAdvTextInfoPack* pack, const STextLinePlacement& placement);
// The line of the page counts as read: its flag is set and the back log marks the message.
HRESULT MarkPageRead(CAdvTextInfoPack* pack, CTextRecord* history);
// A line read before, or every line when the settings skip unread text too.
bool IsLineSkippable(const wchar_t* scenario, int32_t textId);

// ---- The adventure work's side --------------------------------------------------------------

// The adventure work of a command's task.
// A message window still reveals its line (never in text advance mode 1).
bool IsAnyTextRevealing(AdvPart::CTWork_Adventure* adventure);
// The page's line is no longer pending; 0x80040203 without a page.
HRESULT ClearTextPending(AdvPart::CTWork_Adventure* adventure);

// ---- Handlers (script-handler form) ---------------------------------------------------------

HRESULT ShowText(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT TextStartWait(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT BeginTextDisplay(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again,
                         const wchar_t* caption, CVekWork_Text* line);
HRESULT TextRevealWait(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT EnterTextPageWait(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT TextPageWait(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// ---- Handlers no entry of the command table reaches -------------------------------------------

// (flag): hides the message window with its fade; with the flag the thread waits for the motion.
HRESULT HideMessageWindowCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (flag): shows the message window with its fade, the tray buttons 3 and the tray; with the
// flag the thread waits for the motion.
HRESULT ShowMessageWindowCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// A text break of kind 0 or 1 in a page that accumulates lines: the break's text id becomes the
// page's text source, the page is pending and the thread waits as a line does (TextRevealWait).
// After the reveal, kind 1 goes on to the page wait of a line; kind 0 to a page wait that was
// never made (E_NOTIMPL). Any other kind is E_FAIL. In a page that feeds itself the break only
// logs the pass-through warning and the thread runs on.
HRESULT BeginTextBreak(AdvPart::CTWork_Adventure* adventure, CScenarioThread* thread, bool* again, uint32_t kind,
                       int32_t textId);
// (text id): a break of kind 0.
HRESULT TextBreak0Command(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (text id): a break of kind 1.
HRESULT TextBreak1Command(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (kind, text id): a break of the given kind.
HRESULT TextBreakCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// The page wait of a kind 0 break: "error" and E_NOTIMPL.
HRESULT TextBreakPageWait(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// Copies count characters of a counted wide string into out, at most 99 and never past a
// terminator within them, and ends it; "???" when there is no string.
constexpr size_t kCountedTextChars = 100;
void CopyCountedText(wchar_t (&out)[kCountedTextChars], const wchar_t* text, size_t count);
// Reads the setting that a choice ends skip mode, and answers false whatever it holds.
bool IsSkipEndedByChoice();

// Puts the text command and the commands 61 to 85 into a command table of count entries.
void RegisterTextCommands(ScriptHandler* table, uint32_t count);
