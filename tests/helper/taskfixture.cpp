// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "taskfixture.h"
#include "helpertools_testing.h"
#include "utils.h"

#include <vexa/devicesfile.h>
#include <vexa/rulesfile.h>
#include <vexa/testing.h>

#include <QDir>
#include <QFile>

#include <cstdio>

const QString TaskFixture::AdminTool = QStringLiteral("admin");
const QString TaskFixture::MacTool = QStringLiteral("mac");

namespace {
// Short enough for the hanging cases, long enough for a loaded machine to start a shell.
constexpr int ShortTimeoutMs = 1500;

template<typename Record, typename File>
std::map<std::string, Record> readBack(File &file)
{
    std::map<std::string, Record> copies;
    file.load();
    for (auto &entry : file.items) {
        copies.emplace(entry.first, *entry.second);
        delete entry.second;
    }
    file.items.clear();
    return copies;
}
} // namespace

TaskFixture::TaskFixture()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    if (!m_dir->isValid() || !QDir(m_dir->path()).mkpath(QStringLiteral("db"))) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    VEXA::Testing::setDatabaseDirectory(QFile::encodeName(databaseDirectory()).toStdString());
    HelperToolsTesting::setToolPaths(toolPath(AdminTool), toolPath(MacTool));
    HelperToolsTesting::setToolTimeoutMs(ShortTimeoutMs);
}

TaskFixture::~TaskFixture()
{
    HelperToolsTesting::reset();
    VEXA::Testing::resetDatabaseDirectory();
}

bool TaskFixture::isValid() const
{
    return m_error.isEmpty();
}

QString TaskFixture::error() const
{
    return m_error;
}

QString TaskFixture::toolPath(const QString &tool) const
{
    return m_dir->filePath(tool);
}

QString TaskFixture::databaseDirectory() const
{
    return m_dir->filePath(QStringLiteral("db"));
}

bool TaskFixture::writeTool(const QString &tool, const QString &behaviour)
{
    const QString kind = behaviour.section(QLatin1Char(':'), 0, 0);
    if (kind == QLatin1String("missing")) {
        QFile::remove(toolPath(tool));
        return true;
    }
    QString action;
    QString stderrText;
    if (kind == QLatin1String("exit")) {
        action = QStringLiteral("exit %1").arg(behaviour.section(QLatin1Char(':'), 1, 1).toInt());
        stderrText = behaviour.section(QLatin1Char(':'), 2);
    } else if (kind == QLatin1String("kill")) {
        action = QStringLiteral("kill -KILL $$");
    } else if (kind == QLatin1String("hang")) {
        action = QStringLiteral("exec sleep 600");
    } else {
        m_error = QStringLiteral("unknown fake tool behaviour ") + behaviour;
        return false;
    }
    // printf's format keeps escapes such as \000 in the stderr text working.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "printf '%s %s\\n' '%1' \"$*\" >> '%2'\n"
                                          "printf '%3' >&2\n"
                                          "%4\n")
                               .arg(tool, m_dir->filePath(QStringLiteral("runs.log")), stderrText, action);
    // A new file each time: rewriting a script in place could hit one still being executed.
    const QString path = toolPath(tool);
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script.toUtf8()) < 0) {
        m_error = file.errorString();
        return false;
    }
    file.close();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_error = file.errorString();
        return false;
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        m_error = QStringLiteral("cannot install ") + path;
        return false;
    }
    return true;
}

QStringList TaskFixture::runs() const
{
    QFile file(m_dir->filePath(QStringLiteral("runs.log")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TaskFixture::clearRuns()
{
    QFile::remove(m_dir->filePath(QStringLiteral("runs.log")));
}

std::map<std::string, VEXA::Dev> TaskFixture::devices()
{
    return readBack<VEXA::Dev>(VEXA::DevicesFile::instance());
}

std::map<std::string, VEXA::Rule> TaskFixture::rules()
{
    return readBack<VEXA::Rule>(VEXA::RulesFile::instance());
}

QVariantMap TaskFixture::deviceRequest(const QString &task, const QString &name, const QString &oldName)
{
    using Id = Utils::ParameterId;
    return {
        {task, QVariant()},
        {Utils::argumentById(Id::NewName), name},
        {Utils::argumentById(Id::DeviceName), oldName.isNull() ? QStringLiteral("") : oldName},
        {Utils::argumentById(Id::Username), QStringLiteral("root")},
        {Utils::argumentById(Id::Groupname), QStringLiteral("plugdev")},
        {Utils::argumentById(Id::Permissions), 0640},
        {Utils::argumentById(Id::Description), QStringLiteral("USB stick")},
        {Utils::argumentById(Id::Enabled), true},
        {Utils::argumentById(Id::Expressions), QStringList{QStringLiteral("SUBSYSTEM==\"usb\""), QStringLiteral("ATTRS{idVendor}==\"0781\"")}},
        {Utils::argumentById(Id::MacLevel), 2},
        {Utils::argumentById(Id::MacCategories), qlonglong(0x5)},
        {Utils::argumentById(Id::SuccessAudit), qlonglong(0x3)},
        {Utils::argumentById(Id::FailedAudit), qlonglong(0x10)},
        {Utils::argumentById(Id::Rules), QStringList{QStringLiteral("usb-storage")}},
    };
}

QVariantMap TaskFixture::ruleRequest(const QString &task, const QString &name)
{
    using Id = Utils::ParameterId;
    return {
        {task, QVariant()},
        {Utils::argumentById(Id::RuleName), name},
        {Utils::argumentById(Id::Description), QStringLiteral("all storage")},
        {Utils::argumentById(Id::Enabled), true},
        {Utils::argumentById(Id::Expressions), QStringList{QStringLiteral("SUBSYSTEM==\"block\"")}},
    };
}
