#pragma once

#include <QtCore/QString>

class QWidget;

// Tells the desktop that an export has ended while the window was in the background: a
// notification through the session bus's org.freedesktop.Notifications service, or, where no
// such service runs, a message from a tray icon of the window. GUI thread only.
class CDesktopNotice {
public:
    enum class Way { None, Notification, TrayMessage };

    // Nothing when `window` is the active window, or when the desktop has neither. Returns the
    // way the notice went.
    static Way ExportEnded(QWidget& window, const QString& summary, const QString& body);

private:
    static bool Notify(const QString& summary, const QString& body);
    static bool ShowInTray(QWidget& window, const QString& summary, const QString& body);
};
