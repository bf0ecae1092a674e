#pragma once

#include <QtCore/QString>

class QApplication;
class QFileDialog;
class QIcon;

namespace ApplicationLook {

// The style sheet text of a file: its bytes as Latin-1, up to the first zero byte. A missing or
// unreadable file gives an empty text.
QString ReadStyleSheet(const QString& path);

// Installs Qt's own Chinese texts (dialog buttons and labels) from the system's qtbase
// translation; false when it cannot be loaded, and Qt then speaks English.
bool LoadQtTranslation(QApplication& app);

// The program's own icon at each size it carries (":/AppIcon/icons/vyrk-converter-N.png"), the
// same pictures the desktop's icon theme gets.
QIcon ProgramIcon();

// Installs Qt's Chinese texts, applies "./skin/black.css" and the "#F0F0F0" palette to the
// application, gives its windows the program's icon and names its desktop entry.
void Apply(QApplication& app);

// Gives a file or folder dialog of our own (not the desktop's) room for its columns: a size
// that fits its screen, the name column taking what the date, size and type leave, which
// always show in full.
void FitFileDialog(QFileDialog& dialog);

} // namespace ApplicationLook
