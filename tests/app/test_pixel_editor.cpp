// The pixel editor driven offscreen with real mouse and key events: pencil,
// eraser, line, rectangles, fill, shift, invert, clear, undo and redo chains,
// the text tool, the status line, and what OK and Cancel hand back.

#include "PixelEditor.h"

#include "GraphicConvert.h"
#include "PixelCanvas.h"
#include "TextRenderer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace lumeno;

// gtest uses this overload when it prints a QString in a failure message, so a mismatched status
// text or name shows up as readable quoted text.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using TTool = TPixelEditor::TTool;

// Palette index 1 is a lit dot and index 0 a dark one. Every helper and expectation in this file
// relies on that convention.
bool Lit(const QImage &bmp, int x, int y)
{
    return bmp.pixelIndex(x, y) == 1;
}

// Walks every cell of the GraphicWidth by GraphicHeight picture. Tests use the total to check
// shapes without listing pixels, for example 16 for a 16-cell diagonal.
int CountLit(const QImage &bmp)
{
    int n = 0;
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x)
            n += Lit(bmp, x, y);
    return n;
}

// Starts from a blank graphic bitmap and lights only the given points. The result serves both as a
// starting picture and as an expected result.
QImage WithPixels(std::initializer_list<QPoint> pixels)
{
    QImage bmp = NewGraphicBitmap();
    for (const QPoint &p : pixels)
        bmp.setPixel(p, 1);
    return bmp;
}

// Each test opens its own editor through Open. TearDown destroys it, which also destroys the
// canvas that Canvas points at.
class PixelEditor : public ::testing::Test {
protected:
    // An empty text selects the picture-only constructor. Any other text selects the constructor
    // that starts in the text tool with that text pending. The test waits until the window is
    // active so that key clicks reach it, and only then fetches the canvas.
    void Open(const QImage &picture = QImage(), const QString &text = QString())
    {
        Editor =
            text.isEmpty() ? std::make_unique<TPixelEditor>(picture) : std::make_unique<TPixelEditor>(picture, text);
        Editor->show();
        Editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Editor.get()));
        Canvas = Editor->Canvas();
    }
    void TearDown() override { Editor.reset(); }

    // Maps a picture cell to the widget point at that cell's centre. Clicks therefore land inside
    // the intended cell whatever the canvas zoom is.
    QPoint At(int x, int y) const { return Canvas->CellCentre(QPoint(x, y)); }
    void Click(int x, int y, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(Canvas, button, Qt::NoModifier, At(x, y));
    }
    // Presses on `from`, moves through `via` and releases on the last point.
    void Drag(QPoint from, std::vector<QPoint> via, Qt::MouseButton button = Qt::LeftButton, bool release = true)
    {
        QTest::mousePress(Canvas, button, Qt::NoModifier, At(from.x(), from.y()));
        for (const QPoint &p : via) {
            QMouseEvent move(QEvent::MouseMove, At(p.x(), p.y()), Canvas->mapToGlobal(At(p.x(), p.y())), Qt::NoButton,
                             button, Qt::NoModifier);
            QApplication::sendEvent(Canvas, &move);
        }
        if (release) {
            // With no moves, the release happens where the press was, so the drag acts like a
            // click.
            const QPoint last = via.empty() ? from : via.back();
            QTest::mouseRelease(Canvas, button, Qt::NoModifier, At(last.x(), last.y()));
        }
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Keys go to the editor window rather than the canvas, so they reach the window's
        // shortcuts.
        QTest::keyClick(Editor.get(), static_cast<Qt::Key>(key), mods);
    }
    // The action is found by its object name and its button in the "tools" toolbar is clicked.
    // This drives the real tool button instead of calling trigger(), and the step fails if either
    // the action or the button is missing.
    void Trigger(const char *action)
    {
        QAction *a = Editor->findChild<QAction *>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        QWidget *button = Editor->findChild<QToolBar *>(QStringLiteral("tools"))->widgetForAction(a);
        ASSERT_NE(button, nullptr) << action;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString Status() const { return Editor->findChild<QLabel *>(QStringLiteral("status"))->text(); }

    std::unique_ptr<TPixelEditor> Editor;
    TPixelCanvas *Canvas = nullptr;
};

// Traced: column 20 lights rows 3 to 9 (7 cells). Row 3 lights columns 2 to 20 (19 cells). The two
// share (20, 3). The jump from column 2 to 20 still leaves no gap.
TEST_F(PixelEditor, PencilDrawsStrokesWithoutGapsAndTheRightButtonDarkens)
{
    Open();
    EXPECT_EQ(Editor->Tool(), TTool::tlPencil);
    // A fast drag: the mouse jumps from column 2 to 20 in one move.
    Drag({2, 3}, {{20, 3}, {20, 9}});
    QImage expected = NewGraphicBitmap();
    for (int x = 2; x <= 20; ++x)
        expected.setPixel(x, 3, 1);
    for (int y = 3; y <= 9; ++y)
        expected.setPixel(20, y, 1);
    EXPECT_EQ(Editor->Picture(), expected);
    EXPECT_EQ(Editor->UndoSteps(), 1); // a stroke is one step

    // With the pencil, the right button darkens the clicked cell, so (10, 3) goes out.
    Click(10, 3, Qt::RightButton);
    expected.setPixel(10, 3, 0);
    EXPECT_EQ(Editor->Picture(), expected);
    Key(Qt::Key_E); // eraser: both buttons darken
    EXPECT_EQ(Editor->Tool(), TTool::tlEraser);
    Drag({20, 5}, {{20, 7}});
    for (int y = 5; y <= 7; ++y)
        expected.setPixel(20, y, 0);
    EXPECT_EQ(Editor->Picture(), expected);
    // The three steps are the pencil stroke, the right click and the eraser drag.
    EXPECT_EQ(Editor->UndoSteps(), 3);
    // Clicking a pixel that is already so changes nothing and adds no step.
    Click(100, 0);
    EXPECT_EQ(Editor->UndoSteps(), 3);

    // Undo in the middle of a stroke: the stroke so far is one step, undone.
    Key(Qt::Key_P);
    const QImage before = Editor->Picture();
    // The press and the move are sent but the button is never released, leaving the stroke open.
    Drag({50, 1}, {{60, 1}}, Qt::LeftButton, false);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor->Picture(), before);
    // The release after the undo must not bring the undone stroke back, yet that stroke stays
    // available to redo.
    QTest::mouseRelease(Canvas, Qt::LeftButton, Qt::NoModifier, At(70, 1));
    EXPECT_EQ(Editor->Picture(), before);
    EXPECT_TRUE(Editor->CanRedo());
}

TEST_F(PixelEditor, LineAndRectanglesArePreviewedThenDrawn)
{
    Open();
    Key(Qt::Key_L);
    ASSERT_EQ(Editor->Tool(), TTool::tlLine);
    // Only the press point and the current point count for a line. The stop at (7, 9) does not
    // bend it, and the result is the 16-cell diagonal from (0, 0) to (15, 15).
    Drag({0, 0}, {{7, 9}, {15, 15}}, Qt::LeftButton, false);
    EXPECT_EQ(CountLit(Editor->Picture()), 0) << "only a preview while dragging";
    EXPECT_EQ(Canvas->PreviewKind(), TPixelCanvas::TPreview::pvLight);
    QTest::mouseRelease(Canvas, Qt::LeftButton, Qt::NoModifier, At(15, 15));
    EXPECT_EQ(Canvas->PreviewKind(), TPixelCanvas::TPreview::pvNone);
    EXPECT_EQ(CountLit(Editor->Picture()), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(Lit(Editor->Picture(), i, i)) << i;

    Editor->Clear();
    Key(Qt::Key_R);
    ASSERT_EQ(Editor->Tool(), TTool::tlRectangle);
    // The corners are given in reverse order. The outline spans columns 30 to 40 (11 cells) and
    // rows 2 to 8 (7 cells). That gives two rows of 11 plus two sides of 5 between them, 32 in
    // all, and the inside, such as (35, 5), stays dark.
    Drag({40, 8}, {{30, 2}});
    EXPECT_EQ(CountLit(Editor->Picture()), 2 * 11 + 2 * 5);
    EXPECT_TRUE(Lit(Editor->Picture(), 30, 2));
    EXPECT_TRUE(Lit(Editor->Picture(), 40, 8));
    EXPECT_FALSE(Lit(Editor->Picture(), 35, 5));

    Key(Qt::Key_R, Qt::ShiftModifier);
    ASSERT_EQ(Editor->Tool(), TTool::tlFilledRectangle);
    // This rectangle is 10 columns by 16 rows, 160 cells, added to the 32-cell outline already
    // drawn.
    Drag({100, 0}, {{109, 15}});
    EXPECT_EQ(CountLit(Editor->Picture()), 32 + 160);
    // The right button draws dark: a filled dark rectangle inside the light one.
    Drag({102, 2}, {{103, 3}}, Qt::RightButton);
    EXPECT_EQ(CountLit(Editor->Picture()), 32 + 160 - 4);
    // Dragging beyond the picture stops at its edge.
    Key(Qt::Key_L);
    // The end point at column 403 is clamped to the last column, 383, so columns 380 to 383 are
    // lit.
    Drag({380, 8}, {{383 + 20, 8}});
    for (int x = 380; x < 384; ++x)
        EXPECT_TRUE(Lit(Editor->Picture(), x, 8)) << x;
}

TEST_F(PixelEditor, FloodFillFillsOneAreaOfOneColour)
{
    Open();
    Editor->SetTool(TTool::tlRectangle);
    // The outline spans (10, 2) to (20, 12), an 11 by 11 square.
    Drag({10, 2}, {{20, 12}});
    const int outline = CountLit(Editor->Picture());
    Key(Qt::Key_F);
    ASSERT_EQ(Editor->Tool(), TTool::tlFill);
    Click(15, 7);
    // The fill lights the 9 by 9 inside, 81 cells, which with the 40-cell outline makes 121.
    // Columns 9 and 21 staying dark show the fill did not leak past the outline.
    EXPECT_EQ(CountLit(Editor->Picture()), 11 * 11);
    EXPECT_FALSE(Lit(Editor->Picture(), 9, 7));
    EXPECT_FALSE(Lit(Editor->Picture(), 21, 7));
    // Filling with the colour already there changes nothing.
    const int steps = Editor->UndoSteps();
    Click(15, 7);
    EXPECT_EQ(Editor->UndoSteps(), steps);
    // The right button fills dark: the whole square goes.
    Click(10, 2, Qt::RightButton);
    EXPECT_EQ(CountLit(Editor->Picture()), 0);
    // The outside area reaches every edge: filling it lights all but the square.
    Editor->Undo();
    Click(0, 0);
    EXPECT_EQ(CountLit(Editor->Picture()), GraphicWidth * GraphicHeight);
    Editor->Undo();
    Editor->Undo();
    EXPECT_EQ(CountLit(Editor->Picture()), outline);
}

TEST_F(PixelEditor, ShiftWrapsRoundTheEdges)
{
    Open(WithPixels({{0, 0}, {200, 7}}));
    // Shifting left moves column 0 round to column 383 and moves (200, 7) to (199, 7). Shifting up
    // then sends row 0 to row 15.
    Trigger("shiftLeft");
    EXPECT_EQ(Editor->Picture(), WithPixels({{383, 0}, {199, 7}}));
    Trigger("shiftUp");
    EXPECT_EQ(Editor->Picture(), WithPixels({{383, 15}, {199, 6}}));
    // Alt plus an arrow key shifts the same way as the toolbar buttons. Right and down reverse the
    // two earlier shifts, and all four shifts are separate undo steps.
    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Editor->Picture(), WithPixels({{0, 15}, {200, 6}}));
    Key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Editor->Picture(), WithPixels({{0, 0}, {200, 7}}));
    EXPECT_EQ(Editor->UndoSteps(), 4);

    Trigger("invert");
    EXPECT_EQ(CountLit(Editor->Picture()), GraphicWidth * GraphicHeight - 2);
    Trigger("clear");
    EXPECT_EQ(CountLit(Editor->Picture()), 0);
    Key(Qt::Key_Z, Qt::ControlModifier);
    // The first undo reverts the clear and the second reverts the invert.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor->Picture(), WithPixels({{0, 0}, {200, 7}}));
}

TEST_F(PixelEditor, UndoAndRedoChainsKeepTwoHundredSteps)
{
    Open();
    std::vector<QImage> states{Editor->Picture()};
    // Because x equals i for all 210 clicks, every click hits a different cell, lights one pixel
    // and adds one step. states[k] is the picture after k clicks.
    for (int i = 0; i < 210; ++i) {
        Click(i % GraphicWidth, i % GraphicHeight);
        states.push_back(Editor->Picture());
    }
    ASSERT_EQ(CountLit(Editor->Picture()), 210);
    // The history is capped, so the oldest steps are dropped. After undoing the whole capped
    // history, the picture still holds the first 10 clicks.
    EXPECT_EQ(Editor->UndoSteps(), TPixelEditor::MaxUndoSteps);
    for (int i = 0; i < TPixelEditor::MaxUndoSteps; ++i)
        Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor->Picture(), states[210 - TPixelEditor::MaxUndoSteps]);
    EXPECT_FALSE(Editor->CanUndo());
    Key(Qt::Key_Z, Qt::ControlModifier); // nothing left: no change
    EXPECT_EQ(Editor->Picture(), states[10]);

    // Both Ctrl+Shift+Z and Ctrl+Y redo. 150 redos go from states[10] to states[160], and one more
    // goes to states[161].
    for (int i = 0; i < 150; ++i)
        Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Editor->Picture(), states[160]);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Editor->Picture(), states[161]);
    // Undo, then a new edit: the undone steps cannot be redone any more.
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor->Picture(), states[159]);
    // A new edit after an undo drops the redo branch. The redo that follows does nothing, and one
    // undo removes only the new pixel.
    Click(300, 1);
    EXPECT_FALSE(Editor->CanRedo());
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Lit(Editor->Picture(), 300, 1));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor->Picture(), states[159]);
}

TEST_F(PixelEditor, TextToolPlacesRenderedTextWhereItWasDragged)
{
    const QString text = QStringLiteral("Hi 中");
    // The lit cell at (383, 15) lets the test check that the text is laid over the existing
    // picture and does not replace it.
    Open(WithPixels({{383, 15}}), text);
    EXPECT_EQ(Editor->Tool(), TTool::tlText);
    EXPECT_EQ(Editor->Text(), text);
    EXPECT_TRUE(Editor->TextPending());
    EXPECT_EQ(CountLit(Editor->Picture()), 1) << "shown, not placed yet";
    EXPECT_EQ(Canvas->PreviewKind(), TPixelCanvas::TPreview::pvLight);

    // Drag the text 10 right and 1 down.
    Drag({4, 6}, {{9, 6}, {14, 7}});
    TTextRenderOptions o;
    o.OffsetX = 10;
    o.OffsetY = 1;
    EXPECT_EQ(Editor->TextOptions(), o);
    EXPECT_EQ(Editor->findChild<QSpinBox *>(QStringLiteral("offsetX"))->value(), 10);
    QImage expected = TTextRenderer::Render(text, o).Picture;
    expected.setPixel(383, 15, 1);
    EXPECT_EQ(CountLit(Editor->Picture()), 1);

    // Placing lays the rendered text over the picture as one undo step, and the preview
    // disappears.
    QTest::mouseClick(Editor->findChild<QPushButton *>(QStringLiteral("place")), Qt::LeftButton);
    EXPECT_EQ(Editor->Picture(), expected);
    EXPECT_FALSE(Editor->TextPending());
    EXPECT_EQ(Canvas->PreviewKind(), TPixelCanvas::TPreview::pvNone);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CountLit(Editor->Picture()), 1);
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Editor->Picture(), expected);

    // Options typed in: right-aligned, bold; Enter in the text field places it
    // and keeps the dialog open.
    Editor->Clear();
    auto *edit = Editor->findChild<QLineEdit *>(QStringLiteral("text"));
    edit->setFocus();
    edit->selectAll();
    // Typing over the selection makes "End" the pending text. The options are then set directly
    // rather than through the option widgets.
    QTest::keyClicks(edit, QStringLiteral("End"));
    o = TTextRenderOptions{};
    o.Align = TTextAlign::taRight;
    o.Bold = true;
    Editor->SetTextOptions(o);
    // Return in the text field places the text and does not accept the dialog. After the clear,
    // the picture is exactly the rendered "End".
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(Editor->isVisible());
    EXPECT_EQ(Editor->Picture(), TTextRenderer::Render(QStringLiteral("End"), o).Picture);
}

TEST_F(PixelEditor, StatusLineShowsCellTileAndDataLength)
{
    Open();
    // A blank picture reports all 768 bytes, the whole 384 by 16 picture at one bit per dot.
    EXPECT_EQ(Status(), QStringLiteral("Data length: 768 bytes")); // empty picture
    QTest::mouseMove(Canvas, At(20, 5));
    // Column and row are shown 1-based. Tiles are 16 columns wide and also counted from 1, so
    // column 20 falls in tile 2.
    EXPECT_EQ(Status(), QStringLiteral("Column 21, row 6, tile 2   Data length: 768 bytes"));
    Click(100, 5); // tile 7: 7 x 32 bytes
    // Data length runs up to the last tile holding a lit dot. Tile 7 therefore gives 7 times 32
    // bytes, which is 224.
    EXPECT_EQ(Status(), QStringLiteral("Column 101, row 6, tile 7   Data length: 224 bytes"));
    EXPECT_EQ(Editor->DataLength(), 224);
    Click(383, 0);
    EXPECT_EQ(Status(), QStringLiteral("Column 384, row 1, tile 24   Data length: 768 bytes"));
    // Undo removes the dot in tile 24. The right-aligned pending "A" then reaches the last tiles,
    // so the length is still 768.
    Editor->Undo();
    // Text waiting to be placed counts: OK would place it.
    Editor->SetTool(TTool::tlText);
    TTextRenderOptions o;
    o.Align = TTextAlign::taRight;
    Editor->SetTextOptions(o);
    Editor->SetText(QStringLiteral("A"));
    EXPECT_EQ(Editor->DataLength(), 768);
    EXPECT_TRUE(Status().endsWith(QStringLiteral("Data length: 768 bytes"))) << Status().toStdString();
}

// OK and Cancel through the entry point the window uses.
TEST_F(PixelEditor, OkHandsBackThePictureCancelNothing)
{
    const QImage start = WithPixels({{5, 5}});
    auto run = [](QImage &picture, const QString &text, bool ok, auto draw) {
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<TPixelEditor *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            draw(dialog);
            auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"));
            QTest::mouseClick(box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        return text.isNull() ? TPixelEditor::Edit(nullptr, picture) : TPixelEditor::EditText(nullptr, picture, text);
    };
    auto drawPixel = [](TPixelEditor *d) {
        QTest::mouseClick(d->Canvas(), Qt::LeftButton, Qt::NoModifier, d->Canvas()->CellCentre(QPoint(50, 1)));
    };

    QImage picture = start;
    // Cancel returns false and leaves the caller's picture untouched, while OK writes the edited
    // picture back.
    EXPECT_FALSE(run(picture, QString(), false, drawPixel));
    EXPECT_EQ(picture, start);

    EXPECT_TRUE(run(picture, QString(), true, drawPixel));
    EXPECT_EQ(picture, WithPixels({{5, 5}, {50, 1}}));

    // Opened for a text: OK places the text that is shown.
    QImage fromText;
    // EditText is given an empty image here. OK places the pending text, so the result equals the
    // plain rendering.
    EXPECT_TRUE(run(fromText, QStringLiteral("Привет"), true, [](TPixelEditor *) {}));
    EXPECT_EQ(fromText, TTextRenderer::Render(QStringLiteral("Привет")).Picture);

    // "Text to picture...": the text tool with an empty text; what is typed is
    // placed by OK.
    picture = start;
    EXPECT_TRUE(run(picture, QStringLiteral(""), true, [](TPixelEditor *d) {
        EXPECT_EQ(d->Tool(), TTool::tlText);
        QTest::keyClicks(d->findChild<QLineEdit *>(QStringLiteral("text")), QStringLiteral("Hi"));
    }));
    QImage expected = TTextRenderer::Render(QStringLiteral("Hi")).Picture;
    expected.setPixel(5, 5, 1);
    EXPECT_EQ(picture, expected);

    // Cancel after placing text leaves the picture as it was.
    picture = start;
    // Even text placed by PlaceText is discarded by Cancel.
    EXPECT_FALSE(run(picture, QStringLiteral("x"), false, [](TPixelEditor *d) { d->PlaceText(); }));
    EXPECT_EQ(picture, start);

    // Escape cancels too.
    Open(start);
    Click(7, 7);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_FALSE(Editor->Result().has_value());
    EXPECT_FALSE(Editor->Changed());
}

TEST_F(PixelEditor, ChoosingTheGraphicItem)
{
    // The modal chooser shows a combo box of four items with the given index preselected. Return
    // returns the picked index and Escape returns -1.
    auto choose = [](int preselected, int pick, bool ok) {
        QTimer::singleShot(0, [=] {
            QWidget *dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto *box = dialog->findChild<QComboBox *>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->count(), 4);
            EXPECT_EQ(box->currentIndex(), preselected);
            box->setCurrentIndex(pick);
            QTest::keyClick(dialog, ok ? Qt::Key_Return : Qt::Key_Escape);
        });
        return TPixelEditor::ChooseGraphicItem(nullptr, preselected);
    };
    EXPECT_EQ(choose(0, 2, true), 2);
    EXPECT_EQ(choose(3, 1, true), 1);
    EXPECT_EQ(choose(1, 3, false), -1);
}

TEST_F(PixelEditor, Screenshots)
{
    // This test only writes image files, so it is skipped unless the directory variable is set.
    const QByteArray dir = qgetenv("LUMENO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // A drawing: a frame, a heart and a line of text.
    Open();
    Editor->resize(1620, Editor->height());
    Editor->SetTool(TTool::tlRectangle);
    Drag({0, 0}, {{383, 15}});
    Editor->SetTool(TTool::tlPencil);
    // Each '#' lights cell (6 + x, 4 + y). Each row ends at its string terminator.
    const char *heart[] = {".##...##.", "####.####", "#########", ".#######.", "..#####..", "...###...", "....#...."};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; heart[y][x]; ++x)
            if (heart[y][x] == '#')
                Click(6 + x, 4 + y);
    Editor->SetTool(TTool::tlLine);
    Drag({20, 3}, {{60, 12}});
    Drag({20, 12}, {{60, 3}});
    Editor->SetTool(TTool::tlFilledRectangle);
    Drag({330, 4}, {{370, 11}});
    // A right-button filled rectangle inside the lit one leaves a dark window in it.
    Drag({340, 6}, {{360, 9}}, Qt::RightButton);
    TTextRenderOptions o;
    o.Align = TTextAlign::taCenter;
    Editor->SetTextOptions(o);
    Editor->SetText(QStringLiteral("Fresh bread daily"));
    Editor->PlaceText();
    // Moving the mouse over the canvas makes the status line show a cell in the image.
    QTest::mouseMove(Canvas, At(150, 8));
    QApplication::processEvents();
    ASSERT_TRUE(Editor->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/editor-drawing.png")));

    // Arabic and Chinese: one placed, one shown by the text tool, not yet placed.
    Open(QImage(), QStringLiteral("مرحبا بكم"));
    Editor->resize(1620, Editor->height());
    o = TTextRenderOptions{};
    o.Align = TTextAlign::taRight;
    o.OffsetX = -8;
    Editor->SetTextOptions(o);
    // The Arabic text is placed right-aligned and pulled 8 columns in. The Chinese text set
    // afterwards stays pending and shows only as a preview.
    Editor->PlaceText();
    o = TTextRenderOptions{};
    o.OffsetX = 8;
    Editor->SetText(QStringLiteral("欢迎光临 — 中文和العربية"));
    Editor->SetTextOptions(o);
    QApplication::processEvents();
    ASSERT_TRUE(Editor->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/editor-text.png")));
}

} // namespace
