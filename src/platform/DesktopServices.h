// The desktop half of the small UI services: a QMessageBox for every box,
// QApplication's beep, the system's web browser. The windowed program calls
// InstallDesktopServices once its QApplication exists.
#pragma once

#include "platform/UiServices.h"

#include <memory>

class QMessageBox;

namespace platform {

void InstallDesktopServices();

// The box MsgBox shows for a request: Enter presses the first button (OK or
// Yes), Escape the last (OK or No), and the box is wide enough for its whole
// title.
std::unique_ptr<QMessageBox> BuildMsgBox(const MsgBoxRequest& req);

} // namespace platform
