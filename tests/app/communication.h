#pragma once
// A whole program against the simulated instrument: the application made as at start-up over
// recorded seams (pauses real: the instrument frames commands by them) and print dialogs that
// print to a PDF file, and a scripted operator. Helpers for the usual steps of a communication.

#include "app/application.h"
#include "app/tformprinc.h"
#include "app/windowset.h"
#include "dialogs/tformdata.h"
#include "records/testreport.h"
#include "serial/serialport.h"
#include "session/sessioncontroller.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/printtofile.h"
#include "support/scriptedoperator.h"
#include "support/sessiondriver.h"
#include "tools/simulator/simulator.h"

#include <QTest>

namespace zora::test {

struct Program {
    RecordingSeams prompts;
    PrintToFile printer;
    Application app{prompts.seams(), printer};

    Program() {
        prompts.realPauses = true;
        app.MainWindow().show();
    }
    // With this instrument's line as the one USB adapter listed.
    explicit Program(const sim::Simulator& instrument) : Program() { listPort(instrument); }

    TFormPrinc& main() { return app.MainWindow(); }
    const WindowSet& windows() const { return app.Windows(); }
    SessionController& session() { return app.Session(); }
    TSerialPort& port() { return app.SerialPort1(); }

    void listPort(const sim::Simulator& instrument) {
        prompts.ports = {{QString::fromStdString(instrument.devicePath()), true}};
    }
    // Lets a wait armed for a silent instrument run out now instead of in minutes.
    void hurryTimeout() { tickToLastSecond(session()); }
};

// The port window: "Conexão USB", then OK on the adapter it found.
inline void scriptUsbPort(ScriptedOperator& op) {
    op.on(QStringLiteral("TFormPorta"), [](QWidget* w) {
        choose(w, QStringLiteral("RadioGroup1_item2"));
        click(w, QStringLiteral("AdvanceButton"));
        click(w, QStringLiteral("UsbOkButton"));
    });
}

// Today's date, then the start window's button once the date window has closed.
inline void scriptDateAndStart(ScriptedOperator& op, Program& p, const QString& date = QStringLiteral("12122026"),
                               const QString& startButton = QStringLiteral("StartButton")) {
    op.on(QStringLiteral("TFormData"), [date](QWidget* w) {
        typeInto(w, QStringLiteral("MaskEdit1"), date);
        click(w, QStringLiteral("OkButton"));
    });
    op.on(QStringLiteral("TFormCom"), [&op, &p, startButton](QWidget* w) {
        const auto dateTaken = [&p, w] {
            return !p.windows().FormData->isVisible() && QApplication::activeModalWidget() == w;
        };
        if (op.await(QStringLiteral("the date window closed"), dateTaken, 5000))
            click(w, startButton);
    });
}

// Queues the start of a communication: USB port, today's date, start, identification.
inline void scriptStart(ScriptedOperator& op, Program& p, const QString& date = QStringLiteral("12122026")) {
    scriptUsbPort(op);
    scriptDateAndStart(op, p, date);
    op.on(QStringLiteral("TFormDados1"), [&op, &p](QWidget* w) {
        if (op.await(QStringLiteral("the identification"), [&p] { return p.session().IdentificationArrived(); },
                     5000))
            click(w, QStringLiteral("AdvanceButton"));
    });
}

inline void scriptPassword(ScriptedOperator& op, const QString& password = QStringLiteral("1234")) {
    op.on(QStringLiteral("TFormSenha"), [password](QWidget* w) {
        typeInto(w, QStringLiteral("Edit1"), password);
        click(w, QStringLiteral("OkButton"));
    });
}

inline void scriptNewPassword(ScriptedOperator& op, const QString& password) {
    op.on(QStringLiteral("TFormSenhaNova"), [password](QWidget* w) {
        typeInto(w, QStringLiteral("MaskEditSenhaNova"), password);
        typeInto(w, QStringLiteral("MaskEditCSenhaNova"), password);
        click(w, QStringLiteral("OkButton"));
    });
}

inline void scriptOperatorName(ScriptedOperator& op, const QString& name) {
    op.on(QStringLiteral("TFormNomeOperador"), [name](QWidget* w) {
        typeInto(w, QStringLiteral("Edit1"), name);
        click(w, QStringLiteral("OkButton"));
    });
}

// Picks an item of the options menu and presses "Avançar".
inline void pick(QWidget* menu, int item) {
    choose(menu, QStringLiteral("RadioGroup1_item%1").arg(item));
    click(menu, QStringLiteral("AdvanceButton"));
}

inline std::vector<std::string> writes(const sim::Simulator& instrument) {
    std::vector<std::string> out;
    for (const sim::Received& r : sim::splitWrites(instrument.received()))
        out.push_back(r.bytes);
    return out;
}

// Whether nothing the program wrote reached the instrument: a marker written on the line now is
// the first thing the instrument reads, as a pseudo-terminal keeps the order of writes. Pass the
// line when something already holds it open.
inline bool nothingReached(const sim::Simulator& instrument, TSerialPort* openLine = nullptr) {
    TSerialPort own;
    TSerialPort* line = openLine;
    if (!line) {
        own.SetCommPort(QString::fromStdString(instrument.devicePath()));
        own.SetActive(true);
        line = &own;
    }
    line->SendText("?"); // a locked instrument takes any write for a password
    const bool markerRead = QTest::qWaitFor([&] { return instrument.state().wrongPasswords > 0; }, 5000);
    return markerRead && writes(instrument) == std::vector<std::string>{"?"};
}

// The report the program must write for these records of the simulator's default
// identification, the date typed by scriptStart and the recorded seams' clock.
inline QByteArray expectedReport(const std::vector<std::string>& records, int total) {
    TestRecordTable table;
    int n = 0;
    for (const std::string& r : records)
        table.StoreRecord(++n, QByteArray::fromStdString(r));
    const ReportHeader h{"SIMULAD", "000001", "V1.00", "H1.0", "12/12/2026", "09:05:07"};
    return BuildTestReport(h, table, total);
}

} // namespace zora::test
