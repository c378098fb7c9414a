/*
 * Exercises the XML backup of THWDataValidator from end to end: the fingerprint and its hash, the
 * layout of a new document, round trips through text and files, the exact cancel alert for each
 * kind of tampering, tolerated oddities, text slots when a loaded backup becomes device commands,
 * refusal of document type declarations, and the SHA-256 content digest. Backup builds a signed
 * document of a random model at a fixed moment. A tamper function edits it, and WriteContentDigest
 * re-signs the content so that only the deeper checks can catch the change. A TScriptedPresenter
 * records each alert list the model would show.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sstream>

#include "DataValidator.h"
#include "XML_IO.h"
#include "test_model_helpers.h"

using namespace lumeno;
using namespace lumeno::test;

namespace {

// Serialises the document with two-space indentation, the text form LoadBackupText receives in
// these tests.
std::string DocText(const pugi::xml_document &doc)
{
    std::ostringstream os;
    doc.save(os, "  ");
    return os.str();
}

// A valid backup of a random model, made at the fixed moment.
struct Backup {
    // The model the document was written from, kept to compare loaded values against and to lend
    // its document key to other models.
    THWDataValidator source;
    pugi::xml_document doc;
    explicit Backup(uint32_t seed = 1)
    {
        FillRandom(source, seed);
        // A fixed clock makes the fingerprint value and the created attribute the same on every
        // run.
        source.SetClockSource(FixedMoment);
        source.SaveToXML(doc, BACKUP_ROOT);
    }
    pugi::xml_node Top() { return doc.child(BACKUP_ROOT); }
    pugi::xml_node Finger() { return Top().child("Finger"); }
    // The n-th "Param" (document order).
    pugi::xml_node Param(int n) { return XMLFindNode(Top(), {"Param"}, n); }
};

// Compares every value a backup carries: the four settings, each text record and each graphic
// record. The loop bounds come from a, so both models must have arrays of the same size.
void ExpectSameValues(const THWDataValidator &a, const THWDataValidator &b)
{
    EXPECT_EQ(a.DisplayMode, b.DisplayMode);
    EXPECT_EQ(a.DefaultSpeed, b.DefaultSpeed);
    EXPECT_EQ(a.DefaultBrightness, b.DefaultBrightness);
    EXPECT_EQ(a.ListMask, b.ListMask);
    for (size_t i = 0; i < a.Texts.size(); ++i)
        EXPECT_TRUE(a.Texts[i] == b.Texts[i]) << "text " << i;
    for (size_t i = 0; i < a.Graphs.size(); ++i)
        EXPECT_TRUE(a.Graphs[i] == b.Graphs[i]) << "graph " << i;
}

// Replaces the fingerprint value and writes a hash that matches it.
void ResignFinger(pugi::xml_node finger, const std::string &value)
{
    // The hash is recomputed from the new value, so the fingerprint stays consistent and only the
    // checks on what the value says can refuse it.
    finger.attribute("value").set_value(value.c_str());
    finger.attribute("hash").set_value(KeyToHex(FingerHashWords(value)).c_str());
}

} // namespace

TEST(Fingerprint, KnownVectors)
{
    // A known-answer check of MD5Words as KeyToHex renders it, 32 upper-case hexadecimal digits.
    EXPECT_EQ(KeyToHex(MD5Words("abc")), "98500190B04FD23C7D3F96D6727FE128");
    THWDataValidator m;
    // For a default model at the fixed moment, the fingerprint value embeds that moment; the same
    // string recurs below as the value a new document carries.
    EXPECT_EQ(m.FingerValue(FixedMoment()), "0000000100000000012018110712345601LED");
    EXPECT_EQ(FingerCreated(FixedMoment(), QLocale(QLocale::English)), "Nov-07-2018, 12:34:56");
    EXPECT_EQ(LocaleShortMonthName(11, QLocale(QLocale::English)), "Nov");

    // Identity groups and scrambling under a known key.
    const TDocumentKey key{0x80000001u, 0x0000000Cu, 0x12345678u, 0xC0000001u};
    // A parameter identity comes out as six groups of eight hex digits, split one per line here
    // for reading.
    EXPECT_EQ(MakeParamUID(6, 3, 1, 0, 6, 1, 7, key), "40000006"
                                                      "20000003"
                                                      "000003EB"
                                                      "0000001E"
                                                      "2468ACF1"
                                                      "00000003");
    // Zero input shows what is combined into each byte: the low byte of the key shifted right by i
    // mod 4 bits. For example, 0x12345678 >> 2 = 0x048D159E gives 0x9E, and 0x12345678 >> 3 =
    // 0x02468ACF gives 0xCF.
    uint8_t data[5] = {0, 0, 0, 0, 0};
    ScrambleBytes(data, 5, 0x12345678u);
    EXPECT_EQ(data[0], 0x78); // shifted by 0, 1, 2, 3 bits, then 0 again
    EXPECT_EQ(data[1], 0x3C);
    EXPECT_EQ(data[2], 0x9E);
    EXPECT_EQ(data[3], 0xCF);
    EXPECT_EQ(data[4], 0x78);
}

TEST(BackupDocument, LayoutOfANewDocument)
{
    Backup b;
    const pugi::xml_node top = b.Top();
    ASSERT_TRUE(top);
    // Finger must be the first child of the root.
    EXPECT_STREQ(top.first_child().name(), "Finger");
    const pugi::xml_node f = b.Finger();
    std::vector<std::string> attrs;
    for (auto a : f.attributes())
        attrs.push_back(a.name());
    // The order of the attributes is checked, not just their presence.
    EXPECT_EQ(attrs, (std::vector<std::string>{"value", "hash", "created"}));
    EXPECT_STREQ(f.attribute("value").value(), "0000000100000000012018110712345601LED");
    EXPECT_EQ(f.attribute("hash").value(), KeyToHex(FingerHashWords("0000000100000000012018110712345601LED")));
    EXPECT_EQ(f.attribute("created").value(), FingerCreated(FixedMoment()));
    // The document key used for scrambling is the fingerprint hash of the value.
    EXPECT_EQ(b.source.DocumentKey(), FingerHashWords(f.attribute("value").value()));

    const auto params = XMLListChildren(top, "Param");
    // 19 parameters: five settings with ids 1 to 5, then ten texts at indexes 5 to 14 and four
    // graphics at 15 to 18.
    ASSERT_EQ(params.size(), 19u);
    const char *names[] = {"Mode", "DefSpeed", "DefBrightness", "List", "Clock"};
    for (int i = 0; i < 5; ++i) {
        std::vector<std::string> pattrs;
        for (auto a : params[size_t(i)].attributes())
            pattrs.push_back(a.name());
        // Only Clock, the fifth, carries readonly, placed between name and view.
        if (i == 4)
            EXPECT_EQ(pattrs, (std::vector<std::string>{"uid", "id", "kind", "name", "readonly", "view"}));
        else
            EXPECT_EQ(pattrs, (std::vector<std::string>{"uid", "id", "kind", "name", "view"}));
        EXPECT_STREQ(params[size_t(i)].attribute("name").value(), names[i]);
        EXPECT_EQ(params[size_t(i)].attribute("id").as_int(), i + 1);
    }
    EXPECT_STREQ(params[3].attribute("kind").value(), "2");
    EXPECT_STREQ(params[4].attribute("kind").value(), "7");
    EXPECT_STREQ(params[5].attribute("name").value(), "Text 1");
    EXPECT_STREQ(params[14].attribute("name").value(), "Text 10");
    EXPECT_STREQ(params[18].attribute("name").value(), "Graph 4");
    // The texts carry no view attribute, unlike the five settings.
    EXPECT_FALSE(params[5].attribute("view"));

    // Data: "ds" and two upper-case digits per byte; the mode is not scrambled.
    const pugi::xml_node mode = params[0].child("data");
    EXPECT_STREQ(mode.attribute("ds").value(), "1");
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b.source.DisplayMode);
    EXPECT_STREQ(mode.text().get(), hex);
    // A graphic record appears as two upper-case hex digits for each of its LED_GRAPH_RECORD_SIZE
    // bytes; Clock's data declares six bytes.
    const std::string graph = params[18].child("data").text().get();
    EXPECT_EQ(graph.size(), 2 * LED_GRAPH_RECORD_SIZE);
    EXPECT_EQ(graph.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_STREQ(params[4].child("data").attribute("ds").value(), "6");
}

TEST(BackupDocument, RoundTripThroughTextGivesIdenticalRecords)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        THWDataValidator src;
        FillRandom(src, seed);
        const std::string text = BackupDocumentText(src);
        // The text starts with the UTF-8 declaration and indents Finger by two spaces under the
        // root.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
        EXPECT_NE(text.find("\n  <Finger "), std::string::npos);

        TScriptedPresenter p;
        THWDataValidator dst;
        dst.SetPresenter(&p);
        std::string error;
        ASSERT_TRUE(LoadBackupText(text, dst, BACKUP_ROOT, &error)) << error;
        // A clean load shows no alert list at all.
        EXPECT_TRUE(p.Shown.empty());
        ExpectSameValues(src, dst);
        EXPECT_EQ(dst.PropCount(), 19);
        // Scrambled data reads back byte for byte but is disguised in the text.
        const PXMLProp text1 = dst.Prop(5);
        ASSERT_NE(text1, nullptr);
        EXPECT_EQ(text1->Flags, XFLAG_REUSE | XFLAG_SCRAMBLE);
        EXPECT_EQ(text1->Kind, XKIND_RAW);
        EXPECT_EQ(text1->Vmj, 1u);
        EXPECT_EQ(text1->SubID, 0u);
        EXPECT_EQ(dst.Prop(19), nullptr);
        EXPECT_EQ(dst.Prop(-1), nullptr);
    }
}

TEST(BackupDocument, SavingAgainUpdatesParamsAndKeepsFinger)
{
    Backup b(7);
    const std::string finger = b.Finger().attribute("value").value();
    THWDataValidator changed;
    FillRandom(changed, 8);
    // A clock 400 days later: if saving again rewrote the fingerprint, its value would differ from
    // the one kept.
    changed.SetClockSource([] { return FixedMoment().addDays(400); });
    pugi::xml_document other;
    changed.SaveToXML(other, BACKUP_ROOT); // the key of another document must not matter
    // Saving into an existing document replaces its parameters but keeps its one Finger, so the
    // parameters are signed under b.source's key even though other was saved first.
    changed.SaveToXML(b.doc, BACKUP_ROOT);
    EXPECT_EQ(XMLListChildren(b.Top(), "Finger").size(), 1u);
    EXPECT_EQ(b.Finger().attribute("value").value(), finger);
    EXPECT_EQ(XMLListChildren(b.Top(), "Param").size(), 19u);

    TScriptedPresenter p;
    THWDataValidator dst;
    dst.SetPresenter(&p);
    // Loading gives changed's values, which proves the parameters were rewritten under the kept
    // key.
    ASSERT_TRUE(dst.LoadFromXML(b.doc, BACKUP_ROOT));
    ExpectSameValues(changed, dst);
}

TEST(BackupDocument, FileRoundTripAndFileErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("backup.xml");
    THWDataValidator src;
    FillRandom(src, 21);
    std::string error;
    ASSERT_TRUE(SaveBackupFile(path, src, BACKUP_ROOT, &error)) << error;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"backup.xml"}); // no leftovers

    TScriptedPresenter p;
    THWDataValidator dst;
    dst.SetPresenter(&p);
    ASSERT_TRUE(LoadBackupFile(path, dst, BACKUP_ROOT, &error)) << error;
    ExpectSameValues(src, dst);

    // Unwritable target: false with a reason; the old file stays untouched.
    EXPECT_FALSE(SaveBackupFile(dir.filePath("missing/dir/b.xml"), src, BACKUP_ROOT, &error));
    EXPECT_FALSE(error.empty());

    // Unreadable and malformed files are issues, never crashes.
    struct Row {
        const char *content; // null: no file at all
        const char *issue;
    } rows[] = {{nullptr, "Unable to read Backup!"},
                {"<ORLIX_LUMENO_Backup><Finger", "Malformed XML!"},
                {"", "Malformed XML!"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.issue);
        const QString f = dir.filePath("case.xml");
        // Removed first, so that the row without content really has no file, whatever the row
        // before it wrote.
        QFile::remove(f);
        if (r.content) {
            QFile out(f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // The empty-string row writes a zero-length file, which is reported as malformed
            // rather than unreadable.
            out.write(r.content);
        }
        TScriptedPresenter q;
        THWDataValidator m;
        m.SetPresenter(&q);
        EXPECT_FALSE(LoadBackupFile(f, m, BACKUP_ROOT, &error));
        // Each failure shows exactly one alert list, whose first entry names the issue.
        ASSERT_EQ(q.Shown.size(), 1u);
        EXPECT_EQ(q.Shown[0][0].Name, r.issue);
        EXPECT_FALSE(error.empty());
    }
}

// Every refusal of a damaged document, with its exact issue.
TEST(BackupDocument, FailureTable)
{
    using Tamper = std::function<void(Backup &)>;
    struct Row {
        const char *what;
        Tamper tamper;
        const char *name;
        const char *description;
    } rows[] = {
        {"top element missing", [](Backup &b) { b.Top().set_name("Other"); }, "Node <ORLIX_LUMENO_Backup> not Found!",
         "Unable to parse XML!"},
        {"no Finger", [](Backup &b) { b.Top().remove_child("Finger"); }, "Finger not Found!", "Unable to parse XML!"},
        {"Finger without value", [](Backup &b) { b.Finger().remove_attribute("value"); }, "Finger value not Found!",
         "Unable to parse XML!"},
        {"Finger without hash", [](Backup &b) { b.Finger().remove_attribute("hash"); }, "Finger hash not Found!",
         "Unable to parse XML!"},
        {"one character of value changed",
         [](Backup &b) {
             std::string v = b.Finger().attribute("value").value();
             // Character 20 is switched to '9', or to '8' if it already held '9', so exactly one
             // character always differs.
             v[20] = v[20] == '9' ? '8' : '9';
             b.Finger().attribute("value").set_value(v.c_str());
         },
         "Invalid Backup Identification!", "Unable to parse XML!"},
        {"one digit of hash changed",
         [](Backup &b) {
             std::string h = b.Finger().attribute("hash").value();
             // The same for the last of the 32 hash digits, toggled between '0' and '1'.
             h[31] = h[31] == '0' ? '1' : '0';
             b.Finger().attribute("hash").set_value(h.c_str());
         },
         "Invalid Backup Identification!", "Unable to parse XML!"},
        {"hardware version 3", [](Backup &b) { ResignFinger(b.Finger(), "0000000100000000012018110712345603LED"); },
         "Unknown Hardware Version!", "Unable to parse XML!"},
        {"hardware version 0 (value too short)", [](Backup &b) { ResignFinger(b.Finger(), "000000010000000001"); },
         "Unknown Hardware Version!", "Unable to parse XML!"},
        {"format version 2", [](Backup &b) { ResignFinger(b.Finger(), "0000000100000000022018110712345601LED"); },
         "Incompatible Backup Version!", "Unable to parse XML!"},
        {"parameter of another major version",
         [](Backup &b) {
             // The foreign model signs with b.source's key, so parameter 9.3 passes the identity
             // check and only its version can refuse it.
             TVersionedModel other(2, 0, 1);
             other.UseKeyOf(b.source);
             other.AddXMLPar(b.Top(), 9, 3, std::string("X"), uint8_t(1), 0);
         },
         "Invalid Parameter 9.3!", "Parameter Major Version Mismatch"},
        {"parameter of another minor version",
         [](Backup &b) {
             TVersionedModel other(1, 4, 1);
             other.UseKeyOf(b.source);
             other.AddXMLPar(b.Top(), 9, 3, std::string("X"), uint8_t(1), 0);
         },
         "Invalid Parameter 9.3!", "Parameter Minor Version Mismatch"},
        {"ds one larger than the text", [](Backup &b) { b.Param(0).child("data").attribute("ds").set_value("2"); },
         "Invalid Data in Parameter 1.0!", "Parameter Data size Mismatch"},
        {"ds one smaller than the text", [](Backup &b) { b.Param(5).child("data").attribute("ds").set_value("255"); },
         "Invalid Data in Parameter 6.0!", "Parameter Data size Mismatch"},
        {"huge ds", [](Backup &b) { b.Param(18).child("data").attribute("ds").set_value("2147483647"); },
         "Invalid Data in Parameter 7.3!", "Parameter Data size Mismatch"},
        {"negative ds", [](Backup &b) { b.Param(18).child("data").attribute("ds").set_value("-1"); },
         "Invalid Data in Parameter 7.3!", "Parameter Data size Mismatch"},
        {"ds beyond 32 bits", [](Backup &b) { b.Param(18).child("data").attribute("ds").set_value("99999999999"); },
         "Invalid Data in Parameter 7.3!", "Parameter Data size Mismatch"},
        {"mode missing", [](Backup &b) { b.Top().remove_child(b.Param(0)); }, "Param not loaded",
         "Param 1.0 not found"},
        {"list mask missing", [](Backup &b) { b.Top().remove_child(b.Param(3)); }, "Param not loaded",
         "Param 4.0 not found"},
        {"every text missing",
         [](Backup &b) {
             // The following texts move up after each removal, so removing Param(5) ten times
             // drops all of them.
             for (int i = 0; i < 10; ++i)
                 b.Top().remove_child(b.Param(5));
         },
         "Param not loaded", "Param 6 not found"},
        {"every graphic missing",
         [](Backup &b) {
             // Likewise, Param(15) removed four times drops the four graphics.
             for (int i = 0; i < 4; ++i)
                 b.Top().remove_child(b.Param(15));
         },
         "Param not loaded", "Param 7 not found"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Backup b;
        r.tamper(b);
        WriteContentDigest(b.Top()); // rewritten on purpose: only the checks below the digest can tell
        // Through text, as a file would arrive.
        TScriptedPresenter p(true);
        THWDataValidator m;
        m.SetPresenter(&p);
        // Loading stops at the first failure, so exactly one list with one cancel is expected.
        EXPECT_FALSE(LoadBackupText(DocText(b.doc), m));
        ASSERT_EQ(p.Shown.size(), 1u);
        ASSERT_EQ(p.Shown[0].size(), 1u);
        EXPECT_EQ(p.Shown[0][0].AlertType, altCancel);
        EXPECT_EQ(p.Shown[0][0].Name, r.name);
        EXPECT_EQ(p.Shown[0][0].Description, r.description);
    }
}

TEST(BackupDocument, OlderRootIsNoticedAndNotLoaded)
{
    TScriptedPresenter p(true);
    THWDataValidator m;
    m.SetPresenter(&p);
    Backup b;
    b.Top().set_name("Config"); // the older layout: nothing of it is read
    EXPECT_FALSE(m.LoadFromXML(b.doc, BACKUP_ROOT));
    // The older root sets XMLCompatibilityMode to 1, yet no parameter is loaded.
    EXPECT_EQ(m.XMLCompatibilityMode, 1);
    EXPECT_EQ(m.PropCount(), 0);
    ASSERT_EQ(p.Shown.size(), 1u);
    const TAlertArray &a = p.Shown[0];
    // Seven alerts: the confirmation about the older version, then one cancel for each required
    // parameter or group. Clock, id 5, is not among them.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].AlertType, altConfirm);
    EXPECT_EQ(a[0].Name, "Previous Version!");
    EXPECT_EQ(a[0].Description, "This is Previous version of the XML Backup. Some incompatibilities might be ignored "
                                "or converted! Upon saving, the XML Backup will be transformed to the latest "
                                "compatible format. If considered necessary, create a backup copy in advance!");
    const char *descr[] = {"Param 1.0 not found", "Param 2.0 not found", "Param 3.0 not found",
                           "Param 4.0 not found", "Param 6 not found",   "Param 7 not found"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i + 1].AlertType, altCancel);
        EXPECT_EQ(a[i + 1].Name, "Param not loaded");
        EXPECT_EQ(a[i + 1].Description, descr[i]);
    }
}

TEST(BackupDocument, ToleratedOddities)
{
    // A "Param" without "uid" is passed over; an odd hex length of 2n+1 with
    // ds n is read as n bytes; a pair that is not hexadecimal reads as 0.
    Backup b(4);
    // This appended Param has no uid and is passed over, so the count below stays 19.
    pugi::xml_node stray = b.Top().append_child("Param");
    stray.append_attribute("id") = "1";
    stray.append_child("data").append_attribute("ds") = "1";
    // DefSpeed gets one extra hex digit: an odd length 2n+1 with ds n still reads n bytes, so
    // DefaultSpeed matches the source.
    b.Param(1).child("data").text().set((std::string(b.Param(1).child("data").text().get()) + "F").c_str());
    // ZZ is no hex pair and reads as 0, which gives DisplayMode 0.
    b.Param(0).child("data").text().set("ZZ");
    // Re-signed so that these edits pass the content digest.
    WriteContentDigest(b.Top());
    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    ASSERT_TRUE(m.LoadFromXML(b.doc, BACKUP_ROOT));
    EXPECT_TRUE(p.Shown.empty());
    EXPECT_EQ(m.PropCount(), 19);
    EXPECT_EQ(m.DisplayMode, 0);
    EXPECT_EQ(m.DefaultSpeed, b.source.DefaultSpeed);

    // A parameter whose data element is missing, or short, is handed on with
    // what it holds; the missing bytes read as zero.
    Backup c(5);
    c.Param(3).remove_child("data"); // list mask: no bytes at all
    WriteContentDigest(c.Top());
    TScriptedPresenter q;
    THWDataValidator n;
    n.SetPresenter(&q);
    // Preset so the check can show that a parameter handed on with no bytes leaves ListMask as it
    // was.
    n.ListMask = 0x1111;
    ASSERT_TRUE(n.LoadFromXML(c.doc, BACKUP_ROOT));
    EXPECT_EQ(n.ListMask, 0x1111);
}

TEST(BackupDocument, OtherVersionsAreAcceptedWhenConsistent)
{
    TVersionedModel v2(2, 0, 2);
    FillRandom(v2, 31);
    const std::string text = BackupDocumentText(v2);
    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    ASSERT_TRUE(LoadBackupText(text, m));
    ExpectSameValues(v2, m);
    // Vmj and hVer of the first prop are both 2, taken from the document rather than from the
    // loading model.
    EXPECT_EQ(m.Prop(0)->Vmj, 2u);
    EXPECT_EQ(m.Prop(0)->hVer, 2u);
}

TEST(BackupDocument, RestoredTextSlotFollowsByteZero)
{
    THWDataValidator src;
    FillRandom(src, 12);
    src.Texts[2][0] = 7; // "Text 3" carries slot 7
    src.Texts[7][0] = 2; // "Text 8" carries slot 2
    TScriptedPresenter p;
    THWDataValidator dst;
    dst.SetPresenter(&p);
    // Byte zero of each text names its slot, so after loading, Text 3 and Text 8 have swapped
    // places.
    ASSERT_TRUE(LoadBackupText(BackupDocumentText(src), dst));
    EXPECT_TRUE(dst.Texts[7] == src.Texts[2]);
    EXPECT_TRUE(dst.Texts[2] == src.Texts[7]);

    TDVCommandList list;
    THWDataValidator device;
    // The commands made from dst number 17, and the ten text commands start at index 2 in slot
    // order, so index 9 (slot 7) carries what was Text 3.
    ASSERT_TRUE(device.SaveToCommands(&dst, &list));
    EXPECT_EQ(list.size(), 17u);
    EXPECT_EQ(list[2 + 7].Data, std::vector<uint8_t>(src.Texts[2].begin(), src.Texts[2].end()));
}

TEST(BackupDocument, SlotMissingFromTheBackupIsWrittenToItsOwnItem)
{
    // A backup of a tool that writes no content digest, whose "Text 10"
    // parameter is missing, still loads (the fingerprint covers only its own
    // identity). The empty slot must be written as item 10, not as an empty
    // record for item 1 that would wipe the first text.
    THWDataValidator src;
    FillRandom(src, 5);
    for (size_t i = 0; i < src.Texts.size(); ++i)
        src.Texts[i][LED_REC_INDEX] = static_cast<uint8_t>(i);
    std::string text = BackupDocumentText(src);
    const size_t name = text.find("name=\"Text 10\"");
    ASSERT_NE(name, std::string::npos);
    // Cuts out the whole Param element of Text 10, from its opening tag to the end of its closing
    // tag.
    const size_t from = text.rfind("<Param", name);
    const size_t to = text.find("</Param>", name) + std::string("</Param>").size();
    text.erase(from, to - from);
    const size_t digest = text.find("<Digest ");
    ASSERT_NE(digest, std::string::npos);
    // Removes the Digest element too, as such a tool writes none; loading then goes on with an
    // info note.
    text.erase(digest, text.find("/>", digest) + 2 - digest);

    TScriptedPresenter p;
    THWDataValidator dst;
    dst.SetPresenter(&p);
    ASSERT_TRUE(LoadBackupText(text, dst));
    TDVCommandList list;
    THWDataValidator device;
    ASSERT_TRUE(device.SaveToCommands(&dst, &list));
    ASSERT_EQ(list.size(), 17u);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(list[2 + i].UID, UID_TEXT);
        // Each of the ten text commands carries its own slot index, 9 included.
        EXPECT_EQ(list[2 + i].Data[LED_REC_INDEX], i) << "text slot " << i;
    }
    // Slot 9's record has text length 0, so it is empty and does not overwrite item 1.
    EXPECT_EQ(list[2 + 9].Data[LED_REC_TEXTLEN], 0);
    EXPECT_TRUE(dst.Texts[0] == src.Texts[0]);
}

TEST(BackupDocument, DocumentTypeDeclarationIsRefused)
{
    THWDataValidator src;
    const std::string good = BackupDocumentText(src);
    const size_t rootAt = good.find("<ORLIX_LUMENO_Backup");
    // A comment before the declaration and an internal entity inside it must not hide the
    // declaration.
    const std::string withDoctype = good.substr(0, rootAt) +
                                    "<!-- note -->\n<!DOCTYPE ORLIX_LUMENO_Backup [\n"
                                    "  <!ENTITY big \"xxxxxxxxxxxxxxxx\">\n]>\n" +
                                    good.substr(rootAt);
    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    std::string error;
    EXPECT_FALSE(LoadBackupText(withDoctype, m, BACKUP_ROOT, &error));
    ASSERT_EQ(p.Shown.size(), 1u);
    EXPECT_EQ(p.Shown[0][0].Name, "Document Type Declaration!");
    // The document is refused before any parameter is taken.
    EXPECT_EQ(m.PropCount(), 0);
    EXPECT_NE(error.find("DOCTYPE"), std::string::npos);

    // The same in UTF-16 (the prolog scan looks through the zero bytes).
    std::string utf16 = "\xFF\xFE";
    for (char c : withDoctype) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    EXPECT_TRUE(HasDoctype(utf16.data(), utf16.size()));
    EXPECT_FALSE(HasDoctype(good.data(), good.size()));
    // A DOCTYPE inside a comment is not a declaration.
    const std::string inComment = "<?xml version=\"1.0\"?><!-- <!DOCTYPE x> --><r/>";
    EXPECT_FALSE(HasDoctype(inComment.data(), inComment.size()));

    // A document parsed by someone else with its type declaration kept.
    pugi::xml_document parsed;
    // parse_doctype keeps the declaration as a node, so LoadFromXML must refuse an already parsed
    // document too, not only raw text.
    ASSERT_TRUE(parsed.load_string(withDoctype.c_str(), pugi::parse_default | pugi::parse_doctype));
    TScriptedPresenter q;
    THWDataValidator n;
    n.SetPresenter(&q);
    EXPECT_FALSE(n.LoadFromXML(parsed, BACKUP_ROOT));
    ASSERT_EQ(q.Shown.size(), 1u);
    EXPECT_EQ(q.Shown[0][0].Name, "Document Type Declaration!");
}

namespace {
// The document of `b` as a file carries it, and the first "data" text in it.
std::string WrittenText(Backup &b)
{
    return DocText(b.doc);
}
} // namespace

// The content digest: what it covers, where it stands, and what loading does
// with a damaged, foreign or missing one.
TEST(BackupDigest, CoversEveryParamInOrderAndStandsLast)
{
    // Known answer on a small document: uid, ds and data text of each
    // "Param", each followed by a line feed, in document order.
    pugi::xml_document doc;
    // The second Param has no data, so its ds and its data text add two bare line feeds after CD.
    // X is not a Param and adds nothing.
    doc.load_string("<R><Param uid='AB'><data ds='2'>0A0B</data></Param><X/>"
                    "<Param uid='CD'/><Param uid='EF'><data ds='1'>FF</data></Param></R>");
    // The expected value is the upper-case hex of SHA-256 over that text.
    const QByteArray expected =
        QCryptographicHash::hash("AB\n2\n0A0B\nCD\n\n\nEF\n1\nFF\n", QCryptographicHash::Sha256).toHex().toUpper();
    EXPECT_EQ(ContentDigest(doc.child("R")), expected.toStdString());

    // A written backup ends with exactly one digest, also when saved again.
    Backup b(3);
    THWDataValidator again;
    FillRandom(again, 4);
    // Saving into a document that already has a digest must replace that digest, not add a second
    // one.
    again.SaveToXML(b.doc, BACKUP_ROOT);
    EXPECT_EQ(XMLListChildren(b.Top(), "Digest").size(), 1u);
    pugi::xml_node last = b.Top().last_child();
    ASSERT_STREQ(last.name(), "Digest");
    EXPECT_STREQ(last.attribute("alg").value(), "SHA-256");
    EXPECT_EQ(std::string(last.attribute("value").value()), ContentDigest(b.Top()));
    // 64 hex digits, the length of a SHA-256 digest.
    EXPECT_EQ(std::string(last.attribute("value").value()).size(), 64u);

    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    ASSERT_TRUE(LoadBackupText(WrittenText(b), m));
    EXPECT_TRUE(p.Shown.empty());
    // ContentChecked reports that a digest was present and matched.
    EXPECT_TRUE(m.ContentChecked());
    ExpectSameValues(again, m);
}

TEST(BackupDigest, DamageIsRefusedAndNothingLoaded)
{
    struct Row {
        const char *what;
        std::function<void(std::string &)> damage;
    };
    const std::vector<Row> rows = {
        {"one data digit changed in place",
         [](std::string &t) {
             // Offset 20 skips the 15 characters of the tag and lands on the sixth hex digit of
             // the first 256-byte data.
             const size_t at = t.find("<data ds=\"256\">") + 20;
             t[at] = t[at] == '0' ? '1' : '0';
         }},
        {"a parameter removed",
         [](std::string &t) {
             // The search starts 200 characters before Text 4's name, so the first "<Param" found
             // is taken as that element's opening tag; 8 is the length of "</Param>".
             const size_t from = t.find("<Param", t.find("name=\"Text 4\"") - 200);
             t.erase(from, t.find("</Param>", from) + 8 - from);
         }},
        {"another algorithm named", [](std::string &t) { t.replace(t.find("SHA-256"), 7, "MD5"); }},
        {"digest value emptied",
         [](std::string &t) {
             // Erases the 64 hex digits, leaving the value empty.
             const size_t at = t.find("value=\"", t.find("<Digest")) + 7;
             t.erase(at, 64);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Backup b(11);
        std::string text = WrittenText(b);
        r.damage(text);
        TScriptedPresenter p(true);
        THWDataValidator m;
        m.SetPresenter(&p);
        EXPECT_FALSE(LoadBackupText(text, m));
        ASSERT_EQ(p.Shown.size(), 1u);
        ASSERT_EQ(p.Shown[0].size(), 1u);
        EXPECT_EQ(p.Shown[0][0].AlertType, altCancel);
        EXPECT_EQ(p.Shown[0][0].Name, "Backup content damaged!");
        EXPECT_EQ(p.Shown[0][0].Description, "The data of the backup does not match its digest.");
        // Nothing is loaded: there are no props, and the first text record is still empty.
        EXPECT_EQ(m.PropCount(), 0);
        EXPECT_EQ(m.Texts[0][LED_REC_TEXTLEN], 0);
    }
}

TEST(BackupDigest, MissingDigestLoadsWithANote)
{
    Backup b(12);
    // Without a digest the load goes on but shows one info alert, and ContentChecked stays false.
    b.Top().remove_child("Digest");
    TScriptedPresenter p;
    THWDataValidator m;
    m.SetPresenter(&p);
    ASSERT_TRUE(LoadBackupText(WrittenText(b), m));
    ASSERT_EQ(p.Shown.size(), 1u);
    ASSERT_EQ(p.Shown[0].size(), 1u);
    EXPECT_EQ(p.Shown[0][0].AlertType, altInfo);
    EXPECT_EQ(p.Shown[0][0].Name, "No content check");
    EXPECT_EQ(p.Shown[0][0].Description,
              "This backup was written without a content digest; damaged data cannot be detected.");
    EXPECT_FALSE(m.ContentChecked());
    ExpectSameValues(b.source, m);
}
