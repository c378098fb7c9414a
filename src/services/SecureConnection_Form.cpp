/*
 * Builds a dialog with three file rows for one TLS address: CA certificates, client certificate
 * and client key, each with a line edit and a file browser. Files hands back the trimmed entries.
 * Problem checks them in a fixed order: certificate and key must come as a pair, the CA and
 * certificate files must open for reading, and the key must pass ReadPrivateFile. The overridden
 * accept shows the first problem in a red label and keeps the dialog open, closing it only when
 * Problem is empty.
 */
#include "SecureConnection_Form.h"

#include "PrivateFile.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumeno {

// The address appears only in the intro text and through Address(); the rows start with the given
// files.
TSecureConnectionForm::TSecureConnectionForm(const QString &address, const TTlsFiles &files, QWidget *parent)
    : QDialog(parent), FAddress(address)
{
    setObjectName(QStringLiteral("SecureConnectionForm"));
    setWindowTitle(tr("Secure Connection"));
    auto *layout = new QVBoxLayout(this);
    // The window grows with a wrapped text and a reason shown after OK.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    auto *intro = new QLabel(
        tr("TLS settings for %1.\n\n"
           "The server's certificate must chain to the CA certificates given here (or to the\n"
           "system's trust store when none are given) and must name the server's host.\n"
           "A client certificate and its key are needed only when the server demands one;\n"
           "the key file must not be readable by others.")
            .arg(address),
        this);
    intro->setObjectName(QStringLiteral("lblIntro"));
    layout->addWidget(intro);
    auto *grid = new QGridLayout();
    const QString pem = tr("Certificates (*.pem *.crt);;All files (*)");
    // Each row's edit gets a placeholder telling what an empty entry means.
    FCa = AddFileRow(grid, 0, tr("CA certificates:"), QString::fromStdString(files.Ca), pem);
    FCa->setObjectName(QStringLiteral("edCa"));
    FCa->setPlaceholderText(tr("the system's trust store"));
    FCert = AddFileRow(grid, 1, tr("Client certificate:"), QString::fromStdString(files.Cert), pem);
    FCert->setObjectName(QStringLiteral("edCert"));
    FCert->setPlaceholderText(tr("none"));
    FKey = AddFileRow(grid, 2, tr("Client key:"), QString::fromStdString(files.Key),
                      tr("Keys (*.pem *.key);;All files (*)"));
    FKey->setObjectName(QStringLiteral("edKey"));
    FKey->setPlaceholderText(tr("none"));
    layout->addLayout(grid);
    FProblem = new QLabel(this);
    FProblem->setObjectName(QStringLiteral("lblProblem"));
    FProblem->setStyleSheet(QStringLiteral("color: #b00020;"));
    FProblem->setWordWrap(true);
    FProblem->hide();
    layout->addWidget(FProblem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Adds one label, edit and Browse button to the given grid row and returns the edit. The label
// doubles as the file dialog's caption.
QLineEdit *TSecureConnectionForm::AddFileRow(QGridLayout *grid, int row, const QString &label, const QString &value,
                                             const QString &filter)
{
    auto *edit = new QLineEdit(value, this);
    edit->setMinimumWidth(320);
    auto *caption = new QLabel(label, this);
    caption->setBuddy(edit);
    auto *browse = new QPushButton(tr("Browse…"), this);
    // The file dialog opens at the edit's current text; cancelling it returns an empty name, which
    // leaves the entry unchanged.
    connect(browse, &QPushButton::clicked, this, [this, edit, label, filter] {
        const QString chosen = QFileDialog::getOpenFileName(this, label, edit->text(), filter);
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(browse, row, 2);
    return edit;
}

// Only surrounding blanks are dropped: " /a b.pem " becomes "/a b.pem".
TTlsFiles TSecureConnectionForm::Files() const
{
    TTlsFiles f;
    f.Ca = FCa->text().trimmed().toStdString();
    f.Cert = FCert->text().trimmed().toStdString();
    f.Key = FKey->text().trimmed().toStdString();
    return f;
}

// Returns the first problem found, or an empty string. An empty CA entry is allowed (the trust
// store is used), and so is leaving both certificate and key empty.
QString TSecureConnectionForm::Problem() const
{
    const TTlsFiles f = Files();
    // Exactly one of the two being empty is refused: a certificate without a key, or a key without
    // a certificate.
    if (f.Cert.empty() != f.Key.empty())
        return tr("A client certificate needs its key, and a key its certificate.");
    // Opening is the readability test; the first file that fails gives its name and the system's
    // error text.
    for (const std::string &path : {f.Ca, f.Cert}) {
        if (path.empty())
            continue;
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return tr("%1 cannot be read: %2").arg(file.fileName(), file.errorString());
    }
    if (!f.Key.empty()) {
        std::string content;
        // The key is read through ReadPrivateFile, which also reports the file's permissions.
        // Others being able to read or write it gets its own message with the chmod hint; any
        // other error is worded by PrivateFileErrorText.
        const TPrivateFileResult r = ReadPrivateFile(f.Key, content);
        switch (r.Error) {
        case pfOk: break;
        case pfOthersRead:
        case pfOthersWrite:
            return tr("The key file %1 is refused: others can read it, or others than its owner can write it "
                      "(chmod 600 or 640).")
                .arg(QString::fromStdString(f.Key));
        default:
            return tr("The key file cannot be used: %1")
                .arg(QString::fromStdString(PrivateFileErrorText(f.Key, r)));
        }
    }
    return QString();
}

// Reads back what the label shows, so a hidden label counts as no problem even if it still holds
// old text.
QString TSecureConnectionForm::ShownProblem() const
{
    return FProblem->isHidden() ? QString() : FProblem->text();
}

// On a problem the label shows it and the dialog stays open; on success the label is hidden before
// the normal accept closes the dialog.
void TSecureConnectionForm::accept()
{
    const QString problem = Problem();
    if (!problem.isEmpty()) {
        FProblem->setText(problem);
        FProblem->show();
        return;
    }
    FProblem->hide();
    QDialog::accept();
}

} // namespace lumeno
