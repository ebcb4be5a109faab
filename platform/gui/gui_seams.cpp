/*
 * Implements the seams on Qt widgets: a plain-text message box, an OK/Cancel warning, the
 * application beep, and open and save file dialogs, each parented to the active window. GuiSeams
 * keeps these four in one heap block. It bundles their addresses with its own clock, pause, viewer
 * and port list into a single Seams that holds pointers into the object.
 */
#include "platform/gui/gui_seams.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zora {
namespace {

class ToolkitMessageBox final : public IMessageBox {
public:
    void ShowMessage(const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        // messages quote the instrument's texts and file names: never taken for markup
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

class ToolkitConfirm final : public IConfirm {
public:
    bool ConfirmWarning(const QString& text) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text,
                        QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        // Enter picks OK and Escape picks Cancel, so escaping the box counts as a refusal.
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
        return box.exec() == QMessageBox::Ok;
    }
};

class ToolkitBeep final : public IBeep {
public:
    // The requested sound kind is ignored; the toolkit offers a single beep.
    void MessageBeep(unsigned) override { QApplication::beep(); }
};

// ".txt|*.txt|Todos os arquivos|*.*" -> ".txt (*.txt);;Todos os arquivos (*.*)"
QString qtFilter(const QString& classic) {
    const QStringList parts = classic.split(QLatin1Char('|'));
    QStringList out;
    // Walks the parts as description and pattern pairs, dropping a trailing unpaired part.
    // Semicolons between patterns become spaces, so "Texto|*.txt;*.log" becomes "Texto (*.txt
    // *.log)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(
            parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return out.join(QStringLiteral(";;"));
}

// A Windows folder such as "C:\" does not exist elsewhere: start in the home folder then.
QString startFolder(const QString& wanted) {
    if (!wanted.isEmpty() && QDir(wanted).exists())
        return wanted;
    return QDir::homePath();
}

class ToolkitFileDialogs final : public IFileDialogs {
public:
    QString OpenFileName(const FileDialogRequest& r) override { return run(r, QFileDialog::AcceptOpen); }
    QString SaveFileName(const FileDialogRequest& r) override { return run(r, QFileDialog::AcceptSave); }

private:
    static QString run(const FileDialogRequest& r, QFileDialog::AcceptMode mode) {
        QFileDialog dialog(QApplication::activeWindow(), r.title, startFolder(r.initialFolder),
                           qtFilter(r.filter));
        dialog.setAcceptMode(mode);
        dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
        // Qt takes the suffix without its dot, so ".txt" becomes "txt".
        QString suffix = r.defaultExtension;
        if (suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (!r.fileName.isEmpty())
            dialog.selectFile(r.fileName);
        // A cancelled dialog, or one with no selection, returns an empty name.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        // The chosen path is returned with the platform's own separators.
        return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    }
};

} // namespace

struct GuiSeams::Toolkit {
    ToolkitMessageBox box;
    ToolkitConfirm confirm;
    ToolkitBeep beep;
    ToolkitFileDialogs dialogs;
};

// toolkit_ is declared before seams_, so it already exists when its members' addresses are taken
// for seams_.
GuiSeams::GuiSeams()
    : toolkit_(std::make_unique<Toolkit>()),
      seams_{&toolkit_->box, &toolkit_->confirm, &toolkit_->beep, &pause_,
             &viewer_,       &clock_,            &ports_,         &toolkit_->dialogs} {}

GuiSeams::~GuiSeams() = default;

} // namespace zora
