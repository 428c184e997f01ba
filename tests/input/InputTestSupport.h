// Helpers shared by the input tests: a report collector, a scripted keyboard and clock,
// and a joystick whose inputs the test sets.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

// Collects the report lines while it lives.
class CReportLines {
public:
    CReportLines() {
        SetReportHook(Hook);
        Lines().clear();
    }
    ~CReportLines() { SetReportHook(nullptr); }
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    static size_t Count(const wchar_t* text) {
        size_t n = 0;
        for (const std::wstring& line : Lines())
            if (line.find(text) != std::wstring::npos) ++n;
        return n;
    }

private:
    static int Hook(uint32_t, const wchar_t* text, uintptr_t) {
        Lines().push_back(text);
        return 0;
    }
};

// The keyboard and clock the input object reads in a test.
struct SFakeKeyboard {
    static BYTE Keys[256];
    static SHORT Toggles[256];
    static DWORD Time;
    static BOOL WINAPI Read(BYTE state[256]) {
        memcpy(state, Keys, 256);
        return TRUE;
    }
    static SHORT WINAPI KeyState(int key) { return key >= 0 && key < 256 ? Toggles[key] : 0; }
    static DWORD WINAPI Now() { return Time; }
    static void Reset() {
        memset(Keys, 0, sizeof(Keys));
        memset(Toggles, 0, sizeof(Toggles));
        Time = 1000;
    }
    static SInputSources Sources() { return SInputSources{Read, KeyState, Now}; }
};

class CFakeJoyStick : public IJoyStick {
public:
    bool Poll(uint8_t inputs[64], uint8_t analog[64]) override {
        ++Polls;
        memcpy(inputs, Inputs, 64);
        memcpy(analog, Analog, 64);
        return Answer;
    }
    uint8_t Inputs[64] = {};
    uint8_t Analog[64] = {};
    bool Answer = true;
    int Polls = 0;
};
