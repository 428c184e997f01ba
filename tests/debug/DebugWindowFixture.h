// Owner window and save folder of the debug window tests.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include "common/TestSupport.h"

class DebugWindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Handles the messages waiting for this thread's windows.
    static void Pump();
    std::wstring PlacementFile(const wchar_t* name) const { return m_saves.File((std::wstring(L"dbw-") + name + L".ini").c_str()); }

    CTempFolder m_saves;
    HWND m_owner = nullptr;
};
