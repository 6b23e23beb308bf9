// What the desktop tests share: every window by its name, and every window
// they opened going again, so the next test builds fresh ones.
#pragma once

#include "analyzer/Form1.h"
#include "app/DebugCenter.h"
#include "app/Form.h"
#include "app/Module1.h"
#include "diag/PingForm.h"
#include "diag/Seriale.h"
#include "panel/Disclaimer.h"
#include "panel/Form2.h"
#include "panel/Form4.h"
#include "panel/QuickFrad.h"
#include "quick/Quick.h"
#include "support/TestSupport.h"
#include "tftp/frmWinsock.h"
#include "upgrade/Upgrade.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using Opener = std::function<QWidget*()>;

// Every window a technician opens from the panel (the terminal and its
// dialog aside), by objectName, loaded on demand.
inline const std::vector<std::pair<std::string, Opener>>& EveryWindow()
{
    static const std::vector<std::pair<std::string, Opener>> windows = {
        {"Form4", [] { return &TheForm<Form4>(); }},
        {"Quick", [] { return &TheForm<Quick>(); }},
        {"QuickFrad", [] { return &TheForm<QuickFrad>(); }},
        {"PingForm", [] { return &TheForm<PingForm>(); }},
        {"frmWinsock", [] { Module1::TftpActive = true; return &TheForm<frmWinsock>(); }},
        {"Upgrade", [] { return &TheForm<Upgrade>(); }},
        {"Form1", [] { return &TheForm<Form1>(); }},
        {"Seriale", [] { return &TheForm<Seriale>(); }},
        {"Form2", [] { return &TheForm<Form2>(); }},
        {"Disclaimer", [] { return &TheForm<Disclaimer>(); }},
        {"DebugCenter", [] { return &TheForm<DebugCenter>(); }},
    };
    return windows;
}

inline QWidget* OpenWindow(const std::string& name)
{
    for (const auto& [window, open] : EveryWindow())
        if (window == name)
            return open();
    return nullptr;
}

inline void UnloadEveryWindow()
{
    for (const QPointer<Form>& f : Form::LoadedForms())
        if (f)
            f->Unload();
    testing_support::RunEventsFor(10);
    Module1::TftpActive = false;
}
