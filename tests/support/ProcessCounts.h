#pragma once
// This process's threads and open descriptors, from /proc.
#include <filesystem>

namespace lumeno::testsupport {

inline int EntriesIn(const char *folder)
{
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}
inline int ThreadsOfThisProcess() { return EntriesIn("/proc/self/task"); }
inline int DescriptorsOfThisProcess() { return EntriesIn("/proc/self/fd"); }

} // namespace lumeno::testsupport
