/*
 * Keeps each listed recording's state in the entry's own data roles (state, key, status text,
 * reason, output folder, progress) and derives its icon and tool tip from them, so the entry
 * itself is the record that export, storage and drawing read. A set of keys mirrors the entries to
 * refuse duplicates, and Add, Remove and Clear keep the two in step. BuildJobs resets the folder
 * allocator, reserves the folders of converted entries, then claims one folder for each entry left
 * to convert. BuildMoreJobs reuses that allocator and the directory BuildJobs stored. SaveTo and
 * RestoreFrom carry the entries through a settings array.
 */
#include "CRecordingList.h"

#include "COutputFolders.h"
#include "EntryText.h"
#include "SJobOutcome.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtWidgets/QListWidget>

namespace {

// The key that judges two paths to be one recording: links and "." resolved.
QString RecordingKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so a missing recording still gets
    // a key: its absolute path with "." and ".." removed, and links left unresolved.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// The relative paths resolve against the process's current directory.
CRecordingList::CRecordingList(QListWidget& list) : m_list(list) {
    m_iconDone.addFile("./skin/done.png");
    m_iconError.addFile("./skin/error.png");
    m_iconProcess.addFile("./skin/Process.png");
    m_iconProcess1.addFile("./skin/Process1.png");
    m_iconStopped.addFile("./skin/stopped.png");
    m_iconDamaged.addFile("./skin/damaged.png");
}

EntryState CRecordingList::StateOf(const QListWidgetItem* item) {
    // The stored int is cast without a check; RestoreFrom only stores values it has checked.
    return static_cast<EntryState>(item->data(EntryRole::kState).toInt());
}

const QIcon& CRecordingList::IconFor(EntryState state) const {
    switch (state) {
    case EntryState::Running:
        return m_iconProcess1;
    case EntryState::Done:
        return m_iconDone;
    case EntryState::Failed:
        return m_iconError;
    case EntryState::Stopped:
        return m_iconStopped;
    case EntryState::Damaged:
        return m_iconDamaged;
    case EntryState::Waiting:
        break;
    }
    // Waiting, and any value no case names, gets the plain process icon; Running gets the other
    // one.
    return m_iconProcess;
}

QList<QListWidgetItem*> CRecordingList::Add(const QStringList& paths) {
    QList<QListWidgetItem*> added;
    for (const QString& path : paths) {
        const QString key = RecordingKey(path);
        // The set grows as each entry is added, so a path given twice in one call, or another path
        // to a listed recording, is skipped and left out of the result.
        if (m_listedPaths.count(key.toStdWString()))
            continue;
        auto* item = new QListWidgetItem();
        item->setIcon(m_iconProcess);
        item->setData(Qt::DisplayRole, path);
        item->setData(EntryRole::kState, static_cast<int>(EntryState::Waiting));
        // The key is kept on the entry so that Remove erases exactly the key Add inserted, even if
        // the path would now resolve differently.
        item->setData(EntryRole::kKey, key);
        item->setToolTip(path);
        m_list.addItem(item);
        m_listedPaths.insert(key.toStdWString());
        added << item;
    }
    return added;
}

void CRecordingList::Remove(const QList<QListWidgetItem*>& items) {
    for (QListWidgetItem* item : items) {
        m_listedPaths.erase(item->data(EntryRole::kKey).toString().toStdWString());
        // takeItem unlinks the entry from the widget, so it is deleted here.
        delete m_list.takeItem(m_list.row(item));
    }
}

void CRecordingList::Clear() {
    m_listedPaths.clear();
    m_list.clear();
}

void CRecordingList::Reset(QListWidgetItem* item) {
    item->setIcon(m_iconProcess);
    // The output folder is kept; SetEntryData leaves it out of the tool tip while the entry is
    // waiting.
    SetEntryData(item, EntryState::Waiting, QString(), QString());
    item->setData(EntryRole::kProgress, QVariant());
}

bool CRecordingList::HasEntriesToConvert() const {
    for (int row = 0; row < m_list.count(); ++row)
        if (!IsConverted(StateOf(m_list.item(row))))
            return true;
    return false;
}

bool CRecordingList::HasWaitingEntries() const {
    for (int row = 0; row < m_list.count(); ++row)
        if (StateOf(m_list.item(row)) == EntryState::Waiting)
            return true;
    return false;
}

// Each job gets a folder no other recording of the export uses, nor any entry converted earlier.
std::deque<ExportJob> CRecordingList::BuildJobs(const QString& outputDir, bool beside) {
    // A fresh allocator each export; BuildMoreJobs later claims from this same one, so its jobs
    // avoid every folder claimed here.
    m_folders = COutputFolders();
    m_outputDir = outputDir;
    m_beside = beside;
    for (int row = 0; row < m_list.count(); ++row) {
        const QListWidgetItem* item = m_list.item(row);
        const QString folder = item->data(EntryRole::kOutputFolder).toString();
        // Converted entries reserve the folder they wrote, so no new job in this export can claim
        // it.
        if (IsConverted(StateOf(item)) && !folder.isEmpty())
            m_folders.Reserve(folder.toLocal8Bit().toStdString());
    }
    std::deque<ExportJob> jobs;
    for (int row = 0; row < m_list.count(); ++row) {
        QListWidgetItem* item = m_list.item(row);
        // Jobs follow the list's order; each JobFor also marks its entry waiting.
        if (!IsConverted(StateOf(item)))
            jobs.push_back(JobFor(item));
    }
    return jobs;
}

std::deque<ExportJob> CRecordingList::BuildMoreJobs(const QList<QListWidgetItem*>& items) {
    std::deque<ExportJob> jobs;
    for (QListWidgetItem* item : items)
        jobs.push_back(JobFor(item));
    return jobs;
}

ExportJob CRecordingList::JobFor(QListWidgetItem* item) {
    const QString path = item->text();
    const QFileInfo info(path);
    // Beside each source means the recording's own directory; otherwise the one chosen folder.
    const QString dir = m_beside ? info.absolutePath() : m_outputDir;
    const std::string input = path.toLocal8Bit().toStdString();
    item->setIcon(m_iconProcess);
    SetEntryData(item, EntryState::Waiting, QCoreApplication::translate("MainWindow", "等待导出"),
                 QString());
    // The folder is claimed within the chosen directory and for this input, so two recordings with
    // one name get different folders; the size is that of the file at build time.
    return {item, m_folders.Claim(dir.toLocal8Bit().toStdString(), input), input, info.size()};
}

QStringList CRecordingList::OutputParents(const QString& outputDir, bool beside) const {
    if (!beside)
        return {outputDir};
    QStringList parents;
    for (int row = 0; row < m_list.count(); ++row) {
        const QListWidgetItem* item = m_list.item(row);
        const QString parent = QFileInfo(item->text()).absolutePath();
        // Only entries still to convert count, each directory once, in list order.
        if (!IsConverted(StateOf(item)) && !parents.contains(parent))
            parents << parent;
    }
    return parents;
}

void CRecordingList::ClearWaitingTexts() {
    for (int row = 0; row < m_list.count(); ++row) {
        QListWidgetItem* item = m_list.item(row);
        if (StateOf(item) == EntryState::Waiting)
            SetEntryData(item, EntryState::Waiting, QString(), QString());
    }
}

void CRecordingList::ShowRunning(QListWidgetItem* item, const QString& outputFolder) {
    item->setIcon(m_iconProcess1);
    item->setData(EntryRole::kOutputFolder, outputFolder);
    item->setData(EntryRole::kProgress, 0);
    // The output folder is set before SetEntryData, so the running entry's tool tip already names
    // it.
    SetEntryData(item, EntryState::Running, EntryText::Running(0, -1), QString());
}

void CRecordingList::ShowProgress(QListWidgetItem* item, int percent, const QString& status) {
    // Neither state nor tool tip changes here; only the delegate's progress and text do.
    item->setData(EntryRole::kProgress, percent);
    item->setData(EntryRole::kStatusText, status);
}

void CRecordingList::ShowStopping(QListWidgetItem* item) {
    item->setData(EntryRole::kStatusText, QCoreApplication::translate("MainWindow", "正在停止…"));
}

void CRecordingList::SaveTo(QSettings& settings) const {
    settings.beginWriteArray("recordings", m_list.count());
    for (int row = 0; row < m_list.count(); ++row) {
        const QListWidgetItem* item = m_list.item(row);
        settings.setArrayIndex(row);
        const EntryState state = StateOf(item);
        // A running entry is stored as waiting, without its status and reason, so a restart
        // converts it again; its folder is kept either way.
        const bool keep = state != EntryState::Running;
        settings.setValue("path", item->text());
        settings.setValue("state", static_cast<int>(keep ? state : EntryState::Waiting));
        settings.setValue("status", keep ? item->data(EntryRole::kStatusText) : QVariant());
        settings.setValue("reason", keep ? item->data(EntryRole::kReason) : QVariant());
        settings.setValue("folder", item->data(EntryRole::kOutputFolder));
    }
    settings.endArray();
}

QList<QListWidgetItem*> CRecordingList::RestoreFrom(QSettings& settings) {
    QList<QListWidgetItem*> restored;
    const int count = settings.beginReadArray("recordings");
    for (int row = 0; row < count; ++row) {
        settings.setArrayIndex(row);
        // Going through Add drops stored paths that repeat or are already listed, and those are
        // left out of the result.
        const QList<QListWidgetItem*> added = Add({settings.value("path").toString()});
        if (added.isEmpty())
            continue;
        QListWidgetItem* item = added.first();
        restored << item;
        const int value = settings.value("state").toInt();
        // A value that is negative, above Damaged's or Running's is restored as Waiting.
        const bool known = value >= 0 && value <= static_cast<int>(EntryState::Damaged) &&
                           value != static_cast<int>(EntryState::Running);
        const EntryState state = known ? static_cast<EntryState>(value) : EntryState::Waiting;
        // Set before SetEntryData so that the rebuilt tool tip includes the folder.
        item->setData(EntryRole::kOutputFolder, settings.value("folder").toString());
        if (IsConverted(state))
            item->setData(EntryRole::kProgress, 100);
        item->setIcon(IconFor(state));
        SetEntryData(item, state,
                     state == EntryState::Waiting ? QString() : settings.value("status").toString(),
                     settings.value("reason").toString());
    }
    settings.endArray();
    return restored;
}

void CRecordingList::ShowOutcome(QListWidgetItem* item, const SJobOutcome& outcome) {
    item->setIcon(IconFor(outcome.state));
    if (IsConverted(outcome.state))
        item->setData(EntryRole::kProgress, 100);
    SetEntryData(item, outcome.state, outcome.status, outcome.reason);
    if (!outcome.recorded.isEmpty())
        item->setToolTip(item->toolTip() + "\n" + outcome.recorded);
}

void CRecordingList::SetEntryData(QListWidgetItem* item, EntryState state, const QString& status,
                                  const QString& reason) {
    item->setData(EntryRole::kState, static_cast<int>(state));
    item->setData(EntryRole::kStatusText, status);
    item->setData(EntryRole::kReason, reason);
    QString tip = item->text();
    if (!status.isEmpty())
        tip += "\n" + status;
    // A reason equal to the status would only repeat it, so it is shown once.
    if (!reason.isEmpty() && reason != status)
        tip += "\n" + reason;
    const QString folder = item->data(EntryRole::kOutputFolder).toString();
    // Waiting entries never show a folder, even one kept from an earlier export.
    if (!folder.isEmpty() && state != EntryState::Waiting)
        tip += "\n" + QCoreApplication::translate("MainWindow", "输出目录：%1")
                          .arg(QDir::toNativeSeparators(QDir::cleanPath(folder)));
    item->setToolTip(tip);
}
