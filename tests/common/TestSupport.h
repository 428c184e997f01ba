// Shared helpers of the test programs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Lib/app/ModalSeam.h"

// A fresh empty folder under the system's temporary folder, removed with its contents at the end.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

std::vector<uint8_t> ReadWholeFile(const std::wstring& path);
bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);

// Answers every modal box with a fixed reply while it lives and records what was asked.
class CModalAnswer {
public:
    explicit CModalAnswer(INT_PTR reply);
    ~CModalAnswer();
    struct SAsked {
        EModalKind Kind;
        UINT Flags;
        std::wstring Caption;
        std::wstring Text;
        int DialogId;
    };
    static std::vector<SAsked>& Asked();

private:
    ModalHookFn m_previous;
};
