/*
 * Brings up the control panel: installs the Qt desktop services, sets the application icon, then
 * shows the Form4 instance.
 */
#include "panel/StartUp.h"

#include "panel/Form4.h"
#include "app/Logo.h"
#include "platform/DesktopServices.h"

#include <QApplication>

void StartUp()
{
    // The services go in first, so they are in place when the panel shows.
    platform::InstallDesktopServices();
    QApplication::setWindowIcon(AppIcon());
    TheForm<Form4>().Show();
}
