// vekvar: writes the variable-definition file from a list of "ID NAME" lines.
//   vekvar <definitions.txt> <out.var>
// Ids below 0x8000 are global variables, ids from 0x8000 on local ones.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ArchiveWriter.h"
#include "common/ScenarioAssembler.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vekvar <definitions.txt> <out.var>\n");
        return 2;
    }
    FILE* file = _wfopen(argv[1], L"rb");
    if (!file) {
        fprintf(stderr, "vekvar: cannot read the definitions\n");
        return 1;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    fclose(file);
    std::vector<SVarDefEntry> entries;
    std::string error;
    if (!ParseVariableDefinitions(text, entries, &error)) {
        fprintf(stderr, "vekvar: %s\n", error.c_str());
        return 1;
    }
    if (!WriteBytesToFile(argv[2], BuildVariableDefinitionFile(entries))) {
        fprintf(stderr, "vekvar: cannot write the output\n");
        return 1;
    }
    return 0;
}
