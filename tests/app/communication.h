#pragma once
// A whole program against the simulated instrument: every window created as at start-up,
// the seams recorded (pauses real: the instrument frames commands by them), and a scripted
// operator. Helpers for the usual steps of a communication.

#include "dialogs/forms.h"
#include "records/testreport.h"
#include "serial/serialport.h"
#include "app/application.h"
#include "app/tformprinc.h"
#include "session/sessioncontroller.h"
#include "support/fakes.h"
#include "support/scriptedoperator.h"
#include "support/sessiondriver.h"
#include "tools/simulator/simulator.h"

#include <QFile>
#include <QTest>

namespace zora::test {

// Runs the event loop until pred holds or ms pass; whether it held.
template <typename Pred> bool waitUntil(Pred pred, int ms) {
    return QTest::qWaitFor(pred, ms);
}

struct Program {
    RecordingSeams prompts;
    ScopedSeams scoped{prompts.seams()};

    Program() {
        prompts.realPauses = true;
        CreateForms();
        forms().FormPrinc->show();
    }
    ~Program() { DestroyForms(); }

    TFormPrinc& main() { return *forms().FormPrinc; }
    SessionController& session() { return main().Session(); }
    TSerialPort& port() { return main().SerialPort1(); }

    void listPort(const sim::Simulator& instrument) {
        prompts.ports = {{QString::fromStdString(instrument.devicePath()), true}};
    }
    // Lets a wait armed for a silent instrument run out now instead of in minutes.
    void hurryTimeout() { tickToLastSecond(session()); }
};

// Queues the start of a communication: USB port, today's date, start, identification.
inline void scriptStart(ScriptedOperator& op, Program& p, const QString& date = QStringLiteral("12122026")) {
    auto dateDone = std::make_shared<bool>(false);
    op.on(QStringLiteral("TFormPorta"), [](QWidget* w) {
        choose(w, QStringLiteral("RadioGroup1_item2"));
        click(w, QStringLiteral("BitBtn1"));
        click(w, QStringLiteral("BitBtn3"));
    });
    op.on(QStringLiteral("TFormData"), [dateDone, date](QWidget* w) {
        typeInto(w, QStringLiteral("MaskEdit1"), date);
        click(w, QStringLiteral("BitBtn1"));
        *dateDone = true;
    });
    op.on(QStringLiteral("TFormCom"), [dateDone](QWidget* w) {
        waitUntil([&] { return *dateDone; }, 5000);
        click(w, QStringLiteral("BitBtn1"));
    });
    op.on(QStringLiteral("TFormDados1"), [&p](QWidget* w) {
        waitUntil([&] { return p.session().IdentificationArrived(); }, 5000);
        click(w, QStringLiteral("BitBtn2"));
    });
}

inline void scriptPassword(ScriptedOperator& op, const QString& password = QStringLiteral("1234")) {
    op.on(QStringLiteral("TFormSenha"), [password](QWidget* w) {
        typeInto(w, QStringLiteral("Edit1"), password);
        click(w, QStringLiteral("BitBtn1"));
    });
}

inline void scriptNewPassword(ScriptedOperator& op, const QString& password) {
    op.on(QStringLiteral("TFormSenhaNova"), [password](QWidget* w) {
        typeInto(w, QStringLiteral("MaskEditSenhaNova"), password);
        typeInto(w, QStringLiteral("MaskEditCSenhaNova"), password);
        click(w, QStringLiteral("BitBtn1"));
    });
}

inline void scriptOperatorName(ScriptedOperator& op, const QString& name) {
    op.on(QStringLiteral("TFormNomeOperador"), [name](QWidget* w) {
        typeInto(w, QStringLiteral("Edit1"), name);
        click(w, QStringLiteral("BitBtn1"));
    });
}

// Picks an item of the options menu and presses "Avançar".
inline void pick(QWidget* menu, int item) {
    choose(menu, QStringLiteral("RadioGroup1_item%1").arg(item));
    click(menu, QStringLiteral("BitBtn2"));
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
    waitUntil([&] { return instrument.state().wrongPasswords > 0; }, 5000);
    return writes(instrument) == std::vector<std::string>{"?"};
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

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace zora::test
