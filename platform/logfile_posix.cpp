/*
 * Answers, on POSIX systems, whether standard error is a terminal.
 */
#include "platform/logfile.h"

#include <unistd.h>

namespace zora {

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace zora
