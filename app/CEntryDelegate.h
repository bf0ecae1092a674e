#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Draws a recording-list entry as usual (icon, path) with its status text at the right: the
// progress of a running export, what a finished one wrote, or why it failed. The path is
// shortened in the middle where both would not fit. An entry with details (channels, size,
// time) shows them in a second, muted line under the path, and in its tool tip under the path.
class CEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    static int StatusWidth(const QStyleOptionViewItem& option, const QModelIndex& index);
};
