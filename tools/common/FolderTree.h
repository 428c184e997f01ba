// Whole folders: copied with their subfolders, or removed with everything in them.
#pragma once
#include <string>

// Copies a folder with its subfolders into another (made if missing); false when a file failed.
bool CopyFolderTree(const std::wstring& from, const std::wstring& to);
// Removes a folder with everything in it (read-only files too); what cannot be removed stays.
void RemoveFolderTree(const std::wstring& path);
