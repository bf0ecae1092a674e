/*
 * Builds a new context menu on each Show call and enables its actions from the clicked entry's
 * data and the export state. It runs the menu modally and carries out the choice through
 * CRecordingList, except for stopping, which goes back to the caller. Converting again and
 * removing act on the whole selection.
 */
#include "CEntryMenu.h"

#include "CRecordingList.h"
#include "MessageBoxes.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>

CEntryMenu::CEntryMenu(QWidget& owner, QListWidget& list, CRecordingList& recordings)
    : m_owner(owner), m_list(list), m_recordings(recordings) {}

bool CEntryMenu::Show(const QPoint& pos, bool exporting, bool stopRequested) {
    QListWidgetItem* item = m_list.itemAt(pos);
    // Empty space still gets a menu during an export, so that stopping stays reachable.
    if (!item && !exporting)
        return false;
    // Clicking inside an existing selection keeps it; clicking an unselected entry makes it the
    // one that the selection-based actions will act on.
    if (item && !item->isSelected())
        m_list.setCurrentItem(item);
    QMenu menu(&m_owner);
    QAction* open = menu.addAction(tr("打开输出文件夹"));
    QAction* reason = menu.addAction(tr("查看原因"));
    QAction* again = menu.addAction(tr("重新转换"));
    QAction* remove = menu.addAction(tr("移除"));
    const QString folder = item ? item->data(EntryRole::kOutputFolder).toString() : QString();
    // The folder must exist at the moment the menu opens.
    open->setEnabled(!folder.isEmpty() && QDir(folder).exists());
    reason->setEnabled(item && !item->data(EntryRole::kReason).toString().isEmpty());
    again->setEnabled(item && !exporting && CRecordingList::StateOf(item) != EntryState::Waiting);
    remove->setEnabled(item && !exporting);
    QAction* stop = nullptr;
    if (exporting) {
        menu.addSeparator();
        stop = menu.addAction(tr("停止导出"));
        stop->setEnabled(!stopRequested);
    }
    // Runs a nested event loop and returns null when the menu is dismissed.
    QAction* chosen = menu.exec(m_list.viewport()->mapToGlobal(pos));
    if (chosen == open)
        OpenOutputFolder(folder);
    else if (chosen == reason)
        ShowReason(item);
    else if (chosen == again)
        for (QListWidgetItem* selected : m_list.selectedItems())
            m_recordings.Reset(selected);
    else if (chosen == remove)
        m_recordings.Remove(m_list.selectedItems());
    // Outside an export stop is null, so without the first test a dismissed menu would count as
    // stopping.
    return chosen && chosen == stop;
}

void CEntryMenu::OpenOutputFolder(const QString& folder) {
    // When no program opens the folder, the operator gets its path with a way to copy it.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(folder));
    MessageBoxes::ShowWithCopy(&m_owner, tr("无法打开输出文件夹"),
                               tr("系统没有可以打开文件夹的程序。输出文件夹是：\n%1").arg(path),
                               path);
}

void CEntryMenu::ShowReason(QListWidgetItem* item) {
    // The title is the entry's status text, and the path comes before the reason.
    MessageBoxes::Show(&m_owner, item->data(EntryRole::kStatusText).toString(),
                       item->text() + "\n\n" + item->data(EntryRole::kReason).toString());
}
