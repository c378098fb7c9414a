#pragma once
// lumeno-cli find: searches serial ports for a sign at every speed of the
// speed table (the search itself is TSignFinder's) and prints one result per
// port, as text or as JSON. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace lumeno {

// The ports find searches: every port discovery lists (running virtual signs
// included), then the given ones. A device reached under two names is
// searched once, under the name given on the command line when it was given.
std::vector<std::string> FindPortList(const std::vector<std::string> &given);

// Searches `ports` (time-out per speed `timeoutMs`, 0: the default of each
// speed) and prints the results on standard output, progress on standard
// error while it is a terminal. Returns exDone when at least one sign was
// found, else exSign.
int RunFind(const std::vector<std::string> &ports, bool json, uint32_t timeoutMs);

} // namespace lumeno
