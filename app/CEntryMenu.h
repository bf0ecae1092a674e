#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QPoint>
#include <QtCore/QString>

class CRecordingList;
class QListWidget;
class QListWidgetItem;
class QWidget;

// The context menu of a list entry: open its output folder, read its reason, convert it again,
// remove it, and, during an export, stop the export. GUI thread only.
class CEntryMenu {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    CEntryMenu(QWidget& owner, QListWidget& list, CRecordingList& recordings);

    // Shows the menu for the entry at `pos` (viewport coordinates) and does what was chosen;
    // true when the operator chose to stop the export, which the window does.
    bool Show(const QPoint& pos, bool exporting, bool stopRequested);

private:
    void OpenOutputFolder(const QString& folder);
    void ShowReason(QListWidgetItem* item);

    QWidget& m_owner;
    QListWidget& m_list;
    CRecordingList& m_recordings;
};
