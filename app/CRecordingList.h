#pragma once

#include "COutputFolders.h"
#include "EntryState.h"
#include "ExportJob.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QIcon>

#include <deque>
#include <set>
#include <string>

class QListWidget;
class QListWidgetItem;
class QSettings;
struct SJobOutcome;

// The recordings the window lists, an entry each, and what each entry carries: its state, icon,
// status text, reason and tool tip (CEntryDelegate draws them). A recording is listed once,
// judged on its canonical path. GUI thread only; the list widget is the window's form's.
class CRecordingList {
public:
    explicit CRecordingList(QListWidget& list);

    static EntryState StateOf(const QListWidgetItem* item);
    const QIcon& IconFor(EntryState state) const;

    // Adds recordings not yet listed, in the given order; returns the entries added.
    QList<QListWidgetItem*> Add(const QStringList& paths);
    void Remove(const QList<QListWidgetItem*>& items);
    void Clear();
    // Waiting again, for the next export to convert.
    void Reset(QListWidgetItem* item);

    bool HasEntriesToConvert() const;
    bool HasWaitingEntries() const;
    // One job per entry not yet done, each entry marked waiting for the export.
    std::deque<ExportJob> BuildJobs(const QString& outputDir, bool beside);
    // Jobs for entries added while that export runs, in folders none of its jobs uses.
    std::deque<ExportJob> BuildMoreJobs(const QList<QListWidgetItem*>& items);
    // The folders the jobs of an export write into: the chosen folder, or each source's.
    QStringList OutputParents(const QString& outputDir, bool beside) const;
    // Waiting entries lose the text an export gave them.
    void ClearWaitingTexts();
    void ShowRunning(QListWidgetItem* item, const QString& outputFolder);
    void ShowProgress(QListWidgetItem* item, int percent, const QString& status);
    void ShowStopping(QListWidgetItem* item);
    void ShowOutcome(QListWidgetItem* item, const SJobOutcome& outcome);

    // The entries with their states, texts and folders, kept in the settings store so that a
    // batch outlives the program. A running entry is stored as waiting.
    void SaveTo(QSettings& settings) const;
    // Returns the entries restored.
    QList<QListWidgetItem*> RestoreFrom(QSettings& settings);

private:
    static void SetEntryData(QListWidgetItem* item, EntryState state, const QString& status,
                             const QString& reason);
    ExportJob JobFor(QListWidgetItem* item);

    QListWidget& m_list;
    QIcon m_iconDone;
    QIcon m_iconError;
    QIcon m_iconProcess;
    QIcon m_iconProcess1;
    QIcon m_iconStopped;
    QIcon m_iconDamaged;
    std::set<std::wstring> m_listedPaths;
    // The running export's folders and where it writes.
    COutputFolders m_folders;
    QString m_outputDir;
    bool m_beside = true;
};
