#include "MessageBoxes.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

// The box grows to hold each line of its detail unbroken, up to 640 pixels or 80% of its
// screen's width: Qt would otherwise wrap a short detail at its title's width, even between a
// count and its unit.
void WidenForDetail(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel");
    if (!label || label->text().isEmpty())
        return;
    box.ensurePolished();
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int room = std::min(640, screen->availableGeometry().width() * 4 / 5);
    int widest = 0;
    for (const QString& line : label->text().split('\n'))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    label->setMinimumWidth(std::min(widest + 2 * label->margin() + 4, room));
}

} // namespace

namespace MessageBoxes {

void Show(QWidget* owner, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, text, text, QMessageBox::Ok, owner);
    box.setInformativeText(detail);
    WidenForDetail(box);
    box.exec();
}

void ShowWithCopy(QWidget* owner, const QString& text, const QString& detail,
                  const QString& copyText) {
    QMessageBox box(QMessageBox::NoIcon, text, text, QMessageBox::Ok, owner);
    box.setInformativeText(detail);
    QPushButton* copy = box.addButton(QCoreApplication::translate("MainWindow", "复制路径"),
                                      QMessageBox::ActionRole);
    WidenForDetail(box);
    box.exec();
    if (box.clickedButton() == copy)
        QApplication::clipboard()->setText(copyText);
}

bool Ask(QWidget* owner, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Question, text, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    box.setInformativeText(detail);
    WidenForDetail(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace MessageBoxes
