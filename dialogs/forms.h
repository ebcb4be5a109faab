#pragma once
// The program-wide references to the windows. Every window is created once, hidden, in a
// fixed order, and reused for the whole run; any part of the program may show or close any
// of them through these. Main thread only.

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

struct Forms {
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

Forms& forms();

} // namespace zora
