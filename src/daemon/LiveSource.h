#pragma once
// Live content: sections of the service's file that fill a sign's text or
// picture from live data, and the pure steps from a source's output to the
// text on the sign.
//
//   [live NAME]
//   sign=station                 a sign of the fleet
//   target=text 2                text N, or graphic N (the text drawn with
//                                font=, size=, align=, bold=, offset_x=,
//                                offset_y=, as the API's render options)
//   every=60                     seconds between runs, at least 5
//   template=Now {value} C       {value} is the source's value (default {value})
//   one source:
//     command=/usr/local/bin/temp --celsius   run without a shell
//     file=/run/departures.txt                its first line
//     url=https://host/now.json  json=/current/temp   an HTTP(S) GET and a JSON Pointer
//
// Pure; any thread.

#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "DataValidator.h"
#include "IniSyntax.h"
#include "TextRenderer.h"

namespace lumeno {

enum class TLiveSourceKind { Command, File, Url };

struct TLiveConfig {
    std::string Name;
    int Line = 0;
    std::string Sign;
    TItemRef Target{TItemRef::Text, 0};
    int EveryS = 60;
    TLiveSourceKind Kind = TLiveSourceKind::File;
    QStringList Command; // program and arguments
    std::string File;    // absolute
    std::string Url;
    std::string Pointer; // JSON Pointer; empty: the whole document
    QString Template = QStringLiteral("{value}");
    TTextRenderOptions Render; // a graphic target
};

constexpr int kLiveMinEveryS = 5;
constexpr int kLiveMaxEveryS = 86400;

// One [live NAME] section; `folder` resolves a relative file. False with
// `error` ("line N: ...").
bool ParseLiveSection(const std::string &name, const TIniSection &section, const std::string &folder,
                      TLiveConfig &live, std::string &error);

// `tmpl` with every {value} replaced by `value`.
QString FillTemplate(const QString &tmpl, const QString &value);
// The first line of a source's output, without its line end and the blanks
// around it, decoded as UTF-8.
QString FirstLine(const QByteArray &output);
// RFC 6901: the value `pointer` names in `document`; false with `error`
// ("nothing at /a/b") when it names nothing or is malformed.
bool FindJsonPointer(const QJsonValue &document, const std::string &pointer, QJsonValue &out, std::string &error);
// A JSON value as a source's text: strings as they are, numbers as written
// shortest, true/false; null, objects and arrays are errors.
bool JsonValueText(const QJsonValue &value, QString &out, std::string &error);

} // namespace lumeno
