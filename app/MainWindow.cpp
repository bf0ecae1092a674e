/*
 * Runs the main dialog. It wires the recording list, its helpers, the output settings and an
 * export runner that works on another thread. An export goes from the Export button through
 * CheckOutputFolders to StartExport. The runner then reports back in order: JobStarted,
 * JobProgress, JobFinished, and Finished. OnRunnerFinished either resumes with recordings added
 * meanwhile or emits EnabledUI(true), which restores the controls and shows the counts.
 * m_exporting, m_stopRequested, m_jobCount, m_pRunningItem and the outcome counters carry the
 * state between these steps. SetExporting resets them only when an export begins.
 */
#include "MainWindow.h"

#include "ApplicationLook.h"
#include "CDesktopNotice.h"
#include "CDetailsReader.h"
#include "CEntryDelegate.h"
#include "CEntryMenu.h"
#include "CExportRunner.h"
#include "CGuiMessageRelay.h"
#include "CRecordingDropTarget.h"
#include "CRecordingList.h"
#include "CStoredList.h"
#include "CWindowChrome.h"
#include "CWindowKeys.h"
#include "CWindowLog.h"
#include "EntryText.h"
#include "Log.h"
#include "MessageBoxes.h"
#include "OutputFolderCheck.h"
#include "ui_MainWindow.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QVector>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QProgressBar>

namespace {

// Both keys are read in LoadSettings and written again whenever the checkbox or the folder text
// changes.
const char* const kUseSourceDirKey = "isUseSrcDir";
const char* const kDirKey = "Dir";

// The per-user settings store, opened anew for every read or write.
std::unique_ptr<QSettings> OpenSettings() {
    // A fresh QSettings per use writes its changes when it is destroyed, at the end of the
    // caller's expression or scope.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Tarnvel",
                                       "vyrk-converter");
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QDialog(parent), ui(new Ui::MainWindow) {
    ui->setupUi(this);
    // The log is made first, so the standard output of everything built after it is copied into
    // the file.
    m_pLog = std::make_unique<CWindowLog>(*this, *ui->widget_menu);
    m_pChrome = std::make_unique<CWindowChrome>(*this, *ui);
    m_pRecordings = std::make_unique<CRecordingList>(*ui->FileList);
    m_pEntryMenu = std::make_unique<CEntryMenu>(*this, *ui->FileList, *m_pRecordings);
    m_pDetails = std::make_unique<CDetailsReader>(*ui->FileList);
    LoadSettings();
    // Registered so the type can be carried across queued signal connections.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    // EnabledUI is emitted by OnRunnerFinished. This routes it to OnEnabledUI.
    connect(this, SIGNAL(EnabledUI(bool)), this, SLOT(OnEnabledUI(bool)));
    m_pMessages = std::make_unique<CGuiMessageRelay>(this);
    InitListAndProgress();
    InitKeys();
    InitRunner();
}

void MainWindow::InitListAndProgress() {
    // Saved before any export rewrites the title. SetExporting(false) puts it back.
    m_baseTitle = windowTitle();
    QListWidget* list = ui->FileList;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setItemDelegate(new CEntryDelegate(list));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &MainWindow::ShowEntryMenu);
    auto* drops = new CRecordingDropTarget(list->viewport());
    connect(drops, &CRecordingDropTarget::RecordingsDropped, this,
            &MainWindow::OnRecordingsDropped);
    // The stored list opens settings through the same function. The entries it restores have their
    // details read like newly added ones.
    m_pStored = new CStoredList(*list, *m_pRecordings, &OpenSettings);
    m_pDetails->Read(m_pStored->Restore());
    connect(ui->ExportDirEdit, &QLineEdit::editingFinished, this,
            [this] { OpenSettings()->setValue(kDirKey, ui->ExportDirEdit->text()); });
    m_pProgress = new QProgressBar(ui->frame);
    m_pProgress->setObjectName("ExportProgress");
    m_pProgress->setRange(0, 100);
    m_pProgress->hide();
    // Placed at index 1 of the frame's vertical layout, hidden until an export starts.
    ui->verticalLayout->insertWidget(1, m_pProgress);
}

void MainWindow::InitKeys() {
    CWindowKeys::SActions actions;
    // The lambda reads m_exporting when it is called, so the key handler always sees the current
    // export state.
    actions.exporting = [this] { return m_exporting; };
    actions.add = [this] { on_AddFButton_clicked(); };
    actions.exportAll = [this] { on_ExportButton_clicked(); };
    actions.remove = [this] { m_pRecordings->Remove(ui->FileList->selectedItems()); };
    actions.entryMenu = [this](const QPoint& at) { ShowEntryMenu(at); };
    new CWindowKeys(*this, *ui->FileList, *ui->ExportButton, std::move(actions));
}

// The runner's reports arrive queued, on the GUI thread, in the order the worker made them.
void MainWindow::InitRunner() {
    m_pRunner = std::make_unique<CExportRunner>();
    CExportRunner* runner = m_pRunner.get();
    // The running item is kept so a later stop can mark it. If the stop came before this report,
    // the item is marked as stopping at once.
    connect(runner, &CExportRunner::JobStarted, this,
            [this](QListWidgetItem* item, const QString& folder) {
                m_pRunningItem = item;
                m_pRecordings->ShowRunning(item, folder);
                if (m_stopRequested)
                    m_pRecordings->ShowStopping(item);
            });
    connect(runner, &CExportRunner::JobProgress, this, &MainWindow::ShowProgress);
    connect(runner, &CExportRunner::JobFinished, this, &MainWindow::ApplyOutcome);
    connect(runner, &CExportRunner::Finished, this, &MainWindow::OnRunnerFinished);
}

// Recordings added as the worker took its last job wait in the runner: the same export goes on.
void MainWindow::OnRunnerFinished() {
    // Resume returning true means added jobs were waiting, so the controls stay in export mode.
    // After a stop the UI is always restored.
    if (!m_stopRequested && m_pRunner->Resume())
        return;
    emit EnabledUI(true);
}

MainWindow::~MainWindow() {
    // A running export is stopped first: every file it began is finished, and the worker is
    // gone before anything it uses is destroyed.
    m_pRunner->Stop();
    // Saved while ui, and so the list it reads from, still exists.
    m_pStored->Save();
    m_pMessages.reset();
    delete ui;
}

void MainWindow::LoadSettings() {
    auto settings = OpenSettings();
    // The defaults are to write beside the source, with the desktop as the chosen folder.
    ui->UseSrcDirCheckBox->setChecked(settings->value(kUseSourceDirKey, true).toBool());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ui->ExportDirEdit->setText(settings->value(kDirKey, desktop).toString());
    // Written back at once so both keys exist in the store from the first run on.
    settings->setValue(kUseSourceDirKey, ui->UseSrcDirCheckBox->isChecked());
    settings->setValue(kDirKey, ui->ExportDirEdit->text());
}

// ---- keys, closing and the title bar -----------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Esc would reject the dialog and so close the program; Enter would press a button the
    // operator did not aim at. Buttons with focus take their own Enter.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An ignored close event keeps the dialog open when the operator declines.
    if (!ConfirmQuit()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool MainWindow::ConfirmQuit() {
    // Asks only while exporting. Otherwise quitting needs no confirmation.
    return !m_exporting ||
           MessageBoxes::Ask(this, tr("正在导出，确定要退出吗？"),
                             tr("正在转换的录像会在当前位置停止，已开始的通道文件会保存完整；"
                                "其余录像不会转换。"));
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    m_pChrome->MousePress(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    m_pChrome->MouseMove(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent*) {
    m_pChrome->MouseRelease();
}

void MainWindow::on_btnMenu_Max_clicked() {
    m_pChrome->ToggleMaximized();
}

void MainWindow::on_btnMenu_Min_clicked() {
    m_pChrome->Minimize();
}

void MainWindow::on_btnMenu_Close_clicked() {
    // Leaves the event loop directly instead of closing the dialog, so the same confirmation is
    // asked here rather than in closeEvent.
    if (ConfirmQuit())
        QCoreApplication::exit(0);
}

// ---- list and output folder -------------------------------------------------------------------

void MainWindow::on_AddFButton_clicked() {
    QFileDialog dialog(this, QString(), QString(), QString());
    // A non-native dialog filtered to .Vyrk files that lets several existing files be chosen at
    // once.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter("Vyrk(*.Vyrk)");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    ApplicationLook::FitFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    AddRecordings(dialog.selectedFiles());
}

// Returns how many paths became new entries. Paths the list already holds add nothing.
int MainWindow::AddRecordings(const QStringList& paths) {
    const QList<QListWidgetItem*> added = m_pRecordings->Add(paths);
    m_pDetails->Read(added);
    // During an export that is not stopping, new entries join the running export and raise the
    // total. After a stop request they just wait in the list.
    if (m_exporting && !m_stopRequested && !added.isEmpty()) {
        m_jobCount += added.size();
        m_pRunner->Append(m_pRecordings->BuildMoreJobs(added));
    }
    return added.size();
}

// A drop that adds nothing says why.
void MainWindow::OnRecordingsDropped(const QStringList& paths) {
    // An empty list means the drop held no recordings. A non-empty list that adds nothing means
    // all were already present, worded by the number of paths dropped.
    if (paths.isEmpty())
        MessageBoxes::Show(this, tr("没有添加录像"),
                           tr("拖入的文件和文件夹中没有 .Vyrk 录像文件。"));
    else if (AddRecordings(paths) == 0)
        MessageBoxes::Show(this, tr("没有添加录像"),
                           paths.size() == 1 ? tr("这个录像已在列表中。")
                                             : tr("这些录像都已在列表中。"));
}

void MainWindow::on_SelectExportDir_clicked() {
    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    ApplicationLook::FitFileDialog(dialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ui->ExportDirEdit->setText(dialog.selectedFiles().first());
    // Stored even when the dialog is cancelled, which keeps the store in step with the edit field.
    OpenSettings()->setValue(kDirKey, ui->ExportDirEdit->text());
}

void MainWindow::on_DeleteButton_clicked() {
    QList<QListWidgetItem*> items = ui->FileList->selectedItems();
    // With nothing selected, the current item is removed instead.
    if (items.isEmpty() && ui->FileList->currentItem())
        items << ui->FileList->currentItem();
    m_pRecordings->Remove(items);
}

void MainWindow::on_DeleteAllButton_clicked() {
    // Confirmation is asked only when the list still holds recordings that were not exported.
    if (m_pRecordings->HasWaitingEntries() &&
        !MessageBoxes::Ask(this, tr("清空列表？"), tr("列表中还有没有导出的录像。")))
        return;
    m_pRecordings->Clear();
}

void MainWindow::on_UseSrcDirCheckBox_stateChanged(int) {
    const bool beside = ui->UseSrcDirCheckBox->isChecked();
    // When writing beside the source, the chosen folder does not apply, so its field and button
    // are disabled.
    ui->ExportDirEdit->setEnabled(!beside);
    ui->SelectExportDir->setEnabled(!beside);
    OpenSettings()->setValue(kUseSourceDirKey, beside);
}

void MainWindow::ShowEntryMenu(const QPoint& pos) {
    // Show returns true when the operator chose to stop the export from the menu.
    if (m_pEntryMenu->Show(pos, m_exporting, m_stopRequested))
        RequestStop();
}

// ---- export -----------------------------------------------------------------------------------

void MainWindow::on_ExportButton_clicked() {
    // While exporting, the same button stops the export.
    if (m_exporting) {
        RequestStop();
        return;
    }
    if (!m_pRecordings->HasEntriesToConvert()) {
        // An empty list and a list whose entries are all converted get different advice.
        MessageBoxes::Show(this, tr("没有需要导出的录像"),
                           ui->FileList->count() == 0
                               ? tr("请先添加录像。")
                               : tr("列表中的录像都已导出。要再次导出某个录像，请在它的右键菜单中"
                                    "选择“重新转换”。"));
        return;
    }
    const QString outputDir = ui->ExportDirEdit->text();
    const bool beside = ui->UseSrcDirCheckBox->isChecked();
    if (CheckOutputFolders(outputDir, beside))
        StartExport(outputDir, beside);
}

// Every folder the export would write into (the chosen one, made if missing, or each source's)
// must take files; false, and said so with the true reason, when one does not.
bool MainWindow::CheckOutputFolders(const QString& outputDir, bool beside) {
    // The chosen folder is stored before it is checked, so even a rejected entry is remembered.
    if (!beside)
        OpenSettings()->setValue(kDirKey, outputDir);
    QStringList problems;
    int first = 0;
    // With a chosen folder, CheckOutputFolder is told it may create it. Folders beside the source
    // are only checked.
    for (const QString& folder : m_pRecordings->OutputParents(outputDir, beside)) {
        // An empty text would name the current folder and put the outputs at the root.
        const int error = folder.isEmpty()
                              ? ENOENT
                              : CheckOutputFolder(folder.toLocal8Bit().toStdString(), !beside);
        if (error == 0)
            continue;
        // Keeps the first error met. An ENOENT for the chosen folder gets its own caption.
        first = first ? first : error;
        problems << QDir::toNativeSeparators(folder) + tr("：") + EntryText::FolderProblem(error);
    }
    if (problems.isEmpty())
        return true;
    const QString caption =
        !beside && first == ENOENT ? QString::fromUtf8("输出目录不存在.") : tr("无法写入输出目录");
    // Lists at most eight folders. When writing beside the source, the box adds advice to choose a
    // writable folder.
    MessageBoxes::Show(this, caption,
                       problems.mid(0, 8).join("\n") +
                           (beside ? tr("\n\n请选择一个可以写入的输出目录。") : QString()));
    return false;
}

void MainWindow::StartExport(const QString& outputDir, bool beside) {
    std::deque<ExportJob> jobs = m_pRecordings->BuildJobs(outputDir, beside);
    // Set before SetExporting, which shows the total in the bar and the title.
    m_jobCount = static_cast<int>(jobs.size());
    SetExporting(true);
    // If the thread cannot start, the controls go back to idle and the waiting texts the jobs put
    // on entries are cleared.
    if (!m_pRunner->Start(std::move(jobs))) {
        LogError("ExportButton cannot start the export thread..");
        SetExporting(false);
        m_pRecordings->ClearWaitingTexts();
        MessageBoxes::Show(this, tr("无法开始导出"), tr("系统无法创建导出线程。"));
    }
}

void MainWindow::SetExporting(bool exporting) {
    m_exporting = exporting;
    // Entries cannot be removed during an export. Adding stays on, and the Export button becomes
    // Stop.
    for (QPushButton* b : {ui->DeleteAllButton, ui->DeleteButton})
        b->setEnabled(!exporting);
    ui->AddFButton->setEnabled(true); // recordings added during an export join it
    ui->ExportButton->setEnabled(true);
    ui->ExportButton->setText(exporting ? tr("停止导出") : tr("开始导出"));
    m_pProgress->setVisible(exporting);
    m_pProgress->setValue(0);
    m_pProgress->setFormat(EntryText::Overall(0, m_jobCount, -1));
    setWindowTitle(exporting ? EntryText::Title(m_baseTitle, 0, 0, m_jobCount) : m_baseTitle);
    // The counters and stop state are reset only when an export begins. OnEnabledUI still reads
    // them afterwards.
    if (exporting) {
        m_stopRequested = false;
        m_pRunningItem = nullptr;
        m_done = m_failed = m_stopped = m_damaged = 0;
    }
}

void MainWindow::RequestStop() {
    // Repeated requests, and requests when no export runs, do nothing.
    if (!m_exporting || m_stopRequested)
        return;
    m_stopRequested = true;
    m_pRunner->Cancel();
    if (m_pRunningItem)
        m_pRecordings->ShowStopping(m_pRunningItem);
    ui->ExportButton->setText(tr("正在停止…"));
    // Stays disabled until OnEnabledUI re-enables it after the runner finishes.
    ui->ExportButton->setEnabled(false);
}

void MainWindow::ShowProgress(QListWidgetItem* item, const SJobProgress& progress) {
    if (m_stopRequested)
        return; // reports queued before the stop would hide 正在停止…
    m_pRecordings->ShowProgress(item, progress.percent, progress.status);
    ShowOverall(progress.overall, progress.overallText, progress.finished,
                progress.overallSecondsLeft);
}

void MainWindow::ApplyOutcome(QListWidgetItem* item, const SJobOutcome& outcome, int overall) {
    // A finished job is no longer running, so a stop request will not mark it as stopping.
    if (item == m_pRunningItem)
        m_pRunningItem = nullptr;
    m_pRecordings->ShowOutcome(item, outcome);
    (IsConverted(outcome.state)            ? m_done
     : outcome.state == EntryState::Failed ? m_failed
                                           : m_stopped)++;
    // Damaged outcomes are also counted separately for the closing summary.
    m_damaged += outcome.state == EntryState::Damaged ? 1 : 0;
    const int finished = m_done + m_failed + m_stopped;
    ShowOverall(overall, EntryText::Overall(finished, m_jobCount, -1), finished);
}

// The bar never goes back, though the estimate of a job's share may.
void MainWindow::ShowOverall(int percent, const QString& text, int finished, double secondsLeft) {
    // Example: the bar at 40 and a report of 37 keeps 40. %p% is Qt's placeholder for the bar's
    // percent.
    m_pProgress->setValue(std::max(m_pProgress->value(), percent));
    m_pProgress->setFormat("%p%  " + text);
    setWindowTitle(
        EntryText::Title(m_baseTitle, m_pProgress->value(), finished, m_jobCount, secondsLeft));
}

const QIcon& MainWindow::IconFor(EntryState state) const {
    return m_pRecordings->IconFor(state);
}

void MainWindow::OnEnabledUI(bool enable) {
    const bool stopped = m_stopRequested;
    // Jobs never reached: with 10 jobs and 4 done, 1 failed and 1 stopped, 4 were not begun.
    const int notBegun = m_jobCount - m_done - m_failed - m_stopped;
    // With enable true this leaves export mode. The loop then also re-enables the Export button
    // that RequestStop disabled.
    SetExporting(!enable);
    for (QPushButton* b : {ui->ExportButton, ui->DeleteAllButton, ui->DeleteButton, ui->AddFButton})
        b->setEnabled(enable);
    m_pRecordings->ClearWaitingTexts();
    // Entering export mode shows no summary. Only the end of an export does.
    if (!enable)
        return;
    const QString ending = stopped ? tr("导出已停止") : tr("导出完成");
    const QString counts = EntryText::Counts(m_done, m_failed, m_stopped, notBegun, m_damaged);
    // The desktop notice comes first, then the closing box with the same counts.
    CDesktopNotice::ExportEnded(*this, ending, counts);
    MessageBoxes::Show(this, ending, counts);
}
