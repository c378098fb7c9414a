// The main window's controls: the settings and clock groups, the two grids
// with their columns and editors, the status bar, and the fixed lists.
#include "Main.h"

#include "COMConn.h"
#include "Common_Globals.h"
#include "Common_GlobalsWidgets.h"
#include "GraphicConvert.h"
#include "GridDelegates.h"
#include "LED_Commands.h"
#include "StatusBarUpdater.h"
#include "TextCodec.h"
#include "GlyphButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumeno {

namespace {

// The preview button's picture: a few lit LEDs of a sign (our own drawing).
QIcon PreviewIcon()
{
    // Draws the preview button's picture at 18 x 12 pixels, the same size that btnPreview's
    // setIconSize asks for, so the icon is never scaled; the transparent fill lets the rounded
    // corners show the button behind them.
    QPixmap pm(18, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRoundedRect(QRectF(0, 0, 18, 12), 2, 2);
    // Each string is one row of five LEDs: '1' paints that LED bright amber and any other
    // character paints it dim.
    const char *const lit[3] = {"10110", "01101", "11011"};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            p.setBrush(lit[y][x] == '1' ? QColor(0xFF, 0xB0, 0x20) : QColor(0x50, 0x40, 0x30));
            // LEDs sit 3.1 px apart and are 2.6 px wide, so the last column ends at 1.5 + 4 * 3.1
            // + 2.6 = 16.5 and the last row at 1.5 + 2 * 3.1 + 2.6 = 10.3, both inside the 18 x 12
            // body.
            p.drawEllipse(QRectF(1.5 + x * 3.1, 1.5 + y * 3.1, 2.6, 2.6));
        }
    return QIcon(pm);
}

// These heights also size the grids: the text grid is 20 + 10 * 18 + 2 = 202 px tall and the
// picture grid 20 + 4 * 20 + 2 = 102 px, so no row ever needs a scroll bar.
constexpr int kTextRowHeight = 18;
constexpr int kGraphRowHeight = 20;
constexpr int kHeaderHeight = 20;

} // namespace

// ---------------------------------------------------------------------------
// Lists

QStringList TMainForm::DisplayModeTexts()
{
    QStringList l;
    // The texts keep the order of LED_DisplayModes, so a list index is the entry's position in
    // that table; the "LED" context is where the translations of these table strings are looked
    // up.
    for (const char *t : LED_DisplayModes)
        l << QCoreApplication::translate("LED", t);
    return l;
}

QStringList TMainForm::SpeedTexts()
{
    QStringList l;
    for (const char *t : LED_Speeds)
        l << QCoreApplication::translate("LED", t);
    return l;
}

QStringList TMainForm::BrightnessTexts()
{
    QStringList l;
    for (const char *t : LED_BrightnessTexts)
        l << QCoreApplication::translate("LED", t);
    return l;
}

// Unlike the speed and brightness lists, the effect list gets no "Default" entry when
// SetupGridEditors builds its cell editor.
QStringList TMainForm::EffectTexts()
{
    QStringList l;
    for (const char *t : LED_Effects)
        l << QCoreApplication::translate("LED", t);
    return l;
}

// Only pnMain (stretch 1) and the status bar go into the vertical layout; every other control gets
// an absolute geometry inside pnMain or its group box, so moving one means editing its numbers by
// hand.
void TMainForm::BuildControls()
{
    setObjectName(QStringLiteral("MainForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnMain = new QWidget(this);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    // Without auto-fill the white Window colour set below would never be painted behind the
    // controls.
    pnMain->setAutoFillBackground(true);
    QPalette pal = pnMain->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pnMain->setPalette(pal);
    // The fixed column widths are made for a small dialog font.
    QFont small = pnMain->font();
    small.setPointSizeF(8.0);
    pnMain->setFont(small);
    layout->addWidget(pnMain, 1);

    // Global display settings.
    gbSettings = new QGroupBox(tr("Global Display Settings"), pnMain);
    gbSettings->setObjectName(QStringLiteral("gbSettings"));
    gbSettings->setGeometry(8, 2, 500, 66);
    // Each row is one label and combo box pair; QT_TR_NOOP only marks the label for translation
    // extraction, and tr() at the point of use translates it. The boxes start at x 10, 182 and
    // 344, 12 px apart, and the last ends at 490, inside the 500 px group.
    const struct {
        const char *label;
        QComboBox **box;
        int x, w;
        const char *name;
    } lists[] = {
        {QT_TR_NOOP("Display Mode"), &cbSetMode, 10, 160, "cbSetMode"},
        {QT_TR_NOOP("Default Scroll Speed"), &cbSetSpeed, 182, 150, "cbSetSpeed"},
        {QT_TR_NOOP("Default Brightness"), &cbSetBrightness, 344, 146, "cbSetBrightness"},
    };
    for (const auto &l : lists) {
        auto *lb = new QLabel(tr(l.label), gbSettings);
        lb->setGeometry(l.x, 18, l.w, 16);
        *l.box = new QComboBox(gbSettings);
        (*l.box)->setObjectName(QString::fromLatin1(l.name));
        (*l.box)->setAccessibleName(tr(l.label));
        (*l.box)->setGeometry(l.x, 36, l.w, 22);
        // Makes the label's mnemonic move the focus to its combo box.
        lb->setBuddy(*l.box);
    }

    // Clock.
    gbClock = new QGroupBox(tr("Clock"), pnMain);
    gbClock->setObjectName(QStringLiteral("gbClock"));
    // The clock group runs from x 516 to 806, 8 px right of the settings group (8 to 508) and
    // inside the 814 px client width.
    gbClock->setGeometry(516, 2, 290, 66);
    lbClock = new QLabel(gbClock);
    lbClock->setObjectName(QStringLiteral("lbClock"));
    lbClock->setAccessibleDescription(tr("The sign's clock"));
    lbClock->setGeometry(10, 18, 150, 16);
    QFont clockFont = lbClock->font();
    clockFont.setBold(true);
    lbClock->setFont(clockFont);
    cbUpdateClock = new QCheckBox(tr("Auto Refresh"), gbClock);
    cbUpdateClock->setObjectName(QStringLiteral("cbUpdateClock"));
    cbUpdateClock->setGeometry(168, 17, 116, 18);
    btnReadClock = new TGlyphButton(tr("Read Clock"), gbClock);
    btnReadClock->setObjectName(QStringLiteral("btnReadClock"));
    btnReadClock->setToolTip(tr("Read Clock"));
    btnReadClock->setGeometry(8, 36, 110, 24);
    btnAdjustClock = new TGlyphButton(tr("Set from Computer"), gbClock);
    btnAdjustClock->setObjectName(QStringLiteral("btnAdjustClock"));
    btnAdjustClock->setToolTip(tr("Set Clock from Computer"));
    btnAdjustClock->setGeometry(124, 36, 158, 24);
    // The Sign Preview: a small button in the free space beside the clock text
    // (no control of the group moves); F5 and the View menu share its action.
    btnPreview = new QToolButton(gbClock);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnPreview->setGeometry(136, 15, 26, 20);
    btnPreview->setIcon(PreviewIcon());
    btnPreview->setIconSize(QSize(18, 12));
    btnPreview->setAutoRaise(false);
    btnPreview->setToolTip(tr("Sign Preview (F5): see what the sign will play, as you edit"));
    btnPreview->setAccessibleName(tr("Sign Preview"));
    btnPreview->setAccessibleDescription(btnPreview->toolTip());
    connect(btnPreview, &QToolButton::clicked, this, [this]() { ShowPreview(); });
    // Each lambda passes its own button, so btnResetClick can tell a clock read from a clock set
    // by its sender.
    connect(btnReadClock, &QPushButton::clicked, this, [this]() { btnResetClick(btnReadClock); });
    connect(btnAdjustClock, &QPushButton::clicked, this, [this]() { btnResetClick(btnAdjustClock); });
    connect(cbUpdateClock, &QCheckBox::clicked, this, [this]() { cbUpdateClockClick(); });

    // Grids.
    ngTexts = new QTableWidget(pnMain);
    ngTexts->setObjectName(QStringLiteral("ngTexts"));
    ngTexts->setAccessibleName(tr("Text items"));
    // BuildGrid fixes the row heights first; the geometry height is then computed from them.
    BuildGrid(ngTexts, 10, false);
    ngTexts->setGeometry(11, 74, 792, kHeaderHeight + 10 * kTextRowHeight + 2);
    ngGraphs = new QTableWidget(pnMain);
    ngGraphs->setObjectName(QStringLiteral("ngGraphs"));
    ngGraphs->setAccessibleName(tr("Graphic items"));
    BuildGrid(ngGraphs, 4, true);
    // The picture grid starts 6 px under the text grid: 74 + 202 + 6 = 282.
    ngGraphs->setGeometry(11, 74 + ngTexts->height() + 6, 792, kHeaderHeight + 4 * kGraphRowHeight + 2);
    // cellClicked delivers (row, column) but ngGraphsCellClick takes the column first, so the
    // lambda swaps them.
    connect(ngGraphs, &QTableWidget::cellClicked, this, [this](int row, int col) { ngGraphsCellClick(col, row); });
    connect(ngGraphs, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
        if (col == colGraphic)
            EditGraphic(row);
    });
    // itemChanged also fires for changes made by code, so filling the grid re-marks text cells and
    // refreshes the preview as well.
    connect(ngTexts, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
        if (it && it->column() == colText)
            MarkTextCell(it->row());
        UpdatePreview();
    });
    connect(ngGraphs, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *) { UpdatePreview(); });
    // A change to any of the three global lists also refreshes the preview.
    for (QComboBox *box : {cbSetMode, cbSetSpeed, cbSetBrightness})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { UpdatePreview(); });
    for (QTableWidget *grid : {ngTexts, ngGraphs}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint &at) {
            // rowAt gives -1 for a point below the last row; no menu opens there.
            const int row = grid->rowAt(at.y());
            if (row < 0)
                return;
            // The menu is local; exec blocks until it closes, so it lives as long as it is shown.
            QMenu menu(this);
            if (grid == ngGraphs)
                FillGraphMenu(menu, row);
            else
                FillTextMenu(menu, row);
            menu.exec(grid->viewport()->mapToGlobal(at));
        });
    }

    // The page control that takes no part (kept hidden).
    _pcMain = new QTabWidget(this);
    _pcMain->setObjectName(QStringLiteral("_pcMain"));
    _pcMain->hide();

    MainStatusBar = new QStatusBar(this);
    MainStatusBar->setObjectName(QStringLiteral("MainStatusBar"));
    MainStatusBar->setSizeGripEnabled(false);
    layout->addWidget(MainStatusBar);
}

void TMainForm::BuildGrid(QTableWidget *grid, int rows, bool pictures)
{
    // The picture grid has ten columns, its three icon columns untitled; the text grid has seven.
    // The header count sets the column count.
    const QStringList headers = pictures ? QStringList{tr("No", "column header: the row's number"),
                                                       tr("In List"),
                                                       tr("Speed"),
                                                       tr("Brightness"),
                                                       tr("Effect"),
                                                       tr("Show Time"),
                                                       tr("Graphic"),
                                                       QString(),
                                                       QString(),
                                                       QString()}
                                         : QStringList{tr("No", "column header: the row's number"),
                                                       tr("In List"),
                                                       tr("Speed"),
                                                       tr("Brightness"),
                                                       tr("Effect"),
                                                       tr("Show Time"),
                                                       tr("Text")};
    // Widths by column position; the text grid uses only the first seven: 25 + 40 + 70 + 60 + 75 +
    // 60 + 460 = 790, which fits the 792 px grid with its 1 px box frame. The picture grid's 384
    // px graphic column plus three 25 px icons also comes to 789.
    const std::array<int, 10> widths = {25, 40, 70, 60, 75, 60, pictures ? 384 : 460, 25, 25, 25};
    grid->setColumnCount(static_cast<int>(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    QHeaderView *hh = grid->horizontalHeader();
    hh->setSectionsMovable(false);
    hh->setSectionResizeMode(QHeaderView::Fixed);
    hh->setMinimumSectionSize(10);
    hh->setFixedHeight(kHeaderHeight);
    hh->setHighlightSections(false);
    // The loop stops at columnCount, so the text grid never reads widths 7 to 9.
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
    QHeaderView *vh = grid->verticalHeader();
    vh->hide();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(10);
    vh->setDefaultSectionSize(pictures ? kGraphRowHeight : kTextRowHeight);
    // Scroll bars are off because the fixed heights and widths above already fit every row and
    // column.
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // CurrentChanged and AnyKeyPressed open a cell's editor as soon as the cell becomes current or
    // a key is typed, not only on a double-click.
    grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    grid->setWordWrap(false);
    grid->setFrameShape(QFrame::Box);
    grid->setLineWidth(1);
    grid->setRowCount(rows);
    SetupGridEditors(grid, pictures);
}

// "Default" is appended last: after the five speeds it lands at index 5 (SpeedDefaultIndex), after
// the six levels at index 6 (BrightnessDefaultIndex).
void TMainForm::SetupGridEditors(QTableWidget *grid, bool pictures)
{
    auto speeds = SpeedTexts();
    speeds << tr("Default");
    auto levels = BrightnessTexts();
    levels << tr("Default");
    grid->setItemDelegateForColumn(colSpeed, NewListCellDelegate(speeds, grid));
    grid->setItemDelegateForColumn(colBrightness, NewListCellDelegate(levels, grid));
    grid->setItemDelegateForColumn(colEffect, NewListCellDelegate(EffectTexts(), grid));
    grid->setItemDelegateForColumn(colShowTime, NewNumberCellDelegate(grid));
    if (pictures) {
        // The picture delegate asks GraphBitmap for the row's image each time it paints, so the
        // picture lives in FGraphs, not in the item.
        grid->setItemDelegateForColumn(colGraphic,
                                       NewPictureCellDelegate([this](int row) { return GraphBitmap(row); }, grid));
        // One icon delegate serves all three icon columns; the grid is its parent.
        auto *icons = NewIconCellDelegate(grid);
        for (int c : {colLoad, colInvert, colSave})
            grid->setItemDelegateForColumn(c, icons);
    } else {
        grid->setItemDelegateForColumn(colText, NewTextCellDelegate(TextCellFont(grid->font()), grid));
    }
}

// Fresh rows in both grids, every cell empty; the picture rows get their icons.
void TMainForm::ResetRows()
{
    const Qt::ItemFlags editable = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    for (QTableWidget *grid : {ngTexts, ngGraphs}) {
        const bool pictures = grid == ngGraphs;
        // Items are cleared and the row count dropped to zero, so every row below is built from
        // scratch with new items.
        grid->clearContents();
        grid->setRowCount(0);
        grid->setRowCount(pictures ? LED_GRAPH_COUNT : LED_TEXT_COUNT);
        for (int r = 0; r < grid->rowCount(); ++r) {
            auto *no = NewGridItem(Qt::ItemIsEnabled);
            no->setText(QString::number(r + 1));
            no->setTextAlignment(Qt::AlignCenter);
            grid->setItem(r, colNo, no);
            // In List is a check box cell and is not editable as text.
            auto *inList = NewGridItem(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            inList->setData(Qt::AccessibleTextRole, tr("In List"));
            grid->setItem(r, colInList, inList);
            for (int c : {colSpeed, colBrightness, colEffect, colShowTime})
                grid->setItem(r, c, NewGridItem(editable));
            if (pictures) {
                grid->setItem(r, colGraphic, NewGridItem(Qt::ItemIsEnabled));
                // Each glyph number is stored under Qt::UserRole of its icon cell; the cells fill
                // colLoad + i, columns 7, 8 and 9.
                const std::array<int, 3> glyphs = {GlyphLoad, GlyphInvert, GlyphSave};
                // The glyph cells act as buttons: their names and what they do.
                const std::array<QString, 3> names = {tr("Load picture"), tr("Invert picture"), tr("Save picture")};
                const std::array<QString, 3> actions = {tr("Click to load a BMP or PNG picture into this item"),
                                                        tr("Click to light the dark pixels and darken the lit ones"),
                                                        tr("Click to save this item's picture to a file")};
                grid->item(r, colGraphic)->setData(Qt::AccessibleTextRole, tr("Picture"));
                grid->item(r, colGraphic)
                    ->setData(Qt::AccessibleDescriptionRole,
                              tr("The item's 384 x 16 picture; double-click to edit it"));
                for (int i = 0; i < 3; ++i) {
                    auto *icon = NewGridItem(Qt::ItemIsEnabled);
                    icon->setData(Qt::UserRole, glyphs[static_cast<size_t>(i)]);
                    icon->setData(Qt::AccessibleTextRole, names[static_cast<size_t>(i)]);
                    icon->setData(Qt::AccessibleDescriptionRole, actions[static_cast<size_t>(i)]);
                    grid->setItem(r, colLoad + i, icon);
                }
            } else {
                grid->setItem(r, colText, NewGridItem(editable));
            }
            // EmptyRow runs only after the row has all of its items.
            EmptyRow(grid, r);
        }
    }
    // Every slot goes back to a null bitmap with no held or encoded data, so nothing from an
    // earlier sign survives the reset.
    for (auto &slot : FGraphs)
        slot = TGraphSlot{};
}

void TMainForm::FillLists()
{
    // Each box is cleared before filling, so a second call does not double the entries; these
    // global lists carry no "Default" entry, and each starts at index 0.
    cbSetMode->clear();
    cbSetMode->addItems(DisplayModeTexts());
    cbSetMode->setCurrentIndex(0);
    cbSetSpeed->clear();
    cbSetSpeed->addItems(SpeedTexts());
    cbSetSpeed->setCurrentIndex(0);
    cbSetBrightness->clear();
    cbSetBrightness->addItems(BrightnessTexts());
    cbSetBrightness->setCurrentIndex(0);
}

} // namespace lumeno
