/*
 * Tracks every Form that is alive, runs each one's load and unload handlers, finds windows by
 * registered or object name, and ends the program. The constructor and destructor keep LiveForms
 * current. Load and Unload flip loaded_ and unloading_. Unload releases TheForm's slot and then
 * hands the instance to deleteLater. EndProgram sets ProgramEnding before unloading, which stops
 * loops polled through PumpWhileAlive and makes Unload ignore a cancelling Form_QueryUnload.
 */
#include "app/Form.h"

#include "app/Module1.h"
#include "app/WindowTexts.h"
#include "platform/WindowSetup.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <map>
#include <string>

namespace {
std::vector<Form*>& LiveForms()
{
    static std::vector<Form*> forms;
    return forms;
}
std::function<void()> endHandler;

std::map<std::string, std::function<Form&()>>& NamedForms()
{
    static std::map<std::string, std::function<Form&()>> forms;
    return forms;
}
} // namespace

Form::Form(QWidget* parent) : QWidget(parent) { LiveForms().push_back(this); }

Form::~Form()
{
    auto& v = LiveForms();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // Clears TheForm's slot when the window is destroyed without having been unloaded.
    if (releaseSlot_)
        releaseSlot_();
}

void Form::Load()
{
    // unloading_ is never reset, so an unloaded instance stays unloaded and TheForm builds a new
    // one instead.
    if (loaded_ || unloading_)
        return;
    loaded_ = true;
    FitWindowTexts(this);
    platform::SetTabOrderFromLayout(this);
    Form_Load();
}

void Form::Show()
{
    Load();
    show();
    raise();
    activateWindow();
}

bool Form::Unload()
{
    if (!loaded_ || unloading_)
        return true;
    bool cancel = false;
    Form_QueryUnload(cancel);
    // While the program ends a cancel is ignored, so every window unloads.
    if (cancel && !Module1::ProgramEnding)
        return false;
    unloading_ = true;
    Form_Unload();
    hide();
    loaded_ = false;
    // The next touch builds a fresh window; this one goes once the handlers
    // on the stack (possibly its own) have returned.
    if (releaseSlot_) {
        releaseSlot_();
        releaseSlot_ = nullptr;
    }
    deleteLater();
    return true;
}

void Form::closeEvent(QCloseEvent* e)
{
    if (Unload())
        e->accept();
    else
        e->ignore();
}

std::vector<QPointer<Form>> Form::LoadedForms()
{
    std::vector<QPointer<Form>> out;
    for (Form* f : LiveForms())
        if (f->IsLoaded())
            out.emplace_back(f);
    return out;
}

void RegisterForm(const char* name, std::function<Form&()> touch) { NamedForms()[name] = std::move(touch); }

Form* TouchForm(const char* name)
{
    const auto it = NamedForms().find(name);
    return it == NamedForms().end() ? nullptr : &it->second();
}

Form* LoadedForm(const char* name)
{
    for (Form* f : LiveForms())
        if (f->IsLoaded() && f->objectName() == QLatin1String(name))
            return f;
    return nullptr;
}

void SetEndProgramHandler(std::function<void()> handler) { endHandler = std::move(handler); }

void EndProgram()
{
    if (Module1::ProgramEnding)
        return;
    Module1::ProgramEnding = true;
    // Iterates over a copy made of QPointers, because Form_Unload handlers may construct windows,
    // and each new window pushes into LiveForms.
    for (const QPointer<Form>& f : Form::LoadedForms())
        if (f)
            f->Unload();
    if (endHandler)
        endHandler();
    else
        QCoreApplication::exit(0);
}

#include "platform/UiServices.h"

bool PumpWhileAlive(const QPointer<Form>& window)
{
    platform::DoEvents();
    return window && window->IsLoaded() && !window->IsUnloading() && !Module1::ProgramEnding;
}
