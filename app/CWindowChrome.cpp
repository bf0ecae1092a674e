#include "CWindowChrome.h"

#include "IconHelper.h"
#include "ui_MainWindow.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <algorithm>

namespace {

const QChar kGlyphClose(0xF00D);
const QChar kGlyphMaximize(0xF2D0); // window-maximize
const QChar kGlyphRestore(0xF2D2);  // window-restore
const QChar kGlyphMinimize(0xF068);
const QChar kGlyphCamera(0xF030);

} // namespace

CWindowChrome::CWindowChrome(QWidget& window, const Ui::MainWindow& ui)
    : m_window(window), m_pMaxButton(ui.btnMenu_Max) {
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint);
    ui.lab_Title->installEventFilter(this);
    window.installEventFilter(this);
    IconHelper::Instance()->SetIcon(ui.btnMenu_Close, kGlyphClose, 10);
    IconHelper::Instance()->SetIcon(ui.btnMenu_Max, kGlyphMaximize, 10);
    IconHelper::Instance()->SetIcon(ui.btnMenu_Min, kGlyphMinimize, 10);
    IconHelper::Instance()->SetIcon(ui.lab_Ico, kGlyphCamera, 12);
    // The form's Maximum policy would cap the window at its size hint, so that the size grip
    // snapped back to the minimum whichever way it was dragged.
    window.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    FitToScreen();
    m_normalGeometry = window.geometry();
}

bool CWindowChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window) {
        if (event->type() == QEvent::Show)
            FollowScreen();
        else if (event->type() == QEvent::LayoutRequest) // e.g. the progress bar shown
            UpdateMinimum();
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        ToggleMaximized();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QScreen* CWindowChrome::Screen() const {
    QScreen* screen = m_window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The window's native handle exists once it is shown; its screen may change afterwards, and so
// may the screen's available area (a panel added, the resolution or scale changed).
void CWindowChrome::FollowScreen() {
    if (QWindow* handle = m_window.windowHandle())
        connect(handle, &QWindow::screenChanged, this, &CWindowChrome::FollowScreen,
                Qt::UniqueConnection);
    QScreen* screen = Screen();
    if (screen != m_pScreen) {
        if (m_pScreen)
            disconnect(m_pScreen, nullptr, this, nullptr);
        m_pScreen = screen;
        connect(screen, &QScreen::availableGeometryChanged, this, &CWindowChrome::FitToScreen);
    }
    FitToScreen();
}

// The list gives way first: the layout's minimum holds the title bar, a short list and the
// row of controls.
void CWindowChrome::UpdateMinimum() {
    m_window.setMinimumSize(
        m_window.minimumSizeHint().boundedTo(Screen()->availableGeometry().size()));
}

void CWindowChrome::FitToScreen() {
    const QRect area = Screen()->availableGeometry();
    UpdateMinimum();
    if (m_maximized) {
        m_window.setGeometry(area);
        return;
    }
    // A window that fits keeps its place, also where the operator dragged it partly off the screen.
    QRect geometry = m_window.geometry();
    if (geometry.width() <= area.width() && geometry.height() <= area.height())
        return;
    geometry.setSize(geometry.size().boundedTo(area.size()));
    geometry.moveRight(std::min(geometry.right(), area.right()));
    geometry.moveBottom(std::min(geometry.bottom(), area.bottom()));
    geometry.moveLeft(std::max(geometry.left(), area.left()));
    geometry.moveTop(std::max(geometry.top(), area.top()));
    m_window.setGeometry(geometry);
}

void CWindowChrome::MousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragOffset = event->globalPos() - m_window.pos();
    event->accept();
}

void CWindowChrome::MouseMove(QMouseEvent* event) {
    if (!m_dragging || event->buttons() == Qt::NoButton || m_maximized)
        return;
    m_window.move(event->globalPos() - m_dragOffset);
    event->accept();
}

void CWindowChrome::MouseRelease() {
    m_dragging = false;
}

// The texts stay in the window's translation context, as all of the window's texts do.
void CWindowChrome::ToggleMaximized() {
    if (m_maximized) {
        m_maximized = false;
        m_window.setGeometry(m_normalGeometry);
        IconHelper::Instance()->SetIcon(m_pMaxButton, kGlyphMaximize, 10);
        m_pMaxButton->setToolTip(QCoreApplication::translate("MainWindow", "最大化"));
    } else {
        m_normalGeometry = m_window.geometry();
        m_maximized = true;
        m_window.setGeometry(Screen()->availableGeometry());
        IconHelper::Instance()->SetIcon(m_pMaxButton, kGlyphRestore, 10);
        m_pMaxButton->setToolTip(QCoreApplication::translate("MainWindow", "还原"));
    }
}

void CWindowChrome::Minimize() {
    m_window.showMinimized();
}
