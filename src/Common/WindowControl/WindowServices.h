// STAND-IN for the message window, skins and dialogs: nothing to load yet.
#pragma once
#include <windows.h>
#include <cstdint>

HRESULT SetUpMessageDialog();
HRESULT LoadMessageDialogResources(const wchar_t* dataFolder);
HRESULT LoadQueryDialogResources(const wchar_t* dataFolder);
HRESULT StartWindowSkinJob(uint32_t* jobId);
void ReleaseMessageDialog();
void ReleaseQueryDialogs();
void ReleaseWindowSkins();
void ReleaseSystemTrayResources();
