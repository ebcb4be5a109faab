#pragma once
// The program's windows, each made once, hidden, at start-up and reused for the whole run.
// The application owns them (the main window is the parent of the others) and keeps this set
// of references; no other part sees the whole set. Main thread only.

namespace zora {

class TFormPrinc;
class TFormCom;
class TFormPorta;
class TFormDados1;
class TFormOpcoes;
class TFormSenha;
class TFormMensag;
class TFormRelogio;
class TFormData;
class TFormSenhaNova;
class TFormMensagens;
class TAboutBox;
class TFormsair;
class TFormnumero;
class TFormNomeOperador;

struct WindowSet {
    TFormPrinc* FormPrinc = nullptr;
    TFormCom* FormCom = nullptr;
    TFormPorta* FormPorta = nullptr;
    TFormDados1* FormDados1 = nullptr;
    TFormOpcoes* FormOpcoes = nullptr;
    TFormSenha* FormSenha = nullptr;
    TFormMensag* FormMensag = nullptr;
    TFormRelogio* FormRelogio = nullptr;
    TFormData* FormData = nullptr;
    TFormSenhaNova* FormSenhaNova = nullptr;
    TFormMensagens* FormMensagens = nullptr;
    TAboutBox* AboutBox = nullptr;
    TFormsair* Formsair = nullptr;
    TFormnumero* Formnumero = nullptr;
    TFormNomeOperador* FormNomeOperador = nullptr;
};

} // namespace zora
