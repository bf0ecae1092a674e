// The export runner: jobs, icons, buttons, folders, failures and closing during an export.

#include "COutputFolders.h"
#include "GuiDriver.h"
#include "MainWindow.h"

#include <QtCore/QDateTime>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include "ScopedTmpfs.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Runs vyrk-sample with a 64×64 picture and appends the extra arguments. A failure only logs a
// warning and the path is returned anyway, so the test fails later, where the recording is used.
QString MakeRecording(const QTemporaryDir& dir, const QString& name,
                      const QStringList& extra = {}) {
    const QString path = dir.filePath(name);
    QString output;
    if (!RunOurProgram("vyrk-sample",
                       QStringList({"-o", path, "--width", "64", "--height", "64", "--quiet"}) +
                           extra,
                       &output))
        qWarning("vyrk-sample failed: %s", qPrintable(output));
    return path;
}

// Records every icon an entry shows, in order, as states of the window.
class IconLog {
public:
    // Logs every dataChanged of the list model. The IconLog must be built before the changes it
    // should see, which is why the tests create it before adding or exporting.
    explicit IconLog(MainWindow& w) : m_window(w), m_list(*Child<QListWidget>(w, "FileList")) {
        // The details, read beside the export, say nothing of its states.
        QObject::connect(
            m_list.model(), &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
                // Only a change whose roles are exactly the details role is skipped. A change that
                // includes other roles as well, or that has an empty roles vector (meaning every
                // role), is still recorded.
                if (roles == QVector<int>{EntryRole::kDetails})
                    return;
                for (int row = from.row(); row <= to.row(); ++row)
                    Record(row);
            });
    }
    // Returns an empty list for a row that never changed, which the tests use to show that no job
    // ran.
    QList<EntryState> Of(int row) const { return m_states.value(row); }
    EntryState Last(int row) const { return m_states.value(row).last(); }

private:
    // Matches the entry's icon against the icons of four states by cache key. A state is appended
    // only when it differs from the last one logged, so repeated progress updates under the same
    // icon give one entry: Waiting, Running, Running, Done logs Waiting, Running, Done. An icon of
    // any other state, such as Stopped or Damaged, logs nothing.
    void Record(int row) {
        const qint64 key = m_list.item(row)->icon().cacheKey();
        for (auto s :
             {EntryState::Waiting, EntryState::Running, EntryState::Done, EntryState::Failed})
            if (m_window.IconFor(s).cacheKey() == key &&
                (m_states[row].isEmpty() || m_states[row].last() != s))
                m_states[row] << s;
    }
    MainWindow& m_window;
    QListWidget& m_list;
    // Keyed by the row number the entry had when the change arrived.
    QMap<int, QList<EntryState>> m_states;
};

// True only when all four buttons are in the given state.
bool ButtonsEnabled(MainWindow& w, bool enabled) {
    for (const char* name : {"ExportButton", "DeleteAllButton", "DeleteButton", "AddFButton"})
        if (Child<QPushButton>(w, name)->isEnabled() != enabled)
            return false;
    return true;
}

// During an export entries can be added, not removed, and the export button stops it.
bool Exporting(MainWindow& w) {
    for (const char* name : {"DeleteAllButton", "DeleteButton"})
        if (Child<QPushButton>(w, name)->isEnabled())
            return false;
    if (!Child<QPushButton>(w, "AddFButton")->isEnabled())
        return false;
    // The export button must stay enabled and show the stop label; enabled alone does not prove an
    // export is running.
    return w.IsExporting() && Child<QPushButton>(w, "ExportButton")->isEnabled() &&
           Child<QPushButton>(w, "ExportButton")->text() == QString::fromUtf8("停止导出");
}

int Count(const QStringList& list, const QString& text) {
    return list.count(text);
}

QListWidgetItem* Entry(MainWindow& w, int row) {
    return Child<QListWidget>(w, "FileList")->item(row);
}

EntryState StateOf(MainWindow& w, int row) {
    // The state is stored in the item as an int and cast back to the enum.
    return static_cast<EntryState>(Entry(w, row)->data(EntryRole::kState).toInt());
}

QString Status(MainWindow& w, int row) {
    return Entry(w, row)->data(EntryRole::kStatusText).toString();
}

// The files in a folder, temporary ones included, but for the note naming its recording.
QStringList FilesIn(const QString& folder) {
    // Hidden files are included so that leftover ".N.mp4.part" temporaries would show up in the
    // comparisons. Sorting by name keeps the lists comparable, with digits before letters, e.g.
    // "3.mp4" before "notes.txt".
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(COutputFolders::kOwnerFile);
    return files;
}

// Opens the context menu of an entry as a right click does; the driver picks from it.
void OpenMenu(MainWindow& w, int row) {
    QListWidget* list = Child<QListWidget>(w, "FileList");
    // The item's centre is in viewport coordinates; the global position the event also needs is
    // mapped from it.
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
}

// The title of the box that closes a batch that ran to its end.
const QString kDone = QString::fromUtf8("导出完成");

} // namespace

// The suite keeps the name the README cites its cases by.
class ExportRunnerTest : public QObject {
    Q_OBJECT

private slots:
    // Built once, in m_shared, for every test that needs a slow conversion, instead of being
    // generated again by each test.
    void initTestCase() {
        // A recording that takes a while to convert, for stopping and closing mid-way.
        m_long = MakeRecording(m_shared, "long.Vyrk",
                               {"--channels", "4", "--seconds", "240", "--unique", "25", "--width",
                                "320", "--height", "240", "--noise", "20"});
    }
    // The driver is shared by all tests, so its recorded boxes and its No answer are reset along
    // with the settings before each one.
    void init() {
        ClearSettings();
        m_driver.m_messageBoxes.clear();
        m_driver.m_messageDetails.clear();
        m_driver.m_answerNo = false;
    }
    void exportsEveryRecordingIntoANewNestedFolder();
    void aFolderThatCannotBeMadeStartsNothing();
    void failuresAreExplainedAndTheBatchNeverWaits();
    void aFolderBlockedByAFileFailsWithTheFirstCause();
    void onlyEntriesNotDoneAreConvertedAgain();
    void recordingsNeverShareAFolder();
    void stopMidwayLeavesFinishedFilesAndAStoppedEntry();
    void recordingsDroppedDuringAnExportJoinIt();
    void theBatchOutlivesTheWindowAndClearingAsks();
    void closingDuringAnExportAsksAndLeavesFinishedFiles();

private:
    // Adds the recordings through the window's own file dialog.
    void AddRecordings(MainWindow& w, const QStringList& files) {
        // The driver is told what to answer before the click opens the dialog it answers.
        m_driver.AcceptNextFileDialog(files);
        QTest::mouseClick(Child<QPushButton>(w, "AddFButton"), Qt::LeftButton);
    }
    // Counts occurrences of the text, so count 2 waits for a second box with the same title.
    bool WaitForBox(const QString& text, int count = 1) {
        return WaitUntil([&] { return m_driver.m_messageBoxes.count(text) >= count; });
    }
    void ExportTo(MainWindow& w, const QString& folder) {
        // With the source-folder box unchecked, the export goes to the folder typed in the edit.
        Child<QCheckBox>(w, "UseSrcDirCheckBox")->setChecked(false);
        Child<QLineEdit>(w, "ExportDirEdit")->setText(folder);
        QTest::mouseClick(Child<QPushButton>(w, "ExportButton"), Qt::LeftButton);
    }

    GuiDriver m_driver;
    QTemporaryDir m_shared;
    QString m_long;
};

void ExportRunnerTest::exportsEveryRecordingIntoANewNestedFolder() {
    QTemporaryDir dir;
    const QString first = m_long; // long enough for several progress reports
    const QString second = MakeRecording(dir, "a.b.Vyrk", {"--channels", "3", "--seconds", "1"});
    MainWindow w;
    w.show();
    IconLog icons(w);
    AddRecordings(w, {first});
    AddRecordings(w, {second});
    QCOMPARE(Child<QListWidget>(w, "FileList")->count(), 2);
    QList<int> percents;
    QStringList titles;
    connect(Child<QListWidget>(w, "FileList")->model(), &QAbstractItemModel::dataChanged, this,
            [&] {
                const QVariant p = Entry(w, 0)->data(EntryRole::kProgress);
                if (p.isValid() && (percents.isEmpty() || percents.last() != p.toInt()))
                    percents << p.toInt();
                titles << w.windowTitle();
            });

    const QString out = dir.filePath("out/new/deeper");
    ExportTo(w, out);
    // Checked right after the click: the export has already started, and the nested folders
    // already exist before any job ends.
    QVERIFY(Exporting(w));
    QVERIFY(QDir(out).exists());
    QVERIFY(WaitForBox(kDone));
    QVERIFY(ButtonsEnabled(w, true));
    // Gives a stray second box time to appear before the list of boxes is compared.
    QTest::qWait(100);
    QCOMPARE(m_driver.m_messageBoxes, QStringList({kDone}));
    QCOMPARE(m_driver.m_messageDetails.last(),
             QString::fromUtf8("完成 2 个，失败 0 个，已停止 0 个"));
    using S = EntryState;
    QCOMPARE(icons.Of(0), QList<S>({S::Waiting, S::Running, S::Done}));
    QCOMPARE(icons.Of(1), QList<S>({S::Waiting, S::Running, S::Done}));
    // The running entry's percentage rose step by step to 100, and the title showed it.
    QVERIFY2(percents.size() >= 3 && percents.first() == 0 && percents.last() == 100,
             qPrintable(QString::number(percents.size())));
    // The percentage never went down between two reports.
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    // A title with a percentage and "(0/2)": progress was shown while no entry had yet finished.
    QVERIFY(!titles.filter(QRegularExpression("^\\d+% .*\\(0/2\\)")).isEmpty());
    // with the time left, once it is known
    QVERIFY(!titles
                 .filter(QRegularExpression(QString::fromUtf8(
                     "^\\d+% 导出中 \\(0/2\\)，剩余 (\\d+分)?\\d+秒 - 全景直播系统 - Orvex$")))
                 .isEmpty());
    // Once the batch has ended the title is back to its plain form, without progress.
    QCOMPARE(w.windowTitle(), QString::fromUtf8("全景直播系统 - Orvex"));
    QCOMPARE(Status(w, 0), QString::fromUtf8("已完成：4 个通道文件 → long"));
    QCOMPARE(Status(w, 1), QString::fromUtf8("已完成：3 个通道文件 → a.b"));
    // The last channel of the long recording is checked in the same way as the other finished
    // files.
    QCOMPARE(DecodeErrors(out + "/long/3.mp4"), QString());
    // Only the last extension is removed for the folder name: "a.b.Vyrk" goes to "a.b". Only its
    // three channel files are there.
    QCOMPARE(FilesIn(out + "/a.b"), QStringList({"0.mp4", "1.mp4", "2.mp4"}));
    QCOMPARE(FilesIn(out + "/long"), QStringList({"0.mp4", "1.mp4", "2.mp4", "3.mp4"}));
    // The window's log (in this process's state folder, see GuiDriver) has the engine's texts
    // and FFmpeg's messages.
    QFile log(qEnvironmentVariable("XDG_STATE_HOME") + "/vyrk2mp4/vyrk-converter.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    // The engine's own text reached the window's log file.
    QVERIFY(logged.contains("avio_open RTMP OK..."));
    // FFmpeg's output banner, naming the recording's folder, reached the same log.
    QVERIFY(logged.contains("Output #0, mp4, to '" + QFile::encodeName(out) + "/long/"));
}

void ExportRunnerTest::aFolderThatCannotBeMadeStartsNothing() {
    QTemporaryDir dir;
    const QString rec = MakeRecording(dir, "r.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    MainWindow w;
    w.show();
    IconLog icons(w);
    AddRecordings(w, {rec});
    // A path that cannot be created and an empty path both give the same box and start no job.
    for (const QString& bad : {QString("/proc/no/such/folder"), QString()}) {
        m_driver.m_messageBoxes.clear();
        ExportTo(w, bad);
        QCOMPARE(m_driver.m_messageBoxes, QStringList({QString::fromUtf8("输出目录不存在.")}));
        QVERIFY(ButtonsEnabled(w, true));
        // Leaves time for a job to change an icon, had one been started.
        QTest::qWait(200);
        QVERIFY(icons.Of(0).isEmpty()); // no job ran
        QVERIFY(!m_driver.m_messageBoxes.contains(kDone));
    }
    // Nothing was written beside the source either.
    QVERIFY(!QFile::exists(dir.filePath("r/0.mp4")));

    // A read-only folder, chosen or beside the source, is named with its true reason.
    const QString ro = dir.filePath("ro");
    std::unique_ptr<ScopedTmpfs> mount;
    // As root, permission bits do not stop writes, so the folder is a tmpfs remounted read-only.
    // Otherwise the owner's write bit is removed.
    if (geteuid() == 0) {
        mount = std::make_unique<ScopedTmpfs>(ro.toStdString(), "size=4m");
        if (!mount->Mounted())
            QSKIP("root, and no read-only mount allowed here");
        QVERIFY(QFile::copy(rec, ro + "/r.Vyrk"));
        QVERIFY(::mount(nullptr, ro.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                        nullptr) == 0);
    } else {
        QVERIFY(QDir().mkpath(ro) && QFile::copy(rec, ro + "/r.Vyrk"));
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner));
    }
    // The detail text names a different reason for the two setups: a read-only file system, or
    // missing permission.
    const QString reason = QString::fromUtf8(geteuid() == 0 ? "只读" : "权限不足");
    m_driver.m_messageBoxes.clear();
    ExportTo(w, ro);
    QCOMPARE(m_driver.m_messageBoxes, QStringList({QString::fromUtf8("无法写入输出目录")}));
    QVERIFY2(m_driver.m_messageDetails.last().contains(reason),
             qPrintable(m_driver.m_messageDetails.last()));
    // The second case: the export goes beside the source, which lies in the unwritable folder.
    w.AddRecordings({ro + "/r.Vyrk"});
    m_driver.m_messageBoxes.clear();
    Child<QCheckBox>(w, "UseSrcDirCheckBox")->setChecked(true);
    QTest::mouseClick(Child<QPushButton>(w, "ExportButton"), Qt::LeftButton);
    QCOMPARE(m_driver.m_messageBoxes, QStringList({QString::fromUtf8("无法写入输出目录")}));
    // The details name the folder in native separators.
    QVERIFY(m_driver.m_messageDetails.last().contains(QDir::toNativeSeparators(ro)));
    QVERIFY(m_driver.m_messageDetails.last().contains(reason));
    QTest::qWait(200);
    QVERIFY(icons.Of(0).isEmpty() && icons.Of(1).isEmpty()); // no job ran
    // Write permission is given back so QTemporaryDir can remove the folder.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ExportRunnerTest::failuresAreExplainedAndTheBatchNeverWaits() {
    QTemporaryDir dir;
    const QString gone = MakeRecording(dir, "gone.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    const QString good =
        MakeRecording(dir, "good.Vyrk",
                      {"--channels", "1", "--seconds", "0.5", "--clock-base", "1733740000000000"});
    QFile corrupt(dir.filePath("corrupt.Vyrk"));
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    // Three MiB of generated bytes that do not form a recording.
    QByteArray noise(3 << 20, 0);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    corrupt.write(noise);
    corrupt.close();
    // A zero-length file.
    QFile empty(dir.filePath("empty.Vyrk"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QString other = MakeRecording(dir, "other.Vyrk", {"--channels", "2", "--seconds", "0.5"});
    MainWindow w;
    w.show();
    AddRecordings(w, {gone, good, corrupt.fileName(), empty.fileName(), other});
    // Removed after it was added, so the entry stands in the list while its file is missing at
    // export time.
    QVERIFY(QFile::remove(gone));
    // Without ExportTo the output goes beside each source, as the checks of "good" and "other"
    // below show.
    QTest::mouseClick(Child<QPushButton>(w, "ExportButton"), Qt::LeftButton);
    QVERIFY(WaitForBox(kDone));
    // No box stopped the batch: the only one is the closing box, with the counts.
    QCOMPARE(m_driver.m_messageBoxes, QStringList({kDone}));
    QCOMPARE(m_driver.m_messageDetails,
             QStringList({QString::fromUtf8("完成 2 个，失败 3 个，已停止 0 个")}));
    // Rows follow the order of adding: gone, good, corrupt, empty, other.
    const QList<EntryState> states = {EntryState::Failed, EntryState::Done, EntryState::Failed,
                                      EntryState::Failed, EntryState::Done};
    for (int row = 0; row < states.size(); ++row)
        QCOMPARE(StateOf(w, row), states[row]);
    QCOMPARE(Status(w, 0), QString::fromUtf8("失败：无法打开录像文件（文件或文件夹不存在）"));
    for (int row : {2, 3}) {
        QVERIFY2(Status(w, row).startsWith(QString::fromUtf8("失败：不是可识别的录像文件")),
                 qPrintable(Status(w, row)));
        QVERIFY(Entry(w, row)->toolTip().contains(Status(w, row)));
        QVERIFY(Entry(w, row)->icon().cacheKey() == w.IconFor(EntryState::Failed).cacheKey());
    }
    // A recording on wall time says when it was made; one on a clock of its own does not.
    const QString made =
        QDateTime::fromMSecsSinceEpoch(1733740000000).toString("yyyy-MM-dd HH:mm:ss");
    QVERIFY(Entry(w, 1)->toolTip().contains(QString::fromUtf8("录制时间：") + made));
    QVERIFY(!Entry(w, 4)->toolTip().contains(QString::fromUtf8("录制时间")));
    // The failed recordings left no folder behind.
    QVERIFY(!QDir(dir.filePath("corrupt")).exists()); // no empty folder left behind
    QVERIFY(!QDir(dir.filePath("gone")).exists());
    QCOMPARE(DecodeErrors(dir.filePath("good/0.mp4")), QString());
    QCOMPARE(FilesIn(dir.filePath("other")), QStringList({"0.mp4", "1.mp4"}));

    // The reason is one menu choice away, and vyrk2mp4 fails the same recording.
    m_driver.ChooseNextMenuAction(QString::fromUtf8("查看原因"));
    // Row 2 is the corrupt file. The menu's reason action raises a second box.
    OpenMenu(w, 2);
    QVERIFY(WaitUntil([&] { return m_driver.m_messageBoxes.size() == 2; }));
    QVERIFY(m_driver.m_messageDetails.last().contains(QString::fromUtf8("不是可识别的录像文件")));
    // The command-line converter also exits with failure on the empty file.
    QVERIFY(!RunOurProgram("vyrk2mp4", {"-q", "--log", dir.filePath("cli.log"), "-o",
                                        dir.filePath("cli"), empty.fileName()}));
}

void ExportRunnerTest::aFolderBlockedByAFileFailsWithTheFirstCause() {
    QTemporaryDir dir;
    const QString blocked =
        MakeRecording(dir, "blocked.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    const QString fine = MakeRecording(dir, "fine.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    QDir().mkpath(dir.filePath("out"));
    // A plain file takes the place where the job's folder would be created.
    QFile file(dir.filePath("out/blocked")); // where the job's folder would go
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    MainWindow w;
    w.show();
    IconLog icons(w);
    AddRecordings(w, {blocked, fine});
    ExportTo(w, dir.filePath("out"));
    QVERIFY(WaitForBox(kDone));
    using S = EntryState;
    QCOMPARE(icons.Of(0), QList<S>({S::Waiting, S::Running, S::Failed}));
    // The blocked entry failing did not keep the next one from being converted.
    QCOMPARE(icons.Of(1), QList<S>({S::Waiting, S::Running, S::Done}));
    // The first cause, not the channel file that could then not be made.
    QCOMPARE(Status(w, 0), QString::fromUtf8("失败：无法创建输出文件夹（已有同名的文件）"));
    QCOMPARE(DecodeErrors(dir.filePath("out/fine/0.mp4")), QString());
}

void ExportRunnerTest::onlyEntriesNotDoneAreConvertedAgain() {
    QTemporaryDir dir;
    const QString rec = MakeRecording(dir, "side.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    MainWindow w;
    w.show();
    QPushButton* exportButton = Child<QPushButton>(w, "ExportButton");
    QTest::mouseClick(exportButton, Qt::LeftButton); // an empty list: said so, nothing starts
    QCOMPARE(m_driver.m_messageBoxes, QStringList({QString::fromUtf8("没有需要导出的录像")}));
    IconLog icons(w);
    AddRecordings(w, {rec});
    // UseSrcDirCheckBox is left as the cleared settings have it. The checks at the end show that
    // the edit's folder is then not used: "never" is not created and the output lands beside the
    // source.
    Child<QLineEdit>(w, "ExportDirEdit")->setText(dir.filePath("never/made"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QVERIFY(WaitForBox(kDone));
    QTest::mouseClick(exportButton, Qt::LeftButton); // all done: nothing to convert
    QCOMPARE(Count(m_driver.m_messageBoxes, QString::fromUtf8("没有需要导出的录像")), 2);
    QVERIFY(!w.IsExporting());
    // The menu's reconvert action puts the finished entry back to Waiting.
    m_driver.ChooseNextMenuAction(QString::fromUtf8("重新转换"));
    OpenMenu(w, 0);
    QVERIFY(WaitUntil([&] { return StateOf(w, 0) == EntryState::Waiting; }));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QVERIFY(WaitForBox(kDone, 2));
    QVERIFY(!QDir(dir.filePath("never")).exists());
    QCOMPARE(DecodeErrors(dir.filePath("side/0.mp4")), QString());
    using S = EntryState;
    // Two full runs, each logged as Waiting, Running, Done.
    QCOMPARE(icons.Of(0),
             QList<S>({S::Waiting, S::Running, S::Done, S::Waiting, S::Running, S::Done}));
}

void ExportRunnerTest::recordingsNeverShareAFolder() {
    QTemporaryDir dir;
    // Both names share the text before the first dot, "2024". Each must still get a folder of its
    // own, not that shared prefix.
    const QString am = MakeRecording(dir, QString::fromUtf8("2024.05.01 上午.Vyrk"),
                                     {"--channels", "2", "--seconds", "0.5"});
    const QString pm = MakeRecording(dir, QString::fromUtf8("2024.05.01 下午.Vyrk"),
                                     {"--channels", "3", "--seconds", "0.5"});
    QDir().mkpath(dir.filePath("plain"));
    QDir().mkpath(dir.filePath("other"));
    const QString plain =
        MakeRecording(dir, "plain/cam_a.Vyrk", {"--channels", "4", "--seconds", "0.5"});
    const QString other =
        MakeRecording(dir, "other/cam_a.Vyrk", {"--channels", "2", "--seconds", "0.5"});
    const QString out = dir.filePath("out");
    auto touch = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    // A zero-length file in the folder that a prefix-based name would use. The checks below show
    // it is left as it was.
    QVERIFY(touch(out + "/2024/0.mp4")); // left by an export of unknown origin: not touched
    MainWindow w;
    w.show();
    // Added in reverse order; the folder names still come out the same.
    AddRecordings(w, {pm, am}); // the folders do not depend on the order
    AddRecordings(w, {plain});
    AddRecordings(w, {other});
    ExportTo(w, out);
    QVERIFY(WaitForBox(kDone));
    QCOMPARE(FilesIn(out + "/2024"), QStringList({"0.mp4"}));
    QCOMPARE(QFileInfo(out + "/2024/0.mp4").size(), 0);
    QCOMPARE(FilesIn(out + QString::fromUtf8("/2024.05.01 上午")), QStringList({"0.mp4", "1.mp4"}));
    QCOMPARE(FilesIn(out + QString::fromUtf8("/2024.05.01 下午")),
             QStringList({"0.mp4", "1.mp4", "2.mp4"}));
    // Two recordings with the same base name: the one added later gets "_2".
    QCOMPARE(FilesIn(out + "/cam_a"), QStringList({"0.mp4", "1.mp4", "2.mp4", "3.mp4"}));
    QCOMPARE(FilesIn(out + "/cam_a_2"), QStringList({"0.mp4", "1.mp4"}));
    // Row 3 is other/cam_a.
    QCOMPARE(Status(w, 3), QString::fromUtf8("已完成：2 个通道文件 → cam_a_2"));
    QVERIFY(Entry(w, 3)->toolTip().contains(out + "/cam_a_2"));

    // Converted again, a recording returns to its own folder, which then holds this
    // conversion's channel files alone; files that are not channel files stay.
    QVERIFY(touch(out + "/cam_a/5.mp4") && touch(out + "/cam_a/notes.txt"));
    m_driver.ChooseNextMenuAction(QString::fromUtf8("重新转换"));
    OpenMenu(w, 2);
    QVERIFY(WaitUntil([&] { return StateOf(w, 2) == EntryState::Waiting; }));
    QTest::mouseClick(Child<QPushButton>(w, "ExportButton"), Qt::LeftButton);
    QVERIFY(WaitForBox(kDone, 2));
    QCOMPARE(m_driver.m_messageDetails.last(),
             QString::fromUtf8("完成 1 个，失败 0 个，已停止 0 个"));
    // 5.mp4, which this conversion did not make, is gone; 0 to 3 are rewritten and notes.txt
    // stays.
    QCOMPARE(FilesIn(out + "/cam_a"),
             QStringList({"0.mp4", "1.mp4", "2.mp4", "3.mp4", "notes.txt"}));
    QCOMPARE(FilesIn(out + "/cam_a_2"), QStringList({"0.mp4", "1.mp4"}));
}

void ExportRunnerTest::stopMidwayLeavesFinishedFilesAndAStoppedEntry() {
    QTemporaryDir dir;
    const QString next = MakeRecording(dir, "next.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    MainWindow w;
    w.show();
    AddRecordings(w, {m_long});
    AddRecordings(w, {next});
    const QString folder = dir.filePath("out/long");
    ExportTo(w, dir.filePath("out"));
    // Waits until the first channel's temporary file has passed 100000 bytes, so the conversion is
    // well under way when it is stopped.
    QVERIFY(WaitUntil([&] { return QFileInfo(folder + "/.0.mp4.part").size() > 100000; }));
    QPushButton* exportButton = Child<QPushButton>(w, "ExportButton");
    // The button that started the export has the focus: Enter and Space never stop it.
    exportButton->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(exportButton, key);
    QTest::qWait(100);
    // The keys changed nothing: the export is still running.
    QVERIFY(Exporting(w));
    QElapsedTimer stopping;
    stopping.start();
    // The click switches both the button and the running entry to the stopping text at once,
    // before the jobs have ended.
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QCOMPARE(exportButton->text(), QString::fromUtf8("正在停止…"));
    QCOMPARE(Status(w, 0), QString::fromUtf8("正在停止…"));
    QVERIFY(WaitForBox(QString::fromUtf8("导出已停止")));
    qInfo("stopped in %lld ms", static_cast<long long>(stopping.elapsed()));
    QCOMPARE(m_driver.m_messageDetails.last(),
             QString::fromUtf8("完成 0 个，失败 0 个，已停止 1 个，未开始 1 个"));
    QCOMPARE(StateOf(w, 0), EntryState::Stopped);
    QCOMPARE(Entry(w, 0)->icon().cacheKey(), w.IconFor(EntryState::Stopped).cacheKey());
    // All four channel files were written before the stop, and FilesIn, which lists hidden files,
    // shows no ".part" file left.
    QCOMPARE(Status(w, 0), QString::fromUtf8("已停止：已写完 4 个通道文件"));
    QCOMPARE(StateOf(w, 1), EntryState::Waiting);
    QCOMPARE(Status(w, 1), QString());
    QCOMPARE(exportButton->text(), QString::fromUtf8("开始导出"));
    QVERIFY(ButtonsEnabled(w, true));
    QCOMPARE(FilesIn(folder), QStringList({"0.mp4", "1.mp4", "2.mp4", "3.mp4"}));
    for (const QString& file : FilesIn(folder))
        QCOMPARE(DecodeErrors(folder + "/" + file), QString());
    // The waiting recording was never started, so it has no folder.
    QVERIFY(!QDir(dir.filePath("out/next")).exists());
}

// Drops a file on the list as the operator's file manager does.
void Drop(MainWindow& w, const QStringList& files) {
    // Sends a drag-enter and then a drop to the viewport's centre, carrying the files as local
    // URLs, the same sequence a file manager's drop produces.
    QWidget* viewport = Child<QListWidget>(w, "FileList")->viewport();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

void ExportRunnerTest::recordingsDroppedDuringAnExportJoinIt() {
    QTemporaryDir dir;
    const QString first = MakeRecording(dir, "first.Vyrk", {"--channels", "2", "--seconds", "20"});
    const QString late = MakeRecording(dir, "late.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    QFile notes(dir.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    MainWindow w;
    w.show();
    AddRecordings(w, {first});
    ExportTo(w, dir.filePath("out"));
    QVERIFY(Exporting(w));
    // A file that is not a recording adds nothing, and a box says so.
    Drop(w, {notes.fileName()}); // nothing to add: said so
    QCOMPARE(m_driver.m_messageBoxes, QStringList({QString::fromUtf8("没有添加录像")}));
    Drop(w, {late});
    // A recording dropped during the export joins it as a waiting entry.
    QCOMPARE(StateOf(w, 1), EntryState::Waiting);
    QVERIFY(WaitForBox(kDone));
    QCOMPARE(m_driver.m_messageDetails.last(),
             QString::fromUtf8("完成 2 个，失败 0 个，已停止 0 个"));
    // It was converted in the same batch: the closing counts include it.
    QCOMPARE(StateOf(w, 1), EntryState::Done);
    QCOMPARE(FilesIn(dir.filePath("out/late")), QStringList({"0.mp4"}));
}

void ExportRunnerTest::theBatchOutlivesTheWindowAndClearingAsks() {
    QTemporaryDir dir;
    const QString good = MakeRecording(dir, "good.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    // A recording cut short by vyrk-sample's --truncate option; this entry ends up Damaged.
    const QString cut =
        MakeRecording(dir, "cut.Vyrk", {"--channels", "1", "--seconds", "2", "--truncate", "9000"});
    const QString gone = MakeRecording(dir, "gone.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    const QString later = MakeRecording(dir, "later.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    const QString last = MakeRecording(dir, "last.Vyrk", {"--channels", "1", "--seconds", "0.5"});
    QStringList statuses;
    QList<EntryState> states;
    {
        MainWindow w;
        w.show();
        AddRecordings(w, {good, cut, gone});
        QVERIFY(QFile::remove(gone));
        ExportTo(w, dir.filePath("out"));
        QVERIFY(WaitForBox(kDone));
        // Added after the batch ended, so these two stay Waiting.
        AddRecordings(w, {later, last});
        for (int row = 0; row < 5; ++row) {
            statuses << Status(w, row);
            states << StateOf(w, row);
        }
    }
    using S = EntryState;
    QCOMPARE(states, QList<S>({S::Done, S::Damaged, S::Failed, S::Waiting, S::Waiting}));
    // A new window restores every entry with the same state, status text and icon.
    MainWindow w;
    w.show();
    QListWidget* list = Child<QListWidget>(w, "FileList");
    QCOMPARE(list->count(), 5);
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(StateOf(w, row), states[row]);
        QCOMPARE(Status(w, row), statuses[row]);
        QCOMPARE(Entry(w, row)->icon().cacheKey(), w.IconFor(states[row]).cacheKey());
    }
    // The entry's text is the recording's path.
    QCOMPARE(Entry(w, 4)->text(), last);
    // The done entries keep their folders: the next export passes over them and leaves the folder
    // of "good" to it alone.
    QCOMPARE(Entry(w, 0)->data(EntryRole::kOutputFolder).toString(), dir.filePath("out/good/"));
    // Clearing a list with waiting entries asks; No keeps them.
    m_driver.m_messageBoxes.clear();
    // The driver answers No to the question that follows.
    m_driver.m_answerNo = true;
    QTest::mouseClick(Child<QPushButton>(w, "DeleteAllButton"), Qt::LeftButton);
    QCOMPARE(m_driver.m_messageBoxes, QStringList({QString::fromUtf8("清空列表？")}));
    QCOMPARE(list->count(), 5);
    m_driver.m_answerNo = false;
    // With Yes the list is cleared.
    QTest::mouseClick(Child<QPushButton>(w, "DeleteAllButton"), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
}

// Must stay the last test: QCoreApplication::exit outside a running loop makes every later
// event loop return at once.
void ExportRunnerTest::closingDuringAnExportAsksAndLeavesFinishedFiles() {
    QTemporaryDir dir;
    // Held in a unique_ptr so that destroying the window can be timed and takes place mid-export.
    auto w = std::make_unique<MainWindow>();
    w->show();
    AddRecordings(*w, {m_long});
    const QString folder = dir.filePath("out/long");
    ExportTo(*w, dir.filePath("out"));
    // The conversion is well under way before closing is tried.
    QVERIFY(WaitUntil([&] { return QFileInfo(folder + "/.0.mp4.part").size() > 100000; }));
    // Esc never closes; closing asks first, and No goes on with the export.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    m_driver.m_answerNo = true;
    // close() asks, and the No answer keeps the window open.
    w->close();
    QTest::mouseClick(Child<QPushButton>(*w, "btnMenu_Close"), Qt::LeftButton);
    QVERIFY(w->isVisible() && Exporting(*w));
    // Two questions so far: one from close(), one from the title bar's close button.
    QCOMPARE(m_driver.m_messageBoxes.size(), 2);
    QVERIFY(m_driver.m_messageBoxes.first().startsWith(QString::fromUtf8("正在导出")));
    // Yes stops as main does once the loop ends: the window goes, with every begun file kept.
    m_driver.m_answerNo = false;
    QTest::mouseClick(Child<QPushButton>(*w, "btnMenu_Close"), Qt::LeftButton);
    QCOMPARE(m_driver.m_messageBoxes.size(), 3);
    QElapsedTimer timer;
    timer.start();
    // Destroying the window stops the export and waits for it. The files already begun are
    // finished, as the checks below show.
    w.reset();
    qInfo("closed in %lld ms", static_cast<long long>(timer.elapsed()));
    QVERIFY(!m_driver.m_messageBoxes.contains(kDone));
    // All four channel files exist under their final names, with no temporary left.
    QCOMPARE(FilesIn(folder), QStringList({"0.mp4", "1.mp4", "2.mp4", "3.mp4"}));
    for (const QString& file : FilesIn(folder))
        QCOMPARE(DecodeErrors(folder + "/" + file), QString());
}

QTEST_MAIN(ExportRunnerTest)
#include "CExportRunnerTest.moc"
