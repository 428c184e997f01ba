// Shared pictures of the field-map drawing tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "common/WagWriter.h"

// A picture of one colour (0xAARRGGBB).
SWagRgbaPicture SolidPicture(uint32_t width, uint32_t height, uint32_t argb);
// A container of named pictures.
std::vector<uint8_t> NamedPictures(const std::vector<std::pair<std::string, SWagRgbaPicture>>& pictures);
// Writes a file below the data folder, making its sub-folder.
bool PutFile(const CTempFolder& folder, const std::wstring& relative, const std::vector<uint8_t>& bytes);
