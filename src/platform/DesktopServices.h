// The desktop half of the small UI services: a QMessageBox for every box,
// QApplication's beep, the system's web browser. The windowed program calls
// InstallDesktopServices once its QApplication exists.
#pragma once

namespace platform {
void InstallDesktopServices();
} // namespace platform
