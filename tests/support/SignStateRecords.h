#pragma once
// The records of a virtual sign's state file, as tests and soaks compare
// them: "text 2" -> the record's bytes in hexadecimal, without the clock.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "ToolRun.h"

namespace lumeno::testsupport {

inline std::map<std::string, std::string> Records(const std::filesystem::path &state)
{
    std::map<std::string, std::string> out;
    std::istringstream in(ReadText(state));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("clock", 0) == 0 || line.rfind("lumeno-sign-state", 0) == 0)
            continue;
        const size_t last = line.rfind(' ');
        if (last != std::string::npos)
            out[line.substr(0, last)] = line.substr(last + 1);
    }
    return out;
}

} // namespace lumeno::testsupport
