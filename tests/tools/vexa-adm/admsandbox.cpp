// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admsandbox.h"

#include <admcommand.h>
#include <admpaths_testing.h>

#include <vexa/databasedirectory_testing.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstring>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The seams are process-wide: two sandboxes at once would leave the tool pointed at the
// system's files when the first goes.
const AdmSandbox *active = nullptr;

} // namespace

AdmSandbox::AdmSandbox()
{
    if (active) {
        qFatal("AdmSandbox: another sandbox is in use; destroy it first");
    }
    active = this;
    QDir().mkpath(path(QStringLiteral("db")));
    QDir().mkpath(path(QStringLiteral("rules.d")));
    VEXA::DatabaseDirectoryTesting::setDirectory(path(QStringLiteral("db")).toStdString());
    m_paths.stateFile = path(QStringLiteral("db/device-control")).toStdString();
    m_paths.lockFile = path(QStringLiteral("db/.vexa-adm.lock")).toStdString();
    m_paths.resetRulesFile = path(QStringLiteral("rules.d/00-vexa-dcc-reset.rules")).toStdString();
    m_paths.rulesFile = path(QStringLiteral("rules.d/60-vexa-dcc.rules")).toStdString();
    m_paths.lateRulesFile = path(QStringLiteral("rules.d/72-vexa-dcc-late.rules")).toStdString();
    m_paths.reportFile = path(QStringLiteral("db/last-commit.json")).toStdString();
    m_paths.unlistedFile = path(QStringLiteral("db/unlisted-devices")).toStdString();
    m_paths.pendingUndoFile = path(QStringLiteral("db/pending-undo")).toStdString();
    m_paths.unlistedRulesFile = path(QStringLiteral("rules.d/61-vexa-dcc-unlisted.rules")).toStdString();
    m_paths.udevControlSocket = path(QStringLiteral("control")).toStdString();
    m_paths.udevadm = path(QStringLiteral("udevadm")).toStdString();
    VexaAdm::AdmPathsTesting::setPaths(m_paths);
    write(path(QStringLiteral("udevadm")), QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nexit 0\n").arg(path(QStringLiteral("udevadm.args"))).toUtf8());
    QFile::setPermissions(path(QStringLiteral("udevadm")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

AdmSandbox::~AdmSandbox()
{
    if (m_socket >= 0) {
        ::close(m_socket);
    }
    VexaAdm::AdmPathsTesting::resetPaths();
    VEXA::DatabaseDirectoryTesting::resetDirectory();
    active = nullptr;
}

bool AdmSandbox::isValid() const
{
    return m_root.isValid() && QFileInfo(path(QStringLiteral("db"))).isDir();
}

QString AdmSandbox::path(const QString &name) const
{
    return m_root.filePath(name);
}

const VexaAdm::AdmPaths &AdmSandbox::paths() const
{
    return m_paths;
}

int AdmSandbox::run(const QStringList &args, QString *out, QString *err, bool privileged) const
{
    std::vector<std::string> words;
    for (const QString &arg : args) {
        words.push_back(arg.toStdString());
    }
    std::ostringstream o;
    std::ostringstream e;
    const int code = VexaAdm::AdmCommand::run(words, privileged, o, e);
    if (out) {
        *out = QString::fromStdString(o.str());
    }
    if (err) {
        *err = QString::fromStdString(e.str());
    }
    return code;
}

void AdmSandbox::startFakeUdevd()
{
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(QString::fromStdString(m_paths.udevControlSocket));
    qstrncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path));
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        qWarning("cannot bind the fake udevd socket: %s", std::strerror(errno));
    }
}

QStringList AdmSandbox::udevadmRuns() const
{
    const QByteArray runs = read(path(QStringLiteral("udevadm.args")));
    return runs == "<missing>" ? QStringList() : QString::fromUtf8(runs).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QMap<QString, AdmSandbox::FileState> AdmSandbox::files() const
{
    QMap<QString, FileState> state;
    QDirIterator it(m_root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String("/udevadm")) || file.endsWith(QLatin1String("/udevadm.args"))) {
            continue;
        }
        struct stat status;
        FileState entry;
        entry.bytes = read(file);
        entry.inode = ::lstat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_ino : 0;
        state.insert(QDir(m_root.path()).relativeFilePath(file), entry);
    }
    return state;
}

QStringList AdmSandbox::words(const QString &line)
{
    QStringList result;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            inWord = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (inWord) {
                result << word;
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        result << word;
    }
    return result;
}

QByteArray AdmSandbox::read(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool AdmSandbox::write(const QString &file, const QByteArray &contents)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contents) == contents.size();
}
