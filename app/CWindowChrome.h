#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QScreen>

class QAbstractButton;
class QMouseEvent;
class QWidget;

namespace Ui {
class MainWindow;
}

// The frameless window's own title bar: its flags and glyphs, dragging by any part that leaves
// the mouse to the window, maximizing to its screen's available area and back to the exact
// geometry it had (never the toolkit's maximized state), and minimizing; the dialog's own size
// grip may grow the window past its form's size. It also keeps the window within its screen:
// the minimum size is what the layout needs, bounded by the screen's available area, and a
// window larger than that area is made to fit, also when the screen or its area changes. GUI
// thread only; the window owns it and hands it its mouse events.
class CWindowChrome : public QObject {
public:
    // The window and its form must outlive the chrome.
    CWindowChrome(QWidget& window, const Ui::MainWindow& ui);

    void MousePress(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    void MouseRelease();
    void ToggleMaximized();
    void Minimize();

protected:
    // Watches the title text, whose double click maximizes or restores, and the window: its
    // showing, from which on it follows its screen, and its layout's changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScreen* Screen() const;
    void FollowScreen();
    void UpdateMinimum();
    void FitToScreen();

    QWidget& m_window;
    QAbstractButton* m_pMaxButton;
    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_maximized = false;
    QRect m_normalGeometry;
    QPointer<QScreen> m_pScreen; // the screen whose changes are followed
};
