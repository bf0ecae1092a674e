/*
 * Links the GUI thread and one worker through two queues guarded by m_mutex. Read and Drop edit
 * the queues on the GUI side and wake the worker. Run loops on TakeWork: it reads a queued header
 * straight away, and otherwise begins or continues the single walk, which WalkOn advances until
 * m_bInterrupt is raised, so new headers and drops are checked between steps. Results return
 * through Post as queued calls, and Show finds the entry by key. The destructor raises quit and
 * joins, so the worker ends before the reader goes.
 */
#include "CDetailsReader.h"

#include "EntryState.h"
#include "EntryText.h"
#include "Log.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <exception>
#include <sys/resource.h>
#include <system_error>

namespace {

// Linux gives each thread a nice value of its own; this one weighs about a tenth of the GUI's.
const int kWorkerNice = 10;

} // namespace

CDetailsReader::CDetailsReader(QListWidget& list) : m_list(list) {
    // Every way an entry leaves the list passes through its model.
    QAbstractItemModel* model = m_list.model();
    // The signal arrives while the rows still exist, so their keys can still be read here.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                QStringList keys;
                for (int row = first; row <= last; ++row)
                    if (const QListWidgetItem* item = m_list.item(row))
                        keys << item->data(EntryRole::kKey).toString();
                Drop(&keys);
            });
    // A reset drops every queued reading and any walk under way.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { Drop(nullptr); });
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        LogError("CDetailsReader cannot start its thread: %s; no details are shown", e.what());
    }
}

CDetailsReader::~CDetailsReader() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
        // Raising interrupt makes a walk under way stop at its next check instead of running to
        // its end before the join.
        m_bInterrupt = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CDetailsReader::Read(const QList<QListWidgetItem*>& items) {
    // With no worker, entries do not get the placeholder text either.
    if (items.isEmpty() || !m_thread.joinable())
        return;
    std::deque<SEntry> entries;
    for (QListWidgetItem* item : items) {
        // This placeholder stays until Show replaces it with the result.
        item->setData(EntryRole::kDetails, QCoreApplication::translate("MainWindow", "正在读取…"));
        entries.push_back(
            {item->data(EntryRole::kKey).toString(), item->text().toLocal8Bit().toStdString()});
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each entry is queued twice. For Read(A, B) the worker reads header A, then header B,
        // then walks A, then walks B, because TakeWork prefers headers.
        m_headers.insert(m_headers.end(), entries.begin(), entries.end());
        m_walks.insert(m_walks.end(), entries.begin(), entries.end());
        // Raising interrupt makes a walk under way yield, so the new headers are read before it
        // goes on.
        m_bInterrupt = true;
    }
    m_wake.notify_all();
}

void CDetailsReader::Drop(const QStringList* keys) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto gone = [keys](const SEntry& entry) { return !keys || keys->contains(entry.key); };
        for (std::deque<SEntry>* queue : {&m_headers, &m_walks})
            queue->erase(std::remove_if(queue->begin(), queue->end(), gone), queue->end());
        // A walk under way is no longer in any queue, so it is flagged instead, and the worker
        // discards it on its next TakeWork.
        if (!m_walkingKey.isEmpty() && (!keys || keys->contains(m_walkingKey))) {
            m_bDropWalk = true;
            m_bInterrupt = true;
        }
    }
    m_wake.notify_all();
}

void CDetailsReader::Run() noexcept {
    // Background work: the window's own thread goes first whenever both want a core.
    setpriority(PRIO_PROCESS, 0, kWorkerNice);
    std::unique_ptr<CRecordingSurvey> survey; // the walk under way
    QString walkingKey;
    SEntry header, walk;
    bool dropWalk = false;
    try {
        // The loop ends only when TakeWork sees quit.
        while (TakeWork(header, walk, dropWalk)) {
            if (dropWalk)
                survey.reset();
            try {
                // Reading a header does not touch `survey`, so a walk under way resumes in a later
                // round. When both keys are empty, the existing walk simply continues.
                if (!header.key.isEmpty()) {
                    CRecordingSurvey headerOnly(header.path);
                    headerOnly.Open();
                    Post(header.key, headerOnly.Result());
                } else {
                    if (!walk.key.isEmpty()) {
                        survey = std::make_unique<CRecordingSurvey>(walk.path);
                        walkingKey = walk.key;
                        survey->Open();
                    }
                    WalkOn(survey, walkingKey);
                }
            } catch (const std::exception& e) {
                LogError("CDetailsReader: reading the details failed: %s", e.what());
                // Only a failed walk is discarded; a failed header read leaves the walk under way
                // as it is.
                if (header.key.isEmpty())
                    survey.reset();
            }
            // Once no walk remains (finished, failed or dropped), clearing the key lets TakeWork
            // start the next one.
            if (!survey) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_walkingKey.clear();
                m_bDropWalk = false;
            }
            // Resets the entries so that empty keys in the next round mean no new header and no
            // new walk.
            header = SEntry();
            walk = SEntry();
        }
    } catch (...) {
        LogError("CDetailsReader: the worker ended early; details are no longer read");
    }
}

bool CDetailsReader::TakeWork(SEntry& header, SEntry& walk, bool& dropWalk) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // While a walk is under way the predicate is already true, so the worker does not sleep
    // between walk steps.
    m_wake.wait(lock, [this] {
        return m_bQuit || !m_walkingKey.isEmpty() || !m_headers.empty() || !m_walks.empty();
    });
    if (m_bQuit)
        return false;
    // Cleared before work is handed out, so the next walk step runs until a fresh interrupt
    // arrives.
    m_bInterrupt = false;
    dropWalk = m_bDropWalk;
    m_bDropWalk = false;
    if (dropWalk)
        m_walkingKey.clear();
    if (!m_headers.empty()) {
        header = std::move(m_headers.front());
        m_headers.pop_front();
    } else if (m_walkingKey.isEmpty() && !m_walks.empty()) {
        walk = std::move(m_walks.front());
        m_walks.pop_front();
        m_walkingKey = walk.key;
    }
    return true;
}

// Walks until it is over, then hands on the result, or until the walk is interrupted.
void CDetailsReader::WalkOn(std::unique_ptr<CRecordingSurvey>& survey, const QString& key) {
    // When Walk returns false, the survey is kept, and the next round goes on with it.
    if (!survey || !survey->Walk(m_bInterrupt))
        return;
    Post(key, survey->Result());
    survey.reset();
}

void CDetailsReader::Post(const QString& key, const CRecordingSurvey::SResult& result) {
    // The key and result are copied into the call, which runs on this object's thread and is
    // dropped if the object is gone.
    QMetaObject::invokeMethod(
        this, [this, key, result] { Show(key, result); }, Qt::QueuedConnection);
}

void CDetailsReader::Show(const QString& key, const CRecordingSurvey::SResult& result) {
    // A linear search by key; when the entry has left the list, the result is discarded.
    for (int row = 0; row < m_list.count(); ++row) {
        QListWidgetItem* item = m_list.item(row);
        if (item->data(EntryRole::kKey).toString() == key) {
            item->setData(EntryRole::kDetails, EntryText::Details(result));
            return;
        }
    }
}
