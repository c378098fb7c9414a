// The picture column of the main window: the bitmap of each graphic slot,
// its picture data (the sign's own bytes until the picture changes), and the
// load, invert and save cells.
#include "Main.h"

#include "COMConn.h"
#include "Common_Globals.h"
#include "Common_GlobalsWidgets.h"
#include "GraphicConvert.h"
#include "GridDelegates.h"
#include "LED_Commands.h"
#include "StatusBarUpdater.h"
#include "TextCodec.h"

#include "PixelEditor.h"

#include <QMenu>
#include <QTableWidget>

#include <cstring>

namespace lumeno {

// Null data is decoded with a buffer size of 0; otherwise the decoder may read up to
// GraphicDataSize bytes from data, whatever length says.
QImage TMainForm::DecodeGraphic(const uint8_t *data, int length)
{
    return lumeno::DecodeGraphic(data, data ? static_cast<size_t>(GraphicDataSize) : 0, length);
}

int TMainForm::EncodeGraphic(const QImage &bitmap, uint8_t *data)
{
    return lumeno::EncodeGraphic(bitmap, data);
}

// Any row outside 0..LED_GRAPH_COUNT-1 yields a null image, which callers here treat as "no
// picture".
QImage TMainForm::GraphBitmap(int row) const
{
    if (row < 0 || row >= LED_GRAPH_COUNT)
        return QImage();
    return FGraphs[static_cast<size_t>(row)].Bitmap;
}

// Out-of-range rows are ignored, so menu and click handlers can pass any row.
void TMainForm::SetGraphBitmap(int row, const QImage &bitmap)
{
    if (row < 0 || row >= LED_GRAPH_COUNT)
        return;
    TGraphSlot &slot = FGraphs[static_cast<size_t>(row)];
    // The bytes the sign sent stay with the cell: a picture that shows the
    // same pixels again (inverted twice, reloaded) is not written.
    slot.Bitmap = bitmap;
    // Dropping the cached encoding makes the next EncodedSlot call encode the new bitmap; the held
    // sign bytes are kept and passed along again.
    slot.EncodedValid = false;
    // The preview and the picture column both show the slot's bitmap, so both are refreshed after
    // each change.
    UpdatePreview();
    if (ngGraphs)
        ngGraphs->viewport()->update();
}

// The row's picture data, encoded once per change of the bitmap: collecting
// runs on every idle update and must stay cheap.
const TMainForm::TGraphSlot &TMainForm::EncodedSlot(int row) const
{
    // No bounds check here: row must already lie within 0..LED_GRAPH_COUNT-1.
    TGraphSlot &slot = FGraphs[static_cast<size_t>(row)];
    if (!slot.EncodedValid && !slot.Bitmap.isNull()) {
        // Held bytes are passed only while HeldValid, that is for a slot filled from the sign; a
        // slot that was loaded, edited or emptied passes nullptr. The returned length is cached
        // with the bytes.
        slot.EncodedLength = GraphicDataFor(slot.Bitmap, slot.HeldValid ? slot.Held.data() : nullptr, slot.HeldLength,
                                            slot.Encoded.data());
        slot.EncodedValid = true;
    }
    return slot;
}

void TMainForm::ngGraphsCellClick(int ACol, int ARow)
{
    if (ARow < 0 || ARow >= LED_GRAPH_COUNT)
        return;
    switch (ACol) {
    case colLoad: {
        // A cancelled dialog leaves the slot untouched.
        if (!OPD.Execute(this))
            return;
        QImage bmp;
        QString error;
        if (!LoadGraphicPicture(OPD.FileName, bmp, error)) {
            ShowError(error);
            return;
        }
        // Painting of the grid is held off while the slot is replaced and turned on again
        // afterwards.
        ngGraphs->setUpdatesEnabled(false);
        SetGraphBitmap(ARow, bmp);
        ngGraphs->setUpdatesEnabled(true);
        break;
    }
    case colInvert: {
        QImage bmp = GraphBitmap(ARow);
        if (bmp.isNull())
            return;
        // Inverting works on a copy; storing it through SetGraphBitmap is what invalidates the
        // cached encoding.
        InvertGraphic(bmp);
        SetGraphBitmap(ARow, bmp);
        break;
    }
    case colSave: {
        const QImage bmp = GraphBitmap(ARow);
        if (bmp.isNull())
            return;
        // The filter is set on each save, giving two entries: index 1 is BMP and index 2 is PNG.
        SPD.Filter = tr("Bitmap Image (*.bmp)|*.bmp") + tr("|PNG Image (*.png)|*.png");
        if (!SPD.Execute(this))
            return;
        QString error;
        // Only index 2 picks PNG, so any other index, including one left over from an earlier
        // dialog, saves as BMP.
        const TPictureFormat format = SPD.FilterIndex == 2 ? TPictureFormat::pfPNG : TPictureFormat::pfBMP;
        if (!SaveGraphicPicture(bmp, SPD.FileName, format, error))
            ShowError(error);
        break;
    }
    default: break;
    }
}

// text null opens the plain pixel editor, and non-null opens the text-to-picture editor seeded
// with *text. OnEditPicture, when set, replaces both. Nothing is stored unless the editor reports
// success.
void TMainForm::EditGraphic(int row, const QString *text)
{
    if (row < 0 || row >= LED_GRAPH_COUNT || !ngGraphs->isEnabled())
        return;
    QImage picture = GraphBitmap(row);
    const bool ok = OnEditPicture
                        ? OnEditPicture(this, picture, text)
                        : (text ? TPixelEditor::EditText(this, picture, *text) : TPixelEditor::Edit(this, picture));
    if (ok)
        SetGraphBitmap(row, picture);
}

void TMainForm::MakePictureOfText(int row)
{
    const QTableWidgetItem *it = ngTexts ? ngTexts->item(row, colText) : nullptr;
    if (!it)
        return;
    // A chosen index outside the graphic rows, whatever the chooser returns on cancel, ends here
    // without editing.
    const int graphic = OnChooseGraphicItem ? OnChooseGraphicItem(this, 0) : TPixelEditor::ChooseGraphicItem(this, 0);
    if (graphic < 0 || graphic >= LED_GRAPH_COUNT)
        return;
    const QString text = it->text();
    EditGraphic(graphic, &text);
}

void TMainForm::FillGraphMenu(QMenu &menu, int row)
{
    const bool enabled = ngGraphs->isEnabled();
    const bool hasPicture = !GraphBitmap(row).isNull();
    // Editing and loading need an enabled grid; Invert also needs a picture, while Save needs only
    // a picture, so a picture can still be exported while the grid is locked.
    menu.addAction(tr("Edit\u2026"), this, [this, row] { EditGraphic(row); })->setEnabled(enabled);
    menu.addAction(tr("Text to picture\u2026"), this,
                   [this, row] {
                       // An empty but non-null text routes EditGraphic to the text editor with
                       // nothing typed yet.
                       const QString none;
                       EditGraphic(row, &none);
                   })
        ->setEnabled(enabled);
    menu.addSeparator();
    menu.addAction(tr("Load\u2026"), this, [this, row] { ngGraphsCellClick(colLoad, row); })->setEnabled(enabled);
    menu.addAction(tr("Invert"), this, [this, row] { ngGraphsCellClick(colInvert, row); })
        ->setEnabled(enabled && hasPicture);
    menu.addAction(tr("Save\u2026"), this, [this, row] { ngGraphsCellClick(colSave, row); })->setEnabled(hasPicture);
    menu.addSeparator();
    menu.addAction(tr("Preview this item"), this, [this, row] { ShowPreviewItem(TItemRef::Graphic, row); });
}

} // namespace lumeno
