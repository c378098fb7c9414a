#pragma once
// Scripts the window framework's message-box seam for a test: answers the
// boxes in order (Cancel once the answers run out) and records every box.

#include "Base_Form1.h"

#include <QString>
#include <utility>
#include <vector>

namespace lumeno {

class ScriptedBoxes {
public:
    explicit ScriptedBoxes(std::vector<int> answers = {}) : FAnswers(std::move(answers))
    {
        FPrevious =
            TBaseForm::SetMessageBoxHandler([this](const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons) {
                Texts.push_back(msg);
                Types.push_back(type);
                Buttons.push_back(buttons);
                return FNext < FAnswers.size() ? FAnswers[FNext++] : int(mrCancel);
            });
    }
    ~ScriptedBoxes() { TBaseForm::SetMessageBoxHandler(FPrevious); }
    ScriptedBoxes(const ScriptedBoxes &) = delete;
    ScriptedBoxes &operator=(const ScriptedBoxes &) = delete;

    std::vector<QString> Texts;
    std::vector<TMsgDlgType> Types;
    std::vector<TMsgDlgButtons> Buttons;

private:
    std::vector<int> FAnswers;
    size_t FNext = 0;
    TMessageBoxHandler FPrevious;
};

} // namespace lumeno
