// The picture animation module: plays a numbered series of JPEG frames from "ef.arc"
// ("<stem><number, 3 digits or more>.jpg") over its object, one frame per fixed interval.
// Frames load into system-memory textures at once or on the worker thread; the module's
// filter hook copies the current frame into the object's tiles.
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/AdvObject/AdvModule.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/PngUtility.h"

namespace AdvObject {

// Animation options.
constexpr uint32_t kPictAnimLoop = 0x1;
constexpr uint32_t kPictAnimDeferred = 0x2;  // load only the current and the next frame
constexpr uint32_t kPictAnimPlaying = 0x4;
constexpr uint32_t kPictAnimEnded = 0x10;

constexpr uint32_t kPictAnimNameUnits = 128;      // stem field of the parameter block
constexpr uint32_t kPictAnimSavedNameUnits = 64;  // stem units kept in a save
constexpr uint32_t kPictAnimRecordSize = 4 + 2 * kPictAnimSavedNameUnits + 5 * 4;
static_assert(kPictAnimRecordSize == 152, "picture animation record");
// Longest series a module takes (frame numbers first..last).
constexpr uint32_t kPictAnimMaxFrames = 10000;
constexpr uint32_t kPictAnimContentUnits = 228;
constexpr wchar_t kPictAnimArchive[] = L"ef.arc";

struct SPictAnimParams {
    uint32_t Options;
    wchar_t Name[kPictAnimNameUnits];  // zero-terminated stem
    int32_t FirstFrame;
    int32_t LastFrame;
    int32_t FrameTime;     // ms per frame; never 0
    int32_t CurrentFrame;  // 0 = the first frame
    int32_t FrameElapsed;  // ms the current frame has been shown
};

// One frame: the picture and the load job that fills it.
class CMaPictAnimImage {
public:
    CMaPictAnimImage() = default;
    CMaPictAnimImage(const CMaPictAnimImage&) = delete;
    CMaPictAnimImage& operator=(const CMaPictAnimImage&) = delete;
    ~CMaPictAnimImage() { Release(); }

    bool IsLoading() const { return Job != kNoJob; }
    bool HoldsPicture() const { return !IsLoading() && Size.Width > 0 && Size.Height > 0; }
    // Cancels a pending load and frees the picture.
    void Release();

    static constexpr uint32_t kNoJob = 0xFFFFFFFF;
    uint32_t Job = kNoJob;
    CSTexture Texture;
    SPictureSize Size = {0, 0};
};

class CModule_Animation_PictAnim : public CModule {
public:
    CModule_Animation_PictAnim();
    ~CModule_Animation_PictAnim() override;

    uint32_t GetParamSize() const override { return kPictAnimRecordSize; }
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT Start() override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 105; }
    const wchar_t* GetTypeName() const override { return L"Animation-PictAnim"; }
    uint32_t GetCategory() override { return kCategoryAnimates; }
    int GetDirtyRect(RECT*) override { return kDirtyNone; }
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;
    bool Filter(CDividedTexture* texture, uint32_t reserved, const RECT* pictureRect, const SDirtyList* dirty) override;
    bool Update(uint32_t elapsedMs) override;
    bool IsBusy() override { return (m_params.Options & kPictAnimPlaying) != 0; }
    bool Finish() override;

    const SPictAnimParams& Params() const { return m_params; }
    void SetPlaying(bool playing);
    uint32_t GetFrameCount() const { return static_cast<uint32_t>(m_frames.size()); }
    const CMaPictAnimImage* GetFrame(uint32_t index) const { return index < m_frames.size() ? m_frames[index].get() : nullptr; }
    // The picture shown now, or null while it is not loaded.
    const CMaPictAnimImage* GetCurrentFrame() const;
    bool IsAnyFrameLoading() const;
    // Loads frame index (0 = the first frame) now or as a worker job.
    HRESULT LoadFrame(uint32_t index, bool background);

    // Content name of a frame: "%s%03u.jpg" of the stem and the frame number.
    static HRESULT FormatFrameName(wchar_t* out, size_t units, const wchar_t* stem, uint32_t number);
    // A stem fits when it ends within the field, stays below the data folder and its
    // content names fit their buffer.
    static bool IsValidStem(const wchar_t* stem, uint32_t units);
    // Frame numbers first..last: refuses last < first - 1 and overlong series.
    static HRESULT CheckFrameRange(int32_t first, int32_t last);

private:
    void ReleaseFrames();
    void MarkOwnerChanged(bool wholePicture);

    SPictAnimParams m_params;
    std::vector<std::unique_ptr<CMaPictAnimImage>> m_frames;
};

}  // namespace AdvObject
