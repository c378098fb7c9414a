// Writes the seed documents of the backup fuzz target (real backups of a few
// models, and one document for each way a backup gets refused) and the seed
// pictures of the picture fuzz target.
//   make_doc_seeds <backup folder> <picture folder>
#include "DataValidator.h"
#include "GraphicConvert.h"
#include "LED_Commands.h"

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QTime>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using namespace lumeno;

namespace {

void Write(const std::string &folder, const std::string &name, const std::string &text)
{
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
}

// Replaces the first `what` after `after` (from the start when empty).
std::string Replace(std::string s, const std::string &what, const std::string &with,
                    const std::string &after = std::string())
{
    const size_t from = after.empty() ? 0 : s.find(after);
    const size_t at = from == std::string::npos ? std::string::npos : s.find(what, from);
    if (at != std::string::npos)
        s.replace(at, what.size(), with);
    return s;
}

void Fill(THWDataValidator &m, uint32_t seed, bool full)
{
    std::mt19937 rng(seed);
    m.DisplayMode = static_cast<uint8_t>(rng() % 16);
    m.DefaultSpeed = static_cast<uint8_t>(rng() % 5);
    m.DefaultBrightness = 60;
    m.ListMask = static_cast<uint16_t>(rng() & 0x3FFF);
    for (size_t i = 0; i < m.Texts.size(); ++i) {
        auto &t = m.Texts[i];
        t[0] = static_cast<uint8_t>(i);
        const std::string text = "Message " + std::to_string(i + 1);
        t[LED_REC_TEXTLEN] = static_cast<uint8_t>(full ? LED_MAX_TEXT_LEN : text.size());
        for (size_t k = 0; k < t[LED_REC_TEXTLEN]; ++k)
            t[LED_REC_TEXT + k] = static_cast<uint8_t>(text[k % text.size()]);
    }
    for (size_t i = 0; i < m.Graphs.size(); ++i) {
        auto &g = m.Graphs[i];
        g[0] = static_cast<uint8_t>(i);
        const uint16_t len = full ? LED_MAX_GRAPH_LEN : static_cast<uint16_t>(32 * (i + 1));
        SetGraphDataLength(g.data(), len);
        for (size_t k = 0; k < len; ++k)
            g[LED_REC_BITMAP + k] = static_cast<uint8_t>(rng());
    }
}

void WritePictures(const std::string &folder)
{
    const auto save = [&](const QImage &img, const char *name, const char *format) {
        img.save(QString::fromStdString(folder + "/" + name), format);
    };
    // A slot picture as the tool writes it, two colours.
    QImage slot = NewGraphicBitmap();
    for (int x = 0; x < GraphicWidth; x += 3)
        slot.setPixel(x, (x / 3) % GraphicHeight, 1);
    save(slot, "slot_mono.bmp", "BMP");
    save(slot, "slot_mono.png", "PNG");
    // Colour, grey and see-through pictures, smaller and larger than a slot.
    QImage colour(24, 12, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgb(x * 10, y * 20, (x * y) & 0xFF));
    save(colour, "colour.bmp", "BMP");
    save(colour.convertToFormat(QImage::Format_Grayscale8), "grey.png", "PNG");
    QImage alpha(400, 18, QImage::Format_ARGB32);
    alpha.fill(qRgba(255, 255, 255, 0));
    for (int x = 0; x < alpha.width(); x += 5)
        alpha.setPixel(x, x % 18, qRgba(255, 255, 255, x & 0xFF));
    save(alpha, "alpha_wide.png", "PNG");
    save(colour.convertToFormat(QImage::Format_Indexed8), "indexed.bmp", "BMP");
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    save(one, "one_pixel.png", "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_doc_seeds <backup folder> <picture folder>\n");
        return 2;
    }
    WritePictures(argv[2]);
    const std::string out = argv[1];
    const auto clock = [] { return QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)); };

    THWDataValidator empty;
    empty.SetClockSource(clock);
    Write(out, "backup_empty.xml", BackupDocumentText(empty));

    THWDataValidator small;
    small.SetClockSource(clock);
    Fill(small, 7, false);
    const std::string good = BackupDocumentText(small);
    Write(out, "backup_small.xml", good);

    THWDataValidator full;
    full.SetClockSource(clock);
    Fill(full, 11, true);
    Write(out, "backup_full.xml", BackupDocumentText(full));

    // Refused documents, each made from the small backup.
    const size_t hash = good.find("hash=\"");
    std::string tampered = good;
    if (hash != std::string::npos)
        tampered[hash + 6] = tampered[hash + 6] == 'A' ? 'B' : 'A';
    Write(out, "refused_hash.xml", tampered);
    Write(out, "refused_root.xml",
          Replace(Replace(good, "ORLIX_LUMENO_Backup", "Other_Backup"), "ORLIX_LUMENO_Backup", "Other_Backup"));
    Write(out, "refused_old_root.xml",
          Replace(Replace(good, "<ORLIX_LUMENO_Backup", "<Config"), "</ORLIX_LUMENO_Backup", "</Config"));
    // A size larger than the data text can fill, and one that does not match
    // the number of digit pairs.
    Write(out, "refused_huge_ds.xml", Replace(good, "ds=\"1\">", "ds=\"2000000000\">"));
    Write(out, "refused_odd_hex.xml", Replace(good, "</data>", "0F0</data>", "ds=\"1\""));
    // Tolerated oddities: an odd digit count whose pairs match the size, and
    // pairs that are not hexadecimal (read as 0).
    Write(out, "odd_hex.xml", Replace(good, "</data>", "0</data>", "ds=\"1\""));
    {
        std::string s = good;
        const size_t at = s.find("ds=\"256\">");
        if (at != std::string::npos)
            s.replace(at + 9, 4, "zz!Q");
        Write(out, "non_hex.xml", s);
    }
    Write(out, "refused_doctype.xml",
          Replace(good, "<ORLIX_LUMENO_Backup",
                  "<!DOCTYPE x [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
                  "<ORLIX_LUMENO_Backup"));
    Write(out, "refused_malformed.xml", good.substr(0, good.size() / 2));
    return 0;
}
