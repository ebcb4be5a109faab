#include "system_seams.h"

#include <QProcess>

namespace zora {

ViewerCommand BuildViewerCommand(const QString& file) {
    // the desktop's own handler for text files; the file name travels as one argument
    return ViewerCommand{QStringLiteral("xdg-open"), {file}};
}

bool SystemViewerLauncher::OpenInViewer(const QString& file) {
    const ViewerCommand cmd = BuildViewerCommand(file);
    lastCommandLine_ = cmd.commandLine();
    return QProcess::startDetached(cmd.program, cmd.arguments);
}

} // namespace zora
