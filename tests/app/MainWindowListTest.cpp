// The recording list, the output-folder controls and the two stored settings.

#include "GuiDriver.h"
#include "MainWindow.h"

#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <QtGui/QContextMenuEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <memory>

namespace {

// Uses the same organisation and application names as ClearSettings, so it reads the store the
// window writes. Each call returns a new QSettings object, held in a unique_ptr because QSettings
// cannot be copied.
std::unique_ptr<QSettings> Store() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Tarnvel",
                                       "vyrk-converter");
}

// Returns the item texts in row order; the tests compare them with absolute paths, so each item's
// text is expected to be its path.
QStringList Listed(MainWindow& w) {
    QStringList out;
    QListWidget* list = Child<QListWidget>(w, "FileList");
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Writes a one-byte file and returns its absolute path. Any folders in name must exist already,
// and the QFile closes when f goes out of scope.
QString Touch(const QTemporaryDir& dir, const QString& name) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return QFileInfo(f).absoluteFilePath();
}

} // namespace

// A single GuiDriver serves every test slot. Its timer keeps polling, so a dialog opened by a
// click is answered inside the dialog's own modal loop, and the click returns only once that
// dialog has closed. m_fileDialogsSeen keeps counting across tests, so each test compares against
// a snapshot it takes first.
class MainWindowListTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test, so each window starts with no stored settings.
    void init() { ClearSettings(); }
    void firstStartStoresTheDefaults();
    void storedFalseUnticksAndEnablesTheFolderControls();
    void settingsFollowTheControls();
    void addsThroughTheFileDialogWithoutDuplicates();
    void removeAndClearFreeThePathsAgain();
    void dropsKeysAndTheMenuChangeTheList();

private:
    GuiDriver m_driver;
};

void MainWindowListTest::firstStartStoresTheDefaults() {
    MainWindow w;
    QVERIFY(Child<QCheckBox>(w, "UseSrcDirCheckBox")->isChecked());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QCOMPARE(Child<QLineEdit>(w, "ExportDirEdit")->text(), desktop);
    QVERIFY(!Child<QLineEdit>(w, "ExportDirEdit")->isEnabled());
    QVERIFY(!Child<QPushButton>(w, "SelectExportDir")->isEnabled());
    auto s = Store();
    QCOMPARE(s->value("isUseSrcDir").toBool(), true);
    // The comparison above would also pass by accident for some non-bool values; this line
    // confirms that the key was actually written on the first start.
    QVERIFY(s->contains("isUseSrcDir"));
    QCOMPARE(s->value("Dir").toString(), desktop);
}

// The block ends the QSettings object's life, and so writes the values, before the window reads
// them.
void MainWindowListTest::storedFalseUnticksAndEnablesTheFolderControls() {
    {
        auto s = Store();
        s->setValue("isUseSrcDir", false);
        s->setValue("Dir", "/srv/exports");
    }
    MainWindow w;
    QVERIFY(!Child<QCheckBox>(w, "UseSrcDirCheckBox")->isChecked());
    QVERIFY(Child<QLineEdit>(w, "ExportDirEdit")->isEnabled());
    QVERIFY(Child<QPushButton>(w, "SelectExportDir")->isEnabled());
    QCOMPARE(Child<QLineEdit>(w, "ExportDirEdit")->text(), QString("/srv/exports"));
    // Loading a stored false must not overwrite it with the default.
    QCOMPARE(Store()->value("isUseSrcDir").toBool(), false);
}

void MainWindowListTest::settingsFollowTheControls() {
    QTemporaryDir dir;
    {
        MainWindow w;
        w.show();
        QCheckBox* box = Child<QCheckBox>(w, "UseSrcDirCheckBox");
        // setChecked emits its signal synchronously, so the value is already stored when the next
        // line reads it.
        box->setChecked(false);
        QCOMPARE(Store()->value("isUseSrcDir").toBool(), false);
        QVERIFY(Child<QLineEdit>(w, "ExportDirEdit")->isEnabled());
        // Typed by hand: stored only when the folder dialog closes, even when cancelled.
        Child<QLineEdit>(w, "ExportDirEdit")->setText("/typed/by/hand");
        QCOMPARE(Store()->value("Dir").toString(),
                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        m_driver.CancelNextFileDialog();
        QTest::mouseClick(Child<QPushButton>(w, "SelectExportDir"), Qt::LeftButton);
        QCOMPARE(Store()->value("Dir").toString(), QString("/typed/by/hand"));
        m_driver.AcceptNextFolderDialog(dir.path());
        QTest::mouseClick(Child<QPushButton>(w, "SelectExportDir"), Qt::LeftButton);
        QCOMPARE(Child<QLineEdit>(w, "ExportDirEdit")->text(), dir.path());
        QCOMPARE(Store()->value("Dir").toString(), dir.path());
        // Typed and finished with Enter: stored at once, and no button is pressed.
        QLineEdit* edit = Child<QLineEdit>(w, "ExportDirEdit");
        edit->clear();
        QTest::keyClicks(edit, "/typed/again");
        // The count is taken before Enter so the test can show that Return opened no folder
        // dialog; qWait(100) gives the driver's 15 ms poll several turns to notice one if it had
        // opened.
        const int dialogs = m_driver.m_fileDialogsSeen;
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(Store()->value("Dir").toString(), QString("/typed/again"));
        QTest::qWait(100);
        QCOMPARE(m_driver.m_fileDialogsSeen, dialogs);
        edit->setText(dir.path());
        // Emitting editingFinished directly stores the folder without any key presses.
        emit edit->editingFinished();
        box->setChecked(true);
        QCOMPARE(Store()->value("isUseSrcDir").toBool(), true);
        // Ticking the box again leaves the folder text as it was.
        QCOMPARE(Child<QLineEdit>(w, "ExportDirEdit")->text(), dir.path());
    }
    // A second window, built after the first one is destroyed, must read back both values that the
    // first one stored.
    MainWindow again;
    QVERIFY(Child<QCheckBox>(again, "UseSrcDirCheckBox")->isChecked());
    QCOMPARE(Child<QLineEdit>(again, "ExportDirEdit")->text(), dir.path());
    // This test opened at least the two folder dialogs above.
    QCOMPARE(m_driver.m_fileDialogsSeen >= 2, true);
}

void MainWindowListTest::addsThroughTheFileDialogWithoutDuplicates() {
    QTemporaryDir dir;
    const QString a = Touch(dir, "a.Vyrk");
    const QString b = Touch(dir, "b.Vyrk");
    // A.Vyrk differs from a.Vyrk only in case; it is created as a separate file and must be kept
    // as a separate entry.
    const QString upper = Touch(dir, "A.Vyrk");
    MainWindow w;
    w.show();
    QPushButton* add = Child<QPushButton>(w, "AddFButton");
    m_driver.AcceptNextFileDialog({a, b});
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(Listed(w), QStringList({a, b}));
    QListWidget* list = Child<QListWidget>(w, "FileList");
    // Icons are compared by cacheKey against the Waiting icon; a new entry's UserRole data is 0.
    QCOMPARE(list->item(0)->icon().cacheKey(),
             w.IconFor(MainWindow::EntryState::Waiting).cacheKey());
    QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), 0);

    m_driver.AcceptNextFileDialog({b, upper});
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(Listed(w), QStringList({a, b, upper})); // b skipped; A.Vyrk is another path

    m_driver.CancelNextFileDialog();
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(Listed(w).size(), 3);
}

void MainWindowListTest::removeAndClearFreeThePathsAgain() {
    QTemporaryDir dir;
    const QString a = Touch(dir, "a.Vyrk");
    const QString b = Touch(dir, "b.Vyrk");
    MainWindow w;
    w.show();
    QListWidget* list = Child<QListWidget>(w, "FileList");
    QPushButton* add = Child<QPushButton>(w, "AddFButton");
    m_driver.AcceptNextFileDialog({a, b});
    QTest::mouseClick(add, Qt::LeftButton);
    // A row of -1 leaves no current item.
    list->setCurrentRow(-1);
    QTest::mouseClick(Child<QPushButton>(w, "DeleteButton"), Qt::LeftButton);
    QCOMPARE(Listed(w), QStringList({a, b})); // no current entry: nothing removed
    list->setCurrentRow(0);
    QTest::mouseClick(Child<QPushButton>(w, "DeleteButton"), Qt::LeftButton);
    QCOMPARE(Listed(w), QStringList({b}));
    m_driver.AcceptNextFileDialog({a});
    QTest::mouseClick(add, Qt::LeftButton);
    // The path freed by removal is accepted again and goes to the end of the list.
    QCOMPARE(Listed(w), QStringList({b, a}));
    QTest::mouseClick(Child<QPushButton>(w, "DeleteAllButton"), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    m_driver.AcceptNextFileDialog({a, b});
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(Listed(w), QStringList({a, b}));
}

void MainWindowListTest::dropsKeysAndTheMenuChangeTheList() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("day/sub/deeper"));
    const QString x = Touch(dir, "day/x.Vyrk");
    // The extension is written in capitals here and must still be taken; notes.txt next to it must
    // be ignored.
    const QString y = Touch(dir, "day/sub/deeper/y.VYRK");
    Touch(dir, "day/sub/notes.txt");
    const QString z = Touch(dir, "z.Vyrk");
    const QString note = Touch(dir, "readme.txt");
    // link.Vyrk is a symbolic link to z.Vyrk.
    QVERIFY(QFile::link(z, dir.filePath("link.Vyrk")));
    MainWindow w;
    w.show();
    QListWidget* list = Child<QListWidget>(w, "FileList");
    QMimeData data;
    // The drop carries a folder, a file, a link to that file, a text file and a remote URL.
    // Sorting by path puts day/sub/deeper/y.VYRK before day/x.Vyrk because "s" sorts before "x",
    // which gives y, x, z.
    data.setUrls({QUrl::fromLocalFile(dir.filePath("day")), QUrl::fromLocalFile(z),
                  QUrl::fromLocalFile(dir.filePath("link.Vyrk")), QUrl::fromLocalFile(note),
                  QUrl("https://example.com/a.Vyrk")});
    // As a drag from a file manager arrives: enter, then drop; true when both were taken.
    auto dropOnList = [&] {
        const QPoint at(20, 20);
        // A real drag sends enter before drop; a drop whose enter was refused never arrives.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        return enter.isAccepted() && drop.isAccepted();
    };
    QVERIFY(dropOnList());
    // Folders searched through, sorted; the link is the same file as z.Vyrk; no other files.
    QCOMPARE(Listed(w), QStringList({y, x, z}));
    // The second identical drop adds nothing, because every path is already listed.
    QVERIFY(dropOnList());
    QCOMPARE(Listed(w).size(), 3);
    // Picking the link in the file dialog is refused as well, since it is the same file as z.Vyrk.
    m_driver.AcceptNextFileDialog({dir.filePath("link.Vyrk")});
    QTest::mouseClick(Child<QPushButton>(w, "AddFButton"), Qt::LeftButton);
    QCOMPARE(Listed(w).size(), 3);

    // Several entries at once: Delete on the list, then the menu's remove.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    // The window is made active and the list given focus so that key handling which depends on
    // them reaches the list.
    QApplication::setActiveWindow(&w);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Listed(w), QStringList({x}));
    // The menu key opens the current entry's menu wherever the focus is; Ctrl+O adds.
    m_driver.ChooseNextMenuAction(QString::fromUtf8("移除"));
    list->setCurrentRow(0);
    Child<QPushButton>(w, "AddFButton")->setFocus();
    // The Menu key goes to the button, not to the list. The menu appears as a top-level QMenu that
    // the driver answers on a later poll, hence the wait below.
    QTest::keyClick(Child<QPushButton>(w, "AddFButton"), Qt::Key_Menu);
    QVERIFY(WaitUntil([&] { return list->count() == 0; }, 5000));
    // The menu offered exactly one enabled action that was not a separator.
    QCOMPARE(m_driver.m_menuActions, QStringList({QString::fromUtf8("移除")}));
    QVERIFY(dropOnList()); // freed paths can come back
    QCOMPARE(Listed(w), QStringList({y, x, z}));
    const int dialogs = m_driver.m_fileDialogsSeen;
    m_driver.AcceptNextFileDialog({note});
    QApplication::setActiveWindow(&w);
    // Ctrl+O is sent to the list; one more file dialog must be seen. The test does not check
    // whether the .txt file is then listed.
    QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_driver.m_fileDialogsSeen, dialogs + 1);
}

QTEST_MAIN(MainWindowListTest)
#include "MainWindowListTest.moc"
