/*
 * Chooses one way to tell the operator that an export ended. Nothing happens when the window is
 * active. Otherwise Notify tries a D-Bus call to the freedesktop notification service, and
 * ShowInTray is the fallback, putting up a temporary tray icon with a balloon message. ExportEnded
 * tries them in that order and reports which one was used.
 */
#include "CDesktopNotice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>

namespace {

// The service name also serves as the interface name in the Notify call.
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
// How long a tray message and its icon stay.
const int kTrayMessageMs = 15000;

} // namespace

CDesktopNotice::Way CDesktopNotice::ExportEnded(QWidget& window, const QString& summary,
                                                const QString& body) {
    if (window.isActiveWindow())
        return Way::None;
    if (Notify(summary, body))
        return Way::Notification;
    return ShowInTray(window, summary, body) ? Way::TrayMessage : Way::None;
}

// The call is sent without waiting for its answer: a slow notification service never holds up
// the window. A service the bus starts on demand counts as running.
bool CDesktopNotice::Notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    if (!daemon->isServiceRegistered(kService).value() &&
        !daemon->activatableServiceNames().value().contains(kService))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    // The arguments follow the freedesktop Notify signature: application name, replaces id (an
    // unsigned 0 asks for a new notice), icon name, summary, body, actions, hints, and a timeout
    // where -1 leaves the choice to the server.
    call << QCoreApplication::applicationName() << 0u << QString("video-x-generic") << summary
         << body << QStringList() << QVariantMap() << -1;
    // True means the message was queued on the bus, not that a notice appeared.
    return bus.send(call);
}

bool CDesktopNotice::ShowInTray(QWidget& window, const QString& summary, const QString& body) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    QIcon icon = window.windowIcon();
    // A window without an icon would otherwise give the tray icon nothing to show.
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    // Parented to the window, so the icon also goes if the window is destroyed first.
    auto* tray = new QSystemTrayIcon(icon, &window);
    tray->show();
    tray->showMessage(summary, body, QSystemTrayIcon::Information, kTrayMessageMs);
    // Each call makes its own icon, which removes itself once its message time is up.
    QTimer::singleShot(kTrayMessageMs, tray, &QObject::deleteLater);
    return true;
}
