/*
 * Starts the Qt application and runs the program with the toolkit's seams.
 */
#include "app/application.h"
#include "platform/gui/gui_seams.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zora::GuiSeams seams;
    return zora::RunZora(app, seams.seams());
}
