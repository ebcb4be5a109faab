// Every window layout loads with the controls, captions and sizes the program relies on.

#include "dialogs/taboutbox.h"
#include "dialogs/tformmensag.h"
#include "dialogs/tformmensagens.h"
#include "dialogs/tformnumero.h"
#include "dialogs/tformsair.h"

#include "ui_tformcom.h"
#include "ui_tformdados1.h"
#include "ui_tformdata.h"
#include "ui_tformnomeoperador.h"
#include "ui_tformopcoes.h"
#include "ui_tformporta.h"
#include "ui_tformprinc.h"
#include "ui_tformrelogio.h"
#include "ui_tformsenha.h"
#include "ui_tformsenhanova.h"

#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

using namespace zora;

namespace {

// Builds a window of type Base from a generated layout class. setupUi creates the controls as
// children of the window, so only the window needs freeing, and the Form object, which just points
// at them, can end with this function. The caller owns the returned window, and the tests hold it
// in a unique_ptr. Base defaults to QDialog; the main window layout needs QMainWindow.
template <typename Form, typename Base = QDialog> QWidget* fromLayout() {
    auto* window = new Base;
    Form form;
    form.setupUi(window);
    return window;
}

using Captions = QList<QPair<QString, QString>>; // control ("" for the window) and its caption

// One row of the expectations table: how to build the window and what a fresh instance must hold
// before it is ever shown.
struct Window {
    const char* name;
    // Returns a new top-level window that the caller deletes, either through fromLayout or by
    // constructing the window's own class.
    std::function<QWidget*()> make;
    QSize fixedSize; // invalid: the operator may resize it
    // Pairs of object name and expected text, compared through captionOf; an empty name stands for
    // the window itself.
    Captions captions;
    QStringList controls;       // present, whatever they show
    QStringList defaultButtons; // the only buttons that answer Enter
};

// Reads the text a control shows, according to its kind. The menu test comes before the window
// test because a QMenu is a popup window of its own and would otherwise give its window title
// rather than its menu title. An object of any other kind yields a marker naming its class. The
// comparison then fails with a readable value instead of matching an expected empty caption.
QString captionOf(QObject* object) {
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(object))
        return group->title();
    if (auto* menu = qobject_cast<QMenu*>(object))
        return menu->title();
    if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isWindow())
        return widget->windowTitle();
    return QStringLiteral("<no caption for %1>").arg(QString::fromLatin1(object->metaObject()->className()));
}

// The table of every window under test, built once on first call and kept for the whole run. Data
// functions refer to rows by position, so indexOf and every data function must read this same
// list. An empty fixed size in a row leaves an invalid QSize, which marks a resizable window.
const QList<Window>& windows() {
    static const QList<Window> all = {
        {"TFormPrinc",
         fromLayout<Ui::TFormPrinc, QMainWindow>,
         {},
         {{"", "ZORA"}, {"Arquivo1", "&Arquivo"}, {"Comunicao1", "&Comunicação"}, {"Ajuda1", "Aju&da"}},
         {"MainMenu1", "Bevel1", "Image1", "Panel1"},
         {}},
        {"TFormCom",
         fromLayout<Ui::TFormCom>,
         {363, 197},
         {{"", "ZORA  KORU - Iniciar comunicação"},
          {"GroupBox1", "Seqüência de comunicação PC - Bafômetro"},
          {"Label1", "- Ligue o bafômetro e espere o autoteste."},
          {"Label2", "- Quando o display mostrar \"SOPRAR >>\"  clique no botão \"Iniciar Comunicação\"."},
          {"StartButton", "Iniciar Comunicação"},
          {"CancelButton", "Cancelar"}},
         {},
         {"StartButton"}},
        {"TFormPorta",
         fromLayout<Ui::TFormPorta>,
         {327, 258},
         {{"", "ZORA KORU - Porta de comunicação"},
          {"Label1", "Selecione a porta a ser usada :"},
          {"RadioGroup1", "Porta de comunicação"},
          {"RadioGroup1_item0", "COM1"},
          {"RadioGroup1_item1", "COM2"},
          {"RadioGroup1_item2", "Conexão USB"},
          {"AdvanceButton", "Avançar"},
          {"CancelButton", "Cancelar"},
          {"UsbOkButton", "OK"},
          {"Label2", ""},
          {"Panel1", ""}},
         {"ComboBox1"},
         {"AdvanceButton"}},
        {"TFormDados1",
         fromLayout<Ui::TFormDados1>,
         {363, 217},
         {{"", "ZORA  KORU - Dados do Etilômetro"},
          {"Label1", "KLT versão .................: 1.01"},
          {"CancelButton", "Cancelar"},
          {"AdvanceButton", "Avançar"}},
         {"Panel1", "Label_mod", "Label_serie", "Label_sver", "Label_hver"},
         {"AdvanceButton"}},
        {"TFormOpcoes",
         fromLayout<Ui::TFormOpcoes>,
         {329, 289},
         {{"", "ZORA KORU - Opções"},
          {"RadioGroup1", "Selecione uma das seguintes opções :"},
          {"RadioGroup1_item0", "Descarregar memória"},
          {"RadioGroup1_item1", "Apagar memória"},
          {"RadioGroup1_item2", "Acertar relógio"},
          {"RadioGroup1_item3", "Trocar senha de usuário"},
          {"RadioGroup1_item4", "Mostrar / Ocultar valor no teste"},
          {"RadioGroup1_item5", "Gravar nome do operador"},
          {"RadioGroup1_item6", "Finalizar comunicação"},
          {"AdvanceButton", "Avançar"}},
         {},
         {"AdvanceButton"}},
        {"TFormSenha",
         fromLayout<Ui::TFormSenha>,
         {294, 105},
         {{"", "Entre com a senha de acesso"},
          {"Label1", "Senha :"},
          {"OkButton", "OK"},
          {"CancelButton", "Cancelar"}},
         {"Edit1"},
         {"OkButton"}},
        {"TFormMensag",
         [] { return new TFormMensag; },
         {263, 43},
         {{"Label1", "Aguarde.    Em comunicação ..."}},
         {"Bevel1", "Gauge1"},
         {}},
        {"TFormRelogio",
         fromLayout<Ui::TFormRelogio>,
         {329, 153},
         {{"", "ZORA KORU - Relógio"},
          {"Label1", "Bafômetro"},
          {"Label2", "Sistema"},
          {"SetClockButton", "Acertar Relógio"},
          {"BackButton", "Voltar"}},
         {"Label_datahora", "Label_datahora_micro"},
         {"SetClockButton"}},
        {"TFormData",
         fromLayout<Ui::TFormData>,
         {249, 97},
         {{"", "ZORA KORU - Data"}, {"Label1", "Insira a data de hoje :"}, {"OkButton", "OK"}},
         {"MaskEdit1"},
         {"OkButton"}},
        {"TFormSenhaNova",
         fromLayout<Ui::TFormSenhaNova>,
         {281, 137},
         {{"", "Alterar senha de usuário"},
          {"Label1", "Entre com a Nova Senha :"},
          {"Label2", "Confirme a Nova Senha :"},
          {"OkButton", "OK"},
          {"CancelButton", "Cancelar"}},
         {"MaskEditSenhaNova", "MaskEditCSenhaNova"},
         {"OkButton"}},
        {"TFormMensagens",
         [] { return new TFormMensagens(Seams{}); },
         {329, 65},
         {{"", "ZORA KORU"}, {"StaticText1", "Memória apagada com sucesso !"}},
         {"Bevel1"},
         {}},
        {"TAboutBox",
         [] { return new TAboutBox; },
         {497, 401},
         {{"", "Sobre o ZORA KORU"}, {"OkButton", "OK"}},
         {"Image1"},
         {"OkButton"}},
        {"TFormsair",
         [] { return new TFormsair; },
         {236, 85},
         {{"", "ZORA KORU"},
          {"Label1", "Você realmente deseja sair do ZORA?"},
          {"OkButton", "OK"},
          {"NoButton", "&Não"}},
         {},
         {"NoButton"}},
        {"TFormnumero", [] { return new TFormnumero; }, {185, 41}, {}, {"Label1"}, {}},
        {"TFormNomeOperador",
         fromLayout<Ui::TFormNomeOperador>,
         {},
         {{"", "Nome do Operador"},
          {"Label1", "Insira o nome do operador do etilômetro:"},
          {"Label2", "Operador:"},
          {"OkButton", "OK"},
          {"CancelButton", "Cancelar"}},
         {"Edit1"},
         {"OkButton"}},
    };
    return all;
}

// Finds a table row by window name for the data functions. A name missing from the table is a
// mistake in the test itself, so it stops the whole run through qFatal rather than yielding an
// index past the list.
int indexOf(const char* name) {
    for (int i = 0; i < windows().size(); ++i) {
        if (qstrcmp(windows()[i].name, name) == 0)
            return i;
    }
    qFatal("no window %s in the table", name);
}

} // namespace

// Each check builds its window afresh from the table, so no test leaves state for the next.
class TestWindowLayouts : public QObject {
    Q_OBJECT
private slots:
    void windowHasItsControls_data();
    void windowHasItsControls();
    void tabledGeometry_data();
    void tabledGeometry();
    void entryFields_data();
    void entryFields();
    void mainMenuActions_data();
    void mainMenuActions();
    void mainMenuOrder();
};

// One data row per table entry, named after the window, carrying only the index back into
// windows().
void TestWindowLayouts::windowHasItsControls_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < windows().size(); ++i)
        QTest::newRow(windows()[i].name) << i;
}

void TestWindowLayouts::windowHasItsControls() {
    QFETCH(int, index);
    const Window& w = windows()[index];
    // The window is never shown; everything below reads what construction alone set up.
    const std::unique_ptr<QWidget> window(w.make());
    // The object name ties the instance to its table row, so a row pointing at the wrong layout
    // fails here.
    QCOMPARE(window->objectName(), QString::fromLatin1(w.name));

    for (const auto& [name, caption] : w.captions) {
        // findChild searches all descendants by object name, so a control inside a group or panel
        // is still found.
        QObject* control = name.isEmpty() ? window.get() : window->findChild<QObject*>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(captionOf(control), caption);
    }
    for (const QString& name : w.controls)
        QVERIFY2(window->findChild<QWidget*>(name), qPrintable(name));

    // Every push button must be default exactly when it is listed. A window whose list is empty
    // must have no default button at all, and an extra default button fails as well.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        QCOMPARE(button->isDefault(), w.defaultButtons.contains(button->objectName()));

    // A fixed size means the current, minimum and maximum sizes all equal the tabled one, so the
    // operator cannot resize the window.
    if (w.fixedSize.isValid()) {
        QCOMPARE(window->size(), w.fixedSize);
        QCOMPARE(window->minimumSize(), w.fixedSize);
        QCOMPARE(window->maximumSize(), w.fixedSize);
    } else {
        // Without a tabled size the window only has to allow some resizing, so its two limits must
        // differ.
        QVERIFY(window->maximumSize() != window->minimumSize());
    }
}

// Exact rectangles for the controls whose placement the program depends on, each row named
// window.control.
void TestWindowLayouts::tabledGeometry_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("rect");
    // indexOf runs while the rows are built, so a misspelled window name stops the run here.
    auto row = [](const char* window, const char* control, QRect rect) {
        QTest::addRow("%s.%s", window, control) << indexOf(window) << QString::fromLatin1(control) << rect;
    };
    row("TFormPrinc", "Image1", {0, 0, 798, 510});
    row("TFormPrinc", "Panel1", {0, 511, 799, 21});
    row("TFormPorta", "RadioGroup1", {16, 40, 289, 161});
    row("TFormPorta", "AdvanceButton", {224, 216, 81, 25});
    row("TFormPorta", "Panel1", {384, 102, 185, 41});
    row("TFormCom", "GroupBox1", {8, 8, 353, 121});
    row("TFormCom", "StartButton", {216, 160, 133, 25});
    row("TFormDados1", "Panel1", {6, 6, 349, 147});
    row("TFormDados1", "AdvanceButton", {272, 173, 75, 25});
    row("TFormMensag", "Gauge1", {6, 19, 252, 20});
    row("TAboutBox", "Image1", {0, 0, 497, 401});
}

// geometry() is relative to the control's parent widget, so a control inside a panel or group is
// measured from that container, not from the window.
void TestWindowLayouts::tabledGeometry() {
    QFETCH(int, index);
    QFETCH(QString, control);
    QFETCH(QRect, rect);
    const std::unique_ptr<QWidget> window(windows()[index].make());
    auto* widget = window->findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
}

// Types into a window's line edits key by key, then checks what the field keeps and whether its
// input mask or validator accepts the result.
void TestWindowLayouts::entryFields_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QLineEdit::EchoMode>("echo");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    auto row = [](const char* rowName, int index, const char* field, QLineEdit::EchoMode echo,
                  const char* typed, const char* text, bool acceptable) {
        QTest::newRow(rowName) << index << QString::fromLatin1(field) << echo << QString::fromUtf8(typed)
                               << QString::fromUtf8(text) << acceptable;
    };
    const int data = indexOf("TFormData"), newPassword = indexOf("TFormSenhaNova");
    const int password = indexOf("TFormSenha"), operatorName = indexOf("TFormNomeOperador");
    // The mask puts in the slashes itself: the eight digits 03032031 become 03/03/2031, and the
    // mask is complete.
    row("date: every digit typed", data, "MaskEdit1", QLineEdit::Normal, "03032031", "03/03/2031", true);
    // Four digits fill only the day and month, leaving 03/03/ with the year blank, which the mask
    // does not accept.
    row("date: partly typed is refused", data, "MaskEdit1", QLineEdit::Normal, "0303", "03/03/", false);
    // The letters are refused, so only 1 and 2 land, in the day, and the separators show as 12//.
    row("date: letters are not taken", data, "MaskEdit1", QLineEdit::Normal, "ab12", "12//", false);
    row("new password: four digits", newPassword, "MaskEditSenhaNova", QLineEdit::Password, "1234", "1234",
        true);
    row("new password: digits are optional", newPassword, "MaskEditSenhaNova", QLineEdit::Password, "12",
        "12", true);
    // A fifth and a sixth digit are not taken, so 123456 leaves 1234 in the confirmation field.
    row("new password: at most four", newPassword, "MaskEditCSenhaNova", QLineEdit::Password, "123456",
        "1234", true);
    // Any character is taken up to four, so the fifth keystroke, 9, is dropped.
    row("access password: any four characters", password, "Edit1", QLineEdit::Password, "aB3#9", "aB3#",
        true);
    // The name keeps its first 16 characters, here up to the S of Souza.
    row("operator name: at most 16", operatorName, "Edit1", QLineEdit::Normal, "Maria da Silva Souza",
        "Maria da Silva S", true);
}

void TestWindowLayouts::entryFields() {
    QFETCH(int, index);
    QFETCH(QString, field);
    QFETCH(QLineEdit::EchoMode, echo);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    const std::unique_ptr<QWidget> window(windows()[index].make());
    auto* edit = window->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    QCOMPARE(edit->echoMode(), echo);
    edit->setFocus();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->hasAcceptableInput(), acceptable);
}

// The main window's menu actions with their text, shortcut, hint and whether they carry an icon.
// Texts are compared as they stand, trailing blanks included, as in Iniciar1 and Sobre1.
void TestWindowLayouts::mainMenuActions_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("glyph");
    const QString open = QStringLiteral("Abre o Bloco de Notas para ver os resultados de testes");
    const QString start = QStringLiteral("Inicia a comunicação com o etilômetro");
    // Every action ending in 2 has no shortcut and no icon; of those ending in 1, only Sobre1
    // lacks both.
    QTest::newRow("Abrir1") << "Abrir1"
                            << "&Abrir" << QKeySequence("Ctrl+O") << open << true;
    QTest::newRow("Sair1") << "Sair1"
                           << "&Sair" << QKeySequence("Ctrl+Q") << "Sai do programa" << true;
    QTest::newRow("Iniciar1") << "Iniciar1"
                              << "&Iniciar   " << QKeySequence("F9") << start << true;
    QTest::newRow("Sobre1") << "Sobre1"
                            << "&Sobre  o ZORA... " << QKeySequence() << "Sobre o ZORA 3.0.3" << false;
    QTest::newRow("Help1") << "Help1"
                           << "Help" << QKeySequence("F1") << "Help do ZORA" << true;
    QTest::newRow("Abrir2") << "Abrir2"
                            << "&Abrir" << QKeySequence() << open << false;
    QTest::newRow("Sair2") << "Sair2"
                           << "&Sair" << QKeySequence() << "Sai do ZORA" << false;
    QTest::newRow("Iniciar2") << "Iniciar2"
                              << "&Iniciar comunicação" << QKeySequence() << start << false;
    QTest::newRow("Help2") << "Help2"
                           << "&Help" << QKeySequence() << "Help do ZORA" << false;
}

void TestWindowLayouts::mainMenuActions() {
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(QString, hint);
    QFETCH(bool, glyph);
    const std::unique_ptr<QWidget> window(fromLayout<Ui::TFormPrinc, QMainWindow>());
    auto* a = window->findChild<QAction*>(action);
    QVERIFY(a);
    QCOMPARE(a->text(), text);
    QCOMPARE(a->shortcut(), shortcut);
    // The same hint must serve as both the status bar text and the tooltip.
    QCOMPARE(a->statusTip(), hint);
    QCOMPARE(a->toolTip(), hint);
    // The action must have an icon exactly when the row says so.
    QCOMPARE(!a->icon().isNull(), glyph);
    // QIcon::pixmap returns a pixmap no larger than the size asked for. Getting the full 16 by 16
    // back shows that the icon's image loaded and is not smaller than that.
    if (glyph)
        QCOMPARE(a->icon().pixmap(16, 16).size(), QSize(16, 16));
}

// The main menu in its order; the pop-up items belong to no menu, the window builds that one.
void TestWindowLayouts::mainMenuOrder() {
    const std::unique_ptr<QWidget> window(fromLayout<Ui::TFormPrinc, QMainWindow>());
    // Lists actions by name. For an entry that opens a submenu, the submenu's object name stands
    // in, so the bar reads Arquivo1, Comunicao1, Ajuda1.
    auto names = [](const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions)
            out << (a->menu() ? a->menu()->objectName() : a->objectName());
        return out;
    };
    auto* bar = window->findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    QVERIFY(bar);
    QCOMPARE(names(bar->actions()), QStringList({"Arquivo1", "Comunicao1", "Ajuda1"}));
    // Separators are listed under their own names, as N1 between Abrir1 and Sair1.
    QCOMPARE(names(window->findChild<QMenu*>("Arquivo1")->actions()), QStringList({"Abrir1", "N1", "Sair1"}));
    QCOMPARE(names(window->findChild<QMenu*>("Comunicao1")->actions()), QStringList({"Iniciar1"}));
    QCOMPARE(names(window->findChild<QMenu*>("Ajuda1")->actions()), QStringList({"Sobre1", "Help1"}));
    QVERIFY(window->findChild<QAction*>("N1")->isSeparator());
    // N2 must be a separator too, although no submenu of the bar holds it.
    QVERIFY(window->findChild<QAction*>("N2")->isSeparator());
    // associatedObjects lists every widget the action has been added to. None may be a QMenu, so
    // each of these pop-up items stays out of the menus the layout builds.
    for (const char* popup : {"Abrir2", "Sair2", "N2", "Iniciar2", "Help2"}) {
        for (QObject* user : window->findChild<QAction*>(popup)->associatedObjects())
            QVERIFY2(!qobject_cast<QMenu*>(user), popup);
    }
}

QTEST_MAIN(TestWindowLayouts)
#include "test_windowlayouts.moc"
