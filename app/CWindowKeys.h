#pragma once

#include <QtCore/QObject>

#include <functional>

class QListWidget;
class QPushButton;
class QWidget;

// The window's keys. Ctrl+O adds, Ctrl+Return exports (never stops), Delete removes the selected
// entries, and the menu key (or Shift+F10) opens the current entry's menu wherever the focus
// is. While an export runs, Enter and Space never press the export button, which then stops it:
// stopping takes a click. GUI thread only.
class CWindowKeys : public QObject {
public:
    struct SActions {
        std::function<bool()> exporting;
        std::function<void()> add;
        std::function<void()> exportAll;
        std::function<void()> remove;
        // Opens the entry menu at a point of the list's viewport.
        std::function<void(const QPoint&)> entryMenu;
    };

    CWindowKeys(QWidget& window, QListWidget& list, QPushButton& exportButton, SActions actions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenEntryMenu();

    QListWidget& m_list;
    QPushButton& m_exportButton;
    SActions m_actions;
};
