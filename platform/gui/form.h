#pragma once
// What every window of the program shares: its generated layout, built once at creation and
// kept private, and FormActivate run on each showing by the program (not when the window
// system hands the window back).
//
//   class TFormX : public Form<Ui::TFormX> {
//   public:
//       explicit TFormX(QWidget* parent = nullptr);
//       void OkClick();
//   private:
//       void FormActivate() override;
//   };
//
//   // in tformx.cpp, beside #include "ui_tformx.h": the layout is built there
//   TFormX::TFormX(QWidget* parent) : Form(parent) {
//       connect(ui->OkButton, &QPushButton::clicked, this, &TFormX::OkClick);
//   }
//
// Buttons are named after what they do and connected by hand in the constructor, so that a
// button renamed in its layout fails the build.
//
// Main thread only.

#include <QDialog>
#include <QShowEvent>

#include <memory>

namespace zora {

template <class Layout, class Base = QDialog> class Form : public Base {
public:
    ~Form() override = default;

protected:
    // The layout's type need only be complete where the window is constructed: the ui_*.h
    // header stays in the window's .cpp.
    explicit Form(QWidget* parent = nullptr) : Base(parent), ui(new Layout, [](Layout* p) { delete p; }) {
        ui->setupUi(this);
    }

    // Runs on every showing by the program; moves, empties and focuses as the window needs.
    virtual void FormActivate() {}

    void showEvent(QShowEvent* event) override {
        Base::showEvent(event);
        if (!event->spontaneous())
            FormActivate();
    }

    const std::unique_ptr<Layout, void (*)(Layout*)> ui;
};

} // namespace zora
