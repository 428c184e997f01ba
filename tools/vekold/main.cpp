// vekold: writes the older compiled-data forms, word lists and keyed scenario files.
//   vekold cd1|cd2|cd2crc|cd3 <source.vsa> <out.bin>   from the text form of vekasm
//   vekold words <source.txt> <out.bin>                 a word list (a content of "bw.bin")
//   vekold keyed <source.txt> <out.bin> <out.dat>       a keyed scenario file and its data file
// Form 1 numbers the labels of table 1 in name order (0, 1, ...). The keyed form's
// key value is the "key" statement of the source, else the program's default key value.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ArchiveWriter.h"
#include "common/OlderScenarioWriter.h"
#include "common/ScenarioAssembler.h"

namespace {
bool ReadText(const wchar_t* path, std::string& text) {
    FILE* file = _wfopen(path, L"rb");
    if (!file) return false;
    char buffer[4096];
    size_t n;
    text.clear();
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    fclose(file);
    return true;
}

int Fail(const std::string& why) {
    fprintf(stderr, "vekold: %s\n", why.c_str());
    return 1;
}

int Usage() {
    fprintf(stderr,
            "usage: vekold cd1|cd2|cd2crc|cd3 <source.vsa> <out.bin>\n"
            "       vekold words <source.txt> <out.bin>\n"
            "       vekold keyed <source.txt> <out.bin> <out.dat>\n");
    return 2;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return Usage();
    const std::wstring form = argv[1];
    std::string source, error;
    if (!ReadText(argv[2], source)) return Fail("cannot read the source");
    std::vector<uint8_t> bytes;
    if (form == L"cd1" || form == L"cd2" || form == L"cd2crc" || form == L"cd3") {
        CScenarioAssembler assembler;
        SScenarioImage image;
        if (!assembler.Assemble(source, image, &error)) return Fail(error);
        if (form == L"cd1") bytes = BuildCd1FromImage(image);
        else if (form == L"cd3") bytes = BuildCd3File(image);
        else bytes = BuildCd2File(image, form == L"cd2crc");
    } else if (form == L"words") {
        CWordListBuilder builder;
        if (!ParseWordList(source, builder, &error)) return Fail(error);
        bytes = builder.Build();
    } else if (form == L"keyed" && argc >= 5) {
        SScenarioCacheImage image;
        std::vector<uint8_t> params;
        if (!ParseScenarioCache(source, image, params, &error)) return Fail(error);
        bytes = BuildScenarioCacheFile(image);
        if (!WriteBytesToFile(argv[4], BuildScenarioDataFile(image.Stamp, image.Name, params)))
            return Fail("cannot write the data file");
    } else {
        return Usage();
    }
    if (!WriteBytesToFile(argv[3], bytes)) return Fail("cannot write the output");
    return 0;
}
