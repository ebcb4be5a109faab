#pragma once
// The program: the archive, the serial port, the session controller and every window, made
// in the order the program has always used, each handed what it needs; then the message loop.

#include <functional>
#include <memory>

class QApplication;
class QTextStream;

namespace zora {

class DownloadArchive;
class IPrintDialogs;
class LastDownload;
class SessionController;
class TFormHistorico;
class TFormPrinc;
class TSerialPort;
struct Seams;
struct WindowSet;

// Owns what the program is made of, for the whole run. Main thread only.
class Application {
public:
    // Makes everything, the windows hidden and each once: the main window first, the serial
    // port's owner in the classic order, then the others in theirs, all children of the main
    // window. The seams and the print dialogs outlive the application.
    Application(const Seams& seams, IPrintDialogs& printDialogs);
    // The history window first (it reads the archive), then the controller before the port it
    // talks to, then the windows.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    TFormPrinc& MainWindow() const;
    // Every window of the start-up order, by its classic name.
    const WindowSet& Windows() const;
    SessionController& Session() const;
    TSerialPort& SerialPort1() const;
    DownloadArchive& Archive() const;
    // The download that ended last in this run, as the main window prints it.
    LastDownload& Last() const;
    // Made at its first use, after the windows of the start-up order.
    TFormHistorico& HistoryWindow();

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

// A check that a start-up smoke run adds to its own; it prints what it found on out and
// answers whether all was well.
using SmokeCheck = std::function<bool(Application& program, QTextStream& out)>;

// The argument that asks for the smoke run: the program starts as usual, shows its main
// window, checks what a working start needs (the help text, and what extra checks), prints
// what it found and ends, 0 when all was well. For the test command and for packagers.
inline constexpr char kSmokeTestOption[] = "--smoke-test";

// Title and icon, the program made over these seams and the toolkit's print dialogs; then runs
// until the main window closes.
int RunZora(QApplication& app, const Seams& seams, SmokeCheck extra = {});

} // namespace zora
