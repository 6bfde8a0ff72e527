// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// Collects the messages of the data model's logging category while it lives, so that tests
// can check what was logged and how often. Messages of other categories pass through.
class LogCapture
{
public:
    using Entry = QPair<QtMsgType, QString>;

    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Entry> entries() const
    {
        return m_entries;
    }
    QStringList messages(QtMsgType type) const
    {
        QStringList result;
        for (const Entry &entry : m_entries) {
            if (entry.first == type) {
                result << entry.second;
            }
        }
        return result;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && context.category && qstrcmp(context.category, "org.devicerules.kcm.model") == 0) {
            s_current->m_entries.append({type, message});
            return;
        }
        if (s_current && s_current->m_previous) {
            s_current->m_previous(type, context, message);
        }
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QList<Entry> m_entries;
};
