/*
 * Stores the list after it settles: each row insertion, removal, data change or reset restarts one
 * single-shot 300 ms timer, so a burst such as an export's progress reports is written once. Each
 * Save and Restore opens a fresh settings object through the supplied function; restoring inserts
 * rows, so it schedules a save too.
 */
#include "CStoredList.h"

#include "CRecordingList.h"

#include <QtCore/QSettings>
#include <QtWidgets/QListWidget>

CStoredList::CStoredList(QListWidget& list, CRecordingList& recordings, OpenSettings open)
    : QObject(&list), m_recordings(recordings), m_open(std::move(open)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, &CStoredList::Save);
    QAbstractItemModel* model = list.model();
    auto later = [this] { m_timer.start(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(model, &QAbstractItemModel::dataChanged, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
}

QList<QListWidgetItem*> CStoredList::Restore() {
    auto settings = m_open();
    return m_recordings.RestoreFrom(*settings);
}

void CStoredList::Save() {
    // Stopping the timer lets a direct call stand in for any pending save.
    m_timer.stop();
    auto settings = m_open();
    m_recordings.SaveTo(*settings);
}
