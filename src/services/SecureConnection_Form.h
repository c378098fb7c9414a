#pragma once
// The Secure Connection dialog: the files of one TLS address (tls://,
// rfc2217+tls://): the CA certificates its server's certificate must chain
// to (empty: the system's trust store) and the client certificate and key
// for a server that demands one. OK checks the entries first and keeps the
// dialog open with the reason shown in it when they are unusable: a
// certificate without its key, a file that cannot be read, a key file that
// others can read or others than its owner can write. The action bar keeps
// the accepted files per address in the settings file.
//
// Window thread only.

#include "PortAddress.h"

#include <QDialog>
#include <QString>

class QGridLayout;
class QLabel;
class QLineEdit;

namespace lumeno {

class TSecureConnectionForm : public QDialog {
    Q_OBJECT
public:
    TSecureConnectionForm(const QString &address, const TTlsFiles &files, QWidget *parent = nullptr);

    const QString &Address() const { return FAddress; }
    // The files as entered (blanks around them dropped).
    TTlsFiles Files() const;
    // Why the entries cannot be used; empty when they can.
    QString Problem() const;
    // The reason shown after a refused OK (empty while none).
    QString ShownProblem() const;

    QLineEdit *CaEdit() const { return FCa; }
    QLineEdit *CertEdit() const { return FCert; }
    QLineEdit *KeyEdit() const { return FKey; }

    // Refuses with the reason shown in the dialog while Problem() is not empty.
    void accept() override;

private:
    QLineEdit *AddFileRow(QGridLayout *grid, int row, const QString &label, const QString &value,
                          const QString &filter);

    QString FAddress;
    QLineEdit *FCa = nullptr;
    QLineEdit *FCert = nullptr;
    QLineEdit *FKey = nullptr;
    QLabel *FProblem = nullptr;
};

} // namespace lumeno
