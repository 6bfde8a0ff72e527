// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Fake platform tools in a temporary directory, which the helper runs in place of the
// installed ones, with a short time limit, for as long as this object lives.
// Behaviours: "exit:<code>[:<stderr>]", "kill[:<stderr>]", "hang[:<stderr>]", "report:<stdout>|<stderr>"
// (exit 0 after writing both) or "missing" (no file at the tool's path). Every run that starts appends "<tool> <arguments>" to the
// run log, so a test sees which tools ran and how.
class FakeTools
{
public:
    static const QString AdminTool;
    static const QString MacTool;
    // Short enough for the hanging cases, long enough for a loaded machine to start a shell.
    static constexpr int TimeoutMs = 1500;

    FakeTools();
    ~FakeTools();
    FakeTools(const FakeTools &) = delete;
    FakeTools &operator=(const FakeTools &) = delete;

    bool isValid() const;
    // The reason when isValid() or writeTool() failed.
    QString error() const;

    // false (with the reason in error()) when the script could not be written.
    bool writeTool(const QString &tool, const QString &behaviour);
    QString toolPath(const QString &tool) const;
    QStringList runs() const;
    void clearRuns();

protected:
    // A path in the temporary directory.
    QString filePath(const QString &name) const;
    void setError(const QString &error);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
};
