// vekasm: assembles the text form of a scenario into a compiled scenario file.
//   vekasm <source.vsa> <out.bin> [--vars <definitions.txt>] [--damage <block> [byte offset]]
// --vars makes the variables of a definition list (the input of vekvar) usable as $name.
// --damage flips one byte of a block (header, table1, table2, table3, code, data) of the
// result, for tests of the readers.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ArchiveWriter.h"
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
    fprintf(stderr, "vekasm: %s\n", why.c_str());
    return 1;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vekasm <source.vsa> <out.bin> [--vars <definitions.txt>] [--damage <block> [byte]]\n");
        return 2;
    }
    CScenarioAssembler assembler;
    int damageBlock = -1;
    uint32_t damageOffset = 0;
    for (int i = 3; i < argc; ++i) {
        std::wstring option = argv[i];
        if (option == L"--vars" && i + 1 < argc) {
            std::string text, error;
            std::vector<SVarDefEntry> entries;
            if (!ReadText(argv[++i], text)) return Fail("cannot read the definitions");
            if (!ParseVariableDefinitions(text, entries, &error)) return Fail(error);
            for (const SVarDefEntry& entry : entries) assembler.DefineVariable(entry.Name, static_cast<uint16_t>(entry.Id));
        } else if (option == L"--damage" && i + 1 < argc) {
            static const wchar_t* const kBlocks[6] = {L"header", L"table1", L"table2", L"table3", L"code", L"data"};
            std::wstring name = argv[++i];
            for (int b = 0; b < 6; ++b)
                if (name == kBlocks[b]) damageBlock = b;
            if (damageBlock < 0) return Fail("unknown block");
            if (i + 1 < argc && argv[i + 1][0] != L'-') damageOffset = static_cast<uint32_t>(wcstoul(argv[++i], nullptr, 0));
        } else {
            return Fail("unknown option");
        }
    }
    std::string source, error;
    if (!ReadText(argv[1], source)) return Fail("cannot read the source");
    std::vector<uint8_t> bytes;
    if (!assembler.AssembleFile(source, bytes, &error)) return Fail(error);
    if (damageBlock >= 0) {
        SScenarioBlock blocks[6];
        if (!LocateScenarioBlocks(bytes, blocks) || damageOffset >= blocks[damageBlock].Size + 2)
            return Fail("the block has no such byte");
        bytes[blocks[damageBlock].Start + damageOffset] ^= 0x01;
    }
    if (!WriteBytesToFile(argv[2], bytes)) return Fail("cannot write the output");
    return 0;
}
