#pragma once
// The main window. It owns what outlives a dialog: the serial port SerialPort1, the session
// controller with its two timers, and the menus that start a communication, open result
// files and the help text, show the about box and leave the program.

#include "platform/gui/form.h"

#include <QMainWindow>

#include <memory>

class QMenu;

namespace Ui {
class TFormPrinc;
}

namespace zora {

class DownloadArchive;
class ISerialLink;
class TFormHistorico;
class SessionController;
class FormsView;
class TSerialPort;

class TFormPrinc : public Form<TFormPrinc, Ui::TFormPrinc, QMainWindow> {
    Q_OBJECT

public:
    explicit TFormPrinc(QWidget* parent = nullptr);
    ~TFormPrinc() override;

    TSerialPort& SerialPort1() { return *serialPort_; }
    SessionController& Session() { return *session_; }
    QMenu* PopupMenu1() const { return popup_; }
    DownloadArchive& Archive() { return *archive_; }
    TFormHistorico& FormHistorico();
    QString StatusText() const;    // Panel1
    static QString HelpFilePath(); // help.txt beside the executable or where installed

    // handlers (the pop-up items run the same code as their main-menu twins)
    void Iniciar1Click();
    void Abrir1Click();
    void Help1Click();
    void Sair1Click();
    void Sobre1Click();
    void Historico1Click();
    void ShowHint(const QString& hint);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FormActivate() override;
    void OpenInViewer(const QString& file);
    void SerialPort1RxClusterEvent() {} // answers are taken by the receive poll alone

    std::unique_ptr<DownloadArchive> archive_; // outlives the controller that writes into it
    std::unique_ptr<TSerialPort> serialPort_;
    std::unique_ptr<FormsView> view_;
    std::unique_ptr<SessionController> session_;
    QMenu* popup_ = nullptr;
    TFormHistorico* historico_ = nullptr;
    bool exitConfirmed_ = false;
};

} // namespace zora
