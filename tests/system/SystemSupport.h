// What every whole-system test does at its end: whatever is still open goes
// as at the program's end, and the shared switches a test set are put back.
#pragma once

#include "app/Form.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

inline void CloseEverythingAsAtTheEnd()
{
    for (const auto& f : Form::LoadedForms())
        if (f)
            f->Unload();
    testing_support::RunEventsFor(30);
    Module1::LogClose();
    Module1::LogEnabled = false;
    Settings::OverrideRouterLoginPassword("");
    SetEndProgramHandler(nullptr);
    Module1::ProgramEnding = false;
}
