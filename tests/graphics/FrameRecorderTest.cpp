// The recording device of the frame loop: a frame that repeats the shown one is dropped,
// anything that changes what would be drawn (other calls or arguments, a written texture)
// draws it, and calls that need the device's real state see every call recorded before them.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/FrameRecorder.h"
#include "Common/DirectGraphics/Texture.h"
#include "common/DeviceFixture.h"

namespace {

struct STexturedVertex {
    float X, Y, Z, Rhw;
    float U, V;
};

class FrameRecorderTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_d = g_Graphics.GetDevice();
        m_recorder = FrameRecorderOf(m_d);
        ASSERT_NE(m_recorder, nullptr);
        m_recorder->SetRedrawSpan(0);  // a slow machine must not make a still frame due again
    }

    // One frame: the screen cleared to a colour, and a 64 x 64 square of the texture at (100, 100).
    bool Frame(D3DCOLOR clear, IDirect3DBaseTexture9* texture = nullptr, bool allowDrop = true) {
        m_recorder->BeginFrame();
        Draw(clear, texture);
        return m_recorder->EndFrame(allowDrop);
    }
    void Draw(D3DCOLOR clear, IDirect3DBaseTexture9* texture) {
        m_d->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
        if (!texture) return;
        const STexturedVertex quad[4] = {{99.5f, 99.5f, 0, 1, 0, 0},
                                         {163.5f, 99.5f, 0, 1, 1, 0},
                                         {99.5f, 163.5f, 0, 1, 0, 1},
                                         {163.5f, 163.5f, 0, 1, 1, 1}};
        m_d->BeginScene();
        m_d->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_d->SetTexture(0, texture);
        m_d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        m_d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(STexturedVertex));
        m_d->SetTexture(0, nullptr);
        m_d->EndScene();
    }
    uint32_t ScreenAt(int x, int y) { return CScreenPixels(m_d).Rgb(x, y); }

    IDirect3DDevice9* m_d = nullptr;
    IFrameRecorder* m_recorder = nullptr;
};

TEST_F(FrameRecorderTest, RepeatedFramesAreDroppedAndChangedOnesDrawn) {
    EXPECT_TRUE(Frame(0xFF0000));  // nothing shown yet
    EXPECT_EQ(ScreenAt(10, 10), 0xFF0000u);
    const uint32_t dropped = m_recorder->GetDroppedFrames();
    EXPECT_TRUE(Frame(0xFF0000));  // the read-back above ran outside a frame: the device changed
    EXPECT_FALSE(Frame(0xFF0000));
    EXPECT_FALSE(Frame(0xFF0000));
    EXPECT_EQ(m_recorder->GetDroppedFrames(), dropped + 2);

    EXPECT_TRUE(Frame(0x0000FF));  // another argument
    EXPECT_EQ(ScreenAt(10, 10), 0x0000FFu);
    EXPECT_TRUE(Frame(0x0000FF));
    EXPECT_TRUE(Frame(0x0000FF, nullptr, false));  // a frame that may not be dropped
}

TEST_F(FrameRecorderTest, AStillScreenIsDrawnAgainOnceItsSpanHasPassed) {
    m_recorder->SetRedrawSpan(2);
    EXPECT_TRUE(Frame(0x00FF00));
    const DWORD drawn = GetTickCount();
    ASSERT_TRUE(WaitUntil([&] { return GetTickCount() - drawn >= 3; }, kWaitMs, 1));
    EXPECT_TRUE(Frame(0x00FF00));  // the same frame, due again
}

TEST_F(FrameRecorderTest, AWrittenTextureDrawsTheFrameAgain) {
    CVTexture* texture = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&texture, 64, 1, D3DFMT_A8R8G8B8, false, L"recorded"), S_OK);
    ASSERT_EQ(texture->Fill(0.0f, 1.0f, 0.0f, 1.0f), S_OK);
    EXPECT_TRUE(Frame(0x000000, texture->GetTexture()));
    EXPECT_FALSE(Frame(0x000000, texture->GetTexture()));

    ASSERT_EQ(texture->Fill(1.0f, 1.0f, 0.0f, 1.0f), S_OK);  // same calls, new texels
    EXPECT_TRUE(Frame(0x000000, texture->GetTexture()));
    EXPECT_EQ(ScreenAt(130, 130), 0xFFFF00u);
    EXPECT_EQ(ScreenAt(10, 10), 0x000000u);
    g_Graphics.ReleaseTexture(texture);
}

TEST_F(FrameRecorderTest, QueriesAndScreenCopiesSeeTheCallsRecordedBeforeThem) {
    m_recorder->BeginFrame();
    m_d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    DWORD value = 0;
    EXPECT_EQ(m_d->GetRenderState(D3DRS_ALPHABLENDENABLE, &value), S_OK);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    m_d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF00, 1.0f, 0);
    EXPECT_EQ(ScreenAt(640, 360), 0x00FF00u);  // read in the middle of the frame
    m_d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF, 1.0f, 0);
    EXPECT_TRUE(m_recorder->EndFrame(true));
    EXPECT_EQ(ScreenAt(640, 360), 0xFF00FFu);

    // A frame begun inside a frame (a modal loop) runs the outer one as it goes.
    m_recorder->BeginFrame();
    m_d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x112233, 1.0f, 0);
    m_recorder->BeginFrame();
    EXPECT_EQ(ScreenAt(5, 5), 0x112233u);
    EXPECT_TRUE(m_recorder->EndFrame(true));
    m_d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x445566, 1.0f, 0);
    EXPECT_TRUE(m_recorder->EndFrame(true));
    EXPECT_EQ(ScreenAt(5, 5), 0x445566u);
}

TEST_F(FrameRecorderTest, AResourceReleasedInTheFrameIsDrawnBeforeItGoes) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_d->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFF804020;
    texture->UnlockRect(0);

    m_recorder->BeginFrame();
    Draw(0x000000, texture);
    EXPECT_EQ(texture->Release(), 1u);  // only the recorded call holds it now
    EXPECT_TRUE(m_recorder->EndFrame(true));
    EXPECT_TRUE(NearRgb(ScreenAt(130, 130), 0x804020));
}

TEST_F(FrameRecorderTest, CallsOutsideAFrameGoStraightToTheDevice) {
    m_d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x336699, 1.0f, 0);
    EXPECT_EQ(ScreenAt(1, 1), 0x336699u);
    IDirect3DDevice9* viaResource = nullptr;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    EXPECT_EQ(GetResourceDevice(back, &viaResource), S_OK);
    EXPECT_EQ(viaResource, m_d);  // the program's device, not the one under it
    viaResource->Release();
    back->Release();
}

}  // namespace
