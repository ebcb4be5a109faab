// Line speeds that have no Bnnn constant (14400, 56000, 128000, 256000...), through the
// kernel's termios2. Kept apart: its headers clash with <termios.h>.

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zora::serialdev {

// declared in linesettings_linux.h, whose <termios.h> clashes with the headers here
int SetCustomSpeed(int fd, std::uint32_t baud) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    return 0;
}

} // namespace zora::serialdev
