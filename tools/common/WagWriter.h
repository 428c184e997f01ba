// Writes picture containers (".wag"). The layout comes from Lib/user/wag/WagFormat.h, which the
// loader reads by too; pictures are coded with the program's own PNG writer and mosaic areas
// with its own MOZ0 writer.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lib/app/MosaicAreaUl.h"

// A picture in memory: width x height pixels of 4 bytes R, G, B, A.
struct SWagRgbaPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;
};

struct SWagSourceContent {
    SWagRgbaPicture Image;        // the colour picture; coded as RGB, or RGBA with ImageAlpha
    bool ImageAlpha = false;      // keep the picture's alpha in the colour PNG itself
    bool HasAlphaPicture = false; // write the alpha as a separate grey "ALFA" picture
    SWagRgbaPicture AlphaPicture; // its first byte per pixel is the alpha; empty: take Image's alpha
    std::vector<std::string> Names;  // Shift-JIS, up to three "FNNE" chunks written (more are allowed)
    bool HasCenter = false;
    int32_t CenterX = 0;
    int32_t CenterY = 0;
    bool HasMosaic = false;
    CMosaicArea Mosaic;
    bool MosaicFirst = false;     // write "MOZA" before "IMGD" (changes the image ordinal)
};

class CWagWriter {
public:
    explicit CWagWriter(const std::string& owner = "tavel") : m_owner(owner) {}
    void SetOwner(const std::string& owner) { m_owner = owner; }
    void Add(const SWagSourceContent& content) { m_contents.push_back(content); }
    size_t GetCount() const { return m_contents.size(); }

    bool Build(std::vector<uint8_t>& bytes, std::wstring* error) const;
    bool Write(const std::wstring& path, std::wstring* error) const;

private:
    std::string m_owner;
    std::vector<SWagSourceContent> m_contents;
};

// Codes a picture as PNG with the program's writer: colour type 0 grey (first byte), 2 RGB,
// 4 grey and alpha or 6 RGBA.
bool EncodeWagPng(const SWagRgbaPicture& picture, uint32_t colorType, std::vector<uint8_t>& png);
// Decodes a PNG file into R, G, B, A pixels with the program's decoder.
bool DecodePngFile(const std::wstring& path, SWagRgbaPicture& picture);
// Serialises a mosaic list into its MOZ0 block with the program's writer.
bool EncodeMosaicBlock(const CMosaicArea& mosaic, std::vector<uint8_t>& block);

// Chunk framing helpers, for writers and for tests that build damaged containers.
void AppendWagChunk(std::vector<uint8_t>& out, const char (&tag)[4], const std::vector<uint8_t>& body);
std::vector<uint8_t> MakeWagPictureBody(uint32_t subHeader, const std::vector<uint8_t>& coded);
std::vector<uint8_t> MakeWagCenterTrailer(int32_t x, int32_t y);
std::vector<uint8_t> MakeWagNameBody(const std::string& name);
