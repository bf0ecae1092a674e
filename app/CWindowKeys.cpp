/*
 * Installs the window's shortcuts and a key filter on the export button, handing each to a
 * callback in SActions; removing, exporting and the button's keys first ask whether an export is
 * running.
 */
#include "CWindowKeys.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QShortcut>

CWindowKeys::CWindowKeys(QWidget& window, QListWidget& list, QPushButton& exportButton,
                         SActions actions)
    : QObject(&window), m_list(list), m_exportButton(exportButton), m_actions(std::move(actions)) {
    exportButton.installEventFilter(this);
    // A widget shortcut on the list, so Delete acts only while the list has the focus and leaves
    // text fields alone elsewhere.
    auto* remove = new QShortcut(QKeySequence::Delete, &list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (!m_actions.exporting())
            m_actions.remove();
    });
    connect(new QShortcut(QKeySequence::Open, &window), &QShortcut::activated, this,
            [this] { m_actions.add(); });
    // Both the main Return key and the keypad's Enter.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL + Qt::Key_Return), QKeySequence(Qt::CTRL + Qt::Key_Enter)})
        connect(new QShortcut(keys, &window), &QShortcut::activated, this, [this] {
            if (!m_actions.exporting())
                m_actions.exportAll();
        });
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT + Qt::Key_F10)})
        connect(new QShortcut(keys, &window), &QShortcut::activated, this,
                &CWindowKeys::OpenEntryMenu);
}

void CWindowKeys::OpenEntryMenu() {
    QListWidgetItem* item = m_list.currentItem();
    if (!item && m_list.count() > 0)
        item = m_list.item(0);
    const QRect rect = item ? m_list.visualItemRect(item) : QRect();
    // Falls back to the first entry; the menu opens 24 pixels into the entry at its vertical
    // middle, in viewport coordinates, or near the corner when the list is empty.
    m_actions.entryMenu(item ? QPoint(rect.left() + 24, rect.center().y()) : QPoint(8, 8));
}

bool CWindowKeys::eventFilter(QObject* watched, QEvent* event) {
    // Only key events ask the window: the button also sends events while the window is being
    // destroyed.
    if (watched == &m_exportButton &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
             key == Qt::Key_Select) &&
            m_actions.exporting())
            return true;
    }
    return QObject::eventFilter(watched, event);
}
