#include "platform/logfile.h"

#include <cstdio>
#include <io.h>

namespace zora {

bool StderrIsTerminal() {
    // a program started from the desktop has no standard error at all: _fileno gives -2
    const int fd = _fileno(stderr);
    return fd >= 0 && _isatty(fd) != 0;
}

} // namespace zora
