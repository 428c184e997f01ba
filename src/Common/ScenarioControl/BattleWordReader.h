// Word lists from the archive "bw.bin": each content is a form-1 compiled file (see
// cdreader/CdOlderFormat.h) whose records list words, groups of words and choices
// between groups.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/cdreader/CdReaderOlder.h"

struct SBattleWord {
    int32_t Value;
    int32_t Reserved;  // always 0
    int32_t TextCount;
    int32_t TextLengths[kWordMaxTexts];
    wchar_t Texts[kWordMaxTexts][kWordTextChars + 1];  // texts beyond the count are empty
};

class CBattleWordReader {
public:
    CBattleWordReader();
    virtual ~CBattleWordReader();

    // Opens a content by its number (from 1) or by its name. An empty content opens and
    // reads as an empty list.
    HRESULT OpenByIndex(uint32_t number);
    HRESULT Open(const wchar_t* name);
    // A content already open at its start (the caller keeps the handle).
    HRESULT OpenFile(HANDLE file, uint32_t size);
    void Free();
    bool IsEmpty() const { return !m_reader.IsLoaded(); }
    CCdReader1CRC& Reader() { return m_reader; }

    // The whole list from the first record up to its end record: words are gathered,
    // choices passed over, continuations followed. More than capacity words give
    // 0x8007007A; a list that runs round or past the end without its end record 0x8007049C.
    HRESULT ReadList(SBattleWord* words, uint32_t capacity, uint32_t* count);
    // The group at a label: its word records up to the end record (another code first gives
    // 0x8007000D); the number read and the code offset after the end record.
    HRESULT ReadGroup(uint32_t label, SBattleWord* words, uint32_t capacity, uint32_t* count, uint32_t* next);
    // The choice record at a label names groups; choice picks one from 1, anything else one
    // at random; that group is read.
    HRESULT PickWord(uint32_t label, int32_t choice, SBattleWord* words, uint32_t capacity, uint32_t* count,
                     uint32_t* next);

private:
    HRESULT ReadWord(SBattleWord* word);

    // Record handlers of ReadList, by code.
    struct SWalk {
        SBattleWord* Words;
        uint32_t Capacity;
        uint32_t Count;
        bool Ended;
    };
    using Handler = HRESULT (CBattleWordReader::*)(SWalk& walk);
    HRESULT OnEnd(SWalk& walk);
    HRESULT OnWord(SWalk& walk);
    HRESULT OnChoice(SWalk& walk);
    HRESULT OnGoto(SWalk& walk);
    HRESULT OnNothing(SWalk& walk);
    static const Handler s_handlers[kWordCodeCount];

    CCdReader1CRC m_reader;
};
