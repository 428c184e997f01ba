// The controller library built beside the tests, playing pad states from a file.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lib/dx/uxi.h"
#include "common/TestSupport.h"

class PadLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadControllerLibrary(nullptr), S_OK);  // from the test program's folder
        ASSERT_TRUE(IsControllerLibraryLoaded());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"VELMORA_UXI_STATES", nullptr);
        SetEnvironmentVariableW(L"VELMORA_UXI_LOG", nullptr);
    }
    // Makes pad 0 play the given steps ("<calls> <buttons> <lt> <rt> <lx> <ly> <rx> <ry>" per line).
    void Play(const std::string& steps) {
        static int serial = 0;
        std::wstring path = folder.File((L"pad" + std::to_wstring(++serial) + L".txt").c_str());
        ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(steps.begin(), steps.end())));
        logPath = path + L".log";
        SetEnvironmentVariableW(L"VELMORA_UXI_STATES", path.c_str());
    }
    // The motor speeds of every SetState call so far: {pad, left, right} per call.
    std::vector<std::vector<unsigned>> Calls() const {
        std::vector<uint8_t> bytes = ReadWholeFile(logPath);
        std::istringstream text(std::string(bytes.begin(), bytes.end()));
        std::vector<std::vector<unsigned>> calls;
        unsigned pad, left, right;
        while (text >> pad >> left >> right) calls.push_back({pad, left, right});
        return calls;
    }
    CTempFolder folder;
    std::wstring logPath;
};
