/*
 * Makes one-colour pictures, packs them by name into container bytes and writes such bytes below a
 * test's data folder.
 */
#include "fielddraw/FieldDrawSupport.h"

#include <windows.h>

SWagRgbaPicture SolidPicture(uint32_t width, uint32_t height, uint32_t argb) {
    SWagRgbaPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < p.Pixels.size(); i += 4) {
        // Reorders ARGB into the picture's R, G, B, A bytes: 0xFFE0E020 becomes E0, E0, 20, FF.
        p.Pixels[i] = static_cast<uint8_t>(argb >> 16);
        p.Pixels[i + 1] = static_cast<uint8_t>(argb >> 8);
        p.Pixels[i + 2] = static_cast<uint8_t>(argb);
        p.Pixels[i + 3] = static_cast<uint8_t>(argb >> 24);
    }
    return p;
}

std::vector<uint8_t> NamedPictures(const std::vector<std::pair<std::string, SWagRgbaPicture>>& pictures) {
    CWagWriter writer;
    for (const auto& named : pictures) {
        SWagSourceContent content;
        content.Image = named.second;
        content.ImageAlpha = true;
        content.Names.push_back(named.first);
        writer.Add(content);
    }
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

bool PutFile(const CTempFolder& folder, const std::wstring& relative, const std::vector<uint8_t>& bytes) {
    const size_t slash = relative.find(L'\\');
    // Makes the first folder level only: "fm" for "fm\bg.wag". The result is ignored because the
    // folder already exists from the second file on.
    if (slash != std::wstring::npos) CreateDirectoryW((folder.Path() + L"\\" + relative.substr(0, slash)).c_str(), nullptr);
    // Empty bytes count as failure, so no empty file is written.
    return !bytes.empty() && WriteWholeFile(folder.File(relative.c_str()), bytes);
}
