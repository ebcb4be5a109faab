#pragma once
// A window of a communication: a Form that asks the session controller for what it needs.
//
//   class TFormX : public SessionForm<TFormX, Ui::TFormX> {
//       Q_OBJECT
//   public:
//       explicit TFormX(SessionController& session, QWidget* parent = nullptr);
//   ...
//
//   // in tformx.cpp, beside #include "ui_tformx.h": the layout is built there
//   TFormX::TFormX(SessionController& session, QWidget* parent) : SessionForm(session, parent) {}

#include "platform/gui/form.h"

namespace zora {

class SessionController;

template <class Derived, class Layout>
class SessionForm : public Form<Derived, Layout> {
protected:
    SessionForm(SessionController& session, QWidget* parent)
        : Form<Derived, Layout>(parent), session_(session) {}

    SessionController& session_;
};

} // namespace zora
