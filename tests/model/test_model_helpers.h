#pragma once
// Shared pieces of the model tests: a presenter that records what it was
// shown and answers as told, a model with chosen versions, and a fixed clock.

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <random>
#include <string>
#include <vector>

#include "Alerts.h"
#include "DataValidator.h"

namespace lumeno::test {

// Acts like the preflight dialog: a list with altCancel can only be
// cancelled; otherwise the scripted answer decides.
class TScriptedPresenter : public IAlertPresenter {
public:
    explicit TScriptedPresenter(bool answer = true) : Answer(answer) {}
    bool Present(TAlertArray &alerts) override
    {
        Shown.push_back(alerts);
        if (HasAlertOfType(alerts, altCancel))
            return false;
        return Answer;
    }
    bool Answer;
    std::vector<TAlertArray> Shown;
};

// The parameter layer on its own (it leaves the comparison to its heirs).
class TPlainCommon : public TCommonDataValidator {
public:
    bool isDifferent(const TDataValidator *, TDVCommandList *) const override { return false; }
};

inline QDateTime FixedMoment()
{
    return QDateTime(QDate(2018, 11, 7), QTime(12, 34, 56));
}

class TVersionedModel : public THWDataValidator {
public:
    TVersionedModel(int major, int minor, uint8_t hw) : FMajor(major), FMinor(minor), FHw(hw) {}
    int GetVerMajor() const override { return FMajor; }
    int GetVerMinor() const override { return FMinor; }
    uint8_t GetHVersion() const override { return FHw; }
    // Writes parameters under the key of another model's document.
    void UseKeyOf(const TCommonDataValidator &m) { FDocumentKey = m.DocumentKey(); }

private:
    int FMajor, FMinor;
    uint8_t FHw;
};

// Fills every value of `m` with random bytes; text and graphic records keep
// their slot number in byte 0 and a length within bounds.
inline void FillRandom(THWDataValidator &m, uint32_t seed)
{
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    m.DisplayMode = byte() % 16;
    m.DefaultSpeed = byte() % 5;
    m.DefaultBrightness = byte();
    m.ListMask = static_cast<uint16_t>(rng() & 0x3FFF);
    for (size_t i = 0; i < m.Texts.size(); ++i) {
        for (auto &b : m.Texts[i])
            b = byte();
        m.Texts[i][0] = static_cast<uint8_t>(i);
        m.Texts[i][LED_REC_TEXTLEN] = static_cast<uint8_t>(rng() % (LED_MAX_TEXT_LEN + 1));
    }
    for (size_t i = 0; i < m.Graphs.size(); ++i) {
        for (auto &b : m.Graphs[i])
            b = byte();
        m.Graphs[i][0] = static_cast<uint8_t>(i);
        const uint16_t len = static_cast<uint16_t>(rng() % (LED_MAX_GRAPH_LEN + 1));
        m.Graphs[i][LED_REC_GRAPHLEN] = static_cast<uint8_t>(len & 0xFF);
        m.Graphs[i][LED_REC_GRAPHLEN + 1] = static_cast<uint8_t>(len >> 8);
    }
}

// Copies every stored value of `from` into `to`.
inline void CopyValues(const THWDataValidator &from, THWDataValidator &to)
{
    to.AssignValues(from);
}

} // namespace lumeno::test
