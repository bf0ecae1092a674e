/*
 * Opens the diagnostics file for appending when the window is built, copies standard output into
 * it through a CStdoutCopy while this object lives, and logs the process id when the window opens
 * and closes. The title-bar button it adds calls Open. Open shows a box with the system reason
 * when the file could not be made, or with the path when the desktop cannot open it.
 */
#include "CWindowLog.h"

#include "CStdoutCopy.h"
#include "EntryText.h"
#include "IconHelper.h"
#include "Log.h"
#include "LogFile.h"
#include "MessageBoxes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <cerrno>
#include <unistd.h>

namespace {

const QChar kGlyphLog(0xF0F6); // file-text-o

QString Tr(const char* text) {
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

CWindowLog::CWindowLog(QWidget& window, QWidget& titleButtons)
    : m_window(window), m_pButton(new QPushButton(&titleButtons)) {
    const std::string path = LogFile::DefaultPath("vyrk-converter.log");
    m_path = QFile::decodeName(path.c_str());
    const int fd = LogFile::OpenForAppend(path);
    // A failed open that leaves errno at zero still gets a nonzero code (EIO), so Open always sees
    // the failure.
    m_error = fd < 0 ? (errno != 0 ? errno : EIO) : 0;
    m_pCopy = std::make_unique<CStdoutCopy>(fd);
    RouteFfmpegToLog();
    // Runs after the copy and the FFmpeg routing are in place.
    LogInfo("vyrk-converter, process %d: window opened", static_cast<int>(getpid()));

    m_pButton->setObjectName("btnMenu_Log");
    m_pButton->setFlat(true);
    m_pButton->setFocusPolicy(Qt::NoFocus);
    m_pButton->setCursor(Qt::ArrowCursor);
    m_pButton->setMinimumWidth(31);
    m_pButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_pButton->setToolTip(Tr("打开日志"));
    IconHelper::Instance()->SetIcon(m_pButton, kGlyphLog, 10);
    if (auto* layout = qobject_cast<QBoxLayout*>(titleButtons.layout()))
        layout->insertWidget(0, m_pButton);
    connect(m_pButton, &QPushButton::clicked, this, &CWindowLog::Open);
}

CWindowLog::~CWindowLog() {
    // Runs before the members are destroyed, so the copy still exists when this line is written.
    LogInfo("vyrk-converter, process %d: window closed", static_cast<int>(getpid()));
}

void CWindowLog::Open() {
    if (m_error != 0) {
        MessageBoxes::Show(
            &m_window, Tr("无法打开日志"),
            Tr("日志文件无法创建（%1）：\n%2").arg(EntryText::SystemError(m_error)).arg(m_path));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_path)))
        MessageBoxes::Show(&m_window, Tr("无法打开日志"),
                           Tr("没有可以打开它的程序。日志文件在：\n%1").arg(m_path));
}
