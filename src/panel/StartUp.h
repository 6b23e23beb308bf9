#pragma once

// Shows the control panel. main() calls it once the QApplication exists.
void StartUp();
