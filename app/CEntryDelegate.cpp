/*
 * Draws and measures list entries in layers. The base delegate draws the icon and the path, which
 * initStyleOption shortens to leave room for the status and aligns to the top when there are
 * details. paint then adds the details line at the bottom of the text area and the status text at
 * the right, coloured by EntryState. sizeHint makes room for the extra line, and helpEvent adds
 * the details to the tool tip.
 */
#include "CEntryDelegate.h"

#include "EntryState.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

namespace {

// Padding used both after the status text and between the path and the status.
const int kGap = 16;
const int kLineGap = 2; // between the path and the details under it

QString DetailsOf(const QModelIndex& index) {
    return index.data(EntryRole::kDetails).toString();
}

QColor DetailsColour(const QStyleOptionViewItem& option) {
    return option.state & QStyle::State_Selected ? QColor("#c6d3e6") : QColor("#8c96a6");
}

// Where the style draws the entry's text (the path on top, the details at the bottom), inside
// the margin it keeps around it.
QRect TextArea(const QStyleOptionViewItem& option) {
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget)
        .adjusted(margin, 0, -margin, 0);
}

QColor StatusColour(EntryState state, const QStyleOptionViewItem& option) {
    // A selected row uses the highlighted-text colour for every state.
    if (option.state & QStyle::State_Selected)
        return option.palette.color(QPalette::HighlightedText);
    switch (state) {
    case EntryState::Failed:
        return QColor("#ff6b6b");
    case EntryState::Stopped:
        return QColor("#f0b429");
    case EntryState::Damaged:
        return QColor("#ff9f43");
    case EntryState::Done:
        return QColor("#5cc98b");
    case EntryState::Running:
        return QColor("#6fa8ff");
    // A waiting entry uses the ordinary text colour, as does any value not listed here.
    case EntryState::Waiting:
        break;
    }
    return option.palette.color(QPalette::Text);
}

} // namespace

int CEntryDelegate::StatusWidth(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString status = index.data(EntryRole::kStatusText).toString();
    if (status.isEmpty())
        return 0;
    const int width = option.fontMetrics.horizontalAdvance(status) + kGap;
    // Capped at half the row. For example, a 180 px status plus 16 in a 300 px row gives 150.
    return qMin(width, option.rect.width() / 2);
}

void CEntryDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!DetailsOf(index).isEmpty())
        option->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    const int status = StatusWidth(*option, index);
    if (status == 0)
        return;
    // For example, a 600 px row with a 120 px status and a 16 px icon leaves 600-120-16-16 = 448
    // px. Middle elision keeps both the start of the path and the file name, and a negative room
    // is clamped to 0.
    const int room = option->rect.width() - status - option->decorationSize.width() - kGap;
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideMiddle, qMax(room, 0));
}

QSize CEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (!DetailsOf(index).isEmpty())
        size.rheight() += option.fontMetrics.height() + kLineGap;
    return size;
}

bool CEntryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString details = DetailsOf(index);
    if (event->type() != QEvent::ToolTip || details.isEmpty())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The details become the second line, so "path\nreason" shows as "path\ndetails\nreason".
    QStringList lines = index.data(Qt::ToolTipRole).toString().split('\n');
    lines.insert(1, details);
    QToolTip::showText(event->globalPos(), lines.join('\n'), view);
    return true;
}

void CEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The base paint calls the overridden initStyleOption, so the path it draws is already
    // shortened.
    QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem styled = option;
    // TextArea needs the option as initStyleOption leaves it, but `option` is const, so a copy is
    // prepared.
    initStyleOption(&styled, index);
    const QRect text = TextArea(styled);
    const QString details = DetailsOf(index);
    if (!details.isEmpty()) {
        painter->save();
        painter->setPen(DetailsColour(option));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom,
                          option.fontMetrics.elidedText(details, Qt::ElideRight, text.width()));
        painter->restore();
    }
    const int width = StatusWidth(option, index);
    if (width == 0)
        return;
    const QString status = index.data(EntryRole::kStatusText).toString();
    const auto state = static_cast<EntryState>(index.data(EntryRole::kState).toInt());
    // The status sits 8 px in from the right edge, and kGap is left out of its width.
    QRect area = option.rect.adjusted(0, 0, -8, 0);
    area.setLeft(area.right() - width + kGap);
    // Without details the status is centred over the whole row height; with them it moves up
    // beside the path.
    if (!details.isEmpty()) // beside the path
        area = QRect(area.left(), text.top(), area.width(), option.fontMetrics.height());
    painter->save();
    painter->setPen(StatusColour(state, option));
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(status, Qt::ElideRight, area.width()));
    painter->restore();
}
