// Shared fixtures of the text tests: Shift-JIS bytes of wide test text, the standard fonts
// registered in the font table, and a graphics device on a window of the test with a
// read-back of its render target.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

std::vector<uint8_t> ToSjisBytes(const std::wstring& text);

// Registers the four standard faces of the built-in list (once per program).
void RegisterStandardFonts();

constexpr UINT kTextScreenWidth = 640;
constexpr UINT kTextScreenHeight = 360;

// A test whose device is the global graphics object, created on a window of the test.
class CTextDeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void ClearScreen(uint32_t argb);
    // The render target as 0xAARRGGBB pixels (the scene is ended and begun again around it).
    std::vector<uint32_t> Shot();

    IDirect3D9* m_d3d = nullptr;
    HWND m_window = nullptr;
    bool m_inScene = false;
};

// Compares a picture with a reference PNG under tests/text/reference; when VELMORA_WRITE_REFERENCE
// is set the picture is written there instead. Channels may differ by `tolerance`, and at most
// `outliers` pixels may differ more.
::testing::AssertionResult MatchesReference(const std::vector<uint32_t>& pixels, UINT width, UINT height,
                                            const wchar_t* name, int tolerance, int outliers);
std::wstring TestSourceFolder();
