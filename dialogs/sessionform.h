#pragma once
// A window of a communication: a Form that asks the session for what it needs, through the
// commands the session controller implements.
//
//   class TFormX : public SessionForm<Ui::TFormX> {
//   public:
//       TFormX(ISessionCommands& session, QWidget* parent = nullptr);
//   ...
//
//   // in tformx.cpp, beside #include "ui_tformx.h": the layout is built there
//   TFormX::TFormX(ISessionCommands& session, QWidget* parent) : SessionForm(session, parent) {}

#include "commands/sessioncommands.h"
#include "platform/gui/form.h"

namespace zora {

template <class Layout> class SessionForm : public Form<Layout> {
protected:
    SessionForm(ISessionCommands& session, QWidget* parent) : Form<Layout>(parent), session_(session) {}

    ISessionCommands& session_;
};

} // namespace zora
