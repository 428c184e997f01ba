// The global objects of the engine and the game that have no module of their own yet,
// defined here in the order in which static initialisation builds them (and in reverse
// order of which the exit destroys them). Table fills run as initialisers in that order;
// in particular the random byte table is taken before start-up seeds the generator, so
// it is the same on every run.
#include <string>

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Lib/app/InputServices.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/UserInterface/GsUIFStandIn.h"
#include "Common/SystemOption/SettingServices.h"
#include "Common/SaveControl/SaveDataServices.h"
#include "Common/ScenarioControl/ScenarioStandIns.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SoundServices.h"
#include "Common/TextControl/TextServices.h"
#include "Game/GameMain.h"

namespace {
// Runs a table fill at its place in the order.
struct SStaticFill {
    explicit SStaticFill(void (*fill)()) { fill(); }
};

// A player that is stopped and closed before it is destroyed.
class CClosingAudioPlayer : public CDuvikAudioPlayer {
public:
    ~CClosingAudioPlayer() { Close(); }
};
}  // namespace

// Graphics.
CGraphics g_Graphics;
CDeviceInfoList g_DeviceInfoList;

// Sound: the first audio player.
CDuvikAudioPlayer g_AudioPlayer;

// Input.
CDI g_DI;
CJoyStick g_JoySticks[16];
C360Controller g_360Controller;
CInputPlus g_InputPlus;
CPadVibManager g_PadVibManager;
CPadVibration g_padVibration;

// Read-text flags.
CBitSwitchDynamic g_ReadTextFlags[2];

// Screen objects and sound.
AdvObject::CManager AdvObject::g_ObjectManager;
AdvSound::CSndManager AdvSound::g_SndManager;
AdvSound::CSoundStack AdvSound::g_SoundStack;

// Save data: the local-save queues and the settings record.
CLocalSaveDeque g_LocalSaveDeques[2];
CSystemInf g_systemInf;
uint64_t g_globalSavePlayTimeMs = 0;  // the global save's play time (kept by the save data)

// The vibration motion module's random bytes.
int8_t g_RandomByteTable[kRandomByteTableSize];
static SStaticFill s_randomFill([] { FillRandomByteTable(g_RandomByteTable, kRandomByteTableSize); });

// Key assignment.
CKeyAssignInfo g_KeyAssignInfo;

// Start-up audio: the second player, stopped and closed at exit.
static CClosingAudioPlayer s_startupAudioPlayer;

// Text: the glyph alpha curve.
uint8_t g_GlyphAlphaCurve[256];
static SStaticFill s_glyphFill([] { FillGlyphAlphaCurve(g_GlyphAlphaCurve); });

// Game object: the pending start point.
std::wstring g_pendingScenarioFile;
std::wstring g_pendingLabel;

// Save data of the game.
CLocalSavePrivateData g_LocalSavePrivateData;
CGlobalSaveData g_GlobalSaveData;
CLocalSaveData g_LocalSaveData;
CLocalSavePrivateData g_LocalSavePrivateDataWork;
