// skintool: compiles the window skin definition. Reads the text form (Shift-JIS) with the skin
// statement table, so that every check of the program's reading is made here first, writes the
// compiled form and reads it back; the two readings must give the same skins.
// usage: skintool <skin.dtax> <skin.bin>
#include <windows.h>

#include <cstdio>
#include <string>

#include "Common/WindowControl/SkinDatabase.h"
#include "Lib/app/Report.h"
#include "Lib/user/DefFileFormA.h"

namespace {

int PrintReport(uint32_t flags, const wchar_t* text, uintptr_t) {
    if ((flags & 0xFF) != REPORT_INFO) fwprintf(stderr, L"skintool: %ls\n", text);
    return 0;
}

void PrintMessage(const SSourceLocation&, const wchar_t* text, void*) { fwprintf(stderr, L"skintool: %ls\n", text); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fwprintf(stderr, L"usage: skintool <skin.dtax> <skin.bin>\n");
        return 2;
    }
    SetReportHook(PrintReport);
    AdvWindow::CSkinDatabase text, compiled;
    HRESULT hr = text.ReadFromFile(argv[1], false);
    if (FAILED(hr)) {
        fwprintf(stderr, L"skintool: %ls: the definition is refused (0x%08lx)\n", argv[1], static_cast<unsigned long>(hr));
        return 1;
    }
    DeleteFileW(argv[2]);
    if (FAILED(hr = CompileDefFile(argv[2], argv[1], PrintMessage, nullptr))) {
        fwprintf(stderr, L"skintool: cannot write %ls (0x%08lx)\n", argv[2], static_cast<unsigned long>(hr));
        return 1;
    }
    if (FAILED(hr = compiled.ReadFromFile(argv[2], true))) {
        fwprintf(stderr, L"skintool: %ls does not read back (0x%08lx)\n", argv[2], static_cast<unsigned long>(hr));
        return 1;
    }
    if (AdvWindow::DescribeSkins(text) != AdvWindow::DescribeSkins(compiled)) {
        fwprintf(stderr, L"skintool: the compiled skins differ from the text form\n");
        return 1;
    }
    fwprintf(stdout, L"skintool: %u skin(s), %u image set(s)\n", text.GetSkinCount(), text.GetImageSetCount());
    return 0;
}
