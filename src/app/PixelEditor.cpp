/*
 * Runs a modal dialog that edits a copy of a graphic bitmap with drawing tools, shifts, invert,
 * clear, undo and redo, and a text tool that renders typed text onto it. The canvas reports
 * presses, drags and releases as cells. CellPressed, CellDragged and CellReleased turn these into
 * pixel changes or preview masks. Every change is framed by Changing, which snapshots the picture,
 * and Commit, which pushes that snapshot as an undo step when the picture differs and repaints.
 * Unplaced text lives only in the preview until PlaceText or OK merges it. Only accept fills
 * Result, which Edit and EditText copy back to the caller.
 */
#include "PixelEditor.h"

#include "GraphicConvert.h"
#include "PixelCanvas.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace lumeno {

namespace {

// Reads a pixel through pixelIndex: index 1 is a lit cell, as in the canvas.
bool Bit(const QImage &Bitmap, int x, int y)
{
    return Bitmap.pixelIndex(x, y) == 1;
}

// One row per drawing tool for the toolbar. Row i must hold the tool whose enum value is i,
// because SetTool checks FToolActions[Tool] and BuildUi fills FToolActions by row.
struct TToolInfo {
    TPixelEditor::TTool Tool;
    const char *Name;
    const char *Text;
    const char *Key;
    const char *Tip;
};

// QT_TRANSLATE_NOOP only marks the strings; BuildUi translates them with tr under the same
// context.
const TToolInfo kTools[] = {
    {TPixelEditor::TTool::tlPencil, "toolPencil", QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Pencil"), "P",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Draw pixels (right button: dark pixels)")},
    {TPixelEditor::TTool::tlEraser, "toolEraser", QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Eraser"), "E",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Darken pixels")},
    {TPixelEditor::TTool::tlLine, "toolLine", QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Line"), "L",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Drag a straight line")},
    {TPixelEditor::TTool::tlRectangle, "toolRectangle", QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Rectangle"), "R",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Drag a rectangle outline")},
    {TPixelEditor::TTool::tlFilledRectangle, "toolFilledRectangle",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Filled rectangle"), "Shift+R",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Drag a filled rectangle")},
    {TPixelEditor::TTool::tlFill, "toolFill", QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Fill"), "F",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Fill the area of one colour under the mouse")},
    {TPixelEditor::TTool::tlText, "toolText", QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Text"), "T",
     QT_TRANSLATE_NOOP("lumeno::TPixelEditor",
                       "Place text: type it below, drag it on the picture, then Place text (or OK)")},
};

} // namespace

TPixelEditor::TPixelEditor(const QImage &Picture, QWidget *Parent) : QDialog(Parent)
{
    // A null picture starts a dark bitmap. Any other picture is converted, so FOriginal and
    // FPicture always have the editor's bitmap format.
    FOriginal = Picture.isNull() ? NewGraphicBitmap() : ToGraphicBitmap(Picture);
    FPicture = FOriginal;
    // BuildUi must come first, because Refresh uses the canvas, the undo actions and the status
    // label it creates.
    BuildUi();
    Refresh();
}

TPixelEditor::TPixelEditor(const QImage &Picture, const QString &Text, QWidget *Parent) : TPixelEditor(Picture, Parent)
{
    // The tool is set before the text, so the textChanged from SetText finds the text tool and
    // shows the preview at once.
    SetTool(TTool::tlText);
    SetText(Text);
    FTextEdit->setFocus();
}

namespace {

bool RunEditor(TPixelEditor &Dialog, QImage &Picture)
{
    // Result is filled only by accept, so on Cancel Picture keeps its old content.
    if (Dialog.exec() != QDialog::Accepted || !Dialog.Result())
        return false;
    Picture = *Dialog.Result();
    return true;
}

} // namespace

bool TPixelEditor::Edit(QWidget *Parent, QImage &Picture)
{
    TPixelEditor dialog(Picture, Parent);
    return RunEditor(dialog, Picture);
}

bool TPixelEditor::EditText(QWidget *Parent, QImage &Picture, const QString &Text)
{
    TPixelEditor dialog(Picture, Text, Parent);
    return RunEditor(dialog, Picture);
}

int TPixelEditor::ChooseGraphicItem(QWidget *Parent, int Preselected)
{
    QStringList items;
    for (int i = 1; i <= 4; ++i)
        items << tr("Graphic %1").arg(i);
    bool ok = false;
    // The list cannot be edited, so the chosen string is always one of the items. The returned
    // index is 0 to 3, or -1 on cancel; Preselected is clamped into that range.
    const QString chosen =
        QInputDialog::getItem(Parent, tr("Make a picture of this text"), tr("Graphic item that gets the picture:"),
                              items, qBound(0, Preselected, 3), false, &ok);
    return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

QAction *TPixelEditor::AddAction(const QString &Name, const QString &Text, const QKeySequence &Key, const QString &Tip)
{
    auto *action = new QAction(Text, this);
    action->setObjectName(Name);
    // The tooltip names the key in the platform's text, for example "Pencil (P)".
    if (!Key.isEmpty()) {
        action->setShortcut(Key);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(Tip, Key.toString(QKeySequence::NativeText)));
    } else {
        action->setToolTip(Tip);
    }
    // Adding the action to the dialog keeps its shortcut working while the window has focus, even
    // when its button sits in the toolbar's overflow.
    addAction(action);
    return action;
}

void TPixelEditor::BuildUi()
{
    setWindowTitle(tr("Edit picture"));
    auto *layout = new QVBoxLayout(this);

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tools"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *group = new QActionGroup(this);
    // Seven is the number of rows in kTools.
    for (int i = 0; i < 7; ++i) {
        const TToolInfo &t = kTools[i];
        QAction *a =
            AddAction(QString::fromLatin1(t.Name), tr(t.Text), QKeySequence(QString::fromLatin1(t.Key)), tr(t.Tip));
        a->setCheckable(true);
        group->addAction(a);
        tools->addAction(a);
        FToolActions[i] = a;
        const TTool tool = t.Tool;
        connect(a, &QAction::triggered, this, [this, tool] { SetTool(tool); });
    }
    tools->addSeparator();
    struct TStep {
        const char *Name, *Text, *Key, *Tip, *Spoken;
        int Dx, Dy;
    };
    const TStep shifts[] = {{"shiftLeft", "\u2190", "Alt+Left",
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift the picture one pixel left"),
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift left"), -1, 0},
                            {"shiftRight", "\u2192", "Alt+Right",
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift the picture one pixel right"),
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift right"), 1, 0},
                            {"shiftUp", "\u2191", "Alt+Up",
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift the picture one pixel up"),
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift up"), 0, -1},
                            {"shiftDown", "\u2193", "Alt+Down",
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift the picture one pixel down"),
                             QT_TRANSLATE_NOOP("lumeno::TPixelEditor", "Shift down"), 0, 1}};
    for (const TStep &s : shifts) {
        QAction *a =
            AddAction(QString::fromLatin1(s.Name), QString::fromUtf8(s.Text), QKeySequence(QString::fromLatin1(s.Key)),
                      tr("%1 (what leaves one edge comes in at the other)").arg(tr(s.Tip)));
        tools->addAction(a);
        // The button shows only an arrow: a screen reader says what it does.
        if (QWidget *button = tools->widgetForAction(a)) {
            button->setAccessibleName(tr(s.Spoken));
            button->setAccessibleDescription(a->toolTip());
        }
        const int dx = s.Dx, dy = s.Dy;
        connect(a, &QAction::triggered, this, [this, dx, dy] { Shift(dx, dy); });
    }
    tools->addSeparator();
    QAction *invert = AddAction(QStringLiteral("invert"), tr("Invert"), QKeySequence(QStringLiteral("I")),
                                tr("Light the dark pixels and darken the lit ones"));
    connect(invert, &QAction::triggered, this, &TPixelEditor::Invert);
    tools->addAction(invert);
    QAction *clear = AddAction(QStringLiteral("clear"), tr("Clear"), QKeySequence(), tr("Darken every pixel"));
    connect(clear, &QAction::triggered, this, &TPixelEditor::Clear);
    tools->addAction(clear);
    tools->addSeparator();
    FUndoAction = AddAction(QStringLiteral("undo"), tr("Undo"), QKeySequence::Undo, tr("Undo the last change"));
    FRedoAction = AddAction(QStringLiteral("redo"), tr("Redo"), QKeySequence(), tr("Redo the change undone last"));
    // Redo gets both common shortcuts, and its tooltip names the first one by hand.
    FRedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    FRedoAction->setToolTip(tr("Redo the change undone last (Ctrl+Shift+Z)"));
    connect(FUndoAction, &QAction::triggered, this, &TPixelEditor::Undo);
    connect(FRedoAction, &QAction::triggered, this, &TPixelEditor::Redo);
    tools->addAction(FUndoAction);
    tools->addAction(FRedoAction);
    tools->addSeparator();
    QAction *zoomOut =
        AddAction(QStringLiteral("zoomOut"), tr("Zoom \u2212"), QKeySequence::ZoomOut, tr("Smaller cells"));
    QAction *zoomIn = AddAction(QStringLiteral("zoomIn"), tr("Zoom +"), QKeySequence::ZoomIn, tr("Larger cells"));
    // SetZoom clamps to MinZoom..MaxZoom, so these need no range check.
    connect(zoomOut, &QAction::triggered, this, [this] { FCanvas->SetZoom(FCanvas->Zoom() - 1); });
    connect(zoomIn, &QAction::triggered, this, [this] { FCanvas->SetZoom(FCanvas->Zoom() + 1); });
    tools->addAction(zoomOut);
    tools->addAction(zoomIn);
    layout->addWidget(tools);
    // The toolbar's overflow button (shown when the window is narrow).
    if (auto *more = tools->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(tr("More tools"));
        more->setAccessibleDescription(tr("The tools that do not fit into the toolbar"));
    }

    FCanvas = new TPixelCanvas(this);
    FCanvas->setObjectName(QStringLiteral("canvas"));
    FCanvas->setAccessibleName(tr("Picture"));
    FCanvas->setAccessibleDescription(tr("The 384 x 16 pixels of the picture; draw with the chosen tool"));
    FScroll = new QScrollArea(this);
    FScroll->setAccessibleName(tr("Picture"));
    FScroll->setWidget(FCanvas);
    FScroll->setAlignment(Qt::AlignCenter);
    FScroll->setBackgroundRole(QPalette::Dark);
    // The scroll area is made tall enough to show the canvas's full height.
    FScroll->setMinimumHeight(FCanvas->height() + 2 * FScroll->frameWidth() + 24);
    layout->addWidget(FScroll, 1);
    connect(FCanvas, &TPixelCanvas::CellPressed, this, &TPixelEditor::CellPressed);
    connect(FCanvas, &TPixelCanvas::CellDragged, this, &TPixelEditor::CellDragged);
    connect(FCanvas, &TPixelCanvas::CellReleased, this, &TPixelEditor::CellReleased);
    connect(FCanvas, &TPixelCanvas::HoverChanged, this, [this] { UpdateStatus(); });

    auto *textBox = new QGroupBox(tr("Text"), this);
    auto *grid = new QGridLayout(textBox);
    FTextEdit = new QLineEdit(textBox);
    FTextEdit->setObjectName(QStringLiteral("text"));
    FTextEdit->setPlaceholderText(tr("Text in any script; drag it on the picture to move it"));
    FFontBox = new QFontComboBox(textBox);
    FFontBox->setObjectName(QStringLiteral("font"));
    // The font and size start at the renderer's default options.
    FFontBox->setCurrentFont(QFont(TTextRenderOptions{}.Family));
    FSizeSpin = new QSpinBox(textBox);
    FSizeSpin->setObjectName(QStringLiteral("size"));
    FSizeSpin->setRange(TextMinPixelSize, TextMaxPixelSize);
    FSizeSpin->setValue(TTextRenderOptions{}.PixelSize);
    FSizeSpin->setSuffix(tr(" px"));
    FAlignBox = new QComboBox(textBox);
    FAlignBox->setObjectName(QStringLiteral("align"));
    FAlignBox->addItems({tr("Left"), tr("Center"), tr("Right")});
    FOffsetXSpin = new QSpinBox(textBox);
    FOffsetXSpin->setObjectName(QStringLiteral("offsetX"));
    FOffsetXSpin->setRange(-TextMaxOffset, TextMaxOffset);
    FOffsetYSpin = new QSpinBox(textBox);
    FOffsetYSpin->setObjectName(QStringLiteral("offsetY"));
    FOffsetYSpin->setRange(-TextMaxOffset, TextMaxOffset);
    FBoldCheck = new QCheckBox(tr("Bold"), textBox);
    FBoldCheck->setObjectName(QStringLiteral("bold"));
    FPlaceButton = new QPushButton(tr("Place text"), textBox);
    FPlaceButton->setObjectName(QStringLiteral("place"));
    // Not auto-default, so Enter elsewhere in the dialog does not press it.
    FPlaceButton->setAutoDefault(false);
    FTextReport = new QLabel(textBox);
    FTextReport->setObjectName(QStringLiteral("textReport"));
    grid->addWidget(FTextEdit, 0, 0, 1, 9);
    grid->addWidget(FPlaceButton, 0, 9);
    FTextEdit->setAccessibleName(tr("Text"));
    FFontBox->setAccessibleName(tr("Font"));
    FSizeSpin->setAccessibleName(tr("Size"));
    FAlignBox->setAccessibleName(tr("Align"));
    FOffsetXSpin->setAccessibleName(tr("Offset x"));
    FOffsetYSpin->setAccessibleName(tr("Offset y"));
    auto label = [textBox](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, textBox);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label(tr("Font:"), FFontBox), 1, 0);
    grid->addWidget(FFontBox, 1, 1);
    grid->addWidget(FSizeSpin, 1, 2);
    grid->addWidget(FBoldCheck, 1, 3);
    grid->addWidget(label(tr("Align:"), FAlignBox), 1, 4);
    grid->addWidget(FAlignBox, 1, 5);
    grid->addWidget(label(tr("Offset x:"), FOffsetXSpin), 1, 6);
    grid->addWidget(FOffsetXSpin, 1, 7);
    grid->addWidget(label(tr("y:"), FOffsetYSpin), 1, 8);
    grid->addWidget(FOffsetYSpin, 1, 9);
    grid->addWidget(FTextReport, 2, 0, 1, 10);
    grid->setColumnStretch(1, 1);
    layout->addWidget(textBox);

    // Every text option funnels into TextOptionEdited, which switches to the text tool and redraws
    // the preview.
    connect(FTextEdit, &QLineEdit::textChanged, this, [this] { TextOptionEdited(); });
    connect(FTextEdit, &QLineEdit::returnPressed, this, &TPixelEditor::PlaceText);
    connect(FFontBox, &QFontComboBox::currentFontChanged, this, [this] { TextOptionEdited(); });
    connect(FSizeSpin, &QSpinBox::valueChanged, this, [this] { TextOptionEdited(); });
    connect(FAlignBox, &QComboBox::currentIndexChanged, this, [this] { TextOptionEdited(); });
    connect(FOffsetXSpin, &QSpinBox::valueChanged, this, [this] { TextOptionEdited(); });
    connect(FOffsetYSpin, &QSpinBox::valueChanged, this, [this] { TextOptionEdited(); });
    connect(FBoldCheck, &QCheckBox::toggled, this, [this] { TextOptionEdited(); });
    connect(FPlaceButton, &QPushButton::clicked, this, &TPixelEditor::PlaceText);

    auto *bottom = new QHBoxLayout;
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("status"));
    bottom->addWidget(FStatus, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    // Enter in the text field places the text; it does not close the dialog.
    for (QAbstractButton *b : buttons->buttons())
        if (auto *push = qobject_cast<QPushButton *>(b))
            push->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &TPixelEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPixelEditor::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    SetTool(TTool::tlPencil);
    // The dialog is as wide as the canvas plus frames and margins, at most the screen's width less
    // 40, and at least 640. At zoom 4 the canvas is 1536 wide, so a screen 1280 pixels wide gives
    // 1240.
    const int wanted = FCanvas->width() + 2 * FScroll->frameWidth() + layout->contentsMargins().left() +
                       layout->contentsMargins().right() + 4;
    int width = wanted;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen())
        width = qMin(wanted, screen->availableGeometry().width() - 40);
    resize(qMax(width, 640), sizeHint().height());
}

// A mouse edit that is still going on when another step comes (a key, a
// button) ends here: a pencil stroke keeps what it drew as one undo step, a
// line or rectangle not yet released is dropped.
void TPixelEditor::EndStroke()
{
    if (!FStroke)
        return;
    FStroke = false;
    switch (FTool) {
    case TTool::tlPencil:
    case TTool::tlEraser: Commit(); break;
    case TTool::tlLine:
    case TTool::tlRectangle:
    // A shape is drawn into the picture only on release, so clearing its preview drops it
    // entirely.
    case TTool::tlFilledRectangle: FCanvas->SetPreview(QImage(), TPixelCanvas::TPreview::pvNone); break;
    case TTool::tlFill:
    case TTool::tlText: break;
    }
}

void TPixelEditor::SetTool(TTool Tool)
{
    // The open stroke is ended under the old tool's rules, since EndStroke switches on FTool.
    EndStroke();
    FTool = Tool;
    // Checking the action keeps the toolbar in step when the tool is set from code.
    FToolActions[static_cast<int>(Tool)]->setChecked(true);
    UpdateTextPreview();
    UpdateStatus();
}

QString TPixelEditor::Text() const
{
    return FTextEdit->text();
}

void TPixelEditor::SetText(const QString &Text)
{
    FTextEdit->setText(Text);
}

TTextRenderOptions TPixelEditor::TextOptions() const
{
    TTextRenderOptions o;
    o.Family = FFontBox->currentFont().family();
    o.PixelSize = FSizeSpin->value();
    // An index of -1 (no item) is read as the first alignment.
    o.Align = static_cast<TTextAlign>(qBound(0, FAlignBox->currentIndex(), 2));
    o.OffsetX = FOffsetXSpin->value();
    o.OffsetY = FOffsetYSpin->value();
    o.Bold = FBoldCheck->isChecked();
    return o;
}

void TPixelEditor::SetTextOptions(const TTextRenderOptions &Options)
{
    // The flag mutes each widget's change signal, so the preview is redrawn once, by the
    // TextOptionEdited call at the end.
    FSettingText = true;
    FFontBox->setCurrentFont(QFont(Options.Family));
    FSizeSpin->setValue(Options.PixelSize);
    FAlignBox->setCurrentIndex(static_cast<int>(Options.Align));
    FOffsetXSpin->setValue(Options.OffsetX);
    FOffsetYSpin->setValue(Options.OffsetY);
    FBoldCheck->setChecked(Options.Bold);
    FSettingText = false;
    TextOptionEdited();
}

// Any change of the text or its options shows the text again with the text
// tool, ready to be placed.
void TPixelEditor::TextOptionEdited()
{
    if (FSettingText)
        return;
    // Changed text or options are pending again, even after an earlier placement.
    FTextPlaced = false;
    if (FTool != TTool::tlText && !FTextEdit->text().isEmpty()) {
        // SetTool refreshes the preview and status itself, so it returns here.
        SetTool(TTool::tlText);
        return;
    }
    UpdateTextPreview();
    UpdateStatus();
}

bool TPixelEditor::TextPending() const
{
    // Text counts as pending only with the text tool chosen, unplaced and non-empty.
    return FTool == TTool::tlText && !FTextPlaced && !FTextEdit->text().isEmpty();
}

void TPixelEditor::UpdateTextPreview()
{
    if (!TextPending()) {
        FTextReport->clear();
        // The preview is cleared only outside a stroke, so a shape being dragged keeps its mask.
        if (!FStroke)
            FCanvas->SetPreview(QImage(), TPixelCanvas::TPreview::pvNone);
        return;
    }
    const TRenderedText r = TTextRenderer::Render(FTextEdit->text(), TextOptions());
    FCanvas->SetPreview(r.Picture, TPixelCanvas::TPreview::pvLight);
    const QString report = TTextRenderer::CutReport(r);
    // With nothing cut, the report gives the rendered width; otherwise the cut report is shown
    // with its first letter capitalised.
    FTextReport->setText(report.isEmpty() ? tr("Text %1 px wide").arg(r.RenderedWidth)
                                          : report.left(1).toUpper() + report.mid(1));
}

QImage TPixelEditor::PictureWithText() const
{
    if (!TextPending())
        return FPicture;
    // Each row's GraphicWidth / 8 bytes are ORed (48 for 384 pixels), so text can light cells but
    // never darken them.
    QImage out = FPicture;
    const QImage text = TTextRenderer::Render(FTextEdit->text(), TextOptions()).Picture;
    for (int y = 0; y < GraphicHeight; ++y) {
        uchar *dst = out.scanLine(y);
        const uchar *src = text.constScanLine(y);
        for (int i = 0; i < GraphicWidth / 8; ++i)
            dst[i] |= src[i];
    }
    return out;
}

void TPixelEditor::PlaceText()
{
    // Placing from the button or Enter first switches to the text tool, which shows the preview.
    if (FTool != TTool::tlText)
        SetTool(TTool::tlText);
    if (!TextPending())
        return;
    EndStroke();
    // The snapshot is taken before merging, so the placed text is one undo step.
    Changing();
    FPicture = PictureWithText();
    // Once placed, the text is no longer pending, so the preview hides and the merge is not
    // repeated on OK.
    FTextPlaced = true;
    Commit();
    UpdateTextPreview();
}

int TPixelEditor::DataLength() const
{
    QByteArray data;
    // Pending text is included, so the status shows the length of what OK would return; the
    // encoded bytes are discarded.
    return EncodeGraphic(PictureWithText(), data);
}

bool TPixelEditor::Changed() const
{
    // This is false until accept has filled FResult.
    return FResult && *FResult != FOriginal;
}

void TPixelEditor::Changing()
{
    // Every edit calls this before touching FPicture and Commit after it.
    FBefore = FPicture;
}

void TPixelEditor::Commit()
{
    // A step is recorded only when the picture really changed: a pencil click on a lit cell, for
    // example, adds none.
    if (!FBefore.isNull() && FBefore != FPicture) {
        FUndo.push_back(FBefore);
        // The oldest steps are dropped beyond MaxUndoSteps, and a new change empties Redo.
        while (FUndo.size() > static_cast<size_t>(MaxUndoSteps))
            FUndo.pop_front();
        FRedo.clear();
    }
    // Clearing the snapshot keeps a later Commit with no Changing from recording a step.
    FBefore = QImage();
    Refresh();
}

void TPixelEditor::Refresh()
{
    FCanvas->SetPicture(FPicture);
    FUndoAction->setEnabled(CanUndo());
    FRedoAction->setEnabled(CanRedo());
    UpdateStatus();
}

void TPixelEditor::Undo()
{
    EndStroke();
    if (FUndo.empty())
        return;
    // The current picture goes onto Redo, so Redo can return to it.
    FRedo.push_back(FPicture);
    FPicture = FUndo.back();
    FUndo.pop_back();
    Refresh();
}

void TPixelEditor::Redo()
{
    EndStroke();
    if (FRedo.empty())
        return;
    FUndo.push_back(FPicture);
    FPicture = FRedo.back();
    FRedo.pop_back();
    Refresh();
}

void TPixelEditor::Shift(int Dx, int Dy)
{
    EndStroke();
    Changing();
    QImage out = NewGraphicBitmap();
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x)
            if (Bit(FPicture, x, y))
                out.setPixel((x + Dx + GraphicWidth) % GraphicWidth, (y + Dy + GraphicHeight) % GraphicHeight, 1);
    FPicture = out;
    Commit();
}

void TPixelEditor::Invert()
{
    EndStroke();
    Changing();
    InvertGraphic(FPicture);
    Commit();
}

void TPixelEditor::Clear()
{
    EndStroke();
    Changing();
    FPicture = NewGraphicBitmap();
    Commit();
}

void TPixelEditor::SetPixel(const QPoint &Cell, bool Lit)
{
    // Cells outside the picture are ignored.
    if (Cell.x() >= 0 && Cell.x() < GraphicWidth && Cell.y() >= 0 && Cell.y() < GraphicHeight)
        FPicture.setPixel(Cell, Lit ? 1 : 0);
}

void TPixelEditor::DrawLine(QImage &Target, QPoint A, QPoint B, bool Lit)
{
    // Bresenham: every step moves one cell, so the line has no gaps.
    const int dx = qAbs(B.x() - A.x()), dy = -qAbs(B.y() - A.y());
    const int sx = A.x() < B.x() ? 1 : -1, sy = A.y() < B.y() ? 1 : -1;
    // dy is kept negative so one error term serves both axes. A = (0,0), B = (3,1) gives dx = 3,
    // dy = -1, err = 2 and draws (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
        // Each point is clipped on its own, so endpoints outside the picture still draw the part
        // that lies inside.
        if (A.x() >= 0 && A.x() < GraphicWidth && A.y() >= 0 && A.y() < GraphicHeight)
            Target.setPixel(A, Lit ? 1 : 0);
        if (A == B)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            A.rx() += sx;
        }
        if (e2 <= dx) {
            err += dx;
            A.ry() += sy;
        }
    }
}

void TPixelEditor::DrawRectangle(QImage &Target, QPoint A, QPoint B, bool Filled, bool Lit)
{
    // The corners are sorted, so a drag in any direction gives the same rectangle, and a one-cell
    // drag gives one pixel. Both corners are expected inside the picture, as the canvas's cells
    // are.
    const QRect r(QPoint(qMin(A.x(), B.x()), qMin(A.y(), B.y())), QPoint(qMax(A.x(), B.x()), qMax(A.y(), B.y())));
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (Filled || y == r.top() || y == r.bottom() || x == r.left() || x == r.right())
                Target.setPixel(x, y, Lit ? 1 : 0);
}

void TPixelEditor::FloodFill(const QPoint &Cell, bool Lit)
{
    const bool from = Bit(FPicture, Cell.x(), Cell.y());
    // This return also ends the loop: with from equal to Lit, every painted neighbour would still
    // match and be pushed again forever.
    if (from == Lit)
        return;
    // An explicit stack replaces recursion, and each cell is recoloured before it is pushed, so it
    // is pushed at most once.
    std::vector<QPoint> todo{Cell};
    FPicture.setPixel(Cell, Lit ? 1 : 0);
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        // Only the four side neighbours spread the fill; diagonals do not.
        const QPoint next[4] = {{p.x() - 1, p.y()}, {p.x() + 1, p.y()}, {p.x(), p.y() - 1}, {p.x(), p.y() + 1}};
        for (const QPoint &n : next)
            if (n.x() >= 0 && n.x() < GraphicWidth && n.y() >= 0 && n.y() < GraphicHeight &&
                Bit(FPicture, n.x(), n.y()) == from) {
                FPicture.setPixel(n, Lit ? 1 : 0);
                todo.push_back(n);
            }
    }
}

void TPixelEditor::ShapePreview(const QPoint &To)
{
    // The mask is always drawn lit; the preview kind decides whether its cells show lit or dark.
    QImage mask = NewGraphicBitmap();
    if (FTool == TTool::tlLine)
        DrawLine(mask, FAnchor, To, true);
    else
        DrawRectangle(mask, FAnchor, To, FTool == TTool::tlFilledRectangle, true);
    FCanvas->SetPreview(mask, FLit ? TPixelCanvas::TPreview::pvLight : TPixelCanvas::TPreview::pvDark);
}

void TPixelEditor::CellPressed(QPoint Cell, Qt::MouseButton Button)
{
    // The left button draws lit and the right button dark, and the eraser always draws dark.
    FLit = Button == Qt::LeftButton && FTool != TTool::tlEraser;
    FAnchor = FLast = Cell;
    FStroke = true;
    switch (FTool) {
    case TTool::tlPencil:
    case TTool::tlEraser:
        Changing();
        SetPixel(Cell, FLit);
        // The pencil shows the picture without committing; the stroke becomes one undo step on
        // release or in EndStroke.
        FCanvas->SetPicture(FPicture);
        break;
    case TTool::tlLine:
    case TTool::tlRectangle:
    case TTool::tlFilledRectangle: ShapePreview(Cell); break;
    case TTool::tlFill:
        // A fill is complete at the press, so clearing FStroke makes the following drags and
        // release do nothing.
        FStroke = false;
        Changing();
        FloodFill(Cell, FLit);
        Commit();
        break;
    case TTool::tlText:
        // The offsets at the press are the base that a drag adds its cell distance to.
        FDragOffsetX = FOffsetXSpin->value();
        FDragOffsetY = FOffsetYSpin->value();
        break;
    }
    UpdateStatus();
}

void TPixelEditor::CellDragged(QPoint Cell)
{
    if (!FStroke)
        return;
    switch (FTool) {
    case TTool::tlPencil:
    case TTool::tlEraser:
        // Drawing from the last cell to this one leaves no gaps when the mouse moves several cells
        // between events.
        DrawLine(FPicture, FLast, Cell, FLit);
        FCanvas->SetPicture(FPicture);
        UpdateStatus();
        break;
    case TTool::tlLine:
    case TTool::tlRectangle:
    case TTool::tlFilledRectangle: ShapePreview(Cell); break;
    case TTool::tlFill: break;
    case TTool::tlText:
        // Moving the text moves its offsets, which redraws the preview.
        FSettingText = true;
        FOffsetXSpin->setValue(FDragOffsetX + Cell.x() - FAnchor.x());
        FSettingText = false;
        FOffsetYSpin->setValue(FDragOffsetY + Cell.y() - FAnchor.y());
        break;
    }
    // FLast is the start of the next pencil segment.
    FLast = Cell;
}

void TPixelEditor::CellReleased(QPoint Cell)
{
    if (!FStroke)
        return;
    // The release cell is handled as a last drag first, so the final segment or preview is up to
    // date.
    CellDragged(Cell);
    FStroke = false;
    switch (FTool) {
    case TTool::tlPencil:
    case TTool::tlEraser: Commit(); break;
    case TTool::tlLine:
    case TTool::tlRectangle:
    case TTool::tlFilledRectangle:
        // The shape has been only a preview until now; it is drawn into the picture here as one
        // undo step.
        Changing();
        if (FTool == TTool::tlLine)
            DrawLine(FPicture, FAnchor, Cell, FLit);
        else
            DrawRectangle(FPicture, FAnchor, Cell, FTool == TTool::tlFilledRectangle, FLit);
        FCanvas->SetPreview(QImage(), TPixelCanvas::TPreview::pvNone);
        Commit();
        break;
    case TTool::tlFill:
    case TTool::tlText: break;
    }
}

QString TPixelEditor::StatusText() const
{
    QString s;
    const QPoint cell = FCanvas->HoverCell();
    if (cell.x() >= 0)
        s = tr("Column %1, row %2, tile %3   ").arg(cell.x() + 1).arg(cell.y() + 1).arg(cell.x() / 16 + 1);
    // %n picks the plural form from DataLength.
    return s + tr("Data length: %n bytes", nullptr, DataLength());
}

void TPixelEditor::UpdateStatus()
{
    // Nothing happens until the status label exists.
    if (FStatus)
        FStatus->setText(StatusText());
}

void TPixelEditor::keyPressEvent(QKeyEvent *Event)
{
    // Enter in the text field places the text (returnPressed); it does not
    // also close the dialog.
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && focusWidget() == FTextEdit) {
        Event->accept();
        return;
    }
    // Other keys go to QDialog, so Escape still cancels.
    QDialog::keyPressEvent(Event);
}

void TPixelEditor::accept()
{
    // An open pencil stroke is committed and a half-dragged shape is dropped before the result is
    // taken.
    EndStroke();
    // Pending text is placed, so OK keeps the text that was only previewed.
    if (TextPending())
        PlaceText();
    FResult = FPicture;
    QDialog::accept();
}

void TPixelEditor::reject()
{
    // An empty result makes RunEditor report no change.
    FResult.reset();
    QDialog::reject();
}

} // namespace lumeno
