#include "panel/StartUp.h"

#include "panel/Form4.h"
#include "app/Logo.h"

#include <QApplication>

void StartUp()
{
    QApplication::setWindowIcon(AppIcon());
    TheForm<Form4>().Show();
}
