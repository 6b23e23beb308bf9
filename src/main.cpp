#include "panel/StartUp.h"
#include "platform/UiServices.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs speak Italian like the rest of the tool.
    platform::InstallItalianTranslations();
    StartUp();
    return app.exec();
}
