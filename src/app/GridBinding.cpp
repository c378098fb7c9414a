// The grids and lists of the main window bound to the model: values shown
// (OnDVPopulate) and collected (OnDVCollect) through the model's setters.
#include "Main.h"

#include "COMConn.h"
#include "Common_Globals.h"
#include "Common_GlobalsWidgets.h"
#include "GraphicConvert.h"
#include "GridDelegates.h"
#include "LED_Commands.h"
#include "StatusBarUpdater.h"
#include "TextCodec.h"

#include <QComboBox>
#include <QMenu>
#include <QTableWidget>

#include <algorithm>
#include <cstring>

namespace lumeno {

// Cells without an item are skipped silently.
void TMainForm::SetCellValue(QTableWidget *grid, int row, int col, int value)
{
    if (QTableWidgetItem *it = grid->item(row, col))
        it->setData(Qt::EditRole, value);
}

// A missing item reads as 0, so a missing row collects as index 0 and show time 0.
int TMainForm::CellValue(const QTableWidget *grid, int row, int col) const
{
    const QTableWidgetItem *it = grid->item(row, col);
    return it ? it->data(Qt::EditRole).toInt() : 0;
}

void TMainForm::SetInList(QTableWidget *grid, int row, bool on)
{
    if (QTableWidgetItem *it = grid->item(row, colInList))
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

bool TMainForm::InList(const QTableWidget *grid, int row) const
{
    const QTableWidgetItem *it = grid->item(row, colInList);
    return it && it->checkState() == Qt::Checked;
}

// Resets a row to "not in list" with all value cells at index 0. Any grid other than ngTexts is
// treated as the graphics grid, and a graphics row also loses its bitmap, held sign bytes and
// cached encoding.
void TMainForm::EmptyRow(QTableWidget *grid, int row)
{
    SetInList(grid, row, false);
    for (int c : {colSpeed, colBrightness, colEffect, colShowTime})
        SetCellValue(grid, row, c, 0);
    if (grid == ngTexts) {
        if (QTableWidgetItem *it = grid->item(row, colText))
            it->setText(QString());
    } else if (row >= 0 && row < LED_GRAPH_COUNT) {
        FGraphs[static_cast<size_t>(row)] = TGraphSlot{};
    }
}

// Speed, brightness, effect and show time of a text or graphic record.
void TMainForm::PopulateItem(QTableWidget *grid, int row, const uint8_t *rec)
{
    const uint8_t speed = rec[LED_REC_SPEED];
    const uint8_t bright = rec[LED_REC_BRIGHTNESS];
    // The sign's LED_DEFAULT_VALUE marker is shown as the list's default entry; any other speed
    // byte is used directly as the list index.
    SetCellValue(grid, row, colSpeed, speed == LED_DEFAULT_VALUE ? SpeedDefaultIndex : speed);
    SetCellValue(grid, row, colBrightness,
                 bright == LED_DEFAULT_VALUE ? BrightnessDefaultIndex : BrightnessToIndex(bright));
    SetCellValue(grid, row, colEffect, rec[LED_REC_EFFECT]);
    SetCellValue(grid, row, colShowTime, rec[LED_REC_SHOWTIME]);
}

// Reverses PopulateItem: picking the default entry sends LED_DEFAULT_VALUE again, so a value read
// as "default" round-trips unchanged.
void TMainForm::CollectItem(QTableWidget *grid, int row, THWDataValidator &dv) const
{
    const int speed = CellValue(grid, row, colSpeed);
    const int bright = CellValue(grid, row, colBrightness);
    const TItemRef item{grid == ngTexts ? TItemRef::Text : TItemRef::Graphic, row};
    // Show time is clamped before narrowing: a cell holding 300 is sent as 255, and -5 as 0.
    dv.SetItemSettings(item, speed == SpeedDefaultIndex ? LED_DEFAULT_VALUE : static_cast<uint8_t>(speed),
                       bright == BrightnessDefaultIndex ? LED_DEFAULT_VALUE : IndexToBrightness(bright),
                       static_cast<uint8_t>(CellValue(grid, row, colEffect)),
                       static_cast<uint8_t>(std::clamp(CellValue(grid, row, colShowTime), 0, 255)));
    dv.SetInList(item, InList(grid, row));
}

void TMainForm::OnDVPopulate(TDataValidator &validator, int id)
{
    if (validator.DVType() != DV_TYPE_HARDWARE || !ngTexts)
        return;
    auto &dv = static_cast<THWDataValidator &>(validator);
    switch (id) {
    // A mode the combo does not list (index >= count) clears the selection instead of choosing a
    // wrong entry.
    case DV_DISPLAY_MODE: cbSetMode->setCurrentIndex(dv.DisplayMode < cbSetMode->count() ? dv.DisplayMode : -1); break;
    case DV_DEFAULT_SPEED:
        cbSetSpeed->setCurrentIndex(dv.DefaultSpeed < cbSetSpeed->count() ? dv.DefaultSpeed : -1);
        break;
    case DV_DEFAULT_BRIGHTNESS: cbSetBrightness->setCurrentIndex(BrightnessToIndex(dv.DefaultBrightness)); break;
    case DV_LIST_MASK:
        // Bit i of ListMask belongs to text row i, and graphic row j uses bit LED_TEXT_COUNT + j,
        // so the texts fill the low bits and the graphics follow.
        for (int i = 0; i < LED_TEXT_COUNT; ++i)
            SetInList(ngTexts, i, HasAllBits(dv.ListMask, 1u << i));
        for (int j = 0; j < LED_GRAPH_COUNT; ++j)
            SetInList(ngGraphs, j, HasAllBits(dv.ListMask, 1u << (LED_TEXT_COUNT + j)));
        break;
    case DV_CLOCK: ShowClock(&dv.Clock); break;
    case DV_TEXT:
        for (int n = 0; n < LED_TEXT_COUNT; ++n) {
            const TTextRecord &rec = dv.Texts[static_cast<size_t>(n)];
            PopulateItem(ngTexts, n, rec.data());
            if (QTableWidgetItem *it = ngTexts->item(n, colText))
                it->setText(Cp1252ToQString(rec.data() + LED_REC_TEXT, TextLength(rec)));
        }
        break;
    case DV_GRAPH:
        ngGraphs->setUpdatesEnabled(false);
        for (int n = 0; n < LED_GRAPH_COUNT; ++n) {
            const TGraphRecord &rec = dv.Graphs[static_cast<size_t>(n)];
            PopulateItem(ngGraphs, n, rec.data());
            const size_t len = GraphLength(rec);
            TGraphSlot &slot = FGraphs[static_cast<size_t>(n)];
            // Each slot starts empty, so a record of length 0 leaves the row without a bitmap and
            // without held bytes.
            slot = TGraphSlot{};
            if (len != 0) {
                slot.Bitmap = DecodeGraphic(rec.data() + LED_REC_BITMAP, static_cast<int>(len));
                // The sign's own bytes are what the cell stands for until its
                // picture changes.
                std::memcpy(slot.Held.data(), rec.data() + LED_REC_BITMAP, slot.Held.size());
                slot.HeldLength = static_cast<int>(len);
                slot.HeldValid = true;
            }
        }
        ngGraphs->setUpdatesEnabled(true);
        ngGraphs->viewport()->update();
        break;
    // Clears the window to a blank state: the three combos go to their first entry, every row of
    // both grids is emptied and the clock shows placeholders.
    case DV_ALL:
        cbSetMode->setCurrentIndex(0);
        cbSetSpeed->setCurrentIndex(0);
        cbSetBrightness->setCurrentIndex(0);
        for (QTableWidget *grid : {ngTexts, ngGraphs}) {
            grid->setUpdatesEnabled(false);
            for (int r = 0; r < grid->rowCount(); ++r)
                EmptyRow(grid, r);
            grid->setUpdatesEnabled(true);
            grid->viewport()->update();
        }
        ShowClock(nullptr);
        break;
    default: break;
    }
}

void TMainForm::OnDVCollect(TDataValidator &validator, int id)
{
    // Only the full collection (DV_ALL) is answered; other ids leave the validator as it is.
    if (validator.DVType() != DV_TYPE_HARDWARE || id != DV_ALL || !ngTexts)
        return;
    auto &dv = static_cast<THWDataValidator &>(validator);
    dv.DisplayMode = static_cast<uint8_t>(cbSetMode->currentIndex());   // no selection: 255
    dv.DefaultSpeed = static_cast<uint8_t>(cbSetSpeed->currentIndex()); // no selection: 255
    // With no selection (-1) the brightness falls back to list index 0 before conversion.
    dv.DefaultBrightness = IndexToBrightness(std::max(cbSetBrightness->currentIndex(), 0));

    // The two list bits no item shows stay as the sign has them.
    dv.ListMask = FHWDV ? static_cast<uint16_t>(FHWDV->ListMask & 0xC000) : 0;
    for (int n = 0; n < LED_TEXT_COUNT; ++n) {
        CollectItem(ngTexts, n, dv);
        const QTableWidgetItem *it = ngTexts->item(n, colText);
        dv.SetText(n, it ? it->text() : QString());
    }
    for (int n = 0; n < LED_GRAPH_COUNT; ++n) {
        CollectItem(ngGraphs, n, dv);
        // EncodedSlot runs its encoder only when the bitmap changed since the last collection; an
        // empty slot is sent as no data with length 0.
        const TGraphSlot &slot = EncodedSlot(n);
        if (slot.Bitmap.isNull())
            dv.SetGraphicData(n, nullptr, 0);
        else
            dv.SetGraphicData(n, slot.Encoded.data(), static_cast<size_t>(slot.EncodedLength));
    }
}

void TMainForm::MarkTextCell(int row)
{
    QTableWidgetItem *it = ngTexts ? ngTexts->item(row, colText) : nullptr;
    if (!it)
        return;
    const QString hint = UnsupportedCharactersHint(it->text());
    // A light orange background and a tooltip mark a text holding characters that
    // UnsupportedCharactersHint reports. Both are cleared when the hint is empty.
    const QBrush tint = hint.isEmpty() ? QBrush() : QBrush(QColor(0xFF, 0xE0, 0xB0));
    // Only a change is written, so marking never triggers itself again.
    if (it->toolTip() != hint)
        it->setToolTip(hint);
    if (it->background() != tint)
        it->setBackground(tint);
}

QString TMainForm::SaveWarning()
{
    // Rows are counted from 1 for the user: unsupported text in rows 0 and 2 gives "1, 3", and the
    // count selects the plural form.
    QStringList rows;
    for (int r = 0; ngTexts && r < ngTexts->rowCount(); ++r)
        if (const QTableWidgetItem *it = ngTexts->item(r, colText))
            if (!UnsupportedCharacters(it->text()).empty())
                rows << QString::number(r + 1);
    if (rows.isEmpty())
        return QString();
    return tr("Texts %1 hold characters the sign cannot show; they will be sent as ?.", nullptr,
              static_cast<int>(rows.size()))
        .arg(rows.join(QStringLiteral(", ")));
}

void TMainForm::FillTextMenu(QMenu &menu, int row)
{
    // Making a picture writes into the graphics grid, so both grids must be enabled.
    menu.addAction(tr("Make a picture of this text\u2026"), this, [this, row] { MakePictureOfText(row); })
        ->setEnabled(ngTexts->isEnabled() && ngGraphs->isEnabled());
    menu.addAction(tr("Preview this item"), this, [this, row] { ShowPreviewItem(TItemRef::Text, row); });
}

} // namespace lumeno
