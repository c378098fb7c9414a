/*
 * Holds the settings module and the button glyph list for the whole program. Construction loads
 * the glyph strip into ilGlyphs row by row, then opens the settings module. Destruction closes and
 * drops the module and clears the global DBM if it still points here. Settings reads and writes
 * are passed on to the module.
 */
#include "DBModule.h"

#include "DBModuleINI.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

// Registers the built-in glyph strip; the reference also keeps the resource
// object in the program when it comes from a static library.
static void InitGlyphResource()
{
    Q_INIT_RESOURCE(glyphs);
}

namespace lumeno {

TDBM *DBM = nullptr;

const char *const TDBM::kGlyphResource = ":/PNG_IDATA";

// Delegates to the full constructor with the INI settings module and the built-in strip.
TDBM::TDBM(QObject *AOwner) : TDBM(AOwner, std::make_unique<TDBMINI>(), QString::fromLatin1(kGlyphResource)) {}

TDBM::TDBM(QObject *AOwner, std::unique_ptr<ICustomDataBaseModule> module, const QString &glyphResource)
    : QObject(AOwner), FCDBM(std::move(module))
{
    // Registration comes first because DataModuleCreate checks that the resource path exists;
    // unregistered, the strip would be missing and buttons would get no glyphs.
    InitGlyphResource();
    DataModuleCreate(glyphResource);
}

TDBM::~TDBM()
{
    if (FCDBM)
        FCDBM->CloseDB();
    FCDBM.reset();
    DataModuleDestroy();
    // A newer module that already took over DBM is left in place.
    if (DBM == this)
        DBM = nullptr;
}

void TDBM::DataModuleCreate(const QString &glyphResource)
{
    FPngAll = QImage();
    // A program without the strip runs with glyph-less buttons.
    if (!glyphResource.isEmpty() && QFile::exists(glyphResource)) {
        QImageReader reader(glyphResource, "PNG");
        QImage strip = reader.read();
        // The exception leaves the constructor, so no half-built module remains.
        if (strip.isNull())
            throw EGlyphStripError(
                tr("The button glyph strip cannot be read: %1").arg(reader.errorString()).toStdString());
        FPngAll = std::move(strip);
        // Each pass cuts one 16-pixel row of 40 cells, so glyph index is row × 40 + column; row 2,
        // column 5 is glyph 85.
        for (int top = 0; top < kGlyphRows * kGlyphSize; top += kGlyphSize)
            AddGlyphStrip(FPngAll, 0, top, kGlyphColumns, QColor(255, 0, 255), ilGlyphs);
    }
    if (FCDBM)
        FCDBM->OpenDB();
}

void TDBM::DataModuleDestroy()
{
    FPngAll = QImage();
}

void TDBM::AddGlyphStrip(const QImage &strip, int left, int top, int count, const QColor &mask, TImageList &list)
{
    if (count <= 0)
        return;
    // The bitmap is filled with the mask first, so any part of the rectangle lying outside the
    // strip becomes transparent.
    QImage bitmap(count * list.Width(), list.Height(), QImage::Format_RGB32);
    bitmap.fill(mask);
    {
        QPainter painter(&bitmap);
        // Source mode copies the strip's pixels as they are instead of blending them over the mask
        // fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), strip, QRect(left, top, bitmap.width(), bitmap.height()));
    }
    list.AddMasked(bitmap, mask);
}

void TDBM::ReadConfig(TDBConfig &DBC)
{
    if (FCDBM)
        FCDBM->ReadConfig(&DBC);
}

bool TDBM::WriteConfig(const TDBConfig &DBC)
{
    // False when there is no settings module.
    return FCDBM ? FCDBM->WriteConfig(&DBC) : false;
}

} // namespace lumeno
