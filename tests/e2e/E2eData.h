// The data folders the end-to-end runs read: a copy of the demo data whose scenario archive
// holds the runs' own scenarios, and any other files a test writes into it.
#pragma once
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/TestSupport.h"

// One scenario of the archive: its name ("main" is stored as main.bin) and its source text
// in the assembler's form.
struct SE2eScenario {
    const wchar_t* Name;
    const char* Source;
};

// A data folder of its own, removed with the object.
class CE2eData {
public:
    // Copies the demo data and writes vek.arc with the variable definitions and the scenarios;
    // then extra (when given) may write further files into the folder (its path has the
    // trailing backslash). False, with a test failure, when a step fails.
    bool Make(std::initializer_list<SE2eScenario> scenarios,
              const std::function<bool(const std::wstring& folder)>& extra = {});
    // The folder with its trailing backslash; empty until made.
    const std::wstring& Path() const { return m_path; }

private:
    std::unique_ptr<CTempFolder> m_folder;
    std::wstring m_path;
};

// The folder of the runs' common scenario ("main": five lines, then an idle loop), made once
// per test program; empty (and a test failure) when it could not be made.
const std::wstring& E2eDataFolder();
