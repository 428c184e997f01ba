// A sound object: one named sound of the sound manager with its own audio-file player,
// volume, pan, loop flag, attached modules and a task of its own that updates it every frame
// and ends it when its sound has finished. The task's release removes the object from its
// manager and destroys it.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/SoundControl/SndModule.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"

namespace AdvSound {

class CSndManager;

// Sound object flags.
constexpr uint32_t kSndLoop = 0x1;
constexpr uint32_t kSndKeepAlive = 0x2;
constexpr uint32_t kSndPlayRequested = 0x4;
// Mark bit of an object kept by a filtered restore.
constexpr uint32_t kSndMarkKeep = 0x1;
// Characters of a file description written by a bank's open callback.
constexpr uint32_t kSndDescriptionChars = 300;

// The text of a message and the user value given with SetMessageCallback.
using SndMessageFn = void (*)(const wchar_t* text, uintptr_t user);
// The default message callback: the log and a message box on the main window's thread.
void ShowSoundObjectMessage(const wchar_t* text, uintptr_t user);

class CSndObject : public ITaskWork {
public:
    CSndObject();
    ~CSndObject() override;

    // Task.
    HRESULT CreateTask(const wchar_t* name);
    CTaskInfo* GetTask() const { return m_task; }
    friend void DestroySoundObject(CSndObject* object);
    void EndTask();

    // Playback.
    HRESULT Open();
    HRESULT Play();
    void Stop(bool wait);
    void Close();
    HRESULT Rewind();
    bool IsPlaying() const { return m_player.IsPlaying(); }
    bool IsMuted() const;
    bool IsLoudNow() { return m_player.IsLoudNow(); }
    int32_t GetPosition();
    int32_t GetLength();

    bool SetVolume(int32_t volume);
    int32_t GetVolume() const { return m_volume; }
    bool ApplyVolume();
    int32_t GetOutputVolume() const { return m_outputVolume; }
    void SetPan(int32_t pan);
    int32_t GetPan() const { return m_pan; }
    void SetLoop(bool loop);
    bool IsLoop() const { return (m_flags & kSndLoop) != 0; }
    void SetKeepAlive(bool keep);
    bool IsKeepAlive() const { return (m_flags & kSndKeepAlive) != 0; }
    void SetFileId(int32_t fileId);
    int32_t GetFileId() const { return m_fileId; }
    void SetParameter(int32_t parameter);
    int32_t GetParameter() const { return m_parameter; }
    uint32_t GetKind() const { return m_id >> 24; }
    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }
    uint32_t GetFlags() const { return m_flags; }
    bool IsPlayRequested() const { return (m_flags & kSndPlayRequested) != 0; }
    void ResetState();
    void SyncLastFileId() { m_lastFileId = m_fileId; }
    int32_t GetLastFileId() const { return m_lastFileId; }

    const std::wstring& GetName() const { return m_name; }
    void SetName(const wchar_t* name) { m_name = name ? name : L"unknown"; }
    const std::wstring& GetFileDescription() const { return m_description; }
    CSndManager* GetManager() const { return m_manager; }
    void SetManager(CSndManager* manager) { m_manager = manager; }
    uint32_t GetMark() const { return m_mark; }
    void SetMark(uint32_t mark) { m_mark = mark; }
    CDuvikAudioPlayer& Player() { return m_player; }

    // Modules.
    bool AttachModule(uint32_t key, CSndModule* module);
    bool AttachModuleChecked(uint32_t key, CSndModule* module);
    CSndModule* FindModule(uint32_t key) const;
    bool DetachModule(CSndModule* module);
    bool ReleaseModule(uint32_t key);
    void ReleaseModules();
    // Modules in key order and in update order.
    const std::vector<CSndModule*>& ModulesByKey() const { return m_byKey; }
    const std::vector<CSndModule*>& ModulesInOrder() const { return m_inOrder; }

    HRESULT Start();
    void Update(uint32_t elapsedMs);

    // Messages.
    void SetMessageCallback(SndMessageFn callback, uintptr_t user);
    void Message(const wchar_t* format, ...);

    // Stored records.
    uint32_t GetStoredSize() const;
    bool IsSaveable() const;
    HRESULT ReadRecord(const uint8_t** cursor, uint32_t* remaining, uint32_t* moduleCount);
    HRESULT WriteRecord(uint8_t** cursor, uint32_t* remaining) const;
    HRESULT ReadModules(const uint8_t** cursor, uint32_t* remaining, uint32_t count);
    HRESULT WriteModules(uint8_t** cursor, uint32_t* remaining) const;

private:
    HRESULT OpenFile();  // Open without the message
    bool IsModuleAttached(const CSndModule* module) const;
    void Unlink(CSndModule* module);

    std::wstring m_name = L"unknown";
    std::wstring m_description;
    CSndManager* m_manager = nullptr;
    std::vector<CSndModule*> m_byKey;    // ascending keys, one module per key
    std::vector<CSndModule*> m_inOrder;  // ascending order values, equal ones in attach order
    uint32_t m_mark = 0;
    int32_t m_lastFileId = -1;
    CTaskInfo* m_task = nullptr;
    // The task whose work this object is. The owner slot above is cleared as soon as the task
    // stops, while the task lives on (its work pointing here) until the release pass deletes it.
    CTaskInfo* m_workTask = nullptr;
    uint32_t m_id = 0;
    uint32_t m_flags = 0;
    int32_t m_fileId = -1;
    int32_t m_parameter = 0;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    CDuvikAudioPlayer m_player;
    int32_t m_outputVolume = -10000;
    SndMessageFn m_message = ShowSoundObjectMessage;
    uintptr_t m_user = 0;
};

// A named container of modules stored under a preset number; it has no task and never plays.
class CPresetModuleSet : public CSndObject {
public:
    CPresetModuleSet() { SetName(L"PresetModuleSet"); }
};

// The object's task callbacks.
STaskStepResult SoundObjectStep(CTaskInfo* task);
STaskStepResult SoundObjectRelease(CTaskInfo* task);

// Gives the object's task to the controller's release pass without its work, then deletes
// the object (taking it out of its manager's list).
void DestroySoundObject(CSndObject* object);

}  // namespace AdvSound
