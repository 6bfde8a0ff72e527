// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <admpaths.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// vexa-adm run in this process against a database, a state and rules files in a temporary
// directory, with a fake udevadm that records its runs and, when asked, a fake udevd.
class AdmSandbox
{
public:
    AdmSandbox();
    ~AdmSandbox();
    AdmSandbox(const AdmSandbox &) = delete;
    AdmSandbox &operator=(const AdmSandbox &) = delete;

    bool isValid() const;
    QString path(const QString &name) const;
    const VexaAdm::AdmPaths &paths() const;

    int run(const QStringList &args, QString *out = nullptr, QString *err = nullptr, bool privileged = true) const;

    // udevd counts as running while its control socket exists; a commit then reloads.
    void startFakeUdevd();
    // Every udevadm run so far, one line of arguments each.
    QStringList udevadmRuns() const;

    // Every file under the sandbox but the fake udevadm's own: its bytes and inode, to show
    // that a command wrote nothing.
    struct FileState
    {
        QByteArray bytes;
        quint64 inode = 0;
        bool operator==(const FileState &other) const
        {
            return bytes == other.bytes && inode == other.inode;
        }
    };
    QMap<QString, FileState> files() const;

    // A command line split at spaces, with '...' quoting words that hold spaces or quotes.
    static QStringList words(const QString &line);

    static QByteArray read(const QString &file);
    static bool write(const QString &file, const QByteArray &contents);

private:
    QTemporaryDir m_root;
    VexaAdm::AdmPaths m_paths;
    int m_socket = -1;
};
