#pragma once
// Window routines shared by the main window and the action bar: foreground
// activation, placement, the program version text, walking and enabling
// controls, and button glyphs. Window thread only.

#include "FormParameters.h"

#include <QString>
#include <functional>

class QWidget;

namespace lumeno {

class TImageList;

// Restores a minimised window, raises and activates it. True when it is the
// active window afterwards.
bool ForceForegroundWindow(QWidget *window);

// Applies the parts of `p` selected by `flags` (fpState, fpSize, fpPosition).
// With fpState and a maximised `p` the size is left alone. A position of -1
// centres the window on its screen in that direction; a size of -1 takes the
// window's minimum size. Position is only applied while the window is not
// maximised.
void ApplyFormParameters(QWidget *window, const TFormParameters &p, TFormPlacementFlags flags);
// Current placement; a maximised window gives -1 for all four numbers.
TFormParameters CaptureFormParameters(const QWidget *window);

// The program version (major, minor, release, build) put into the first four
// "%d" places of `format` ("%%" gives "%"); empty when no version is compiled in.
QString GetFileVersionText(const QString &format);

// True for widgets that hold other controls (plain widgets, frames, group
// boxes, page controls, splitters, windows and classes derived from them);
// composite controls such as combo boxes are single controls.
bool IsContainerControl(const QWidget *control);

// Enables or disables every control inside `container`, depth first in child
// order; the container itself only when `includeContainer` is true.
void SetControlsEnabled(QWidget *container, bool enabled, bool includeContainer);

// Calls `proc` for every control inside `container`, depth first, and last
// for `container` itself. A nested container is walked first (which ends with
// `proc` on it) and then gets `proc` once more as a child of its parent, so
// `proc` must not mind being called twice on a container. A control that is
// not a container just gets `proc`.
void ForEachControl(QWidget *container, const std::function<void(QWidget *)> &proc);

// Gives a glyph button (TGlyphButton with an image index of 0 or more) the
// global button glyph list and its state glyphs: disabled +1, hot +2,
// pressed +3, selected +3; image margins left 2, top 1, right 5.
void SetupButtonGlyphs(QWidget *control);

// The global button glyph list (not owned); null until start-up sets it.
TImageList *ButtonGlyphList();
void SetButtonGlyphList(TImageList *list);

} // namespace lumeno
