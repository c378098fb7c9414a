#pragma once
// Small pieces shared by the fuzz targets.
#include "Alerts.h"

#include "fuzz_check.h"

namespace lumeno::fuzz {

// Stands in for the preflight dialog without any window: goes on only when
// the list holds neither a cancel issue nor an issue that needs a yes.
class TRefusingPresenter : public IAlertPresenter {
public:
    bool Present(TAlertArray &alerts) override
    {
        ++Shown;
        return !HasAlertOfType(alerts, altCancel) && !HasAlertOfType(alerts, altConfirm);
    }
    int Shown = 0;
};

} // namespace lumeno::fuzz
