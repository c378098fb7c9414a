#pragma once
// A backup file loaded for restore, diff, preview --backup and the fleet's
// restore and diff: the model layer's check (BackupCheck.h) decides, this
// prints its issues on standard error and answers the confirmations by --yes.

#include <string>

#include "DataValidator.h"

namespace lumeno {

// Loads and checks the backup file `file` into `model`. Its issues are
// printed on standard error as the text presenter words them; with a
// `prefix` ("lobby: ") each line comes after it and blank lines are left
// out. True when the file may be used; false with `refusal` set to "the
// backup file FILE was refused[: reason]" otherwise.
bool LoadBackupForUse(const std::string &file, bool yes, THWDataValidator &model, const std::string &prefix,
                      std::string &refusal);

} // namespace lumeno
