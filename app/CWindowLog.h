#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class CStdoutCopy;
class QPushButton;
class QWidget;

// The window's diagnostics file, vyrk-converter.log beside vyrk2mp4's log (LogFile): while it
// lives, what goes to standard output (the engine's log lines and texts, FFmpeg's messages) goes
// there as well.
// Its button in the title bar opens the file in the desktop's viewer; where the file cannot be
// made or opened, a box says so and names it. GUI thread only.
class CWindowLog : public QObject {
public:
    // Puts the button in front of the title bar's buttons (`titleButtons` and its box layout).
    // The window and its title bar must outlive the log.
    CWindowLog(QWidget& window, QWidget& titleButtons);
    ~CWindowLog() override;

    const QString& Path() const { return m_path; }
    // What the button does.
    void Open();

private:
    QWidget& m_window;
    QPushButton* m_pButton;
    QString m_path;
    int m_error = 0; // why the file could not be made
    std::unique_ptr<CStdoutCopy> m_pCopy;
};
