// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <map>
#include <memory>
#include <string>

// A temporary device-access database and fake platform tools for the helper's tasks.
// Fake tool behaviours: "exit:<code>[:<stderr>]", "kill", "hang" or "missing". Every
// run appends "<tool> <arguments>" to the run log.
class TaskFixture
{
public:
    static const QString AdminTool;
    static const QString MacTool;

    TaskFixture();
    ~TaskFixture();

    bool isValid() const;

    // false (with the reason in error()) when the script could not be written.
    bool writeTool(const QString &tool, const QString &behaviour);
    QString toolPath(const QString &tool) const;
    QString databaseDirectory() const;
    QStringList runs() const;
    void clearRuns();
    QString error() const;

    // Every stored record, read back through the library; throws what the library throws.
    static std::map<std::string, VEXA::Dev> devices();
    static std::map<std::string, VEXA::Rule> rules();

    // Complete requests as the module sends them (the MAC pair included).
    static QVariantMap deviceRequest(const QString &task, const QString &name, const QString &oldName = QString());
    static QVariantMap ruleRequest(const QString &task, const QString &name);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
};
