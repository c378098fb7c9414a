#pragma once
// TPixelEditor: the dialog in which an operator draws the picture of a
// graphic item. The picture is shown zoomed (TPixelCanvas); tools: pencil,
// eraser, line, rectangle (outline or filled), flood fill, text (rendered by
// TTextRenderer with its font, size, alignment, offsets and bold, shown live
// before it is placed); shifting the picture by one pixel in four
// directions (wrapping round), invert, clear; undo and redo (Ctrl+Z,
// Ctrl+Shift+Z or Ctrl+Y) over MaxUndoSteps steps. The left mouse button
// lights pixels, the right one darkens them (the eraser darkens with both).
// The status line shows the cell under the mouse (column and row from 1),
// its tile and the data length the item will carry (EncodeGraphic's rule).
//
// OK closes with the picture (text still shown by the text tool is placed
// first); Cancel closes with none. The picture in and out is the model's
// bitmap (GraphicConvert.h); a null picture opens as an empty one.
//
// Typical use by the window, for a row of the picture grid:
//   QImage bmp = GraphBitmap(row);
//   if (TPixelEditor::Edit(this, bmp)) SetGraphBitmap(row, bmp);
// and for "Text to picture..." (empty text) or "Make a picture of this
// text..." (the text cell's text), with the text tool chosen:
//   if (TPixelEditor::EditText(this, bmp, text)) SetGraphBitmap(row, bmp);
// where "Make a picture of this text..." first asks for the graphic item:
//   const int row = TPixelEditor::ChooseGraphicItem(this);  // -1: cancelled
//
// Window thread only.

#include "TextRenderer.h"

#include <QDialog>
#include <QImage>

#include <deque>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace lumeno {

class TPixelCanvas;

class TPixelEditor : public QDialog {
    Q_OBJECT
public:
    enum class TTool { tlPencil, tlEraser, tlLine, tlRectangle, tlFilledRectangle, tlFill, tlText };
    static constexpr int MaxUndoSteps = 200;

    explicit TPixelEditor(const QImage &Picture, QWidget *Parent = nullptr);
    // Opens with the text tool chosen and `Text` (may be empty) in it, shown
    // where it would be placed.
    TPixelEditor(const QImage &Picture, const QString &Text, QWidget *Parent = nullptr);

    // Run the dialog modally, with the pencil or with the text tool preset to
    // `Text`. On OK store the edited picture in `Picture` and return true; on
    // Cancel leave `Picture` alone and return false.
    static bool Edit(QWidget *Parent, QImage &Picture);
    static bool EditText(QWidget *Parent, QImage &Picture, const QString &Text = QString());

    // Asks which graphic item (Graphic 1 to Graphic 4) a picture is for.
    // Returns its row, 0 to 3, or -1 when the operator cancelled.
    static int ChooseGraphicItem(QWidget *Parent, int Preselected = 0);

    // The picture as it is now (without text not yet placed).
    const QImage &Picture() const { return FPicture; }
    // The picture OK closed the dialog with; none while open or after Cancel.
    const std::optional<QImage> &Result() const { return FResult; }
    // Whether the result differs from the picture the dialog opened with.
    bool Changed() const;
    // The data length the item would carry if OK were pressed now.
    int DataLength() const;

    TTool Tool() const { return FTool; }
    void SetTool(TTool Tool);

    // The text tool.
    QString Text() const;
    void SetText(const QString &Text);
    TTextRenderOptions TextOptions() const;
    void SetTextOptions(const TTextRenderOptions &Options);
    // Whether text is shown by the text tool that is not placed yet.
    bool TextPending() const;
    // Places the shown text into the picture (lit pixels added), one undo step.
    void PlaceText();

    // Whole-picture steps, each one undo step.
    void Shift(int Dx, int Dy); // by one pixel, wrapping round
    void Invert();
    void Clear();

    bool CanUndo() const { return !FUndo.empty(); }
    bool CanRedo() const { return !FRedo.empty(); }
    int UndoSteps() const { return static_cast<int>(FUndo.size()); }
    void Undo();
    void Redo();

    TPixelCanvas *Canvas() const { return FCanvas; }
    QString StatusText() const;

public slots:
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void BuildUi();
    QAction *AddAction(const QString &Name, const QString &Text, const QKeySequence &Key, const QString &Tip);
    void EndStroke();
    void Changing(); // before an edit: keeps the picture for undo
    void Commit();   // after an edit: one undo step when the picture changed
    void Refresh();
    void UpdateStatus();
    void UpdateTextPreview();
    void TextOptionEdited();
    void SetPixel(const QPoint &Cell, bool Lit);
    void DrawLine(QImage &Target, QPoint A, QPoint B, bool Lit);
    void DrawRectangle(QImage &Target, QPoint A, QPoint B, bool Filled, bool Lit);
    void FloodFill(const QPoint &Cell, bool Lit);
    void ShapePreview(const QPoint &To);
    QImage PictureWithText() const;

    void CellPressed(QPoint Cell, Qt::MouseButton Button);
    void CellDragged(QPoint Cell);
    void CellReleased(QPoint Cell);

    QImage FOriginal;
    QImage FPicture;
    QImage FBefore; // the picture when the current edit began
    std::deque<QImage> FUndo;
    std::deque<QImage> FRedo;
    std::optional<QImage> FResult;
    TTool FTool = TTool::tlPencil;
    bool FStroke = false;  // a mouse edit is going on
    bool FLit = true;      // what the current stroke draws
    QPoint FAnchor, FLast; // where the stroke began, its last cell
    int FDragOffsetX = 0, FDragOffsetY = 0;
    bool FTextPlaced = false;
    bool FSettingText = false;

    TPixelCanvas *FCanvas = nullptr;
    QScrollArea *FScroll = nullptr;
    QLabel *FStatus = nullptr;
    QLineEdit *FTextEdit = nullptr;
    QFontComboBox *FFontBox = nullptr;
    QSpinBox *FSizeSpin = nullptr;
    QComboBox *FAlignBox = nullptr;
    QSpinBox *FOffsetXSpin = nullptr;
    QSpinBox *FOffsetYSpin = nullptr;
    QCheckBox *FBoldCheck = nullptr;
    QPushButton *FPlaceButton = nullptr;
    QLabel *FTextReport = nullptr;
    QAction *FToolActions[7] = {};
    QAction *FUndoAction = nullptr;
    QAction *FRedoAction = nullptr;
};

} // namespace lumeno
