// window-screenshots OUTDIR: drives the real window and saves pictures of it: empty, the add
// dialog, recordings listed, the keyboard focus on a button, the list, the check box and the
// folder field, an export running (with a failed entry and its reason), the context menu of
// that entry, the closing box and the window when the export is over.
// window-screenshots --small OUTDIR: the window on its screen as shown and maximized, for a
// screen smaller than the form (scripts/screenshot.sh: 1600×1000 at twice the scale).
// scripts/screenshot.sh runs both under Xvfb.

#include "ApplicationLook.h"
#include "EntryState.h"
#include "GuiDriver.h"
#include "MainWindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cstdio>

namespace {

bool Report(bool ok, const QString& path) {
    printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    return ok;
}

bool Save(QWidget& w, const QString& path) {
    QCoreApplication::processEvents();
    return Report(w.grab().save(path), path);
}

// The whole screen, for pictures with menus and dialogs, which are windows of their own.
bool SaveScreen(const QString& path) {
    QCoreApplication::processEvents();
    return Report(QGuiApplication::primaryScreen()->grabWindow(0).save(path), path);
}

template <typename T> T* Visible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

// The window with the keyboard focus on `target`, as the Tab key puts it there.
bool SaveFocus(QWidget& window, QWidget* target, const QString& path) {
    window.activateWindow(); // only the active window shows where its focus is
    WaitUntil([&] { return window.isActiveWindow(); }, 5000);
    target->setFocus(Qt::TabFocusReason);
    QTest::qWait(100);
    return Save(window, path);
}

// The window on a screen that may be smaller than the form, as shown and maximized.
int SmallScreen(const QString& out, const QStringList& recordings) {
    MainWindow window;
    window.show();
    window.AddRecordings(recordings);
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(300);
    bool ok = SaveScreen(out + "/small-screen.png");
    QTest::mouseClick(window.findChild<QPushButton*>("btnMenu_Max"), Qt::LeftButton);
    QTest::qWait(300);
    ok = SaveScreen(out + "/small-screen-maximized.png") && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool small = argc == 3 && QString(argv[1]) == "--small";
    if (argc != 2 && !small) {
        fprintf(stderr, "usage: window-screenshots [--small] OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);
    QDir().mkpath(out);
    ApplicationLook::Apply(app);

    QTemporaryDir dir;
    QStringList recordings;
    QFile corrupt(dir.filePath(QString::fromUtf8("损坏的录像.Vyrk")));
    corrupt.open(QIODevice::WriteOnly);
    corrupt.write(QByteArray(3 << 20, '\x5a'));
    corrupt.close();
    recordings << corrupt.fileName();
    for (const QString& name : {QString::fromUtf8("会场A-主机位.Vyrk"), QString("lobby-north.Vyrk"),
                                QString::fromUtf8("演播厅 2026-12-09.Vyrk")}) {
        const QString path = dir.filePath(name);
        RunOurProgram("vyrk-sample",
                      {"-o", path, "--seconds", small ? "1" : "40", "--unique", "25", "--width",
                       "640", "--height", "360", "--noise", "20", "--quiet"});
        recordings << path;
    }
    if (small)
        return SmallScreen(out, recordings);

    GuiDriver driver;
    MainWindow window;
    window.show();
    window.move(40, 40);
    QTest::qWait(300);
    bool ok = Save(window, out + "/empty.png");

    // The add dialog, as the operator sees it before choosing.
    QTimer::singleShot(1500, [&] {
        if (QFileDialog* dialog = Visible<QFileDialog>()) {
            dialog->setDirectory(dir.path());
            QTest::qWait(800);
            ok = SaveScreen(out + "/add-dialog.png") && ok;
        }
        driver.AcceptNextFileDialog(recordings);
    });
    QTest::mouseClick(window.findChild<QPushButton*>("AddFButton"), Qt::LeftButton);
    QListWidget* list = window.findChild<QListWidget*>("FileList");
    list->setCurrentRow(1);
    QTest::qWait(200);
    ok = Save(window, out + "/listed.png") && ok;

    ok = SaveFocus(window, window.findChild<QPushButton*>("AddFButton"),
                   out + "/focus-button.png") &&
         ok;
    ok = SaveFocus(window, list, out + "/focus-list.png") && ok;
    auto* beside = window.findChild<QCheckBox*>("UseSrcDirCheckBox");
    beside->setChecked(false);
    ok = SaveFocus(window, beside, out + "/focus-checkbox.png") && ok;
    ok = SaveFocus(window, window.findChild<QLineEdit*>("ExportDirEdit"),
                   out + "/focus-field.png") &&
         ok;
    beside->setChecked(true);
    list->setFocus();

    // The closing box, as it opens.
    driver.m_beforeAnswer = [&](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        if (box && box->text() == QString::fromUtf8("导出完成"))
            ok = Report(box->grab().save(out + "/done-box.png"), out + "/done-box.png") && ok;
    };

    QTest::mouseClick(window.findChild<QPushButton*>("ExportButton"), Qt::LeftButton);
    WaitUntil([&] { return list->item(2)->data(EntryRole::kProgress).toInt() >= 30; }, 600000);
    list->clearSelection();
    ok = Save(window, out + "/exporting.png") && ok;

    // The failed entry's context menu, then its reason.
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTimer::singleShot(600, [&] {
        ok = SaveScreen(out + "/menu.png") && ok;
        if (QMenu* menu = Visible<QMenu>())
            menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &menuEvent);

    WaitUntil([&] { return !window.IsExporting(); }, 600000);
    QTest::qWait(300);
    list->setCurrentRow(0);
    ok = Save(window, out + "/done.png") && ok;
    return ok ? 0 : 1;
}
