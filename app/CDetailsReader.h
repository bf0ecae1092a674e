#pragma once

#include "CRecordingSurvey.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QListWidget;
class QListWidgetItem;

// Reads what the recording list shows of each recording before it is exported (channels, size,
// recording time, length: a CRecordingSurvey) on a worker thread of its own, one file at a time,
// and puts it on the entry as its details (EntryRole::kDetails). Headers come first: a new
// entry's header is read before any walk goes on, so its channels and size show at once even
// while a long recording is being walked. Entries are known by their key (EntryRole::kKey):
// when an entry goes (removed, the list cleared) its reading is dropped, a walk under way within
// a record, and a result for an entry no longer listed is never shown. Created, used and
// destroyed on the GUI thread, which alone touches the list; the worker hands each result over
// by a queued call, copied.
class CDetailsReader : public QObject {
    Q_OBJECT

public:
    explicit CDetailsReader(QListWidget& list);
    ~CDetailsReader() override;

    // Reads the details of these entries, in this order.
    void Read(const QList<QListWidgetItem*>& items);

private:
    struct SEntry {
        QString key;
        std::string path;
    };

    // Drops what is still to be read of these entries; all of them when keys is null.
    void Drop(const QStringList* keys);
    void Run() noexcept;
    // Waits for work and takes it: a header to read, else a walk to begin or go on with.
    bool TakeWork(SEntry& header, SEntry& walk, bool& dropWalk);
    void WalkOn(std::unique_ptr<CRecordingSurvey>& survey, const QString& key);
    void Post(const QString& key, const CRecordingSurvey::SResult& result);
    void Show(const QString& key, const CRecordingSurvey::SResult& result);

    QListWidget& m_list;

    // Guards what follows, up to the thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<SEntry> m_headers; // entries whose header is still to be read
    std::deque<SEntry> m_walks;   // entries whose records are still to be walked
    QString m_walkingKey;         // the entry whose walk is under way ("" when none)
    bool m_bDropWalk = false;     // that entry went
    bool m_bQuit = false;

    // Pauses the walk under way, so the worker looks for new work or drops it.
    std::atomic<bool> m_bInterrupt{false};
    std::thread m_thread;
};
