#include "FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace lumeno {

QString TFileDialog::QtFilter() const
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString desc = parts[i];
        // "All (*.png;*.bmp)" already names its patterns; Qt reads the last
        // parenthesis, so give it the space-separated form.
        const int paren = desc.indexOf(QLatin1Char('('));
        if (paren >= 0)
            desc = desc.left(paren).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

QString TFileDialog::FilterExtension(int index) const
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    const int at = 2 * (index - 1) + 1;
    QString pattern = (at > 0 && at < parts.size()) ? parts[at] : DefaultExt;
    if (pattern.contains(QLatin1Char(';')))
        pattern = DefaultExt;
    pattern.remove(QLatin1String("*."));
    return pattern;
}

bool TFileDialog::Execute(QWidget *parent)
{
    if (OnExecute)
        return OnExecute(*this, parent);
    const QString qtFilter = QtFilter();
    const QStringList filters = qtFilter.split(QStringLiteral(";;"));
    QString selected = (FilterIndex >= 1 && FilterIndex <= filters.size()) ? filters[FilterIndex - 1] : QString();
    QString name;
    if (Kind == fdOpen) {
        name = QFileDialog::getOpenFileName(parent, Title, FileName, qtFilter, &selected, QFileDialog::ReadOnly);
    } else {
        name = QFileDialog::getSaveFileName(parent, Title, FileName, qtFilter, &selected);
    }
    if (name.isEmpty())
        return false;
    FilterIndex = std::max(1, static_cast<int>(filters.indexOf(selected)) + 1);
    if (Kind == fdSave && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + FilterExtension(FilterIndex);
    FileName = name;
    return true;
}

} // namespace lumeno
