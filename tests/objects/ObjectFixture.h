// Shared pieces of the screen object tests: a live manager without a device behind it
// and a module with a parameter block of its own.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/AdvModule.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Lib/app/ThreadWorker.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Report.h"
#include "common/DeviceFixture.h"

namespace ObjectTesting {

// Collects the report lines while it lives.
class CReportCollector {
public:
    CReportCollector() {
        Lines().clear();
        SetReportHook(Collect);
    }
    ~CReportCollector() { SetReportHook(nullptr); }
    bool Saw(const std::wstring& text) const {
        for (const auto& line : Lines())
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }

private:
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    static int Collect(uint32_t, const wchar_t* text, uintptr_t) {
        Lines().push_back(text);
        return 0;
    }
};

// A module with an 8-byte parameter block; records what the object asked of it.
class CProbeModule : public AdvObject::CModule {
public:
    static constexpr uint32_t kType = 104;
    uint32_t A = 0, B = 0;
    uint32_t Category = AdvObject::kCategoryAnimates;
    int DirtyAnswer = AdvObject::kDirtyNone;
    RECT Dirty = {0, 0, 0, 0};
    int DirtyAsked = 0;
    bool FinishAfterUpdate = false;
    std::vector<int>* Log = nullptr;  // receives A on every update
    static int Deleted;

    ~CProbeModule() override { ++Deleted; }
    uint32_t GetParamSize() const override { return 8; }
    HRESULT ReadParams(const uint8_t** c, uint32_t* r, uint16_t* crc) override {
        return AdvObject::TakeU32(c, r, crc, &A) && AdvObject::TakeU32(c, r, crc, &B) ? S_OK : E_FAIL;
    }
    HRESULT WriteParams(uint8_t** c, uint32_t* r, uint16_t* crc) override {
        return AdvObject::PutU32(c, r, crc, A) && AdvObject::PutU32(c, r, crc, B) ? S_OK : E_FAIL;
    }
    HRESULT Start() override { return S_OK; }
    bool Describe(wchar_t* text) override { return text != nullptr; }
    uint32_t GetTypeId() const override { return kType; }
    const wchar_t* GetTypeName() const override { return L"Probe"; }
    uint32_t GetCategory() override { return Category; }
    int GetDirtyRect(RECT* rect) override {
        ++DirtyAsked;
        *rect = Dirty;
        return DirtyAnswer;
    }
    bool SetParams(const void* block, uint32_t size) override {
        if (size != 8) return false;
        std::memcpy(&A, block, 4);
        std::memcpy(&B, static_cast<const uint8_t*>(block) + 4, 4);
        return true;
    }
    bool GetParams(void* block, uint32_t size) override {
        if (size != 8) return false;
        std::memcpy(block, &A, 4);
        std::memcpy(static_cast<uint8_t*>(block) + 4, &B, 4);
        return true;
    }
    bool Update(uint32_t) override {
        if (Log) Log->push_back(static_cast<int>(A));
        if (FinishAfterUpdate) SetState(GetState() | AdvObject::kModuleFinished);
        return true;
    }
};

inline AdvObject::CModule* ProbeFactory(AdvObject::CModule* m) { return AdvObject::ModuleFactoryOf<CProbeModule>(m); }

// The objects' tasks live in a real controller that never runs a frame here; it is kept
// for the whole run (the objects' stopped tasks stay in it).
inline CTaskController* FakeController() { return QuietTaskController(); }
// The device is never touched by these tests: objects show no picture.
// A graphics object without a device: everything that would make a texture fails cleanly.
inline CGraphics* FakeGraphics() {
    static CGraphics graphics;
    return &graphics;
}

// A window and a real device on g_Graphics with the worker started, for tests whose objects
// build pictures. Needs a display; Ready() answers whether it was made.
class CObjectTestDevice {
public:
    CObjectTestDevice() {
        if (!HasDisplay() || !m_device.Open()) return;
        if (m_device.CreateGraphics(&g_Graphics, PictureDeviceSettings()) != S_OK) return;
        m_ready = g_ThreadWorker.Start(nullptr, 0) == TWR_Success;
    }
    ~CObjectTestDevice() {
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        m_device.Close();
    }
    bool Ready() const { return m_ready; }

private:
    CTestDevice m_device;
    bool m_ready = false;
};

inline HRESULT MakeLive(AdvObject::CManager& manager, CGraphics* graphics = FakeGraphics()) {
    HRESULT hr = manager.Initialize(1280, 720, FakeController(), graphics, 10);
    if (SUCCEEDED(hr)) hr = manager.RegisterModuleFactory(CProbeModule::kType, ProbeFactory);
    return hr;
}

inline CProbeModule* NewProbe(AdvObject::CManager& manager, uint32_t a, uint32_t b) {
    auto* probe = static_cast<CProbeModule*>(manager.CreateModule(CProbeModule::kType));
    if (probe) {
        probe->A = a;
        probe->B = b;
    }
    return probe;
}

}  // namespace ObjectTesting
