#pragma once
// The data module: the shared, non-visual container of the desktop tool. It
// owns the settings module and passes settings reads and writes on to it, and
// it holds the image list every button takes its glyphs from, cut from the
// glyph strip built into the program. Window thread only.

#include "IDataBaseModule.h"
#include "ImageList.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>

namespace lumeno {

// The glyph strip is there but cannot be decoded.
class EGlyphStripError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDBM : public QObject {
    Q_OBJECT
public:
    // Resource path of the glyph strip built into the program.
    static const char *const kGlyphResource;
    static constexpr int kGlyphSize = 16;
    static constexpr int kGlyphColumns = 40;
    static constexpr int kGlyphRows = 8;

    // The settings file module at its default place and the built-in strip.
    explicit TDBM(QObject *AOwner = nullptr);
    // A given settings module (may be null) and glyph strip resource or file
    // path. Throws EGlyphStripError when the strip exists but is damaged.
    TDBM(QObject *AOwner, std::unique_ptr<ICustomDataBaseModule> module, const QString &glyphResource);
    ~TDBM() override;

    // Hand the call to the settings module; without one they do nothing.
    void ReadConfig(TDBConfig &DBC);
    bool WriteConfig(const TDBConfig &DBC);

    // Cuts `count` cells of `list`'s cell size, one row, starting at
    // (left, top) of `strip`, into `list`; pixels of `mask` become transparent.
    // Parts of the rectangle outside the strip are transparent.
    static void AddGlyphStrip(const QImage &strip, int left, int top, int count, const QColor &mask, TImageList &list);

    ICustomDataBaseModule *CDBM() const { return FCDBM.get(); }
    const QImage &PngAll() const { return FPngAll; }

    TImageList ilGlyphs{kGlyphSize, kGlyphSize};

private:
    void DataModuleCreate(const QString &glyphResource);
    void DataModuleDestroy();

    std::unique_ptr<ICustomDataBaseModule> FCDBM;
    QImage FPngAll;
};

// The current data module (set by the main window's start-up); null before.
extern TDBM *DBM;

} // namespace lumeno
