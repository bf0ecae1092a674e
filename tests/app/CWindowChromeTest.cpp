// The frameless window's own chrome: flags, glyphs, dragging, maximize/restore, close; and the
// application's look (style sheet, palette, embedded image).

#include "ApplicationLook.h"
#include "EntryText.h"
#include "GuiDriver.h"
#include "IconHelper.h"
#include "MainWindow.h"
#include "MessageBoxes.h"

#include <QtCore/QDir>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDesktopServices>
#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QTreeView>

namespace {

const QChar kMaximize(0xF2D0); // Font Awesome's window-maximize
const QChar kRestore(0xF2D2);  // and window-restore

// Builds a mouse event at a global point and converts that point to the target's local
// coordinates. It delivers the event synchronously through sendEvent, so the handler has finished
// before the caller's next check reads the window's geometry.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Stands in for the desktop's opener of local files.
class UrlRecorder : public QObject {
    Q_OBJECT

public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, so that name must stay
    // "Open". Each URL it receives is appended in order of arrival.
    void Open(const QUrl& url) { m_urls << url; }

public:
    // Holds every URL handed to the handler, in order. The log test compares it against a
    // one-element list, so a second open would fail that comparison.
    QList<QUrl> m_urls;
};

} // namespace

// The suite keeps the name the README cites its cases by.
class MainWindowChromeTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before each test function, so every case starts with cleared settings and
    // does not depend on the order the cases run in.
    void init() { ClearSettings(); }
    void hasFramelessFlagsAndGlyphs();
    void leftButtonDragMovesAndKeepsTheGrabPoint();
    void otherButtonsAndScreenFillingDoNotMove();
    void maximizeAndRestoreExactly();
    void doubleClickOnTitleTextOnly();
    void closeEndsTheLoopWithZero();
    void iconHelperIsOneInstance();
    void styleSheetAndEmbeddedImage();
    void worksWithoutTheSkinFolder();
    void sizeGripFollowsThePointerAndEscKeepsTheWindow();
    void everyButtonIsOnTheScreenShownAndMaximized();
    void theLogButtonOpensTheLogOrSaysWhereItIs();
    void theClosingBoxKeepsItsCountsOnOneLine();
    void dialogsSpeakChineseAndKeepTheDarkLook();
};

void MainWindowChromeTest::hasFramelessFlagsAndGlyphs() {
    MainWindow w;
    // Exactly the three hints; the toolkit itself marks a parentless widget as a window.
    QCOMPARE(unsigned(w.windowFlags() & ~Qt::WindowType_Mask), 0xE800u);
    // The mask comparison above leaves out the type bits, so the window type is checked separately
    // here. The individual hint checks that follow show which flag is wrong when the combined
    // comparison fails.
    QCOMPARE(w.windowType(), Qt::Window);
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowTitleHint));
    QCOMPARE(Child<QPushButton>(w, "btnMenu_Close")->text(), QString(QChar(0xF00D)));
    QCOMPARE(Child<QPushButton>(w, "btnMenu_Max")->text(), QString(kMaximize));
    QCOMPARE(Child<QPushButton>(w, "btnMenu_Min")->text(), QString(QChar(0xF068)));
    QCOMPARE(Child<QLabel>(w, "lab_Ico")->text(), QString(QChar(0xF030)));
    QCOMPARE(Child<QLabel>(w, "lab_Ico")->font().pointSize(), 12);
    QCOMPARE(Child<QPushButton>(w, "btnMenu_Max")->font().pointSize(), 10);
    // Only equality with the helper's family is checked here. If the font failed to load, both
    // families could be empty and this would still pass, which is why the next line also requires
    // a non-empty family.
    QCOMPARE(Child<QPushButton>(w, "btnMenu_Max")->font().family(),
             IconHelper::Instance()->Family());
    QVERIFY2(!IconHelper::Instance()->Family().isEmpty(), "the icon font did not load from ./skin");
    const QFontMetrics glyphs(Child<QPushButton>(w, "btnMenu_Max")->font());
    // Checks that the loaded font holds both glyphs the maximize button switches between, not only
    // the one shown right now.
    QVERIFY(glyphs.inFontUcs4(kMaximize.unicode()) && glyphs.inFontUcs4(kRestore.unicode()));
}

void MainWindowChromeTest::leftButtonDragMovesAndKeepsTheGrabPoint() {
    MainWindow w;
    w.show();
    // The window is moved after show, so the starting position is the one the drag math is based
    // on.
    w.move(40, 30);
    QLabel* title = Child<QLabel>(w, "lab_Title");
    // The grab point lies inside the title label, at (20, 8) in the label's own coordinates.
    const QPoint grab = title->mapToGlobal(QPoint(20, 8));
    const QPoint offset = grab - w.pos();
    SendMouse(title, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    const QPoint to = grab + QPoint(123, 77);
    // Move events carry NoButton as the changing button and the held buttons in the mask, which is
    // the form the toolkit itself uses.
    SendMouse(title, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    // The window moves by exactly the cursor's travel: 40 + 123 = 163 and 30 + 77 = 107.
    QCOMPARE(w.pos(), QPoint(40 + 123, 30 + 77));
    QCOMPARE(to - w.pos(), offset); // the grab point stays under the cursor
    SendMouse(title, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // This move still reports the left button as held. Because the window does not move, the drag
    // is ended by the release event and not by the buttons mask.
    SendMouse(title, QEvent::MouseMove, to + QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), QPoint(163, 107)); // released: no longer dragging
}

void MainWindowChromeTest::otherButtonsAndScreenFillingDoNotMove() {
    MainWindow w;
    w.show();
    w.move(10, 10);
    QWidget* bar = Child<QWidget>(w, "widget_title");
    const QPoint grab = bar->mapToGlobal(QPoint(200, 10));
    // A right-button press and drag on the title bar must not move the window.
    SendMouse(bar, QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
    SendMouse(bar, QEvent::MouseMove, grab + QPoint(90, 40), Qt::NoButton, Qt::RightButton);
    QCOMPARE(w.pos(), QPoint(10, 10));
    // The right button is released so no press state carries over into the screen-filling half of
    // the test.
    SendMouse(bar, QEvent::MouseButtonRelease, grab, Qt::RightButton, Qt::NoButton);

    QTest::mouseClick(Child<QPushButton>(w, "btnMenu_Max"), Qt::LeftButton);
    const QRect filled = w.geometry();
    // The grab point is recomputed because the bar moved along with the window when it filled the
    // screen.
    const QPoint grab2 = bar->mapToGlobal(QPoint(200, 10));
    SendMouse(bar, QEvent::MouseButtonPress, grab2, Qt::LeftButton, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseMove, grab2 + QPoint(90, 40), Qt::NoButton, Qt::LeftButton);
    // While the window fills the screen, a left-button drag leaves its geometry unchanged.
    QCOMPARE(w.geometry(), filled);
}

void MainWindowChromeTest::maximizeAndRestoreExactly() {
    MainWindow w;
    w.show();
    // Irregular values are used so that restoring must reproduce this exact rectangle rather than
    // some default size.
    w.setGeometry(QRect(37, 41, 900, 650));
    const QRect before = w.geometry();
    QPushButton* max = Child<QPushButton>(w, "btnMenu_Max");
    QTest::mouseClick(max, Qt::LeftButton);
    // Available geometry leaves out the screen areas reserved by the desktop, so the window fills
    // only the usable part.
    QCOMPARE(w.geometry(), w.screen()->availableGeometry());
    QCOMPARE(max->text(), QString(kRestore));
    // The tooltip switches to the restore text while the window fills the screen, and back to the
    // maximize text after restoring.
    QCOMPARE(max->toolTip(), QString::fromUtf8("还原"));
    QVERIFY(!w.isMaximized()); // never the toolkit's own maximized state
    QTest::mouseClick(max, Qt::LeftButton);
    QCOMPARE(w.geometry(), before);
    QCOMPARE(max->text(), QString(kMaximize));
    QCOMPARE(max->toolTip(), QString::fromUtf8("最大化"));
    // The click must not leave keyboard focus on the title-bar button.
    QVERIFY(!max->hasFocus());
}

void MainWindowChromeTest::doubleClickOnTitleTextOnly() {
    MainWindow w;
    w.show();
    w.setGeometry(QRect(20, 20, 820, 610));
    const QRect before = w.geometry();
    QLabel* title = Child<QLabel>(w, "lab_Title");
    QLabel* icon = Child<QLabel>(w, "lab_Ico");
    QWidget* bar = Child<QWidget>(w, "widget_title");
    // Double-clicks on the icon and on the bare title bar must leave the geometry alone. Each
    // double-click is followed by a release, so no press state lingers between the two targets.
    for (QWidget* target : {static_cast<QWidget*>(icon), bar}) {
        SendMouse(target, QEvent::MouseButtonDblClick, target->mapToGlobal(QPoint(5, 5)),
                  Qt::LeftButton, Qt::LeftButton);
        SendMouse(target, QEvent::MouseButtonRelease, target->mapToGlobal(QPoint(5, 5)),
                  Qt::LeftButton, Qt::NoButton);
        QCOMPARE(w.geometry(), before);
    }
    // Only a double-click on the title text toggles between filling the screen and the saved
    // geometry.
    SendMouse(title, QEvent::MouseButtonDblClick, title->mapToGlobal(QPoint(5, 5)), Qt::LeftButton,
              Qt::LeftButton);
    QCOMPARE(w.geometry(), w.screen()->availableGeometry());
    QCOMPARE(Child<QPushButton>(w, "btnMenu_Max")->toolTip(), QString::fromUtf8("还原"));
    SendMouse(title, QEvent::MouseButtonDblClick, title->mapToGlobal(QPoint(5, 5)), Qt::LeftButton,
              Qt::LeftButton);
    QCOMPARE(w.geometry(), before);
    QCOMPARE(Child<QPushButton>(w, "btnMenu_Max")->text(), QString(kMaximize));
}

void MainWindowChromeTest::closeEndsTheLoopWithZero() {
    MainWindow w;
    w.show();
    // A zero-delay timer fires only once the event loop started by exec below is running, so the
    // close click happens inside that loop.
    QTimer::singleShot(
        0, &w, [&] { QTest::mouseClick(Child<QPushButton>(w, "btnMenu_Close"), Qt::LeftButton); });
    // The watchdog ends the loop with 99 after ten seconds. A close button that does not end the
    // loop then fails the comparison instead of hanging the run.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    // exec returns the code the loop was ended with, and the close button must end it with 0.
    QCOMPARE(QCoreApplication::exec(), 0);
}

void MainWindowChromeTest::iconHelperIsOneInstance() {
    IconHelper* first = IconHelper::Instance();
    QCOMPARE(IconHelper::Instance(), first);
    // The helper is parented to the application object, so its lifetime follows the application's.
    QCOMPARE(first->parent(), static_cast<QObject*>(QCoreApplication::instance()));
    QLabel label;
    // SetIcon puts the glyph into the label's text and applies the given point size to the label's
    // font.
    first->SetIcon(&label, QChar(0xF030), 17);
    QCOMPARE(label.text(), QString(QChar(0xF030)));
    QCOMPARE(label.font().pointSize(), 17);
}

void MainWindowChromeTest::styleSheetAndEmbeddedImage() {
    QTemporaryDir dir;
    QFile css(dir.filePath("a.css"));
    QVERIFY(css.open(QIODevice::WriteOnly));
    // The explicit length writes the embedded NUL byte into the file. The expected result on the
    // next line shows that reading stops at that NUL.
    css.write(QByteArray("QLabel { color: red; }\0QWidget { color: blue; }", 46));
    css.close();
    QCOMPARE(ApplicationLook::ReadStyleSheet(css.fileName()), QString("QLabel { color: red; }"));
    // A missing file gives an empty string rather than an error.
    QCOMPARE(ApplicationLook::ReadStyleSheet(dir.filePath("missing.css")), QString());
    QFile latin(dir.filePath("l.css"));
    QVERIFY(latin.open(QIODevice::WriteOnly));
    // A lone 0xE9 byte is not valid UTF-8. The expected "é" shows the reader falls back to Latin-1
    // for such a file.
    latin.write("/* \xe9 */");
    latin.close();
    QCOMPARE(ApplicationLook::ReadStyleSheet(latin.fileName()), QString::fromUtf8("/* é */"));

    QResource image(":/IconAdd/skin/checkbox_checked.png");
    QVERIFY(image.isValid());
    // The image resource must be stored uncompressed and, as the next lines check, be a 52×52
    // indexed image that still has an alpha channel.
    QCOMPARE(image.compressionAlgorithm(), QResource::NoCompression);
    QImage picture(":/IconAdd/skin/checkbox_checked.png");
    QCOMPARE(picture.size(), QSize(52, 52));
    QCOMPARE(picture.format(), QImage::Format_Indexed8);
    QVERIFY(picture.hasAlphaChannel());

    // The application's own sheet parses and the palette derives from #F0F0F0.
    QVERIFY(!ApplicationLook::ReadStyleSheet("./skin/black.css").isEmpty());
    ApplicationLook::Apply(*qApp);
    QCOMPARE(QApplication::palette().color(QPalette::Button), QColor("#F0F0F0"));
    // Windows carry the program's icon at every size the icon theme gets.
    QCOMPARE(QApplication::windowIcon().availableSizes().size(), 7);
    QCOMPARE(QApplication::windowIcon().pixmap(48).size(), QSize(48, 48));
    QCOMPARE(QGuiApplication::desktopFileName(), QString("vyrk-converter"));
    // Apply installs a style sheet for the whole application. Clearing it keeps the later cases in
    // this process from inheriting that look.
    qApp->setStyleSheet(QString());
}

// Also run on its own from a folder without ./skin (see tests/CMakeLists.txt): no font, no
// style sheet, no status images, and the window still works.
void MainWindowChromeTest::worksWithoutTheSkinFolder() {
    // With ./skin present this only logs. Without it, reading the application's sheet must yield
    // an empty string before the window is checked.
    if (QDir("skin").exists())
        qInfo("running with ./skin present");
    else
        QCOMPARE(ApplicationLook::ReadStyleSheet("./skin/black.css"), QString());
    MainWindow w;
    w.show();
    QPushButton* max = Child<QPushButton>(w, "btnMenu_Max");
    QCOMPARE(max->text(), QString(kMaximize));
    const QRect before = w.geometry();
    QTest::mouseClick(max, Qt::LeftButton);
    QCOMPARE(w.geometry(), w.screen()->availableGeometry());
    QTest::mouseClick(max, Qt::LeftButton);
    QCOMPARE(w.geometry(), before);
}

void MainWindowChromeTest::sizeGripFollowsThePointerAndEscKeepsTheWindow() {
    MainWindow w;
    w.show();
    // Waiting for exposure makes the grip's geometry and mapToGlobal results real before any drag
    // starts.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSizeGrip* grip = w.findChild<QSizeGrip*>();
    QVERIFY(grip);
    // The window starts at the screen's corner so the growth checked below stays on the screen;
    // the short wait lets the move take effect.
    w.move(0, 0);
    QTest::qWait(50);
    const QSize before = w.size();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Skips when the available area is smaller than the starting size plus 120 by 70, since the
    // first drag could not be honoured.
    if (screen.width() < before.width() + 120 || screen.height() < before.height() + 70)
        QSKIP("the screen cannot hold a larger window (run under Xvfb by app_size_grip)");
    // Each drag presses at the grip's centre, moves by the offset and releases, then waits 100 ms
    // for the resize to land.
    auto drag = [&](const QPoint& by) {
        const QPoint from = grip->mapToGlobal(grip->rect().center());
        SendMouse(grip, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        SendMouse(grip, QEvent::MouseMove, from + by, Qt::NoButton, Qt::LeftButton);
        SendMouse(grip, QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
        QTest::qWait(100);
    };
    drag(QPoint(120, 70));
    QCOMPARE(w.size(), before + QSize(120, 70));
    drag(QPoint(-60, -30));
    // The second drag starts from the grown size: 120 − 60 = 60 and 70 − 30 = 40 above the
    // starting size.
    QCOMPARE(w.size(), before + QSize(60, 40));
    // Down to what the layout needs: the list gives way.
    drag(QPoint(-2000, -2000));
    // Shrinking far past any sensible size stops exactly at the layout's minimum size hint.
    QCOMPARE(w.size(), w.minimumSizeHint());
    QVERIFY(w.height() < 400);

    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        // The keys are stored as ints in the list, so each is cast back to Qt::Key before being
        // sent to the window and then to the file list.
        QTest::keyClick(&w, static_cast<Qt::Key>(key));
        QTest::keyClick(Child<QListWidget>(w, "FileList"), static_cast<Qt::Key>(key));
    }
    QVERIFY(w.isVisible());
    // The window stays visible and result() stays 0, so neither Escape nor Return closed the
    // window.
    QCOMPARE(w.result(), 0);
}

// Also run on its own under Xvfb on a 1600×1000 screen at twice the scale, 800×500 logical
// pixels (app_fits_small_screen), smaller than the form.
void MainWindowChromeTest::everyButtonIsOnTheScreenShownAndMaximized() {
    // The look is applied first so the style sheet's sizes count toward the minimum size hint
    // checked below.
    ApplicationLook::Apply(*qApp);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    qInfo("available %dx%d at scale %.1f; the layout needs %dx%d", area.width(), area.height(),
          w.devicePixelRatioF(), w.minimumSizeHint().width(), w.minimumSizeHint().height());
    QVERIFY(area.width() >= w.minimumSizeHint().width());
    QVERIFY(area.height() >= w.minimumSizeHint().height());
    const QList<QPushButton*> buttons = w.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 9); // the title bar's four and the form's five
    auto onScreen = [&] {
        for (QPushButton* b : buttons) {
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            // Not squeezed below its minimum (the form's, else what its text needs), and wholly
            // on the screen.
            const int least =
                b->minimumWidth() > 0 ? b->minimumWidth() : b->minimumSizeHint().width();
            if (!b->isVisible() || b->width() < least || !area.contains(r)) {
                qWarning("%s at %d,%d %dx%d", qPrintable(b->objectName()), r.x(), r.y(), r.width(),
                         r.height());
                return false;
            }
        }
        return true;
    };
    // Placement may land asynchronously, so the test polls until the whole window lies inside the
    // available area.
    QVERIFY(WaitUntil([&] { return area.contains(w.geometry()); }));
    QVERIFY(onScreen());
    QTest::mouseClick(Child<QPushButton>(w, "btnMenu_Max"), Qt::LeftButton);
    QVERIFY(WaitUntil([&] { return w.geometry() == area; }));
    QVERIFY(onScreen());
    QTest::mouseClick(Child<QPushButton>(w, "btnMenu_Max"), Qt::LeftButton);
    // Asking for a 1×1 size gets clamped, and the test waits until the window reaches exactly its
    // minimum size.
    w.resize(1, 1);
    QVERIFY(WaitUntil([&] { return w.size() == w.minimumSize(); }));
    QVERIFY(onScreen());
    // The application's style sheet is cleared so later cases in this process do not inherit it.
    qApp->setStyleSheet(QString());
}

// The log is $XDG_STATE_HOME/vyrk2mp4/vyrk-converter.log (a folder of this test, see
// GuiDriver); the desktop's opener is stood in for by Qt's own hook for file URLs.
void MainWindowChromeTest::theLogButtonOpensTheLogOrSaysWhereItIs() {
    // The original value is kept so it can be put back after the second half points the variable
    // at a file.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString log = state + "/vyrk2mp4/vyrk-converter.log";
    UrlRecorder opened;
    // File URLs are routed to the recorder's Open slot instead of the desktop, so the test can see
    // what would have been opened.
    QDesktopServices::setUrlHandler("file", &opened, "Open");
    GuiDriver driver;
    {
        MainWindow w;
        w.show();
        QPushButton* button = Child<QPushButton>(w, "btnMenu_Log");
        QCOMPARE(button->toolTip(), QString::fromUtf8("打开日志"));
        QCOMPARE(button->text(), QString(QChar(0xF0F6)));
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(button, Qt::LeftButton);
        // Exactly one URL, the log's local path, is opened. The next line shows the click also
        // makes the log file exist.
        QCOMPARE(opened.m_urls, QList<QUrl>({QUrl::fromLocalFile(log)}));
        QVERIFY(QFile::exists(log));
    }
    QDesktopServices::unsetUrlHandler("file");

    // A state folder that cannot be made: the box names the file and why.
    QTemporaryDir dir;
    // A regular file stands where a folder is expected, so creating vyrk2mp4 beneath it must fail.
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocker.fileName()));
    {
        MainWindow w;
        w.show();
        QTest::mouseClick(Child<QPushButton>(w, "btnMenu_Log"), Qt::LeftButton);
    }
    // The variable is restored before the comparisons, because a failing QCOMPARE returns early
    // and would otherwise leave it changed.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    // Exactly one message box is shown. Its details name the reason and the full log path under
    // the blocking file.
    QCOMPARE(driver.m_messageBoxes, QStringList(QString::fromUtf8("无法打开日志")));
    QCOMPARE(driver.m_messageDetails.first(),
             QString::fromUtf8("日志文件无法创建（路径中有一项不是文件夹）：\n") +
                 blocker.fileName() + "/vyrk2mp4/vyrk-converter.log");
}

void MainWindowChromeTest::theClosingBoxKeepsItsCountsOnOneLine() {
    ApplicationLook::Apply(*qApp);
    MainWindow w;
    w.show();
    GuiDriver driver;
    QStringList lines;
    // The hook runs on each box before it is answered. Integer division of the label's height by
    // the line spacing gives the number of text lines, so one line reads "1".
    driver.m_beforeAnswer = [&](QWidget* box) {
        const auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        lines << QString::number(label->height() / label->fontMetrics().lineSpacing());
    };
    for (const QString& counts : {EntryText::Counts(2, 0, 0), EntryText::Counts(12, 3, 1, 4, 2)})
        MessageBoxes::Show(&w, QString::fromUtf8("导出完成"), counts);
    // The style sheet is cleared before the comparison, so a failure does not leave it set for
    // later cases.
    qApp->setStyleSheet(QString());
    QCOMPARE(lines, QStringList({"1", "1"}));
}

void MainWindowChromeTest::dialogsSpeakChineseAndKeepTheDarkLook() {
    QVERIFY(ApplicationLook::LoadQtTranslation(*qApp));
    qApp->setStyleSheet(ApplicationLook::ReadStyleSheet("./skin/black.css"));
    QFileDialog dialog;
    // The non-native dialog builds the toolkit's own widgets, so children such as "lookInLabel"
    // and "listView" can be found by name.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QLabel*>("lookInLabel")->text(), QString::fromUtf8("查找范围："));
    QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
    // The file list is dark with light text, as in the window.
    QAbstractItemView* files = dialog.findChild<QListView*>("listView");
    const QImage picture = files->viewport()->grab().toImage();
    // The pixel is sampled near the bottom-right corner, away from any listed entries, so it shows
    // the background colour.
    const QColor background = picture.pixelColor(picture.width() - 3, picture.height() - 3);
    QVERIFY2(background.lightness() < 60, qPrintable(background.name()));
    QVERIFY(files->palette().color(QPalette::Text).lightness() > 180);

    // Fitted as the window's dialogs are, its details show size, type and date in full.
    QTemporaryDir dir;
    QFile recording(dir.filePath(QString::fromUtf8("演播厅 2026-12-09.Vyrk")));
    // The file holds 3 << 20 bytes, which is 3 MiB; write returns the byte count, so any nonzero
    // count passes.
    QVERIFY(recording.open(QIODevice::WriteOnly) && recording.write(QByteArray(3 << 20, 'x')));
    recording.close();
    ApplicationLook::FitFileDialog(dialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(dir.path());
    auto* details = dialog.findChild<QTreeView*>("treeView");
    const QAbstractItemView* view = details;
    // The test waits for the listing to show the single file, then requires columns 1 to 3 to be
    // at least as wide as their contents' size hints.
    QVERIFY(WaitUntil([&] {
        if (details->model()->rowCount(details->rootIndex()) != 1)
            return false;
        for (int column = 1; column < 4; ++column)
            if (details->header()->sectionSize(column) < view->sizeHintForColumn(column))
                return false;
        return true;
    }));
    // The application's style sheet is cleared once the dialog checks are done.
    qApp->setStyleSheet(QString());
}

// QTEST_MAIN creates the application object and runs each private slot as a test case, calling
// init before each one.
QTEST_MAIN(MainWindowChromeTest)
#include "CWindowChromeTest.moc"
