#pragma once
// The sign's configuration as clients show it: the JSON object that
// "lumeno-cli read --json" prints and the service serves, the text lines of
// "lumeno-cli read", and the items in which two configurations differ, each
// described with both sides' values. Pure functions of the model.

#include <string>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "DataValidator.h"

namespace lumeno {

// "2026-12-13 18:10:20" (the sign keeps two-digit years in 2000..2099).
std::string ClockText(const TLED_Clock &clock);
// The clock as {"sec", "min", "hour", "day", "month", "year"}.
QJsonObject ClockJson(const TLED_Clock &clock);
// The configuration as one JSON object: firmware, clock, mode, default speed
// and brightness, list mask, and per item its settings, "in_list" and its text
// or picture bytes (upper-case hexadecimal).
QJsonObject ConfigJson(const THWDataValidator &model, const QString &firmware);
// The configuration as the lines "lumeno-cli read" prints, each ending in '\n'.
std::string ConfigLines(const THWDataValidator &model, const QString &firmware);
// The consecutive list in words ("text 1, graphic 2" or "(empty)").
std::string ListText(const THWDataValidator &model);
// The items of `file` that differ from `sign` (the model's comparison), each
// described with both sides' values.
std::vector<std::string> DiffItems(const THWDataValidator &sign, const THWDataValidator &file);

} // namespace lumeno
