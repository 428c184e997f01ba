// The face window: small character pictures (faces) beside the message text, inside the message
// window's face frame. A manager keeps the faces of one window by face id, which is also their
// drawing order; each face holds one picture with its transform and a queue of motions (wait,
// wait for a motion type, move, scale, rotate, fade, vibrate). Motions of a queue start together
// until one that blocks (a wait) holds the rest back until it ends.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"
#include "Lib/app/Hierarchy.h"

class CSTexture;
class CVTexture;
class CGraphics;

namespace AdvWindow {
struct SSkinFaceWindow;
}

namespace AdvFaceWindow {

class CFaceObject;
class CFaceSaveData;

enum : uint32_t {
    FACE_MOTION_WAIT = 1,
    FACE_MOTION_TYPE_WAIT = 2,
    FACE_MOTION_POSITION = 3,
    FACE_MOTION_SCALE = 4,
    FACE_MOTION_ANGLE = 5,
    FACE_MOTION_OPACITY = 6,
    FACE_MOTION_VIBRATION = 7,
};

// A motion of a face's queue. It runs while it has an owner (the face it was started on).
class IFaceObjectMotion {
public:
    virtual ~IFaceObjectMotion() = default;
    virtual HRESULT Update(uint32_t elapsedMs) = 0;
    virtual HRESULT Start(CFaceObject* face) = 0;
    virtual void Finish() = 0;
    virtual bool IsFinished() const { return m_owner == nullptr; }
    virtual bool IsBlocking() const { return false; }
    virtual uint32_t GetTypeId() const = 0;
    CFaceObject* GetOwner() const { return m_owner; }

protected:
    CFaceObject* m_owner = nullptr;
};

// Base of the motions that run for a duration; setting the duration marks them ended.
class CFaceTimedMotion : public virtual IFaceObjectMotion {
public:
    uint32_t GetDuration() const { return m_duration; }
    uint32_t GetElapsed() const { return m_elapsed; }

protected:
    void SetDuration(uint32_t duration) {
        m_duration = duration;
        m_elapsed = duration;
    }
    // Adds the time; true once the duration is reached.
    bool Advance(uint32_t elapsedMs);
    float Fraction() const;  // 1 for a zero duration

    uint32_t m_duration = 0;
    uint32_t m_elapsed = 0;
};

class CFaceMotion_Wait : public CFaceTimedMotion {
public:
    HRESULT SetParam(uint32_t duration);
    HRESULT Update(uint32_t elapsedMs) override;
    HRESULT Start(CFaceObject* face) override;
    void Finish() override;
    bool IsBlocking() const override { return !IsFinished(); }
    uint32_t GetTypeId() const override { return FACE_MOTION_WAIT; }
};

class CFaceMotion_TypeWait : public virtual IFaceObjectMotion {
public:
    HRESULT SetParam(uint32_t typeId);
    HRESULT Update(uint32_t elapsedMs) override;
    HRESULT Start(CFaceObject* face) override;
    void Finish() override { m_owner = nullptr; }
    bool IsBlocking() const override { return !IsFinished(); }
    uint32_t GetTypeId() const override { return FACE_MOTION_TYPE_WAIT; }
    uint32_t GetAwaitedType() const { return m_awaited; }

private:
    uint32_t m_awaited = 0;
};

// A motion that carries one or two values of its face from where they stand at its start to
// its end values over its duration, reaching them exactly when it finishes.
class CFaceTweenMotion : public CFaceTimedMotion {
public:
    HRESULT Update(uint32_t elapsedMs) override;
    HRESULT Start(CFaceObject* face) override;
    void Finish() override;

protected:
    explicit CFaceTweenMotion(float endA, float endB = 0) : m_end{endA, endB} {}
    void SetEnd(uint32_t duration, float a, float b = 0);
    virtual void Read(const CFaceObject& face, float* a, float* b) const = 0;
    virtual void Apply(CFaceObject& face, float a, float b) const = 0;

private:
    float m_start[2] = {}, m_end[2] = {};
};

class CFaceMotion_Position : public CFaceTweenMotion {
public:
    CFaceMotion_Position() : CFaceTweenMotion(0, 0) {}
    HRESULT SetParam(uint32_t duration, float x, float y);
    uint32_t GetTypeId() const override { return FACE_MOTION_POSITION; }

private:
    void Read(const CFaceObject& face, float* x, float* y) const override;
    void Apply(CFaceObject& face, float x, float y) const override;
};

class CFaceMotion_Scale : public CFaceTweenMotion {
public:
    CFaceMotion_Scale() : CFaceTweenMotion(1, 1) {}
    HRESULT SetParam(uint32_t duration, float x, float y);
    uint32_t GetTypeId() const override { return FACE_MOTION_SCALE; }

private:
    void Read(const CFaceObject& face, float* x, float* y) const override;
    void Apply(CFaceObject& face, float x, float y) const override;
};

class CFaceMotion_Angle : public CFaceTweenMotion {
public:
    CFaceMotion_Angle() : CFaceTweenMotion(0) {}
    HRESULT SetParam(uint32_t duration, float angle);
    uint32_t GetTypeId() const override { return FACE_MOTION_ANGLE; }

private:
    void Read(const CFaceObject& face, float* angle, float* unused) const override;
    void Apply(CFaceObject& face, float angle, float unused) const override;
};

class CFaceMotion_Opacity : public CFaceTweenMotion {
public:
    CFaceMotion_Opacity() : CFaceTweenMotion(255) {}
    HRESULT SetParam(uint32_t duration, uint16_t opacity);
    uint32_t GetTypeId() const override { return FACE_MOTION_OPACITY; }

private:
    void Read(const CFaceObject& face, float* opacity, float* unused) const override;
    void Apply(CFaceObject& face, float opacity, float unused) const override;
};

class CFaceMotion_Vibration : public virtual IFaceObjectMotion {
public:
    HRESULT SetParam(uint32_t duration, int32_t speed, int32_t amplitudeX, int32_t amplitudeY);
    HRESULT Update(uint32_t elapsedMs) override;
    HRESULT Start(CFaceObject* face) override;
    void Finish() override;
    uint32_t GetTypeId() const override { return FACE_MOTION_VIBRATION; }
    const CVibrationMotion& GetMotion() const { return m_motion; }

private:
    void CopyTransform();

    uint32_t m_duration = 0;
    int32_t m_speed = 0, m_amplitudeX = 0, m_amplitudeY = 0;
    CVibrationMotion m_motion;
};

// Creates a motion of type 1..7 (E_INVALIDARG for another type or a null output).
HRESULT CreateFaceMotion(uint32_t typeId, IFaceObjectMotion** motion);

class CFaceObject : public virtual CDebugHierarchy {
public:
    explicit CFaceObject(int32_t id = 0);
    ~CFaceObject() override;
    CFaceObject(const CFaceObject&) = delete;
    CFaceObject& operator=(const CFaceObject&) = delete;

    HRESULT SetPicture(uint32_t kind, uint32_t number);
    // Loads the picture at once (no worker) and makes its device texture; a failure leaves the
    // face without a picture.
    HRESULT LoadPicture();
    void ReleasePicture();
    void SetSkinBlock(const AdvWindow::SSkinFaceWindow* block);

    void SetPosition(float x, float y) {
        m_positionX = x;
        m_positionY = y;
    }
    void SetScale(float x, float y) {
        m_scaleX = x;
        m_scaleY = y;
    }
    void SetAngle(float angle) { m_angle = angle; }
    void SetOpacity(uint32_t opacity) { m_opacity = opacity > 255 ? 255 : opacity; }
    void SetVibrationOffset(float x, float y) {
        m_vibrationX = x;
        m_vibrationY = y;
    }
    void SetVibrationScale(float x, float y) {
        m_vibrationScaleX = x;
        m_vibrationScaleY = y;
    }
    void SetVibrationAngle(float angle) { m_vibrationAngle = angle; }
    void ResetTransform();

    HRESULT AddMotion(IFaceObjectMotion* motion);  // takes ownership
    void ClearMotions();
    HRESULT StartMotions();
    void FinishMotions();
    bool AreMotionsFinished() const;
    // True when a motion of that type runs; the asking motion itself may be left out.
    bool HasRunningMotion(uint32_t typeId, const IFaceObjectMotion* except = nullptr) const;
    HRESULT Update(uint32_t elapsedMs);
    // Draws at the window's face position with the window's opacity (0..255).
    void Draw(CGraphics* graphics, float x, float y, uint32_t windowOpacity);
    void Release();

    HRESULT SuspendTextures();
    HRESULT RestoreTextures();

    int32_t GetId() const { return m_id; }
    uint32_t GetPictureKind() const { return m_kind; }
    uint32_t GetPictureNumber() const { return m_number; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    POINT GetPivot() const { return m_pivot; }
    float GetPositionX() const { return m_positionX; }
    float GetPositionY() const { return m_positionY; }
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    float GetAngle() const { return m_angle; }
    uint32_t GetOpacity() const { return m_opacity; }
    float GetVibrationX() const { return m_vibrationX; }
    float GetVibrationY() const { return m_vibrationY; }
    float GetVibrationScaleX() const { return m_vibrationScaleX; }
    float GetVibrationScaleY() const { return m_vibrationScaleY; }
    float GetVibrationAngle() const { return m_vibrationAngle; }
    uint32_t GetMotionCount() const { return static_cast<uint32_t>(m_motions.size()); }
    IFaceObjectMotion* GetMotion(uint32_t index) const {
        return index < m_motions.size() ? m_motions[index] : nullptr;
    }
    uint32_t GetFrontIndex() const { return m_front; }
    CVTexture* GetDeviceTexture() const { return m_texture; }

private:
    void ComputeFacePivot();
    HRESULT LoadPictureSteps();

    int32_t m_id;
    uint32_t m_kind = 0;
    uint32_t m_number = 0;
    CSTexture* m_picture = nullptr;
    CVTexture* m_texture = nullptr;
    uint32_t m_generation = 0;
    uint32_t m_width = 0, m_height = 0;
    POINT m_pivot = {0, 0};
    float m_positionX = 0, m_positionY = 0;
    float m_scaleX = 1, m_scaleY = 1;
    float m_angle = 0;
    uint32_t m_opacity = 255;
    float m_vibrationX = 0, m_vibrationY = 0;
    float m_vibrationScaleX = 1, m_vibrationScaleY = 1;
    float m_vibrationAngle = 0;
    const AdvWindow::SSkinFaceWindow* m_skin = nullptr;
    std::vector<IFaceObjectMotion*> m_motions;
    uint32_t m_front = 0;
};

class CFaceManager : public virtual CDebugHierarchy {
public:
    CFaceManager() = default;
    ~CFaceManager() override;
    CFaceManager(const CFaceManager&) = delete;
    CFaceManager& operator=(const CFaceManager&) = delete;

    void Reset();
    void Clear();
    HRESULT SetFace(int32_t id, uint32_t kind, uint32_t number);
    void RemoveFace(int32_t id);
    CFaceObject* FindFace(int32_t id) const;
    HRESULT LoadPictures();
    void SetSkinBlock(const AdvWindow::SSkinFaceWindow* block);
    HRESULT StartMotions();
    void FinishMotions();
    bool AreMotionsFinished() const;
    HRESULT Update(uint32_t elapsedMs);
    void Draw(CGraphics* graphics, float x, float y, uint32_t windowOpacity);
    HRESULT SuspendTextures();
    HRESULT RestoreTextures();
    uint32_t GetFaceCount() const { return static_cast<uint32_t>(m_faces.size()); }

private:
    std::map<int32_t, CFaceObject*> m_faces;
    const AdvWindow::SSkinFaceWindow* m_skin = nullptr;
};

// Walks the records of a face save data in order: a face record goes to setFace (face id,
// source, picture number); a motion record (kinds 1..7) is made into its motion, with its
// parameters set, and handed to addMotion (face id, motion), which owns it from then on; records
// of unknown kinds are skipped. The first failure is reported and returned. The message window's
// restore and the replay for a manager alone both go through it.
HRESULT ReplayFaceRecords(CFaceSaveData* data, const std::function<HRESULT(int32_t, uint32_t, uint32_t)>& setFace,
                          const std::function<HRESULT(int32_t, IFaceObjectMotion*)>& addMotion);

// Clears the manager and replays the records of a face save data in order: faces are set (their
// pictures loaded when load is true) and motions queued; a motion of a face that does not exist
// is reported and dropped. The first failure is returned.
HRESULT ReplayFaceSaveData(CFaceManager* manager, CFaceSaveData* data, bool load);

// Makes the motion of one motion record (kinds 1..7) with its parameters set.
HRESULT CreateFaceMotionFromRecord(int32_t kind, const uint32_t* args, IFaceObjectMotion** motion);

}  // namespace AdvFaceWindow
