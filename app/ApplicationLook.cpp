/*
 * Sets up the application's look in one call and offers a separate sizing helper. Apply loads Qt's
 * translation, reads a style sheet from disk, sets a palette and the window icon, and names the
 * desktop entry. FitFileDialog sizes a widget-based file dialog to its screen and arranges its
 * detail columns.
 */
#include "ApplicationLook.h"

#include <QtCore/QFile>
#include <QtCore/QLibraryInfo>
#include <QtCore/QTranslator>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>

namespace ApplicationLook {

QString ReadStyleSheet(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // The text stops at the first zero byte. For example, the bytes "a{}\0xx" give the
    // three-character text "a{}".
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(bytes.constData(), zero < 0 ? bytes.size() : zero);
}

bool LoadQtTranslation(QApplication& app) {
    // The application owns the translator, so a translator that was installed lives as long as the
    // application does.
    auto* translator = new QTranslator(&app);
    if (!translator->load("qtbase_zh_CN", QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        // A translator that failed to load is deleted at once rather than left under the
        // application until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is added as its own file, and QIcon picks the nearest size when a pixmap is asked
    // for.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/AppIcon/icons/vyrk-converter-%1.png").arg(size), QSize(size, size));
    return icon;
}

void Apply(QApplication& app) {
    // The result is ignored, so Apply goes on and Qt's own texts stay in English.
    LoadQtTranslation(app);
    // The path is relative to the working directory. If the file is missing, the style sheet is
    // empty, which clears any sheet set before.
    app.setStyleSheet(ReadStyleSheet("./skin/black.css"));
    QApplication::setPalette(QPalette(QColor("#F0F0F0")));
    QApplication::setWindowIcon(ProgramIcon());
    // Lets Wayland and the task bar pair the window with vyrk-converter.desktop.
    QGuiApplication::setDesktopFileName("vyrk-converter");
}

void FitFileDialog(QFileDialog& dialog) {
    // A dialog without a parent measures its own screen instead.
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget() : &dialog;
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // A 1366x768 available area gives a room of 1229x691, so the dialog gets the full 960x600. A
    // 1024x570 area gives 922x513, and the dialog shrinks to that.
    const QSize room = screen->availableGeometry().size() * 0.9;
    dialog.resize(QSize(960, 600).boundedTo(room));
    auto* details = dialog.findChild<QTreeView*>("treeView");
    // When no child by that name is found, only the size is set.
    if (!details)
        return;
    QHeaderView* header = details->header();
    // Without this, the last column would stretch as well and share the spare width with the name
    // column.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace ApplicationLook
