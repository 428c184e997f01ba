// The JPEG library as the codecs see it, and the error manager both of them use.
// The library's Windows configuration declares boolean as unsigned char, the same type as the
// platform headers, so the two can be included in either order.
#pragma once
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}
using jpeg_boolean = boolean;

// Standard error manager with the codec's message output and a recovery point; error_exit jumps
// back to the operation that set Recovery. DataLossWarnings counts the library's warnings that
// the data was cut short or corrupt, so that pixels were made up in its place.
struct SJpegErrorManager {
    jpeg_error_mgr Std;
    jmp_buf Recovery;
    void (*StdEmitMessage)(j_common_ptr cinfo, int level);
    long DataLossWarnings;
};

// Installs the standard manager with the codec's output_message and error_exit, and counts the
// data loss warnings on their way through the standard emit_message.
jpeg_error_mgr* InitJpegErrorManager(SJpegErrorManager* manager);
