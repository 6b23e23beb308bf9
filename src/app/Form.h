// Every window of the tool is a Form with exactly one instance.
//
// TheForm<T>() touches a window: it creates the instance if need be and loads
// it (runs Form_Load) without showing it. Unload() runs Form_Unload, hides the
// window and lets the registry drop it: the next TheForm<T>() builds a fresh
// one in its design state. A window's own public variables live outside the
// QWidget (a plain struct per window), so they survive an unload and can be
// written without loading the window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    bool IsLoaded() const { return loaded_; }
    // Runs Form_Load once per load.
    void Load();
    // Load, show, raise and activate.
    void Show();
    // Runs the unload handlers (which may cancel), hides and drops the
    // instance. Returns false when a handler cancelled.
    bool Unload();
    // True once Unload began: loops running inside this window stop.
    bool IsUnloading() const { return unloading_; }

    // All loaded windows, for the program's end.
    static std::vector<QPointer<Form>> LoadedForms();

protected:
    virtual void Form_Load() {}
    // Set cancel to keep the window.
    virtual void Form_QueryUnload(bool& cancel) {}
    virtual void Form_Unload() {}
    void closeEvent(QCloseEvent* e) override;

private:
    template <class T> friend T& TheForm();
    friend class FormRegistryAccess;
    std::function<void()> releaseSlot_;
    bool loaded_ = false;
    bool unloading_ = false;
};

namespace detail {
template <class T> QPointer<T>& FormSlot()
{
    static QPointer<T> slot;
    return slot;
}
} // namespace detail

// The one instance of T, loaded.
template <class T> T& TheForm()
{
    QPointer<T>& slot = detail::FormSlot<T>();
    if (!slot) {
        slot = new T();
        slot->releaseSlot_ = [] { detail::FormSlot<T>() = nullptr; };
    }
    slot->Load();
    return *slot;
}

// The instance of T if it is loaded, else nullptr. Loads nothing.
template <class T> T* FormIfLoaded()
{
    T* f = detail::FormSlot<T>().data();
    return f && f->IsLoaded() ? f : nullptr;
}

// Unloads T if it is loaded.
template <class T> void UnloadForm()
{
    if (T* f = FormIfLoaded<T>())
        f->Unload();
}

// Windows by name, for a window that must reach one above it (the control
// panel, Help) and so cannot name its class. The higher window registers
// itself in its own source file; the lower one asks by the objectName.
void RegisterForm(const char* name, std::function<Form&()> touch);
// The registered window `name`, touched as TheForm<T>() touches it (created if
// need be, loaded); nullptr when no window of that name is registered.
Form* TouchForm(const char* name);
// The loaded window whose objectName is `name`, else nullptr. Loads nothing.
Form* LoadedForm(const char* name);

// Ends the program: every loop stops at its next pass (ProgramEnding), every
// window unloads, then the end handler runs (the event loop quits; tests
// install their own).
void EndProgram();
void SetEndProgramHandler(std::function<void()> handler);

// One pass of a loop that runs inside a window's handler: lets events run
// (blocking until one comes), then tells whether the loop may go on - the
// window still there and loaded, the program not ending.
bool PumpWhileAlive(const QPointer<Form>& window);
