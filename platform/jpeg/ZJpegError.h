// libjpeg's own error handler ends the process: a full disk or a removed drive would end the whole
// program for the sake of one picture. This one returns to the caller's setjmp instead and prints
// nothing. Include after jpeglib.h; the frame that calls setjmp must hold nothing with a
// destructor, as longjmp skips them:
//     ZJpegError error;
//     cinfo.err = error.Install();
//     if (setjmp(error.back)) { jpeg_destroy_compress(&cinfo); return false; }
#pragma once

#include <setjmp.h>

struct ZJpegError {
    jpeg_error_mgr manager;
    jmp_buf back;

    jpeg_error_mgr* Install()
    {
        jpeg_std_error(&manager);
        manager.error_exit = [](j_common_ptr cinfo) { longjmp(reinterpret_cast<ZJpegError*>(cinfo->err)->back, 1); };
        manager.output_message = [](j_common_ptr) {};
        return &manager;
    }
};
