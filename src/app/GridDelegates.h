#pragma once
// The in-place editors and painters of the main window's two grids: list
// cells (speed, brightness, effect), the show time, the fixed-pitch text, the
// 384 x 16 picture and the glyph cells. Window thread only.

#include <QFont>
#include <QImage>
#include <QStringList>
#include <QTableWidgetItem>
#include <functional>

class QObject;
class QStyledItemDelegate;

namespace lumeno {

// The fixed-pitch font of the text column: Courier New when the system has
// it, else the system's fixed font.
QFont TextCellFont(const QFont &base);

// A list cell: holds the list index (edit role) and shows the entry's text;
// an index outside the list shows nothing and is kept as it is.
QStyledItemDelegate *NewListCellDelegate(const QStringList &items, QObject *parent);
// Show time: a number 0 to 255 shown with " sec.".
QStyledItemDelegate *NewNumberCellDelegate(QObject *parent);
// Free text of at most 250 characters in `font`.
QStyledItemDelegate *NewTextCellDelegate(const QFont &font, QObject *parent);
// The picture cell: paints bitmap(row), lit pixels white on black.
QStyledItemDelegate *NewPictureCellDelegate(std::function<QImage(int)> bitmap, QObject *parent);
// An icon cell: paints the glyph whose number the cell holds (user role).
QStyledItemDelegate *NewIconCellDelegate(QObject *parent);

// A new cell with these flags.
QTableWidgetItem *NewGridItem(Qt::ItemFlags flags);

} // namespace lumeno
