// The serial console: each key typed goes to the router's console port at
// once; what the router sends is shown.
#pragma once

#include "app/Form.h"

#include <cstddef>
#include <string>

class QComboBox;
class QGroupBox;
class QMenu;
class QPoint;
class QPlainTextEdit;
class QPushButton;
namespace platform {
class SerialPort;
enum class SerialOpenFailure;
}

class Seriale : public Form {
    Q_OBJECT
public:
    Seriale();

    QPlainTextEdit* Text1;
    QGroupBox* Frame1;
    QComboBox* Comports;
    QPushButton* COMswitch;
    QPushButton* Close;
    platform::SerialPort* Seriale1;

    void Comports_Change();
    void COMswitch_Click();
    void Seriale1_OnComm(int event);
    // True when the key was sent (and so cancelled in the text box).
    bool Text1_KeyPress(const QString& keyText);
    void Close_Click();

    // What the console keeps of the router's output: the most recent bytes.
    static constexpr std::size_t kKeptBytes = 32 * 1024;
    // Appends a chunk and drops the oldest bytes beyond `limit`.
    static void KeepTail(std::string& kept, const std::string& chunk, std::size_t limit = kKeptBytes);
    // The kept bytes as the text box shows them: CR LF and lone CR become a
    // line end, NUL is dropped, the rest as Latin-1.
    static QString ConsoleText(const std::string& kept);
    // What the "COM non disponibile" box adds: the port, its device and why.
    static QString PortFailureText(int port, const std::string& device, platform::SerialOpenFailure failure,
                                   const std::string& systemText);
    // Sends text as if typed key by key (a paste).
    void SendTyped(const QString& text);
    // The box's right-click menu at `pos`: with the port open its "Incolla"
    // sends the clipboard as typed keys; closed, the text box's own menu.
    QMenu* ContextMenu(const QPoint& pos);

protected:
    void Form_Load() override;
    void Form_Unload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows received_ after a chunk: `before` is what was kept until then.
    void ShowReceived(const std::string& before, std::size_t chunkSize);

    std::string received_;
};
