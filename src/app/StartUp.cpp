/*
 * Starts the interface by setting the application-wide window icon, then showing the Form4 window.
 */
#include "app/StartUp.h"

#include "app/Form4.h"
#include "app/Logo.h"

#include <QApplication>

void StartUp()
{
    QApplication::setWindowIcon(AppIcon());
    TheForm<Form4>().Show();
}
