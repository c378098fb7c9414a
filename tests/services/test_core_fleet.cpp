// Fleet files: what a good file gives, and every refusal naming its line.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FleetFile.h"

using namespace lumeno;

TEST(FleetFile, GoodFileGivesEverySignInOrder)
{
    // The text mixes a byte order mark, CRLF and LF line ends, ';' and '#' comment lines, blank
    // lines, spaces around '=', a quoted value, key names in any case ("PORT", "Baud") and sign
    // names holding a space or a dot; all of it must be accepted.
    const QByteArray text = "\xEF\xBB\xBF; nightly backup of the halls\r\n"
                            "[lobby]\r\n"
                            "port = socket://127.0.0.1:4001\r\n"
                            "\n"
                            "# the slow one\n"
                            "[Hall 2]\n"
                            "PORT=\"rfc2217://[::1]:2217\"\n"
                            "baud = 19200\n"
                            "timeout= 8000 \n"
                            "[kiosk.east]\n"
                            "port=/dev/ttyUSB0\n"
                            "Baud=115200\n"
                            "[vault]\n"
                            "port=rfc2217+tls://signbox.example:4443\n"
                            "ca=/etc/lumeno/site-ca.crt\n"
                            "cert = \"/etc/lumeno/client.crt\"\n"
                            "key=/etc/lumeno/client.key\n"
                            "[gate]\n"
                            "port=tls://10.0.0.9:4444\n"
                            "ca=site-ca.crt\n";
    TFleetFile f;
    ASSERT_TRUE(f.Parse(text)) << f.Error();
    // Five [sections] give five signs, kept in file order.
    ASSERT_EQ(f.Signs().size(), 5u);
    EXPECT_TRUE(f.Signs()[0].Tls.Empty());
    // The [vault] sign carries all three TLS paths, with the quotes around cert stripped.
    EXPECT_EQ(f.Signs()[3].Tls, (TTlsFiles{"/etc/lumeno/site-ca.crt", "/etc/lumeno/client.crt", "/etc/lumeno/client.key"}));
    // A ca= line alone is accepted for a TLS port; cert and key stay empty.
    EXPECT_EQ(f.Signs()[4].Tls, (TTlsFiles{"site-ca.crt", "", ""}));
    const TFleetSign &a = f.Signs()[0];
    EXPECT_EQ(a.Name, "lobby");
    EXPECT_EQ(a.Port, "socket://127.0.0.1:4001");
    // With no baud= or timeout= line the sign gets br57600 and a timeout of 0.
    EXPECT_EQ(a.Rate, br57600);
    EXPECT_EQ(a.TimeoutMs, 0);
    EXPECT_EQ(a.Line, 2);
    const TFleetSign &b = f.Signs()[1];
    EXPECT_EQ(b.Name, "Hall 2");
    EXPECT_EQ(b.Port, "rfc2217://[::1]:2217");
    EXPECT_EQ(b.Rate, br19200);
    EXPECT_EQ(b.TimeoutMs, 8000);
    EXPECT_EQ(f.Signs()[2].Port, "/dev/ttyUSB0");
    EXPECT_EQ(f.Signs()[2].Rate, br115200);
    EXPECT_TRUE(f.Error().empty());
}

TEST(FleetFile, RefusalsNameTheLine)
{
    // Each case holds a label for the trace, the file text, the line ErrorLine must give, and a
    // piece the Error text must contain.
    const struct {
        const char *what;
        const char *text;
        int line;
        const char *says;
    } cases[] = {
        {"unknown key", "[a]\nport=ttyS0\nspeed=fast\n", 3, "unknown key \"speed\""},
        {"key twice", "[a]\nport=ttyS0\nport=ttyS1\n", 3, "port= given twice"},
        {"duplicate name", "[lobby]\nport=ttyS0\n\n[Lobby]\nport=ttyS1\n", 4, "listed twice (first at line 1)"},
        {"missing port", "[a]\nbaud=9600\n[b]\nport=ttyS0\n", 1, "sign \"a\" has no port= line"},
        {"missing port at the end", "[a]\nport=ttyS0\n[b]\n", 3, "sign \"b\" has no port="},
        {"empty port", "[a]\nport=\n", 2, "port= is empty"},
        {"bad network port", "[a]\nport=socket://host\n", 2, "not a valid network port"},
        {"baud not a table rate", "[a]\nport=ttyS0\nbaud=12345\n", 3, "baud \"12345\" is not a line speed"},
        {"baud not a number", "[a]\nport=ttyS0\nbaud=fast\n", 3, "baud \"fast\""},
        {"timeout zero", "[a]\nport=ttyS0\ntimeout=0\n", 3, "timeout \"0\""},
        {"timeout too large", "[a]\nport=ttyS0\ntimeout=600001\n", 3, "1 to 600000"},
        {"timeout with a unit", "[a]\nport=ttyS0\ntimeout=5s\n", 3, "timeout \"5s\""},
        {"key before any section", "port=ttyS0\n[a]\nport=ttyS1\n", 1, "before the first [sign name]"},
        {"not an entry", "[a]\nport=ttyS0\njust words\n", 3, "expected [sign name] or key=value"},
        {"unclosed header", "[a\nport=ttyS0\n", 1, "must end with ']'"},
        {"empty name", "[ ]\nport=ttyS0\n", 1, "is empty"},
        {"dot", "[.]\nport=ttyS0\n", 1, "not a file name"},
        {"dot dot", "[..]\nport=ttyS0\n", 1, "not a file name"},
        {"slash", "[hall/2]\nport=ttyS0\n", 1, "contains '/'"},
        {"control character", "[hall\t2]\nport=ttyS0\n", 1, "control character"},
        {"leading dash", "[-rf]\nport=ttyS0\n", 1, "starts with '-'"},
        {"C1 control character",
         "[a]\nport=ttyS0\n[hall\xC2\x95"
         "2]\nport=ttyS1\n",
         3, "control character"},
        {"byte order mark in a name",
         "[a]\nport=ttyS0\n[\xEF\xBB\xBF"
         "a]\nport=ttyS1\n",
         3, "not plain UTF-8"},
        {"not UTF-8", "[a]\nport=/dev/tty\x82\n", 2, "not UTF-8 text"},
        {"TLS file for a plain port", "[a]\nport=rfc2217://h:1\n\nca=x.crt\n", 4, "are for a TLS port"},
        {"TLS file for a tty", "[a]\nkey=k\nport=ttyS0\ncert=c\n", 2, "are for a TLS port"},
        {"certificate without key", "[a]\nport=tls://h:1\ncert=c.crt\n", 3, "go together"},
        {"key without certificate", "[a]\nport=tls://h:1\nca=ca.crt\nkey=c.key\n", 3, "go together"},
        {"empty ca", "[a]\nport=tls://h:1\nca=\n", 3, "ca= is empty"},
        {"key twice", "[a]\nport=tls://h:1\nkey=a\ncert=c\nkey=b\n", 5, "key= given twice"},
        {"no signs", "; nothing here\n", 0, "no signs"},
        {"empty file", "", 0, "no signs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TFleetFile f;
        EXPECT_FALSE(f.Parse(QByteArray(c.text)));
        EXPECT_EQ(f.ErrorLine(), c.line) << f.Error();
        EXPECT_NE(f.Error().find(c.says), std::string::npos) << f.Error();
        if (c.line > 0) {
            EXPECT_EQ(f.Error().rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << f.Error();
        }
        // A refused file yields no signs at all, even when the sections before the bad line were
        // good.
        EXPECT_TRUE(f.Signs().empty());
        // HasNoSigns tells the empty-file refusal apart from every other refusal in the table.
        EXPECT_EQ(f.HasNoSigns(), std::string(c.says) == "no signs");
    }
    // A NUL byte is no text.
    TFleetFile f;
    // Passing the length keeps the NUL byte and what follows it in the buffer; the one-argument
    // constructor would stop at the NUL.
    EXPECT_FALSE(f.Parse(QByteArray("[a]\nport=tty\0S0\n", 15)));
    EXPECT_EQ(f.ErrorLine(), 2);
}

TEST(FleetFile, LoadNamesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("fleet.ini");
    TFleetFile f;
    // Before the file exists, Load fails and the message starts with the path and ": ".
    EXPECT_FALSE(f.Load(path));
    EXPECT_EQ(f.Error().rfind(path.toStdString() + ": ", 0), 0u) << f.Error();
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[a]\nport=ttyS0\nbaud=300\n[b]\nport=ttyS1\nwhat=1\n");
    out.close();
    EXPECT_FALSE(f.Load(path));
    // A later Load replaces the earlier error; the full message joins path, line, key and the list
    // of keys a sign may have.
    EXPECT_EQ(f.Error(), path.toStdString() + ": line 6: unknown key \"what\" (port, baud, timeout, ca, cert, key)");
}
