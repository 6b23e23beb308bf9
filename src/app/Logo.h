#pragma once

#include <QPixmap>

// The maker's logo, drawn rather than loaded, so it scales to any size.
QPixmap MakerLogo(int height);
// The application icon.
QIcon AppIcon();
