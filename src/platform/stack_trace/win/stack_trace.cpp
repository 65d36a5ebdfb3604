/*
 * Walks the calling thread's stack and writes each frame as a module file name plus the offset
 * into that module. No symbols are looked up here, so function names have to be found later from
 * the same build's symbols.
 */
#include "platform/stack_trace/stack_trace.h"

#include <windows.h>

#include <cstdio>

namespace lumo::platform {

std::string currentStackTrace()
{
    constexpr USHORT kMaxFrames = 62; // CaptureStackBackTrace's limit on older Windows
    void *frames[kMaxFrames];
    // The first argument skips this function's own frame, so #0 is the caller.
    const USHORT count = CaptureStackBackTrace(1, kMaxFrames, frames, nullptr);
    HMODULE module = nullptr;
    std::string text;
    for (USHORT i = 0; i < count; ++i) {
        char line[160];
        ULONG_PTR base = 0;
        // With FROM_ADDRESS the second argument is an address inside the module, not a name.
        // UNCHANGED_REFCOUNT means no FreeLibrary is owed.
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(frames[i]), &module)) {
            base = reinterpret_cast<ULONG_PTR>(module);
        }
        char name[MAX_PATH] = "?";
        if (module != nullptr) {
            GetModuleFileNameA(module, name, MAX_PATH);
        }
        // Only the file name: a full path would carry the user's folder name to the server.
        const char *fileName = name;
        for (const char *c = name; *c != '\0'; ++c) {
            if (*c == '\\' || *c == '/') {
                fileName = c + 1;
            }
        }
        // The offset doesn't depend on where the module was loaded: address 0x7ff612341234 in a
        // module at 0x7ff612340000 prints +0x1234. If the lookup failed, base is still 0 and the
        // raw address is printed.
        std::snprintf(line, sizeof line, "#%u %s+0x%llx\n", static_cast<unsigned>(i), fileName,
                      static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(frames[i]) - base));
        text += line;
    }
    return text;
}

} // namespace lumo::platform
