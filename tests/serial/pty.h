#pragma once
// A pseudo-terminal for the serial suites: the program opens SlavePath() as its device, the
// test plays the far end through the master side.

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>


namespace zora::test {

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            char name[128] = {};
            if (::ptsname_r(master_, name, sizeof name) == 0)
                slave_ = QString::fromLocal8Bit(name);
            // a slave side held open keeps the master readable while the program's side is closed
            keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~PseudoTerminal() {
        CloseMaster();
        if (keeper_ >= 0)
            ::close(keeper_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsValid() const { return master_ >= 0 && !slave_.isEmpty(); }
    const QString& SlavePath() const { return slave_; }

    bool Write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
            if (w < 0)
                return false;
            done += w;
        }
        return true;
    }

    // What the program sent, waiting up to timeoutMs for the first byte.
    QByteArray ReadAvailable(int timeoutMs = 0) {
        QByteArray got;
        pollfd p{master_, POLLIN, 0};
        int wait = timeoutMs;
        while (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t r = ::read(master_, buf, sizeof buf);
            if (r <= 0)
                break;
            got.append(buf, r);
            wait = 20;
        }
        return got;
    }

    // The line settings of the program's side, as the terminal holds them.
    bool SlaveSettings(termios& t) const { return keeper_ >= 0 && ::tcgetattr(keeper_, &t) == 0; }

    void CloseMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int keeper_ = -1;
    QString slave_;
};

} // namespace zora::test
