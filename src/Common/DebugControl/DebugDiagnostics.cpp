/*
 * Helpers for diagnosis and setup: starting another program, drawing a small cross on a Direct3D
 * surface, making sure a folder exists beside the executable, and writing the call stack as text.
 * The program and folder helpers tell the user about problems in message boxes, and both also
 * return false. For the call stack, CaptureCallStack sets up the symbol handler, walks the stack
 * and passes the addresses to FormatStackFrame, which builds its text piece by piece with AppendF.
 * The symbol handler is set up once and shared by later captures through g_symbolsReady.
 */
#include "Common/DebugControl/DebugDiagnostics.h"

#include <imagehlp.h>
#include <shlwapi.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "Lib/app/ModalSeam.h"

namespace {

// Appends to a bounded narrow line; output that does not fit is cut.
void AppendF(char* out, size_t capacity, size_t* used, const char* format, ...) {
    if (*used + 1 >= capacity) return;
    va_list args;
    va_start(args, format);
    // The result is the length the whole text would have had, so a cut is noticed by comparing it
    // with the room left. With capacity 10 and 6 used, 8 more characters move used to 9, where the
    // terminator stands.
    const int n = vsnprintf(out + *used, capacity - *used, format, args);
    va_end(args);
    if (n < 0) {
        // A failed format may have left partial output, so the text is ended again where it stood
        // before.
        out[*used] = 0;
        return;
    }
    *used += static_cast<size_t>(n) < capacity - *used ? static_cast<size_t>(n) : capacity - *used - 1;
}

const char* AfterLastBackslash(const char* path) {
    const char* name = strrchr(path, '\\');
    return name ? name + 1 : path;
}

// Stays false when SymInitialize fails, so the next capture tries again.
bool g_symbolsReady = false;

}  // namespace

// The command line must be writable, because CreateProcessW may change it in place. True means
// that the program was started; its end is not waited for.
bool RunExternalProgram(wchar_t* commandLine, const wchar_t* currentDirectory) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, currentDirectory,
                       &startup, &process)) {
        // Closing the handles does not stop the new process. It only gives up this process's hold
        // on it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    // Fetched before any other call can overwrite it.
    const DWORD error = GetLastError();
    wchar_t message[1024];
    // The command line is cut so that the reason always has room.
    int used = swprintf(message, 1024, L"\"%.600ls\" を実行させる事ができませんでした。\n原因：",
                        commandLine ? commandLine : L"");
    if (used < 0) used = 0;
    // Ends the text ahead of the system's reason, so the message is still complete if
    // FormatMessageW finds none.
    message[used] = 0;
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message + used,
                   static_cast<DWORD>(1024 - used), nullptr);
    ShowModalMessageBox(nullptr, message, L"インストール", MB_ICONINFORMATION);
    return false;
}

bool DrawCrosshair(IDirect3DSurface9* surface, int x, int y, COLORREF color) {
    HDC dc = nullptr;
    if (!surface || FAILED(surface->GetDC(&dc))) return false;
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    // LineTo leaves out its end point, so + 5 draws up to + 4. With x = 100 the line covers 96 to
    // 104, nine pixels centred on the point.
    MoveToEx(dc, x - 4, y, nullptr);
    LineTo(dc, x + 5, y);
    MoveToEx(dc, x, y - 4, nullptr);
    LineTo(dc, x, y + 5);
    // A pen cannot be properly deleted while it is selected, so the old one goes back in first.
    SelectObject(dc, old);
    DeleteObject(pen);
    // The surface stays locked until its device context is released.
    surface->ReleaseDC(dc);
    return true;
}

// True when the folder exists as a writable-looking directory or has just been created. The path
// is handed out before the folder is looked at, so outPath may be filled even when the result is
// false. It needs room for the full path with its trailing backslash.
bool CheckFolderBesideExecutable(wchar_t* outPath, const wchar_t* subFolder, HWND owner, const wchar_t* caption,
                                 const wchar_t* displayName) {
    wchar_t module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A length equal to the buffer size means that the path was cut.
    if (length == 0 || length >= MAX_PATH) return false;
    // Leaves the executable's folder: C:\App\run.exe becomes C:\App.
    if (wchar_t* slash = wcsrchr(module, L'\\')) *slash = 0;
    // A path that does not fit is refused: a cut one would name another folder.
    wchar_t path[kDiagnosticPathChars] = {};
    wcscpy(path, module);
    if (!subFolder || !PathAppendW(path, subFolder) || !PathAddBackslashW(path)) return false;
    if (outPath) wcscpy(outPath, path);
    const wchar_t* name = displayName ? displayName : L"";
    wchar_t message[360];
    // Looked at and created by its name without the trailing separator: with it, a file in
    // the folder's place reads as missing and cannot be told apart.
    wchar_t folder[kDiagnosticPathChars];
    wcscpy(folder, path);
    PathRemoveBackslashW(folder);
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // The name and the path are limited to 40 and 260 characters so that the question fits
        // into the 360 of the buffer.
        swprintf(message, 360, L"%.40ls \"%.260ls\" は存在していません。\n新しく作成しますか？", name, path);
        if (ShowModalMessageBox(owner, message, caption, MB_ICONQUESTION | MB_OKCANCEL) != IDOK) return false;
        // Creates the last level alone, so for a nested subFolder the levels above must already
        // exist.
        if (CreateDirectoryW(folder, nullptr)) return true;
        swprintf(message, 360, L"%.200lsの作成に失敗しました。\ncode=%u", name, static_cast<unsigned>(GetLastError()));
        ShowModalMessageBox(owner, message, caption, MB_ICONERROR);
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        swprintf(message, 360, L"指定された%.200lsのパスはフォルダではありません。", name);
        ShowModalMessageBox(owner, message, caption, MB_ICONERROR);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        swprintf(message, 360, L"指定された%.200lsは読み取り専用なので保存できません。", name);
        ShowModalMessageBox(owner, message, caption, MB_ICONERROR);
        return false;
    }
    return true;
}

// Builds the address, module, symbol and, where known, source line of one frame, and returns the
// length with the newline. The symbol handler must already be set up for the process; names that
// cannot be found are replaced by placeholders.
int FormatStackFrame(HANDLE process, uint64_t address, char* out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    out[0] = 0;
    if (capacity < 2) return 0;  // no room for even the newline
    size_t used = 0;
#ifdef _WIN64
    AppendF(out, capacity, &used, "0x%016llX ", static_cast<unsigned long long>(address));
#else
    AppendF(out, capacity, &used, "0x%08X ", static_cast<unsigned>(address));
#endif
    IMAGEHLP_MODULE64 module = {};
    module.SizeOfStruct = sizeof(module);
    if (SymGetModuleInfo64(process, address, &module))
        AppendF(out, capacity, &used, "%s: ", AfterLastBackslash(module.ImageName));
    else
        AppendF(out, capacity, &used, "<Unknown Module>: ");
    // The symbol's name runs on past the end of the structure, so 260 bytes are added behind it
    // and announced in MaxNameLength.
    alignas(IMAGEHLP_SYMBOL64) char symbolBytes[sizeof(IMAGEHLP_SYMBOL64) + 260] = {};
    IMAGEHLP_SYMBOL64* symbol = reinterpret_cast<IMAGEHLP_SYMBOL64*>(symbolBytes);
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    symbol->MaxNameLength = 260;
    DWORD64 displacement = 0;
    if (SymGetSymFromAddr64(process, address, &displacement, symbol)) {
        if (displacement != 0)
            AppendF(out, capacity, &used, "%s + %d bytes", symbol->Name, static_cast<int>(displacement));
        else
            AppendF(out, capacity, &used, "%s", symbol->Name);
        IMAGEHLP_LINE64 line = {};
        line.SizeOfStruct = sizeof(line);
        DWORD lineDisplacement = 0;
        if (SymGetLineFromAddr64(process, address, &lineDisplacement, &line)) {
            AppendF(out, capacity, &used, "\n\t\t%s, Line %d", line.FileName ? line.FileName : "",
                    static_cast<int>(line.LineNumber));
            if (lineDisplacement != 0)
                AppendF(out, capacity, &used, " + %d bytes", static_cast<int>(lineDisplacement));
        }
    } else {
        AppendF(out, capacity, &used, "<Unknown Symbol>");
    }
    // The line always ends with its newline, even when it was cut.
    if (used + 1 >= capacity) used = capacity - 2;
    // After a cut the newline replaces the last character: with capacity 10, used goes from 9 back
    // to 8, the newline lands at 8 and the terminator at 9.
    out[used++] = '\n';
    out[used] = 0;
    return static_cast<int>(used);
}

// Appends to the string and keeps what it already holds. The walk stops at the first failed step
// or after 512 frames.
void CaptureCallStack(std::string* out) {
    if (!out) return;
    HANDLE process = GetCurrentProcess();
    if (!g_symbolsReady) {
        SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
        // The modules are loaded with the symbols: the 64-bit walk needs their unwind tables.
        g_symbolsReady = SymInitialize(process, nullptr, TRUE) != FALSE;
    }
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    // The walk starts from the registers as they are here, so this function's own frame is part of
    // the trace.
    RtlCaptureContext(&context);
    STACKFRAME64 frame = {};
#ifdef _WIN64
    const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
    frame.AddrPC.Offset = context.Rip;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrStack.Offset = context.Rsp;
#else
    const DWORD machine = IMAGE_FILE_MACHINE_I386;
    frame.AddrPC.Offset = context.Eip;
    frame.AddrFrame.Offset = context.Ebp;
    frame.AddrStack.Offset = context.Esp;
#endif
    frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
    uint64_t addresses[512];
    int count = 0;
    HANDLE thread = GetCurrentThread();
    for (int walked = 0; walked < 512; ++walked) {
        // The walk updates both frame and context, so the same two must be passed on from step to
        // step.
        if (!StackWalk64(machine, process, thread, &frame, &context, nullptr, SymFunctionTableAccess64,
                         SymGetModuleBase64, nullptr))
            break;
        if (frame.AddrPC.Offset != 0) addresses[count++] = frame.AddrPC.Offset;
    }
    char line[kStackFrameLineChars + 1];
    // Formatting starts once the walk is over and works from the saved addresses alone.
    for (int i = 0; i < count; ++i) {
        FormatStackFrame(process, addresses[i], line, sizeof(line));
        out->append(line);
    }
}
