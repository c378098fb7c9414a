/*
 * A QPushButton that paints a glyph from a TImageList cell chosen by CurrentImageIndex. Each
 * setter stores its value and repaints. Setters that change the glyph's size or spacing also call
 * updateGeometry, so layouts ask sizeHint again. event repaints on hover, enabled and focus
 * changes because the chosen cell depends on those states.
 */
#include "GlyphButton.h"

#include "ImageList.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace lumeno {

TGlyphButton::TGlyphButton(QWidget *parent) : QPushButton(parent) {}

TGlyphButton::TGlyphButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void TGlyphButton::SetImageIndex(int index)
{
    FImageIndex = index;
    updateGeometry();
    update();
}
void TGlyphButton::SetDisabledImageIndex(int index)
{
    FDisabledImageIndex = index;
    update();
}
void TGlyphButton::SetHotImageIndex(int index)
{
    FHotImageIndex = index;
    update();
}
void TGlyphButton::SetPressedImageIndex(int index)
{
    FPressedImageIndex = index;
    update();
}
void TGlyphButton::SetSelectedImageIndex(int index)
{
    FSelectedImageIndex = index;
    update();
}
void TGlyphButton::SetImages(TImageList *images)
{
    FImages = images;
    updateGeometry();
    update();
}
void TGlyphButton::SetImageMargins(const QMargins &margins)
{
    FImageMargins = margins;
    updateGeometry();
    update();
}

int TGlyphButton::CurrentImageIndex() const
{
    if (FImageIndex < 0)
        return -1;
    // The order of precedence is disabled, pressed, hot, then focused. Example: a focused button
    // under the mouse shows the hot cell, and a state whose index is -1 shows the normal cell.
    int state = -1;
    if (!isEnabled())
        state = FDisabledImageIndex;
    else if (isDown())
        state = FPressedImageIndex;
    else if (underMouse())
        state = FHotImageIndex;
    else if (hasFocus())
        state = FSelectedImageIndex;
    return state >= 0 ? state : FImageIndex;
}

QSize TGlyphButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    if (FImages && FImageIndex >= 0) {
        hint.rwidth() += FImages->Width() + FImageMargins.left() + FImageMargins.right();
        // The height leaves 4 pixels beyond the glyph and its top margin; the bottom margin is not
        // counted.
        hint.setHeight(std::max(hint.height(), FImages->Height() + FImageMargins.top() + 4));
    }
    return hint;
}

bool TGlyphButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::EnabledChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut: update(); break;
    default: break;
    }
    return QPushButton::event(e);
}

void TGlyphButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int index = CurrentImageIndex();
    const QPixmap glyph = (FImages && index >= 0) ? FImages->Pixmap(index) : QPixmap();
    // With no list, an index of -1 or an empty pixmap, the plain button is painted.
    if (glyph.isNull()) {
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // A pressed button shifts its glyph 1 pixel right and 1 pixel down.
    const int shift = isDown() ? 1 : 0;
    const int glyphY =
        rect().top() + (rect().height() - glyph.height()) / 2 + FImageMargins.top() - FImageMargins.bottom() + shift;
    // Without text the glyph is centred across the whole button, and the left and right margins
    // are not used.
    if (option.text.isEmpty()) {
        const int glyphX = rect().left() + (rect().width() - glyph.width()) / 2 + shift;
        painter.drawPixmap(glyphX, glyphY, glyph);
        return;
    }
    const int glyphX = area.left() + FImageMargins.left() + shift;
    painter.drawPixmap(glyphX, glyphY, glyph);
    QStyleOptionButton label = option;
    // The icon is cleared and the label starts after the glyph and the right margin, so the style
    // draws no second picture and the caption does not overlap the glyph.
    label.icon = QIcon();
    label.rect =
        QRect(QPoint(glyphX + glyph.width() + FImageMargins.right(), option.rect.top()), option.rect.bottomRight());
    painter.drawControl(QStyle::CE_PushButtonLabel, label);
}

} // namespace lumeno
