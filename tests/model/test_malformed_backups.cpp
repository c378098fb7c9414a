// Hostile and broken backup documents, as a table: every one is refused with
// its issue, never crashes, and stays within generous bounds of time and
// memory. The documents are made here from a valid backup, so nothing large
// is kept in the repository.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cctype>
#include <chrono>
#include <functional>
#include <sys/resource.h>

#include "DataValidator.h"
#include "test_model_helpers.h"

using namespace lumeno;
using namespace lumeno::test;

namespace {

// Safety bounds, not speed targets.
constexpr double kMaxSeconds = 30;
// Kept in KiB to match PeakRssKiB, which returns ru_maxrss (kilobytes on Linux); 200 * 1024 KiB
// allows 200 MiB of growth of the peak.
constexpr long kMaxRssGrowthKiB = 200 * 1024;

// Reports the peak resident size of the process so far, not the current size. The peak only rises,
// so a difference of two readings counts only memory beyond the earlier high mark. A load that
// stays under a peak reached earlier reads as zero growth.
long PeakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A valid backup as any tool that follows the format writes it: without the
// content digest, so that every check below the digest is reached. (Damage to
// a document that carries a digest is refused by the digest first; see the
// digest tests.)
const std::string &ValidText()
{
    // Built once, on first use, from a fixed seed and a fixed clock. Every case therefore starts
    // from the same text and differs only where it cuts or replaces.
    static const std::string text = [] {
        THWDataValidator m;
        FillRandom(m, 77);
        m.SetClockSource(FixedMoment);
        std::string t = BackupDocumentText(m);
        const size_t from = t.find("<Digest ");
        const size_t to = t.find("/>", from);
        // Erases from the line break before the element through its closing "/>" (+2 covers those
        // two characters), so the whole line goes. A text without a digest is left as it is.
        if (from != std::string::npos && to != std::string::npos)
            t.erase(t.rfind('\n', from), to + 2 - t.rfind('\n', from));
        return t;
    }();
    return text;
}

// `text` with the first `what` replaced by `with`.
std::string Replace(std::string text, const std::string &what, const std::string &with)
{
    const size_t at = text.find(what);
    // A missing `what` fails the running test and names the fragment. The text comes back
    // unchanged, so the case still runs to its own checks.
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// The value of attribute `name` in the first element that carries it.
std::string Attribute(const std::string &text, const std::string &name)
{
    // The leading space keeps a longer attribute name that ends in `name` from matching. The +3
    // skips the space, the '=' and the opening quote; for "hash" the pattern ` hash="` is 7
    // characters, 4 + 3.
    const size_t at = text.find(" " + name + "=\"") + name.size() + 3;
    return text.substr(at, text.find('"', at) - at);
}

// The whole backup, its declaration and root start tag apart.
std::string Body()
{
    // Body and Declaration split at the same point, so Declaration() + Body() gives back
    // ValidText() exactly.
    return ValidText().substr(ValidText().find("<ORLIX_LUMENO_Backup>"));
}
std::string Declaration()
{
    return ValidText().substr(0, ValidText().find("<ORLIX_LUMENO_Backup>"));
}

// `text` with the data element of the parameter called `name` replaced.
std::string WithData(const std::string &name, const std::string &element)
{
    // Finds the parameter by its name attribute, then the first data element after it. The +7 is
    // the length of "</data>", so the whole element, text included, is replaced.
    std::string t = ValidText();
    const size_t param = t.find("name=\"" + name + "\"");
    const size_t from = t.find("<data", param);
    const size_t to = t.find("</data>", from) + 7;
    return t.replace(from, to - from, element);
}

// Wraps `inner` in `depth` pairs of <a>. Each pair is 3 + 4 = 7 characters, hence the reserve;
// depth 2 with inner "x" gives "<a><a>x</a></a>", 2 * 7 + 1 = 15 characters.
std::string Nested(int depth, const std::string &inner = "")
{
    std::string s;
    s.reserve(static_cast<size_t>(depth) * 7 + inner.size());
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

// Keeps the leading `fraction` of the bytes, truncated toward zero; 1000 bytes at 0.35 keep 350.
std::string CutAt(double fraction)
{
    return ValidText().substr(0, static_cast<size_t>(static_cast<double>(ValidText().size()) * fraction));
}

// Each entity lolN holds ten references to the one before it. lol1 expands to 10 copies of "lol"
// and lol9 to 10^9 copies, about 3 GB if expanded. The reference goes into the attribute whose
// value ends in "LED".
std::string BillionLaughs()
{
    std::string d = "<?xml version=\"1.0\"?>\n<!DOCTYPE ORLIX_LUMENO_Backup [\n  <!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        d += "  <!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            d += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
        d += "\">\n";
    }
    return d + "]>\n" + Replace(Body(), "LED\"", "LED&lol9;\"");
}

// One table row. Make builds the document only when its test runs, so the large documents exist
// one at a time. Name is matched as a prefix of the first alert's name, and Description as a
// substring of its description. An empty Description matches any description, because find("") is
// 0.
struct TCase {
    const char *What;
    std::function<std::string()> Make;
    const char *Name;        // the name (its start); null: tolerated, loads
    const char *Description; // a part of its description ("" when any)
};

// gtest prints a parameter through this overload. Only the label is written, so a failing case
// never dumps its megabytes of document.
void PrintTo(const TCase &c, std::ostream *os)
{
    *os << c.What;
}

// Issue names shared by several rows.
const char *const kMalformed = "Malformed XML!";
const char *const kDoctype = "Document Type Declaration!";
const char *const kNoRoot = "Node <ORLIX_LUMENO_Backup> not Found!";
const char *const kBadId = "Invalid Backup Identification!";

// Each row runs twice, once loaded from memory and once from a file; see RefusedFromText and
// RefusedFromFile.
const TCase kCases[] = {
    // Truncated files.
    {"cut inside the declaration", [] { return ValidText().substr(0, 5); }, kMalformed, "offset"},
    {"cut after the declaration", [] { return Declaration(); }, kMalformed, ""},
    {"cut at 10 %", [] { return CutAt(0.1); }, kMalformed, ""},
    {"cut at 35 %", [] { return CutAt(0.35); }, kMalformed, ""},
    {"cut at 50 %", [] { return CutAt(0.5); }, kMalformed, ""},
    {"cut at 80 %", [] { return CutAt(0.8); }, kMalformed, ""},
    {"cut before the last '>'", [] { return ValidText().substr(0, ValidText().rfind('>')); }, kMalformed, ""},
    {"cut inside the fingerprint value", [] { return ValidText().substr(0, ValidText().find("value=\"") + 20); },
     kMalformed, ""},
    {"only the declaration and a comment", [] { return Declaration() + "<!-- nothing -->"; }, kMalformed, ""},

    // Wrong root.
    {"root inside another element", [] { return Declaration() + "<Wrap>" + Body() + "</Wrap>"; }, kNoRoot,
     "Unable to parse XML!"},
    {"root name in lower case",
     [] {
         // Both tags change, so the document stays well formed and only the root's name is wrong.
         std::string t = Replace(ValidText(), "<ORLIX_LUMENO_Backup>", "<orlix_lumeno_backup>");
         return Replace(t, "</ORLIX_LUMENO_Backup>", "</orlix_lumeno_backup>");
     },
     kNoRoot, ""},
    {"root with a namespace prefix",
     [] {
         // The prefix is bound to a declared namespace, so the document parses, yet the root's
         // qualified name no longer matches.
         std::string t = Replace(ValidText(), "<ORLIX_LUMENO_Backup>", "<x:ORLIX_LUMENO_Backup xmlns:x=\"urn:x\">");
         return Replace(t, "</ORLIX_LUMENO_Backup>", "</x:ORLIX_LUMENO_Backup>");
     },
     kNoRoot, ""},
    {"empty root", [] { return Declaration() + "<ORLIX_LUMENO_Backup/>"; }, "Finger not Found!", ""},
    {"text only", [] { return std::string("just some text, no element"); }, kMalformed, ""},

    // Tampered identification.
    {"value and hash swapped",
     [] {
         // Each replacement includes the attribute name. After the first swap the value holds the
         // old hash text, so a bare search for it could hit the wrong attribute.
         const std::string v = Attribute(ValidText(), "value"), h = Attribute(ValidText(), "hash");
         return Replace(Replace(ValidText(), "value=\"" + v, "value=\"" + h), "hash=\"" + h, "hash=\"" + v);
     },
     kBadId, "Unable to parse XML!"},
    {"hash empty", [] { return Replace(ValidText(), "hash=\"" + Attribute(ValidText(), "hash"), "hash=\""); }, kBadId,
     ""},
    {"hash not hexadecimal",
     [] {
         return Replace(ValidText(), "hash=\"" + Attribute(ValidText(), "hash"),
                        "hash=\"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ");
     },
     kBadId, ""},
    {"value lengthened by 10 kB", [] { return Replace(ValidText(), "LED\"", "LED" + std::string(10000, '7') + "\""); },
     kBadId, ""},
    {"huge attribute (8 MB fingerprint value)",
     [] { return Replace(ValidText(), "LED\"", "LED" + std::string(8 << 20, 'A') + "\""); }, kBadId, ""},
    {"entity reference in the value (not expanded)", [] { return Replace(ValidText(), "LED\"", "LED&amp;&#65;\""); },
     kBadId, ""},

    // Versions (each fingerprint signed correctly, so only the version speaks).
    {"hardware version FF",
     [] {
         // The old value is replaced by `v`, and the old hash by the hash computed from `v`.
         // Identification then passes, and the version is the only fault.
         const std::string v = "00000001000000000120181107123456FFLED";
         return Replace(Replace(ValidText(), Attribute(ValidText(), "value"), v), Attribute(ValidText(), "hash"),
                        KeyToHex(FingerHashWords(v)));
     },
     "Unknown Hardware Version!", ""},
    {"hardware version not hexadecimal",
     [] {
         const std::string v = "00000001000000000120181107123456ZZLED";
         return Replace(Replace(ValidText(), Attribute(ValidText(), "value"), v), Attribute(ValidText(), "hash"),
                        KeyToHex(FingerHashWords(v)));
     },
     "Unknown Hardware Version!", ""},
    {"format version 0",
     [] {
         const std::string v = "00000001000000000020181107123456"
                               "01LED";
         return Replace(Replace(ValidText(), Attribute(ValidText(), "value"), v), Attribute(ValidText(), "hash"),
                        KeyToHex(FingerHashWords(v)));
     },
     "Incompatible Backup Version!", ""},
    {"format version FF",
     [] {
         const std::string v = "0000000100000000FF20181107123456"
                               "01LED";
         return Replace(Replace(ValidText(), Attribute(ValidText(), "value"), v), Attribute(ValidText(), "hash"),
                        KeyToHex(FingerHashWords(v)));
     },
     "Incompatible Backup Version!", ""},
    {"parameter identity not hexadecimal",
     [] { return Replace(ValidText(), "uid=\"" + Attribute(ValidText(), "uid"), "uid=\"" + std::string(48, 'Z')); },
     "Invalid Parameter ", "Version Mismatch"},
    {"parameter identity cut short",
     [] { return Replace(ValidText(), "uid=\"" + Attribute(ValidText(), "uid"), "uid=\"3F12"); }, "Invalid Parameter ",
     "Version Mismatch"},

    // Data sizes.
    {"ds 2^32 (wraps to 0 in 32 bits)", [] { return WithData("Mode", "<data ds=\"4294967296\">00</data>"); },
     "Invalid Data in Parameter 1.0!", "Parameter Data size Mismatch"},
    {"ds 2^64 + 1", [] { return WithData("Mode", "<data ds=\"18446744073709551617\">00</data>"); },
     "Invalid Data in Parameter 1.0!", "Parameter Data size Mismatch"},
    {"ds not a number", [] { return WithData("Mode", "<data ds=\"one\">00</data>"); }, "Invalid Data in Parameter 1.0!",
     "Parameter Data size Mismatch"},
    {"graphic data of 4 MB",
     [] {
         // The +15 is the length of `<data ds="775">`. The text up to the next '<' becomes 4 << 20
         // = 4,194,304 'F' characters, while the declared size stays 775.
         const std::string t = ValidText();
         const size_t g = t.find("<data ds=\"775\">") + 15;
         return t.substr(0, g) + std::string(4 << 20, 'F') + t.substr(t.find('<', g));
     },
     "Invalid Data in Parameter 7.0!", "Parameter Data size Mismatch"},
    {"ds not a number, data element empty", [] { return WithData("Mode", "<data ds=\"one\"></data>"); },
     "Invalid Data in Parameter 1.0!", "Parameter Data size Mismatch"},
    {"ds 2^32 (beyond 32 bits), data element empty", [] { return WithData("Mode", "<data ds=\"4294967296\"></data>"); },
     "Invalid Data in Parameter 1.0!", "Parameter Data size Mismatch"},

    // Document type declarations of every kind.
    {"billion laughs", BillionLaughs, kDoctype, "DOCTYPE"},
    {"external entity (file:///etc/passwd)",
     [] {
         // A replace of length 0 is an insertion: the entity reference lands just before the first
         // data element.
         return Declaration() + "<!DOCTYPE ORLIX_LUMENO_Backup [\n  <!ENTITY xxe SYSTEM \"file:///etc/passwd\">\n]>\n" +
                Body().replace(Body().find("<data"), 0, "&xxe;");
     },
     kDoctype, "DOCTYPE"},
    {"external parameter entity",
     [] {
         return Declaration() + "<!DOCTYPE x [ <!ENTITY % p SYSTEM \"http://example.invalid/x.dtd\"> %p; ]>\n" + Body();
     },
     kDoctype, ""},
    {"external DTD", [] { return Declaration() + "<!DOCTYPE ORLIX_LUMENO_Backup SYSTEM \"backup.dtd\">\n" + Body(); },
     kDoctype, ""},
    {"empty DOCTYPE", [] { return Declaration() + "<!DOCTYPE ORLIX_LUMENO_Backup>" + Body(); }, kDoctype, ""},
    {"DOCTYPE in lower case", [] { return Declaration() + "<!doctype ORLIX_LUMENO_Backup>" + Body(); }, kDoctype, ""},
    {"DOCTYPE without declaration, after a processing instruction",
     [] { return "<?style x?>\n<!DOCTYPE r [<!ENTITY a \"b\">]>\n" + Body(); }, kDoctype, ""},
    {"DOCTYPE behind the root element", [] { return ValidText() + "<!DOCTYPE x [<!ENTITY a \"b\">]>"; }, kDoctype, ""},
    {"undeclared entity in the data", [] { return WithData("Mode", "<data ds=\"1\">&lol9;</data>"); },
     "Invalid Data in Parameter 1.0!", "Parameter Data size Mismatch"},

    // Sizes and shapes.
    {"15 MB of junk bytes",
     [] {
         // Each byte is the high byte of a 32-bit linear congruential step, which wraps as
         // unsigned arithmetic does. The same 15 MiB therefore come on every run.
         std::string junk(15u << 20, '\0');
         uint32_t x = 12345;
         for (char &c : junk) {
             x = x * 1103515245u + 12345u;
             c = static_cast<char>(x >> 24);
         }
         return junk;
     },
     kMalformed, ""},
    {"200 000 nested elements in the root (tolerated: an unknown element)",
     [] { return Replace(ValidText(), "<ORLIX_LUMENO_Backup>", "<ORLIX_LUMENO_Backup>" + Nested(200000)); }, nullptr,
     ""},
    {"200 000 nested elements around the root", [] { return Declaration() + Nested(200000, Body()); }, kNoRoot, ""},
    {"200 000 nested elements, never closed",
     [] {
         // 200,000 start tags and no end tags, so the parser meets end of input deep inside.
         std::string open;
         for (int i = 0; i < 200000; ++i)
             open += "<a>";
         return Declaration() + open;
     },
     kMalformed, ""},
    {"a million empty parameters (tolerated: entries without identity are passed over)",
     [] {
         // One million "<Param/>" of 8 characters each add 8 MB before the closing root tag.
         std::string many;
         for (int i = 0; i < 1000000; ++i)
             many += "<Param/>";
         return Replace(ValidText(), "</ORLIX_LUMENO_Backup>", many + "</ORLIX_LUMENO_Backup>");
     },
     nullptr, ""},
};

// An empty fixture; TEST_P needs a class to hang the parameter on.
class MalformedBackup : public ::testing::TestWithParam<TCase> {};

// Loads `text` and checks the refusal, its issue and the bounds.
void ExpectRefused(const TCase &c, const std::function<bool(THWDataValidator &, std::string &)> &load)
{
    // Taken after the document was built. Because the peak already includes it, the bound measures
    // only what the load adds beyond that mark.
    const long rssBefore = PeakRssKiB();
    const auto t0 = std::chrono::steady_clock::now();
    // The answer is true, so no refusal comes from a declined question. Only an altCancel alert,
    // which this presenter cancels, or a failed load makes the result false.
    TScriptedPresenter p(true);
    THWDataValidator m;
    m.SetPresenter(&p);
    std::string error;
    const bool loaded = load(m, error);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, kMaxSeconds);
    EXPECT_LT(PeakRssKiB() - rssBefore, kMaxRssGrowthKiB);
    if (!c.Name) {
        // Tolerated: loads, but nothing beyond the document's own records.
        EXPECT_TRUE(loaded) << error;
        EXPECT_EQ(m.PropCount(), 19);
        return;
    }
    EXPECT_FALSE(loaded);
    ASSERT_FALSE(p.Shown.empty());
    const TAlertArray &a = p.Shown.front();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].AlertType, altCancel);
    // rfind(prefix, 0) can only match at position 0, so this is a prefix test. "Invalid Parameter
    // " thus matches names that go on with the parameter's identity.
    EXPECT_EQ(a[0].Name.rfind(c.Name, 0), 0u) << a[0].Name << ": " << a[0].Description;
    EXPECT_NE(a[0].Description.find(c.Description), std::string::npos) << a[0].Description;
    EXPECT_FALSE(error.empty());
    // Capping the message at 4096 bytes keeps an 8 MB attribute or 4 MB of data from being echoed
    // back.
    EXPECT_LE(error.size(), 4096u) << "the message should name the fault, not repeat the document";
}

TEST_P(MalformedBackup, RefusedFromText)
{
    const TCase &c = GetParam();
    // Built once and captured by reference, so the load sees the same text the bounds were
    // measured around.
    const std::string text = c.Make();
    ExpectRefused(
        c, [&](THWDataValidator &m, std::string &error) { return LoadBackupText(text, m, BACKUP_ROOT, &error); });
}

TEST_P(MalformedBackup, RefusedFromFile)
{
    const TCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("backup.xml");
    {
        const std::string text = c.Make();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
    }
    ExpectRefused(
        c, [&](THWDataValidator &m, std::string &error) { return LoadBackupFile(path, m, BACKUP_ROOT, &error); });
}

// gtest names may hold only letters, digits and underscores. Every other character becomes '_',
// and the index prefix keeps names unique: "cut at 10 %", at index 2, becomes "2_cut_at_10__".
INSTANTIATE_TEST_SUITE_P(Table, MalformedBackup, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase> &i) {
                             std::string n;
                             for (const char *p = i.param.What; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return std::to_string(i.index) + "_" + n;
                         });

// A file far beyond any backup is refused before it is read.
TEST(MalformedBackupFile, FiftyMegabytesOfJunkIsRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("junk.xml");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One 1 MiB block is refilled 50 times, so writing the file never holds 50 MiB at once.
        std::string block(1 << 20, '\0');
        uint32_t x = 99;
        for (int mb = 0; mb < 50; ++mb) {
            for (char &c : block) {
                x = x * 1664525u + 1013904223u;
                c = static_cast<char>(x >> 24);
            }
            ASSERT_EQ(f.write(block.data(), static_cast<qint64>(block.size())), static_cast<qint64>(block.size()));
        }
    }
    // The 16 MiB allowance (16 * 1024 KiB) is far below the 50 MiB file, so reading it whole would
    // exceed the bound.
    const long rssBefore = PeakRssKiB();
    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    std::string error;
    EXPECT_FALSE(LoadBackupFile(path, m, BACKUP_ROOT, &error));
    EXPECT_LT(PeakRssKiB() - rssBefore, 16 * 1024) << "the file should not be read";
    ASSERT_EQ(p.Shown.size(), 1u);
    EXPECT_EQ(p.Shown[0][0].Name, "Unable to read Backup!");
    EXPECT_NE(p.Shown[0][0].Description.find("too large"), std::string::npos);
    // Refused before parsing, so the model holds no records at all.
    EXPECT_EQ(m.PropCount(), 0);
}

// The documents above differ from a valid one only where they say: the
// valid one loads.
TEST(MalformedBackupFile, TheValidDocumentLoads)
{
    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    std::string error;
    EXPECT_TRUE(LoadBackupText(ValidText(), m, BACKUP_ROOT, &error)) << error;
    // Only the note that a document without a digest cannot be checked.
    ASSERT_EQ(p.Shown.size(), 1u);
    ASSERT_EQ(p.Shown[0].size(), 1u);
    EXPECT_EQ(p.Shown[0][0].Name, "No content check");
}

} // namespace
