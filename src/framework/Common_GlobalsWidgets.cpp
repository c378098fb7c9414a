/*
 * Window helpers over Qt widgets: foreground activation, placement applied from and captured into
 * TFormParameters, the compiled-in version text, recursive walks over child controls, and glyph
 * setup for TGlyphButton. The walks use IsContainerControl to decide where to descend. Glyph setup
 * reads one file-wide image list that SetButtonGlyphList stores and ButtonGlyphList returns.
 */
#include "Common_GlobalsWidgets.h"

#include "GlyphButton.h"
#include "ImageList.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <cstring>

namespace lumeno {

namespace {

// It is set and read only through SetButtonGlyphList and ButtonGlyphList, and this file never
// deletes it.
TImageList *GButtonGlyphList = nullptr;

QRect ScreenGeometryOf(const QWidget *window)
{
    // A window not yet placed on a screen uses the primary screen; with no screen at all the
    // result is an empty rectangle.
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QList<QWidget *> ChildControls(QWidget *container)
{
    // Only direct children are returned; the walks below recurse themselves so they can decide for
    // each child whether to go deeper.
    return container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

bool ForceForegroundWindow(QWidget *window)
{
    if (!window)
        return false;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (window->isActiveWindow())
        return true;
    window->raise();
    window->activateWindow();
    return window->isActiveWindow();
}

void ApplyFormParameters(QWidget *window, const TFormParameters &p, TFormPlacementFlags flags)
{
    if (!window)
        return;
    // A maximised record holds -1 for its size (see CaptureFormParameters), so size is dropped and
    // the window keeps its current normal size.
    if ((flags & fpState) && p.Maximized)
        flags &= ~static_cast<TFormPlacementFlags>(fpSize);
    // Example of centring: a screen 1920 wide and a frame 801 wide give a left of (1920 - 801) / 2
    // = 559.
    if ((flags & fpPosition) && !window->isMaximized()) {
        const QRect screen = ScreenGeometryOf(window);
        const QRect frame = window->frameGeometry();
        // Integer division truncates toward zero, as the centring rule wants.
        const int left = p.X != -1 ? p.X : (screen.width() - frame.width()) / 2;
        const int top = p.Y != -1 ? p.Y : (screen.height() - frame.height()) / 2;
        window->move(left, top);
    }
    if (flags & fpSize) {
        const int width = p.Width != -1 ? p.Width : window->minimumWidth();
        const int height = p.Height != -1 ? p.Height : window->minimumHeight();
        window->resize(width, height);
    }
    if (flags & fpState) {
        // Only the maximised and minimised bits are replaced; any other state bits stay as they
        // were.
        Qt::WindowStates state = window->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
        if (p.Maximized)
            state |= Qt::WindowMaximized;
        window->setWindowState(state);
    }
}

TFormParameters CaptureFormParameters(const QWidget *window)
{
    TFormParameters p;
    if (!window)
        return p;
    // A maximised window's geometry is not its normal one, so the four numbers keep their default
    // of -1.
    p.Maximized = window->isMaximized() ? 1 : 0;
    if (!p.Maximized) {
        p.X = window->x();
        p.Y = window->y();
        p.Width = window->width();
        p.Height = window->height();
    }
    return p;
}

QString GetFileVersionText(const QString &format)
{
#if defined(LUMENO_VERSION_MAJOR)
    // "+ 0" keeps an empty definition (a version without that part) valid.
    const int parts[4] = {LUMENO_VERSION_MAJOR + 0, LUMENO_VERSION_MINOR + 0, LUMENO_VERSION_PATCH + 0,
                          LUMENO_VERSION_TWEAK + 0};
    QString out;
    int used = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('d') && used < 4) {
                out += QString::number(parts[used++]);
                ++i;
                continue;
            }
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
#else
    (void)format;
    return QString();
#endif
}

bool IsContainerControl(const QWidget *control)
{
    if (!control)
        return false;
    // Find the nearest toolkit class the control derives from: our own classes
    // do not start with 'Q'.
    static const char *const kContainers[] = {"QWidget",   "QFrame",   "QGroupBox", "QTabWidget",  "QStackedWidget",
                                              "QSplitter", "QToolBox", "QDialog",   "QMainWindow", "QDockWidget"};
    // The walk runs from the most derived class upward, and the first class whose name starts with
    // 'Q' decides alone. A QComboBox gives false at QComboBox and never reaches its QWidget base.
    for (const QMetaObject *meta = control->metaObject(); meta; meta = meta->superClass()) {
        const char *name = meta->className();
        if (name[0] != 'Q')
            continue;
        for (const char *container : kContainers) {
            if (std::strcmp(name, container) == 0)
                return true;
        }
        return false;
    }
    return false;
}

void SetControlsEnabled(QWidget *container, bool enabled, bool includeContainer)
{
    if (!container)
        return;
    // Each child's contents are set before the child itself. Inner containers pass false, so each
    // nested container is set once, by its parent's loop.
    for (QWidget *child : ChildControls(container)) {
        if (IsContainerControl(child))
            SetControlsEnabled(child, enabled, false);
        child->setEnabled(enabled);
    }
    if (includeContainer)
        container->setEnabled(enabled);
}

void ForEachControl(QWidget *container, const std::function<void(QWidget *)> &proc)
{
    if (!container || !proc)
        return;
    // A single control gets proc once and is not searched for children.
    if (!IsContainerControl(container)) {
        proc(container);
        return;
    }
    for (QWidget *child : ChildControls(container)) {
        if (IsContainerControl(child))
            ForEachControl(child, proc);
        proc(child);
    }
    proc(container);
}

void SetupButtonGlyphs(QWidget *control)
{
    // Any other control, or a glyph button without a glyph, is left unchanged.
    auto *button = qobject_cast<TGlyphButton *>(control);
    if (!button || button->ImageIndex() < 0)
        return;
    // Without a global list the button keeps the list it had, but it still gets the state indices.
    if (GButtonGlyphList)
        button->SetImages(GButtonGlyphList);
    const int index = button->ImageIndex();
    // The state glyphs are the cells right after the normal one, and the selected look reuses the
    // pressed cell. Example: index 8 gives disabled 9, hot 10, pressed 11 and selected 11.
    button->SetDisabledImageIndex(index + 1);
    button->SetHotImageIndex(index + 2);
    button->SetPressedImageIndex(index + 3);
    button->SetSelectedImageIndex(index + 3);
    button->SetImageMargins(QMargins(2, 1, 5, 0));
}

TImageList *ButtonGlyphList()
{
    return GButtonGlyphList;
}
void SetButtonGlyphList(TImageList *list)
{
    GButtonGlyphList = list;
}

} // namespace lumeno
