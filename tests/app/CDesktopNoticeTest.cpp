// The notice of an export that ends while the window is in the background, through a session
// bus of the test's own, where an object of the test is the notification service.

#include "GuiDriver.h"
#include "MainWindow.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Keeps what reaches org.freedesktop.Notifications.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    // Flattens each call into one string list so the test can compare a notice with a single
    // QCOMPARE. Actions are joined with commas and hints are reduced to their count. The id
    // returned is the number of notices kept so far, so the first notice gets 1.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        m_notes << QStringList({app, QString::number(replaces), icon, summary, body,
                                actions.join(','), QString::number(hints.size()),
                                QString::number(timeout)});
        return static_cast<uint>(m_notes.size());
    }
    // The test also calls this method to order replies. Its answer comes back after any Notify
    // that was sent before it on the same connection.
    QStringList GetCapabilities() { return {"body"}; }

public:
    // Filled from the D-Bus dispatch on the test's own thread, so the test's wait loops see each
    // new notice as it arrives.
    QList<QStringList> m_notes;
};

} // namespace

class DesktopNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void anExportEndingInTheBackgroundIsAnnounced();

private:
    // The private bus. It is started in initTestCase and ended in cleanupTestCase.
    QProcess m_busDaemon;
    NotificationRecorder m_recorder;
};

// Before anything of the window touches the session bus, which Qt connects to once.
void DesktopNoticeTest::initTestCase() {
    // With --print-address the daemon writes its address as the first line on its stdout. With
    // --nofork it stays the child this QProcess can terminate.
    m_busDaemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!m_busDaemon.waitForStarted())
        QSKIP("dbus-daemon cannot be started (Debian's dbus-daemon package)");
    QVERIFY(WaitUntil([&] { return m_busDaemon.canReadLine(); }));
    const QString address = QString::fromUtf8(m_busDaemon.readLine()).trimmed();
    // Points the process's session bus at the private daemon, so the window's notices reach the
    // recorder and not the desktop's service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // A named connection of its own, separate from the session bus connection the window uses. The
    // recorder is therefore a different peer, and this peer owns the service name.
    QDBusConnection service = QDBusConnection::connectToBus(address, "notification-service");
    QVERIFY(service.isConnected());
    QVERIFY(service.registerObject("/org/freedesktop/Notifications", &m_recorder,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService("org.freedesktop.Notifications"));
}

void DesktopNoticeTest::cleanupTestCase() {
    // The named connection is dropped before the daemon it is connected to is ended.
    QDBusConnection::disconnectFromBus("notification-service");
    m_busDaemon.terminate();
    m_busDaemon.waitForFinished();
}

void DesktopNoticeTest::anExportEndingInTheBackgroundIsAnnounced() {
    QTemporaryDir dir;
    GuiDriver driver;
    QStringList recordings;
    for (const char* name : {"a.Vyrk", "b.Vyrk"}) {
        recordings << dir.filePath(name);
        QString output;
        QVERIFY2(RunOurProgram("vyrk-sample",
                               {"-o", recordings.last(), "--channels", "1", "--seconds", "0.5",
                                "--width", "64", "--height", "64", "--quiet"},
                               &output),
                 qPrintable(output));
    }
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Child<QCheckBox>(w, "UseSrcDirCheckBox")->setChecked(false);
    Child<QLineEdit>(w, "ExportDirEdit")->setText(dir.filePath("out"));
    // The count is the total number of boxes the driver has seen during this test, not the number
    // for this export alone: 1 after the first export, 2 after the second.
    auto exportAndWait = [&](int boxes) {
        Child<QPushButton>(w, "ExportButton")->click();
        QVERIFY(WaitUntil([&] { return driver.m_messageBoxes.size() == boxes; }));
    };

    // Another window in front: the box and a notice.
    w.AddRecordings({recordings[0]});
    QWidget front;
    front.show();
    front.activateWindow();
    // Activation is asynchronous. The export starts only once the window manager has actually
    // moved the focus away from the main window.
    QVERIFY(WaitUntil([&] { return front.isActiveWindow() && !w.isActiveWindow(); }));
    exportAndWait(1);
    QVERIFY(WaitUntil([&] { return !m_recorder.m_notes.isEmpty(); }));
    QCOMPARE(driver.m_messageBoxes.last(), QString::fromUtf8("导出完成"));
    const QString counts = QString::fromUtf8("完成 1 个，失败 0 个，已停止 0 个");
    QCOMPARE(driver.m_messageDetails.last(), counts);
    // The expected notice: replaces is 0, there are no actions, the hints are empty and the
    // timeout is -1.
    QCOMPARE(m_recorder.m_notes.first(),
             QStringList({QCoreApplication::applicationName(), "0", "video-x-generic",
                          QString::fromUtf8("导出完成"), counts, "", "0", "-1"}));

    // The window in front: the box alone. An answer to a later call on the same connection
    // comes after any notice sent before it.
    w.AddRecordings({recordings[1]});
    w.activateWindow();
    QVERIFY(WaitUntil([&] { return w.isActiveWindow(); }));
    exportAndWait(2);
    QDBusPendingCall later = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetCapabilities"));
    QVERIFY(WaitUntil([&] { return later.isFinished(); }));
    QVERIFY(!later.isError());
    // Still one notice: the export that ended with the window active raised only the box.
    QCOMPARE(m_recorder.m_notes.size(), 1);
}

QTEST_MAIN(DesktopNoticeTest)
#include "CDesktopNoticeTest.moc"
