// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "taskfixture.h"
#include "utils.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>

#include <QDir>
#include <QFile>

namespace {
// Gives the task tests a database directory of their own below the fixture's temporary directory
// and reads the stored records back as plain copies. The constructor redirects the library to that
// directory and the destructor undoes this, so the library's file instances may only be used while
// a fixture lives. The static readers and request builders need no fixture object, but the readers
// see whatever directory is set at that moment. Copies are made because the loaded set is
// destroyed on return.
template<typename Record, typename File>
std::map<std::string, Record> readBack(File &file)
{
    std::map<std::string, Record> copies;
    const VEXA::LoadedItems loaded(file);
    for (const auto &entry : loaded.items()) {
        copies.emplace(entry.first, *entry.second);
    }
    return copies;
}
} // namespace

TaskFixture::TaskFixture()
{
    if (!isValid()) {
        return;
    }
    if (!QDir().mkpath(databaseDirectory())) {
        setError(QStringLiteral("no temporary directory"));
        return;
    }
    VEXA::DatabaseDirectoryTesting::setDirectory(QFile::encodeName(databaseDirectory()).toStdString());
}

TaskFixture::~TaskFixture()
{
    VEXA::DatabaseDirectoryTesting::resetDirectory();
}

QString TaskFixture::databaseDirectory() const
{
    return filePath(QStringLiteral("db"));
}

std::map<std::string, VEXA::Dev> TaskFixture::devices()
{
    return readBack<VEXA::Dev>(VEXA::DevicesFile::instance());
}

std::map<std::string, VEXA::Rule> TaskFixture::rules()
{
    return readBack<VEXA::Rule>(VEXA::RulesFile::instance());
}

// A null oldName, the default, is sent as an empty but non-null string, so the key always holds a
// text.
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
