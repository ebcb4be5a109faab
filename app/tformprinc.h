#pragma once
// The main window: the menus that start a communication, open result files and the help
// text, open the history of downloads, print the last download of this run or save it as PDF,
// show the about box and leave the program. What outlives a dialog (the serial port, the
// session controller and its timers, the archive) belongs to the application, which hands the
// window what it asks of them.

#include "platform/gui/form.h"
#include "platform/seams.h"

#include <QMainWindow>

#include <functional>

class QMenu;

namespace Ui {
class TFormPrinc;
}

namespace zora {

class ISessionCommands;
class LastDownload;

class TFormPrinc : public Form<Ui::TFormPrinc, QMainWindow> {
    Q_OBJECT

public:
    // The windows it opens. They are made after the main window, so it is given where the
    // program keeps them; they are there before the main window is first shown.
    struct Opens {
        QDialog* port = nullptr; // the start chain, in its order
        QDialog* start = nullptr;
        QDialog* identification = nullptr;
        QDialog* options = nullptr;
        QDialog* exit = nullptr;
        QDialog* about = nullptr;
        std::function<QDialog&()> history; // made at its first use
    };

    // The viewer, the open dialog and the beep go through the seams; the printing of the last
    // download through `last`, which tells when there is one.
    TFormPrinc(ISessionCommands& session, const Seams& seams, const Opens& opens, LastDownload& last,
               QWidget* parent = nullptr);

    QMenu* PopupMenu1() const { return popup_; }
    QString StatusText() const;    // Panel1
    static QString HelpFilePath(); // help.txt beside the executable or where installed

    // handlers (the pop-up items run the same code as their main-menu twins)
    void Iniciar1Click();
    void Abrir1Click();
    void Help1Click();
    void Sair1Click();
    void Sobre1Click();
    void Historico1Click();
    void Imprimir1Click();
    void Visualizar1Click();
    void SalvarPdf1Click();
    void ShowHint(const QString& hint);
    void SerialPort1RxClusterEvent() {} // answers are taken by the receive poll alone

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FormActivate() override;
    void OpenInViewer(const QString& file);
    void AddPrintItems();
    void ShowPrintItems(bool downloadEnded);

    ISessionCommands& session_;
    const Seams seams_;
    const Opens& opens_;
    LastDownload& last_;
    QList<QAction*> printItems_; // print, preview, PDF: for the last download of this run
    QMenu* popup_ = nullptr;
    bool exitConfirmed_ = false;
};

} // namespace zora
