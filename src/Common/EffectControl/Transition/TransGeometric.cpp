// Geometric transition kinds: RollFlip (a screen turns about its centre line in
// perspective), Wipe (a straight front with a soft edge sweeps across) and Zoom (screens
// enlarged about the centre while they fade).
#include <cmath>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/EffectControl/Transition/TransitionStart.h"
#include "Common/ErrorReport.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;
constexpr int32_t kGeometricW = kTransitionCaptureWidth;
constexpr int32_t kGeometricH = kTransitionCaptureHeight;
constexpr uint32_t kWipeMaxWidth = 1000;
constexpr float kZoomMaxFactor = 50.0f;
// Easing codes sit in bits 12 to 15 of the mode passed to StartZoom; other values there mean
// linear.
constexpr int32_t kEasePower5 = 0x1000;
constexpr int32_t kEasePower02 = 0x2000;

// Normal blend over the fixed-function pipeline: texture x diffuse, source alpha blending.
void SetNormalTexturedStates(IDirect3DDevice9* device, IDirect3DBaseTexture9* texture) {
    // Null shaders select the fixed-function pipeline, where the stage settings below apply.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Alpha is multiplied too, so the vertex alpha fades the texture; the soft edge of the wipe
    // depends on this.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With depth testing off, drawing order alone decides what covers what.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // No culling, so the winding of the triangles does not matter; the flipped projection and the
    // wipe's strips rely on that.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
}

// ---- RollFlip

STaskStepResult RollFlipMove(CTaskInfo* task) {
    return RunTransitionMove<CTWork_Trans_RollFlip>(task, [](CTWork_Trans_RollFlip* work) {
        // Turns from 0, flat to the viewer, to a right angle, where the picture is seen edge-on
        // and vanishes.
        work->Angle = static_cast<float>(work->Elapsed) / static_cast<float>(work->Duration) * kHalfPi;
    });
}

STaskStepResult RollFlipDraw(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_RollFlip>(task, false, &result);
    if (!work) return result;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    CVTexture* screenWork = GetScreenWorkTexture();
    CVTexture* old = work->GetCaptureTexture();
    if (!old || !screenWork) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        g_Graphics.EndScene();
        return TASK_STEP_CONTINUE;
    }
    // Without TurnIn the old picture turns away from flat to edge-on, and the new scene already on
    // the target appears behind it.
    float angle = work->Angle;
    CVTexture* picture = old;
    if (work->TurnIn) {
        // The new screen turns in over the old one: it is copied before the old one covers it.
        CopyNewScene();
        DrawScreenSprite(old, 0, 0, 255, SPRITE_BLEND_NORMAL);
        // The angle runs backwards here, from edge-on to flat, so the new picture ends up filling
        // the screen.
        angle = kHalfPi - work->Angle;
        picture = screenWork;
    }
    D3DXMATRIX projection, view, rotation, translation, world;
    // The near plane is half the screen's size at distance 500, so at the eye's distance of 1000
    // the view is exactly one screen wide and high, and a flat picture fits pixel for pixel. The
    // negative sizes flip both axes, so positive x points left and positive y points down.
    D3DXMatrixPerspectiveLH(&projection, -(kGeometricW / 2.0f), -(kGeometricH / 2.0f), 500.0f, 1500.0f);
    const D3DXVECTOR3 eye(0, 0, -1000), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    if (work->VerticalAxis) D3DXMatrixRotationY(&rotation, angle);
    else D3DXMatrixRotationX(&rotation, angle);
    // With the flipped axes this is half a pixel left and up, which lines texels up with pixels in
    // Direct3D 9. It is applied after the rotation, so the shift itself does not turn.
    D3DXMatrixTranslation(&translation, 0.5f, -0.5f, 0.0f);
    D3DXMatrixMultiply(&world, &rotation, &translation);

    const float s = static_cast<float>(picture->GetEdge());
    // The picture fills only part of the texture, so the coordinates stop at its share of the edge
    // length.
    const float hw = kGeometricW / 2.0f, hh = kGeometricH / 2.0f, u = kGeometricW / s, v = kGeometricH / s;
    const SWorldTexVertex vertices[6] = {
        {hw, hh, 0, 0xFFFFFFFF, 0, v},   {-hw, hh, 0, 0xFFFFFFFF, u, v},  {hw, -hh, 0, 0xFFFFFFFF, 0, 0},
        {-hw, hh, 0, 0xFFFFFFFF, u, v},  {-hw, -hh, 0, 0xFFFFFFFF, u, 0}, {hw, -hh, 0, 0xFFFFFFFF, 0, 0},
    };
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_WORLD, &world);
    SetNormalTexturedStates(device, picture->GetTexture());
    device->SetFVF(kWorldTexVertexFormat);
    HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(SWorldTexVertex));
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    // Direct3D holds a reference to a bound texture, so it is unbound once the draw is done.
    device->SetTexture(0, nullptr);
    // The perspective matrices must not stay set for whatever is drawn next.
    g_Graphics.ResetTransforms();
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// ---- Wipe

STaskStepResult WipeMove(CTaskInfo* task) {
    return RunTransitionMove<CTWork_Trans_Wipe>(task, [](CTWork_Trans_Wipe* work) {
        // Multiplied in double before dividing, so long distances and durations lose no precision
        // on the way.
        work->Position = static_cast<float>(static_cast<double>(work->TotalDistance) * work->Elapsed / work->Duration);
    });
}

STaskStepResult WipeDraw(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_Wipe>(task, true, &result);
    if (!work) return result;
    CVTexture* old = work->GetCaptureTexture();
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    // Keeps the solid strip from folding back over the soft edge near the end. With a total of
    // 1480, a width of 200 and the front at 1400, the far line moves out to 1600.
    const float farthest = std::fmax(work->TotalDistance, work->Position + work->Width);
    const float along[3] = {work->Position, work->Position + work->Width, farthest};
    // Only alpha changes across the soft edge; the colour stays white, so the old picture fades
    // without darkening. Behind the front nothing is drawn and the new scene shows.
    const uint32_t alpha[3] = {0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const float s = static_cast<float>(old->GetEdge());
    SSpriteVertex vertices[6];
    for (int i = 0; i < 6; ++i) {
        // Vertices 0 to 2 lie on one side of the sweep and 3 to 5 opposite them, each set at the
        // front, the end of the soft edge and the far line.
        const int k = i % 3;
        float x = work->OriginX + work->DirectionX * along[k];
        float y = work->OriginY + work->DirectionY * along[k];
        if (i >= 3) {
            x += work->EdgeX;
            y += work->EdgeY;
        }
        // Texture coordinates follow the screen position, so the picture stands still while the
        // front moves over it. The half pixel is taken off the position only, to match texels to
        // pixels.
        vertices[i] = {x - 0.5f, y - 0.5f, 0.0f, 1.0f, alpha[k], x / s, y / s};
    }
    // The first two triangles make the soft strip, the last two the solid one.
    static const uint16_t indices[12] = {0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5};
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    SetNormalTexturedStates(device, old->GetTexture());
    device->SetFVF(kSpriteVertexFormat);
    HRESULT hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 4, indices, D3DFMT_INDEX16, vertices,
                                                sizeof(SSpriteVertex));
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    device->SetTexture(0, nullptr);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// ---- Zoom

float Ease(float x, int32_t easing) {
    if (easing == kEasePower5) return std::pow(x, 5.0f);
    if (easing == kEasePower02) return std::pow(x, 0.2f);
    return x;
}

// A picture enlarged about the screen's centre. A scale of 0 or below draws nothing (it
// would divide by zero or turn the picture inside out).
void ZoomDraw(CVTexture* picture, float scale, int32_t alpha) {
    // Written as a negated test so that NaN is turned away as well.
    if (!(scale > 0.0f)) return;
    const float hw = kGeometricW * 0.5f, hh = kGeometricH * 0.5f;
    // Only the part that remains visible is taken from the picture, rounded up so that no border
    // stays empty. At a half width of 640 and scale 3 this is 214 pixels, which cover 642.
    const double kx = std::ceil(hw / scale), ky = std::ceil(hh / scale);
    // The limit also keeps the casts to LONG within range.
    if (kx > 1e6 || ky > 1e6) return;  // a scale so small that nothing of the picture shows
    const LONG ikx = static_cast<LONG>(kx), iky = static_cast<LONG>(ky);
    const LONG cx = static_cast<LONG>(hw), cy = static_cast<LONG>(hh);
    const RECT source = {cx - ikx, cy - iky, cx + ikx, cy + iky};
    DrawSprite(&g_Graphics, nullptr, kGeometricW / 2, kGeometricH / 2, picture, &source, static_cast<float>(ikx),
               static_cast<float>(iky), scale, scale, 0, 0xFFFFFF, static_cast<uint16_t>(alpha < 0 ? 0 : alpha),
               SPRITE_BLEND_NORMAL, 0);
}

STaskStepResult ZoomMove(CTaskInfo* task) {
    return RunTransitionMove<CTWork_Trans_Zoom>(task, [](CTWork_Trans_Zoom* work) { work->Compute(); });
}

STaskStepResult ZoomDrawStep(CTaskInfo* task) {
    STaskStepResult result = TASK_STEP_CONTINUE;
    auto* work = FetchForTransitionDraw<CTWork_Trans_Zoom>(task, false, &result);
    if (!work) return result;
    g_Graphics.SetDefaultFilter(0);
    CVTexture* old = work->GetCaptureTexture();
    if (!old) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        g_Graphics.EndScene();
        return TASK_STEP_CONTINUE;
    }
    CVTexture* screenWork = GetScreenWorkTexture();
    // Cases 0 and 3 blend two pictures, case 1 lets the old one fade over the untouched new scene,
    // and case 2 shows one picture at a time. Where the new scene is zoomed it must be copied
    // first, since it is drawn back over itself.
    switch (work->Mode) {
        case 0:
            g_Graphics.SetFullViewport();
            g_Graphics.ApplyStateBlock();
            CopyNewScene();
            ZoomDraw(screenWork, work->ScaleA, 255);
            DrawScreenSprite(old, 0, 0, static_cast<uint16_t>(work->Alpha), SPRITE_BLEND_NORMAL);
            break;
        case 1:
            ZoomDraw(old, work->ScaleA, 255 - work->Alpha);
            break;
        case 2:
            // The first half enlarges the old screen, the second the new one.
            if (work->Alpha == 255) {
                ZoomDraw(old, work->ScaleA, 255);
            } else {
                CopyNewScene();
                ZoomDraw(screenWork, work->ScaleA, 255);
            }
            break;
        default:
            CopyNewScene();
            ZoomDraw(screenWork, work->ScaleA, 255);
            ZoomDraw(old, work->ScaleB, work->Alpha);
            break;
    }
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

}  // namespace

void CTWork_Trans_Zoom::Compute() {
    const float t = Duration > 0 ? static_cast<float>(Elapsed) / static_cast<float>(Duration) : 1.0f;
    switch (Mode) {
        // Both values fall with the remaining time. Halfway, with a linear factor of 4, ScaleA is
        // 3 and Alpha 127; at the end the new scene is at normal size and the old one gone.
        case 0: {
            const float u = Ease(1.0f - t, Easing);
            ScaleA = Factor * u + 1.0f;
            Alpha = static_cast<int32_t>(u * 255.0f);
            break;
        }
        case 1: {
            const float u = Ease(t, Easing);
            ScaleA = Factor * u + 1.0f;
            Alpha = static_cast<int32_t>(u * 255.0f);
            break;
        }
        // The scale peaks at Factor + 1 in the middle, where the pictures are swapped. With a
        // factor of 4 it is only 1.125 at a quarter of the time, then 5 at the half. Easing is not
        // used here.
        case 2: {
            float tt = t;
            if (t > 0.5f) {
                Alpha = 0;
                tt = 1.0f - t;
            } else {
                Alpha = 255;
            }
            ScaleA = std::pow(2.0f * tt, 5.0f) * Factor + 1.0f;
            break;
        }
        default: {
            const float u = 1.0f - t;
            const float e = Ease(u, Easing);
            Alpha = static_cast<int32_t>(e * 255.0f);
            ScaleA = Factor * e + 1.0f;
            // The old picture grows in a straight line over time, whatever the easing, while the
            // new one shrinks by the eased value.
            ScaleB = Factor * (1.0f - u) + 1.0f;
            break;
        }
    }
}

// Works out the sweep in a frame turned so that the wipe runs along x, then turns the result back.
// At angle 0 and width 200 on a 1280 by 720 picture, the origin is (-200, 0), the edge (0, 720)
// and the total 1480. At a right angle the sweep runs down the screen.
void CTWork_Trans_Wipe::Setup(float angle, uint32_t width) {
    const float hw = kGeometricW / 2.0f, hh = kGeometricH / 2.0f;
    D3DXMATRIX back, forth;
    D3DXMatrixRotationZ(&back, -angle);
    D3DXMatrixRotationZ(&forth, angle);
    // Two corners are enough, because the other two are their mirror images about the centre and
    // have the same absolute values.
    const D3DXVECTOR2 corners[2] = {D3DXVECTOR2(-hw, -hh), D3DXVECTOR2(hw, -hh)};
    D3DXVECTOR4 turned[2];
    D3DXVec2TransformArray(turned, sizeof(D3DXVECTOR4), corners, sizeof(D3DXVECTOR2), &back, 2);
    const float r = std::fmax(std::fabs(turned[0].x), std::fabs(turned[1].x));
    const float s = std::fmax(std::fabs(turned[0].y), std::fabs(turned[1].y));
    const float w = static_cast<float>(width);
    // Starting a full soft edge before the screen makes the old picture solid everywhere at
    // position 0; at the total distance the front has passed the farthest corner and nothing of it
    // is left.
    const D3DXVECTOR2 vectors[3] = {D3DXVECTOR2(-r - w, -s), D3DXVECTOR2(1, 0), D3DXVECTOR2(0, 2 * s)};
    D3DXVECTOR4 out[3];
    D3DXVec2TransformArray(out, sizeof(D3DXVECTOR4), vectors, sizeof(D3DXVECTOR2), &forth, 3);
    Angle = angle;
    // Moves the origin from the screen's centre to its top left corner, where sprite positions are
    // counted from.
    OriginX = out[0].x + hw;
    OriginY = out[0].y + hh;
    // Directions are vectors: the transform's translation row is zero for a rotation.
    DirectionX = out[1].x;
    DirectionY = out[1].y;
    EdgeX = out[2].x;
    EdgeY = out[2].y;
    TotalDistance = 2 * r + w;
    EdgeLength = 2 * s;
    Width = w;
    Position = 0;
    Elapsed = 0;
}

HRESULT StartRollFlip(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t mode, uint32_t drawPriority) {
    if (mode >= 4) mode = 0;
    return StartTransitionKind<CTWork_Trans_RollFlip>(slot, parent, L"RollFlip", RollFlipMove, RollFlipDraw,
                                                      drawPriority, [&](CTWork_Trans_RollFlip* work) {
                                                          work->Duration = static_cast<int32_t>(
                                                              ClampTransitionDuration(duration, 1));
                                                          work->Elapsed = 0;
                                                          // Modes 0 and 2 turn about the vertical axis, 1 and
                                                          // 3 about the horizontal one; 0 and 1 bring the new
                                                          // screen in, 2 and 3 take the old one away.
                                                          work->VerticalAxis = (mode == 0 || mode == 2) ? 1 : 0;
                                                          work->TurnIn = mode < 2 ? 1 : 0;
                                                          work->Angle = 0.0f;
                                                      });
}

HRESULT StartWipe(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, float angle, uint32_t width,
                  uint32_t drawPriority) {
    return StartTransitionKind<CTWork_Trans_Wipe>(slot, parent, L"Wipe", WipeMove, WipeDraw, drawPriority,
                                                  [&](CTWork_Trans_Wipe* work) {
                                                      work->Duration = ClampTransitionDuration(duration, 1);
                                                      // Setup also clears Elapsed and Position, so they
                                                      // are not set here.
                                                      work->Setup(angle, width > kWipeMaxWidth ? kWipeMaxWidth : width);
                                                  });
}

HRESULT StartZoom(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t mode, float factor,
                  uint32_t drawPriority) {
    if (!(factor >= -kZoomMaxFactor)) factor = -kZoomMaxFactor;  // NaN too
    if (factor > kZoomMaxFactor) factor = kZoomMaxFactor;
    return StartTransitionKind<CTWork_Trans_Zoom>(slot, parent, L"Zoom", ZoomMove, ZoomDrawStep, drawPriority,
                                                  [&](CTWork_Trans_Zoom* work) {
                                                      work->Duration = static_cast<int32_t>(
                                                          ClampTransitionDuration(duration, 10));
                                                      work->Elapsed = 0;
                                                      // The low 12 bits choose the kind and the next four
                                                      // the easing: 0x1003 is kind 3 with power 5, and
                                                      // kinds of 4 or more fall back to 0.
                                                      work->Mode = (mode & 0xFFF) >= 4 ? 0 : (mode & 0xFFF);
                                                      work->Easing = static_cast<int32_t>(mode & 0xF000);
                                                      work->Factor = factor;
                                                      // Compute writes ScaleB only in mode 3, so the other
                                                      // modes keep this value.
                                                      work->ScaleB = 1.0f;
                                                      // Has to come last, as it reads the fields set
                                                      // above; it gives a draw before the first move valid
                                                      // scales and alpha.
                                                      work->Compute();
                                                  });
}
