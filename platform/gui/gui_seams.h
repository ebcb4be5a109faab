#pragma once
// The toolkit's own message box, warning confirmation, beep and file dialogs behind the seams.

namespace zora {

// Installs the toolkit seams into seams(); call once the QApplication exists.
void installGuiSeams();

} // namespace zora
