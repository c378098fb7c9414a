// A growing file (a program's log) read as it grows: each call gives the
// whole lines added since the last one; a line still being written waits for
// its end. Plain C++, no Qt, no test framework. One object, one thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace lumeno::testsupport {

class TFileTail {
public:
    explicit TFileTail(std::filesystem::path path) : FPath(std::move(path)) {}

    std::vector<std::string> NewLines()
    {
        std::ifstream in(FPath, std::ios::binary);
        in.seekg(FOffset);
        std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FOffset += static_cast<std::streamoff>(more.size());
        FPartial += more;
        std::vector<std::string> lines;
        for (size_t end; (end = FPartial.find('\n')) != std::string::npos; FPartial.erase(0, end + 1))
            lines.push_back(FPartial.substr(0, end));
        return lines;
    }

private:
    std::filesystem::path FPath;
    std::streamoff FOffset = 0;
    std::string FPartial;
};

} // namespace lumeno::testsupport
