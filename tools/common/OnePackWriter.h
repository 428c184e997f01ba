// Writes 1PK picture packs and the PNG and JPEG pictures that go into them and into the
// picture loads. Every layout rule comes from Common/Utilitys/1pkFormat.h, which the pack
// reader uses too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A picture as 0xAARRGGBB pixels, row by row.
struct SArgbPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint32_t> Pixels;
};

// Encodes a picture with the program's PNG encoder: colour type 6 (RGBA) or 2 (RGB).
bool EncodePng(const SArgbPicture& picture, std::vector<uint8_t>& bytes, uint32_t colorType = 6);
// Encodes a picture with the program's JPEG encoder (RGB, the given quality).
bool EncodeJpeg(const SArgbPicture& picture, std::vector<uint8_t>& bytes, int quality = 95);
// Decodes a PNG file's bytes into a picture (for the tool's input files).
bool DecodePng(const std::vector<uint8_t>& bytes, SArgbPicture& picture);

// The parts of one pack.
struct S1PKPackSource {
    uint32_t Type = 0;            // 0 one level, 1 several levels
    uint32_t Width = 0;           // content size at level 0
    uint32_t Height = 0;
    uint16_t Count = 0;
    uint16_t NameCapacity = 0;    // UTF-16 units, at most 260
    std::vector<std::wstring> Names;             // Count names (missing ones are empty)
    std::vector<std::vector<uint8_t>> LevelPngs; // one PNG per level; type 0 takes the first
};

// Lays out a pack. False with a reason when the parts do not fit the format.
bool Build1PKPack(const S1PKPackSource& source, std::vector<uint8_t>& bytes, std::wstring* error);

// The stacked picture of one level: content i scaled (nearest pixel) to the level's size and
// placed at rows i x h to i x h + h - 1.
SArgbPicture Make1PKLevelStrip(const std::vector<SArgbPicture>& contents, uint32_t width, uint32_t height,
                               uint32_t level);

// A whole pack from equally sized content pictures: levels 1 gives type 0, more give type 1.
bool Build1PKFromPictures(const std::vector<SArgbPicture>& contents, const std::vector<std::wstring>& names,
                          uint16_t nameCapacity, uint32_t levels, std::vector<uint8_t>& bytes, std::wstring* error);
