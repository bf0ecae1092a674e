#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>
#include <memory>

class CRecordingList;
class QListWidget;
class QListWidgetItem;
class QSettings;

// Keeps the window's list in the settings store so that a batch outlives the program: stored a
// moment after each change of the list (entries added or removed, a state or text changed) and
// once more when the window goes. GUI thread only.
class CStoredList : public QObject {
public:
    using OpenSettings = std::function<std::unique_ptr<QSettings>()>;

    CStoredList(QListWidget& list, CRecordingList& recordings, OpenSettings open);

    // Lists the stored entries again; returns them.
    QList<QListWidgetItem*> Restore();
    void Save();

private:
    CRecordingList& m_recordings;
    OpenSettings m_open;
    QTimer m_timer;
};
