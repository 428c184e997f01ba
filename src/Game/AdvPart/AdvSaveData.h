// The adventure mode's own block of the save state: how the story starts when the state is
// loaded, the running screen effects with what is needed to start them again, where the
// field map returns to, the text advance mode and the adventure setting items.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"
#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Game/AdvPart/AdvSaveFormat.h"

class IRFile;
class IRWFile;

class CAdvSaveData {
public:
    enum : uint8_t {
        BOOT_RESUME = 0,         // resume at the saved positions
        BOOT_NEW_GAME = 1,
        BOOT_RESTORE_POINT = 2,  // restart at the restore point's label
        BOOT_SCENE_LABEL = 3,    // restart the scene at the scene record's label
        BOOT_STACKED = 4,        // start a stacked scenario
    };

    CAdvSaveData();
    virtual ~CAdvSaveData();

    HRESULT Clear();
    HRESULT CopyFrom(const CAdvSaveData* other);
    HRESULT Write(IRWFile* file) const;
    // Reads the chunk; on a failure the block holds what was read so far. A boot kind above 4
    // (with a good CRC) is refused with 0x80040205.
    HRESULT Read(IRFile* file);

    bool GetSettingFlag(uint32_t item) const;
    void SetSettingFlag(uint32_t item, bool on);

    uint8_t BootKind;
    uint8_t StepByte;  // the main step's own byte: never cleared, copied or stored
    bool InFieldMap;
    bool VibrateActive;
    uint32_t VibratePriority;
    SVibrationParam VibrateParam;
    bool ShakeActive;
    uint32_t ShakePriority;
    SShakeParam ShakeParam;
    bool SpeedLinesActive;
    uint32_t SpeedLinesPriority;
    SConcentratedLineParam SpeedLinesParam;
    bool SmoothActive;
    uint32_t SmoothPriority;
    SSmoothParam SmoothParam;
    wchar_t FieldMapReturnFile[ADV_SAVE_TEXT_CHARS];
    wchar_t FieldMapReturnLabel[ADV_SAVE_TEXT_CHARS];
    uint32_t ReservedWord;
    uint8_t TextAdvanceMode;
    uint32_t SettingFlags;
    bool MapLoadPending;
};

// A restore point restarts at its label: while this lives, a block that would resume where it
// was says so (boot kind 2) for the write of the restore point; its kind comes back after.
class CRestorePointBootKind {
public:
    explicit CRestorePointBootKind(CAdvSaveData& block) : m_block(block), m_kept(block.BootKind) {
        if (m_kept == CAdvSaveData::BOOT_RESUME) block.BootKind = CAdvSaveData::BOOT_RESTORE_POINT;
    }
    ~CRestorePointBootKind() { m_block.BootKind = m_kept; }
    CRestorePointBootKind(const CRestorePointBootKind&) = delete;
    CRestorePointBootKind& operator=(const CRestorePointBootKind&) = delete;

private:
    CAdvSaveData& m_block;
    const uint8_t m_kept;
};
