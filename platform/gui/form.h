#pragma once
// What every window of the program shares: its generated layout, built once at creation and
// kept private, its buttons wired to the handlers named after them, and FormActivate run on
// each showing by the program (not when the window system hands the window back).
//
//   class TFormX : public Form<TFormX, Ui::TFormX> {
//       Q_OBJECT
//   public slots:
//       void BitBtn1Click(); // wired to BitBtn1 by its name
//   private:
//       void FormActivate() override;
//   };
//
// Main thread only.

#include <QAbstractButton>
#include <QDialog>
#include <QMetaMethod>
#include <QShowEvent>

#include <memory>

namespace zora {

template <class Derived, class Layout, class Base = QDialog> class Form : public Base {
public:
    ~Form() override = default;

protected:
    // The layout's type need only be complete where the window is constructed: the ui_*.h
    // header stays in the window's .cpp.
    explicit Form(QWidget* parent = nullptr) : Base(parent), ui(new Layout, [](Layout* p) { delete p; }) {
        ui->setupUi(this);
        WireButtons();
    }

    // Runs on every showing by the program; moves, empties and focuses as the window needs.
    virtual void FormActivate() {}

    void showEvent(QShowEvent* event) override {
        Base::showEvent(event);
        if (!event->spontaneous())
            FormActivate();
    }

    const std::unique_ptr<Layout, void (*)(Layout*)> ui;

private:
    // A button's click runs the public slot named after it, "BitBtn1" -> BitBtn1Click().
    void WireButtons() {
        const QMetaObject& handlers = Derived::staticMetaObject;
        for (QAbstractButton* button : this->template findChildren<QAbstractButton*>()) {
            const QByteArray name = button->objectName().toLatin1() + "Click()";
            const int index = handlers.indexOfSlot(name.constData());
            if (index < 0)
                continue;
            const QMetaMethod handler = handlers.method(index);
            // invoked once the window is whole; the connection itself is made during construction
            QObject::connect(button, &QAbstractButton::clicked, this,
                             [this, handler] { handler.invoke(this); });
        }
    }
};

} // namespace zora
