/*
 * Builds the item delegates and the cell item type used by the main window's grids. Each factory
 * returns a new delegate whose QObject parent owns it. The list and show-time delegates keep a
 * plain integer in the edit role and turn it into words only when drawing, which TGridItem reuses
 * to give screen readers the same words. The picture delegate draws nothing of its own: it asks
 * its callback for the row's bitmap each time it paints. The icon delegate reads a glyph number
 * from the user role and draws it from the global button glyph list.
 */
#include "GridDelegates.h"

#include "Common_GlobalsWidgets.h"
#include "ImageList.h"
#include "LED_Commands.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace lumeno {

namespace {

// A list cell: holds the list index (edit role) and shows the entry's text.
// An index outside the list shows nothing and is kept as it is.
class TListCellDelegate : public QStyledItemDelegate {
public:
    TListCellDelegate(QStringList items, QObject *parent) : QStyledItemDelegate(parent), FItems(std::move(items)) {}

    QString displayText(const QVariant &value, const QLocale &) const override
    {
        const int i = value.toInt();
        // With entries {"Slow","Fast"}, value 1 shows "Fast", while 2 or -1 shows an empty cell;
        // the stored value itself is left as it is.
        return (i >= 0 && i < FItems.size()) ? FItems[i] : QString();
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *cb = new QComboBox(parent);
        cb->addItems(FItems);
        cb->setFrame(false);
        // A choice is taken at once, without leaving the cell.
        connect(cb, QOverload<int>::of(&QComboBox::activated), this, [this, cb](int) {
            // createEditor is const, but emitting commitData needs a non-const delegate, hence the
            // cast. Committing on activation stores the choice without waiting for the editor to
            // close.
            auto *self = const_cast<TListCellDelegate *>(this);
            emit self->commitData(cb);
        });
        return cb;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *cb = static_cast<QComboBox *>(editor);
        const int i = index.data(Qt::EditRole).toInt();
        // A stored index outside the list opens the combo with no selection rather than clamping
        // it.
        cb->setCurrentIndex(i >= 0 && i < cb->count() ? i : -1);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *cb = static_cast<QComboBox *>(editor);
        // With nothing selected the model keeps its old value, so an out-of-range index survives
        // opening and closing the editor.
        if (cb->currentIndex() >= 0)
            model->setData(index, cb->currentIndex(), Qt::EditRole);
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }

private:
    QStringList FItems;
};

// Show time: a number 0 to 255 shown with " sec.".
class TNumberCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        // The number is shown with a translated suffix, so a stored 12 displays as "12 sec.".
        return QCoreApplication::translate("lumeno::TMainForm", "%1 sec.").arg(value.toInt());
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *sb = new QSpinBox(parent);
        sb->setRange(0, 255);
        sb->setSingleStep(1);
        sb->setSuffix(QCoreApplication::translate("lumeno::TMainForm", " sec."));
        sb->setFrame(false);
        return sb;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        static_cast<QSpinBox *>(editor)->setValue(index.data(Qt::EditRole).toInt());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *sb = static_cast<QSpinBox *>(editor);
        // Typed text that was not yet confirmed is parsed first, so closing the editor right after
        // typing still stores the typed number, held within 0..255 by the spin box.
        sb->interpretText();
        model->setData(index, sb->value(), Qt::EditRole);
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }
};

// Free text of at most 250 characters in a fixed-pitch font.
class TTextCellDelegate : public QStyledItemDelegate {
public:
    TTextCellDelegate(QFont font, QObject *parent) : QStyledItemDelegate(parent), FFont(std::move(font)) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *ed = new QLineEdit(parent);
        // The editor limits input to LED_MAX_TEXT_LEN characters; text set by code is not limited
        // here.
        ed->setMaxLength(static_cast<int>(LED_MAX_TEXT_LEN));
        ed->setFont(FFont);
        ed->setFrame(false);
        return ed;
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Setting the font in the style option makes the cell's drawn text use the same
        // fixed-pitch font as its editor.
        option->font = FFont;
    }

private:
    QFont FFont;
};

// The picture cell: paints the row's 384 x 16 bitmap, lit pixels white on black.
class TPictureCellDelegate : public QStyledItemDelegate {
public:
    TPictureCellDelegate(std::function<QImage(int)> bitmap, QObject *parent)
        : QStyledItemDelegate(parent), FBitmap(std::move(bitmap))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->fillRect(option.rect, Qt::black);
        const QImage bmp = FBitmap(index.row());
        if (!bmp.isNull()) {
            // The bitmap is centred vertically and drawn at its own size from the left edge: with
            // a 20-pixel-high cell and a 16-pixel bitmap it starts 2 pixels below the top.
            const int y = option.rect.top() + (option.rect.height() - bmp.height()) / 2;
            painter->drawImage(QPoint(option.rect.left(), y), bmp);
        }
        painter->restore();
    }

private:
    std::function<QImage(int)> FBitmap;
};

// An icon cell: paints the glyph whose number the cell holds (user role).
class TIconCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        // Focus and selection states are removed so the glyph cell never draws a highlight behind
        // its icon.
        opt.state &= ~QStyle::State_HasFocus;
        opt.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, opt, index);
        const TImageList *list = ButtonGlyphList();
        if (!list)
            return;
        bool ok = false;
        int glyph = index.data(Qt::UserRole).toInt(&ok);
        // A missing, non-numeric or negative user-role value leaves the cell blank.
        if (!ok || glyph < 0)
            return;
        // A disabled grid shows the glyph's disabled look (the next cell).
        if (!(option.state & QStyle::State_Enabled))
            glyph += 1;
        const QPixmap pm = list->Pixmap(glyph);
        if (pm.isNull())
            return;
        // The pixmap is centred in both directions: a 16-pixel glyph in a 40-pixel-wide cell
        // starts 12 pixels from the left.
        const QPoint at(option.rect.left() + (option.rect.width() - pm.width()) / 2,
                        option.rect.top() + (option.rect.height() - pm.height()) / 2);
        painter->drawPixmap(at, pm);
    }
};

} // namespace

QFont TextCellFont(const QFont &base)
{
    QFont f(QStringLiteral("Courier New"));
    // A base font sized in pixels reports a point size of -1, so 9 points is used instead.
    f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : 9.0);
    // QFontInfo reports the family actually matched; when the system substitutes another family,
    // the system fixed font is used, keeping the base point size when it has one.
    if (QFontInfo(f).family().compare(QLatin1String("Courier New"), Qt::CaseInsensitive) != 0) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (base.pointSizeF() > 0)
            fixed.setPointSizeF(base.pointSizeF());
        return fixed;
    }
    return f;
}

QStyledItemDelegate *NewListCellDelegate(const QStringList &items, QObject *parent)
{
    return new TListCellDelegate(items, parent);
}

QStyledItemDelegate *NewNumberCellDelegate(QObject *parent)
{
    return new TNumberCellDelegate(parent);
}

QStyledItemDelegate *NewTextCellDelegate(const QFont &font, QObject *parent)
{
    return new TTextCellDelegate(font, parent);
}

QStyledItemDelegate *NewPictureCellDelegate(std::function<QImage(int)> bitmap, QObject *parent)
{
    return new TPictureCellDelegate(std::move(bitmap), parent);
}

QStyledItemDelegate *NewIconCellDelegate(QObject *parent)
{
    return new TIconCellDelegate(parent);
}

namespace {

// A grid cell that tells screen readers what it shows: its own accessible
// text when one was set, else the text its column's delegate draws (list
// entries and show times hold numbers but show words).
class TGridItem : public QTableWidgetItem {
public:
    QVariant data(int role) const override
    {
        if (role != Qt::AccessibleTextRole)
            return QTableWidgetItem::data(role);
        // An accessible text set on the item wins over the derived one.
        const QVariant own = QTableWidgetItem::data(role);
        if (own.isValid())
            return own;
        const QTableWidget *grid = tableWidget();
        const auto *delegate =
            grid ? qobject_cast<const QStyledItemDelegate *>(grid->itemDelegateForColumn(column())) : nullptr;
        const QVariant shown = QTableWidgetItem::data(Qt::DisplayRole);
        // DisplayRole reads the same stored value as the edit role, so a show-time cell holding 5
        // is announced as "5 sec.", and a list cell is announced by its entry text.
        if (delegate && shown.isValid())
            return delegate->displayText(shown, grid->locale());
        return shown;
    }
    // Copies made by the table stay TGridItem, so they keep the accessible-text behaviour.
    QTableWidgetItem *clone() const override { return new TGridItem(*this); }
};

} // namespace

QTableWidgetItem *NewGridItem(Qt::ItemFlags flags)
{
    auto *it = new TGridItem();
    it->setFlags(flags);
    return it;
}

} // namespace lumeno
