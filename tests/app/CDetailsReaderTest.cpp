// The details each entry shows under its path, read from the recording on the reader's thread.

#include "EntryState.h"
#include "EntryText.h"
#include "GuiDriver.h"
#include "MainWindow.h"

#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>
#include <QtGui/QHelpEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>

namespace {

QString Details(QListWidget& list, int row) {
    return list.item(row)->data(EntryRole::kDetails).toString();
}

} // namespace

class CDetailsReaderTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ClearSettings(); }
    void entriesShowChannelsSizeTimeAndLength();

private:
    GuiDriver m_driver; // answers Yes when clearing the list asks
};

void CDetailsReaderTest::entriesShowChannelsSizeTimeAndLength() {
    QTemporaryDir dir;
    const QString rec = dir.filePath("rig.Vyrk");
    QVERIFY(RunOurProgram("vyrk-sample",
                          {"-o", rec, "--channels", "4", "--seconds", "3", "--width", "64",
                           "--height", "64", "--clock-base", "1700000000000000", "--quiet"}));
    const QString other = dir.filePath("notes.Vyrk");
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'x'));
    file.close();
    // The recording time on this machine's clock, as the export names it.
    const QString expected =
        QString::fromUtf8("4 个通道 · %1 · %2 · 3秒")
            .arg(EntryText::Size(QFileInfo(rec).size()))
            .arg(QDateTime::fromMSecsSinceEpoch(1700000000000).toString("yyyy-MM-dd HH:mm:ss"));

    MainWindow w;
    w.show();
    QListWidget* list = Child<QListWidget>(w, "FileList");
    for (int round = 0; round < 2; ++round) { // removed, a recording is read again when added
        w.AddRecordings({rec, other});
        QVERIFY(WaitUntil([&] { return Details(*list, 0) == expected; }));
        QVERIFY(Details(*list, 1).startsWith(QString::fromUtf8("不是可识别的录像文件")));
        QVERIFY(Details(*list, 1).endsWith(QString::fromUtf8(" · 4.9 KB")));
        QTest::mouseClick(Child<QPushButton>(w, "DeleteAllButton"), Qt::LeftButton);
        QCOMPARE(list->count(), 0);
    }

    // The details take a line of their own and are in the tool tip under the path.
    w.AddRecordings({rec});
    QVERIFY(WaitUntil([&] { return Details(*list, 0) == expected; }));
    QVERIFY(list->visualItemRect(list->item(0)).height() > 2 * list->fontMetrics().height());
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QHelpEvent tip(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &tip);
    QVERIFY(QToolTip::text().startsWith(rec + "\n" + expected));
}

QTEST_MAIN(CDetailsReaderTest)
#include "CDetailsReaderTest.moc"
