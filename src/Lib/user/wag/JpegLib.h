// The JPEG library as the codecs see it, and the error manager both of them use.
// The library was built with an int-sized boolean; the platform headers define another one, so the
// library's type is renamed here and the codecs write jpeg_boolean.
#pragma once
#include <csetjmp>
#include <cstdio>

#define boolean jpeg_boolean
#define HAVE_BOOLEAN
typedef int jpeg_boolean;
extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}
#undef boolean

// Standard error manager with the codec's message output and a recovery point; error_exit jumps
// back to the operation that set Recovery.
struct SJpegErrorManager {
    jpeg_error_mgr Std;
    jmp_buf Recovery;
};

// Installs the standard manager with the codec's output_message and error_exit.
jpeg_error_mgr* InitJpegErrorManager(SJpegErrorManager* manager);
