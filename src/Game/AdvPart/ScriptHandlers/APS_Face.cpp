// Script commands 169 to 181: faces in the message window. Each command appends one face
// record to the current window's message state; the window replays the records, in order,
// when it next shows its text and after a load.
#include "Game/AdvPart/ScriptHandlers/APS_Face.h"

#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Lib/app/Report.h"

using AdvFaceWindow::FaceArgFromFloat;
using AdvFaceWindow::SFaceSaveRecord;
using AdvPart::CTWork_Adventure;

namespace {

// How a command's parameters become its record.
enum EFaceCommand {
    FACE_DEFAULT,   // picture
    FACE_CREATE,    // face id, source, picture
    FACE_WAIT,      // face id, time
    FACE_MOVE,      // face id, x, y, time
    FACE_SCALE,     // face id, scale x %, scale y %, time
    FACE_ROTATE,    // face id, degrees, time
    FACE_OPACITY,   // face id, opacity, time
    FACE_VIBRATE,   // face id, speed, amplitude x, amplitude y, time
    FACE_TYPE_WAIT, // face id; waits for the motion kind of the command
};

uint32_t ParamCountOf(EFaceCommand form) {
    switch (form) {
        case FACE_DEFAULT:
        case FACE_TYPE_WAIT: return 1;
        case FACE_WAIT: return 2;
        case FACE_CREATE:
        case FACE_ROTATE:
        case FACE_OPACITY: return 3;
        case FACE_MOVE:
        case FACE_SCALE: return 4;
        case FACE_VIBRATE: return 5;
    }
    return 0;
}

uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

SFaceSaveRecord BuildFaceRecord(EFaceCommand form, uint32_t motionKind, const int32_t* v) {
    using namespace AdvFaceWindow;
    SFaceSaveRecord r = {};
    switch (form) {
        case FACE_DEFAULT: r = {FACE_RECORD_SET, {0, 0, U(v[0]), 0, 0}}; break;
        case FACE_CREATE: r = {FACE_RECORD_SET, {U(v[0]), U(v[1]), U(v[2]), 0, 0}}; break;
        case FACE_WAIT: r = {FACE_RECORD_WAIT, {U(v[0]), U(v[1]), 0, 0, 0}}; break;
        case FACE_MOVE:
            r = {FACE_RECORD_POSITION,
                 {U(v[0]), U(v[3]), FaceArgFromFloat(static_cast<float>(v[1])), FaceArgFromFloat(static_cast<float>(v[2])), 0}};
            break;
        case FACE_SCALE:
            r = {FACE_RECORD_SCALE,
                 {U(v[0]), U(v[3]), FaceArgFromFloat(static_cast<float>(v[1] / 100.0)),
                  FaceArgFromFloat(static_cast<float>(v[2] / 100.0)), 0}};
            break;
        case FACE_ROTATE: {
            // Degrees to radians with pi as 3.1415926: 90 degrees is stored as 1.5707963f.
            const double radians = v[1] / 360.0 * 3.1415926 * 2.0;
            r = {FACE_RECORD_ANGLE, {U(v[0]), U(v[2]), FaceArgFromFloat(static_cast<float>(radians)), 0, 0}};
            break;
        }
        case FACE_OPACITY: r = {FACE_RECORD_OPACITY, {U(v[0]), U(v[2]), U(v[1]) & 0xFFFF, 0, 0}}; break;
        case FACE_VIBRATE: r = {FACE_RECORD_VIBRATION, {U(v[0]), U(v[4]), U(v[1]), U(v[2]), U(v[3])}}; break;
        case FACE_TYPE_WAIT: r = {FACE_RECORD_TYPE_WAIT, {U(v[0]), motionKind, 0, 0, 0}}; break;
    }
    return r;
}

HRESULT FaceCommand(CTaskInfo* task, CScenarioThread* thread, bool* again, EFaceCommand form, uint32_t motionKind) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t v[5] = {};
    if (FAILED(hr = ReadCommandInts(thread, ParamCountOf(form), v))) return hr;
    CTaskInfo* window = adventure->GetCurrentMessageWindow();
    if (!window && form == FACE_DEFAULT) {
        // The default face may come before any text: the window is made for it.
        if (FAILED(hr = CreateMessageWindowAndIcon(adventure))) REPORT_HR(hr);
        window = adventure->GetCurrentMessageWindow();
    }
    if (!window) return REPORTED(E_FAIL);
    CAdvTextInfoPack* pack = GetAdvWindowTextInfoPack(window);
    if (!pack) return REPORTED(E_FAIL);
    const SFaceSaveRecord record = BuildFaceRecord(form, motionKind, v);
    if (FAILED(hr = pack->Face.AddRecord(&record))) return REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

template <EFaceCommand Form, uint32_t MotionKind = 0>
HRESULT FaceHandler(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return FaceCommand(task, thread, again, Form, MotionKind);
}

}  // namespace

void RegisterFaceCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {
        {169, FaceHandler<FACE_DEFAULT>},      {170, FaceHandler<FACE_CREATE>},       {171, FaceHandler<FACE_WAIT>},
        {172, FaceHandler<FACE_MOVE>},         {173, FaceHandler<FACE_TYPE_WAIT, 3>}, {174, FaceHandler<FACE_SCALE>},
        {175, FaceHandler<FACE_TYPE_WAIT, 4>}, {176, FaceHandler<FACE_ROTATE>},       {177, FaceHandler<FACE_TYPE_WAIT, 5>},
        {178, FaceHandler<FACE_OPACITY>},      {179, FaceHandler<FACE_TYPE_WAIT, 6>}, {180, FaceHandler<FACE_VIBRATE>},
        {181, FaceHandler<FACE_TYPE_WAIT, 7>},
    };
    PutCommandEntries(table, count, kEntries);
}
