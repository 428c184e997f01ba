// The global objects of the engine and the game, all defined in this one file so that
// static initialisation builds them in the order written here and the exit destroys them
// in reverse. Spread over several files their order would be whatever order the linker
// takes the files of the engine library in. Table fills run as initialisers in that order;
// in particular the random byte table is taken before start-up seeds the generator, so
// it is the same on every run. A new global with a constructor or destructor belongs here,
// at its place in the order.
#include <string>

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Common/DebugControl/DebugNotice.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Lib/app/InputPlus.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"
#include "Lib/dx/DsBaseBufferList.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"
#include "Lib/user/PadVibration.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/CommonControlFook.h"
#include "Common/main.h"
#include "Lib/app/ThreadWorker.h"
#include "Common/DirectGraphics/DeviceCaps.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Lib/user/SkipText.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/TextControl/TextServices.h"
#include "Game/GameMain.h"

namespace {
// Runs a table fill at its place in the order.
struct SStaticFill {
    explicit SStaticFill(void (*fill)()) { fill(); }
};
}  // namespace

// The debug menu registry.
CDebugMenuRegistry g_DebugMenu;

// Edit-control hooks.
CCommonControlFookControl g_CommonControlFookControl;

// Graphics.
CGraphics g_Graphics;
CDeviceInfoList g_DeviceInfoList;

// Sound: the registry of sound buffers before every buffer, so that it outlives them.
CDsBaseBufferList g_DsBaseBufferList;

// Input.
CDI g_DI;
CJoyStick g_JoySticks[16];
C360Controller g_360Controller;
CInputPlus g_InputPlus;
CPadVibManager g_PadVibManager;
CPadVibration g_padVibration;
C360KeyMap g_360KeyMap;

// Frame timing (the frame-rate counter starts zeroed).
CFrameTimer g_FrameTimer;
CFpsCounter g_FpsCounter{};

// Read-text flags.
CBitSwitchDynamic g_ReadTextFlags[2];

// Screen objects and sound.
AdvObject::CManager AdvObject::g_ObjectManager;
AdvSound::CSndManager AdvSound::g_SndManager;
AdvSound::CSoundStack AdvSound::g_SoundStack;

// Save data: the settings record.
CSystemInf g_systemInf;

// The worker thread.
CThreadWorker g_ThreadWorker;

// The vibration motion module's random bytes.
int8_t g_RandomByteTable[kRandomByteTableSize];
static SStaticFill s_randomFill([] { FillRandomByteTable(g_RandomByteTable, kRandomByteTableSize); });

// Key assignment.
CKeyAssignInfo g_KeyAssignInfo;
CAnalogKeySettingPack g_AnalogKeySettingPack;

// Start-up audio: the silence that sound start-up plays; stopped and closed at shutdown, and
// again (if still open) by its destructor at exit.
CDuvikAudioPlayer g_SilencePlayer;

// Text: the glyph alpha curve.
uint8_t g_GlyphAlphaCurve[256];
static SStaticFill s_glyphFill([] { InitGlyphGammaTable(g_GlyphAlphaCurve); });

// Game object: the pending start point.
std::wstring g_pendingScenarioFile;
std::wstring g_pendingLabel;

// Save data of the game.
CLocalSavePrivateData g_LocalSavePrivateData;
CGlobalSaveData g_GlobalSaveData;
CLocalSaveData g_LocalSaveData;
CLocalSavePrivateData g_LocalSavePrivateDataWork;
