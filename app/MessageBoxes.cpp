#include "MessageBoxes.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace MessageBoxes {

void Show(QWidget* owner, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, text, text, QMessageBox::Ok, owner);
    box.setInformativeText(detail);
    box.exec();
}

void ShowWithCopy(QWidget* owner, const QString& text, const QString& detail,
                  const QString& copyText) {
    QMessageBox box(QMessageBox::NoIcon, text, text, QMessageBox::Ok, owner);
    box.setInformativeText(detail);
    QPushButton* copy = box.addButton(QCoreApplication::translate("MainWindow", "复制路径"),
                                      QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() == copy)
        QApplication::clipboard()->setText(copyText);
}

bool Ask(QWidget* owner, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Question, text, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    box.setInformativeText(detail);
    return box.exec() == QMessageBox::Yes;
}

} // namespace MessageBoxes
