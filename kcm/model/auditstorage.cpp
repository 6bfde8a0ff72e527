// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "auditstorage.h"
#include "auditstorage_p.h"

#include "utils.h"

#include <KLocalizedString>

#include <QFile>
#include <QRegularExpression>

// Holds a pair of audit masks, one for successful and one for failed events, and reads the table
// of events whose line indexes are the bits of those masks. all() opens the file, or the override
// path when one is set, and turns each line into an Audit; eventDescription() supplies the
// translated text. Masks and table are not combined here: all() neither reads nor changes the
// masks.
const char AuditStorage::AuditInfoPath[] = "/varnexfs/fs-audit-info";

// Keys have to match the event names in the file exactly, including case: open finds its text,
// Open would get an empty description.
QMap<QString, QString> AuditStorage::buildAuditTranslates()
{
    QMap<QString, QString> map;
    map.insert(QStringLiteral("modify"), i18nd(Utils::TranslationDomain, "Modify file"));
    map.insert(QStringLiteral("open"), i18nd(Utils::TranslationDomain, "Open file"));
    map.insert(QStringLiteral("create"), i18nd(Utils::TranslationDomain, "Create file"));
    map.insert(QStringLiteral("exec"), i18nd(Utils::TranslationDomain, "Program execute"));
    map.insert(QStringLiteral("delete"), i18nd(Utils::TranslationDomain, "Delete file"));
    map.insert(QStringLiteral("chmod"), i18nd(Utils::TranslationDomain, "Change file access rights"));
    map.insert(QStringLiteral("chown"), i18nd(Utils::TranslationDomain, "Change file owner"));
    map.insert(QStringLiteral("mount"), i18nd(Utils::TranslationDomain, "U(Mount) file system"));
    map.insert(QStringLiteral("module"), i18nd(Utils::TranslationDomain, "Module insmod-rmmod"));
    map.insert(QStringLiteral("uid"), i18nd(Utils::TranslationDomain, "Change UID"));
    map.insert(QStringLiteral("gid"), i18nd(Utils::TranslationDomain, "Change GID"));
    map.insert(QStringLiteral("audit"), i18nd(Utils::TranslationDomain, "Change audit"));
    map.insert(QStringLiteral("acl"), i18nd(Utils::TranslationDomain, "Change file  access control list"));
    map.insert(QStringLiteral("mac"), i18nd(Utils::TranslationDomain, "Change mandatory access rights"));
    map.insert(QStringLiteral("cap"), i18nd(Utils::TranslationDomain, "Change capability"));
    map.insert(QStringLiteral("chroot"), i18nd(Utils::TranslationDomain, "Change root directory"));
    map.insert(QStringLiteral("rename"), i18nd(Utils::TranslationDomain, "Rename"));
    map.insert(QStringLiteral("net"), i18nd(Utils::TranslationDomain, "Network events"));
    return map;
}

const QMap<QString, QString> &AuditStorage::auditTranslates()
{
    // Translated once, on first use: a static initializer would run before the application
    // object exists wherever this library is linked into an executable, and KI18n finds no
    // catalog then.
    static const QMap<QString, QString> translates = buildAuditTranslates();
    return translates;
}

TestHook<QString> &AuditStoragePrivate::auditInfoPathOverride()
{
    static TestHook<QString> hook;
    return hook;
}

AuditStorage::AuditStorage(unsigned long long successAudit, unsigned long long failAudit)
    : m_successAudit(successAudit)
    , m_failAudit(failAudit)
{
}

unsigned long long AuditStorage::successAudit() const
{
    return m_successAudit;
}

void AuditStorage::setSuccessAudit(const unsigned long long &successAudit)
{
    m_successAudit = successAudit;
}

unsigned long long AuditStorage::failAudit() const
{
    return m_failAudit;
}

void AuditStorage::setFailAudit(const unsigned long long &failAudit)
{
    m_failAudit = failAudit;
}

QList<Audit> AuditStorage::all()
{
    const QString &hook = AuditStoragePrivate::auditInfoPathOverride().get();
    const QString path = hook.isEmpty() ? QString::fromLatin1(AuditInfoPath) : hook;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }

    static const QRegularExpression pattern(QStringLiteral("(\\S+):(\\S)"));
    QList<Audit> result;
    for (int lineIndex = 0;; ++lineIndex) {
        QByteArray raw = file.readLine();
        if (raw.isEmpty()) {
            break;
        }
        const int nul = raw.indexOf('\0');
        if (nul >= 0) {
            raw.truncate(nul);
        }
        const QString line = QString::fromLocal8Bit(raw);

        Audit audit;
        audit.rank = lineIndex;
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch()) {
            audit.event = match.captured(1);
            audit.description = eventDescription(audit.event);
            audit.key = match.capturedRef(2).at(0);
        } else {
            // Keeps its line, so that every later event stays on its bit.
            audit.event = QStringLiteral("undefined");
            audit.description = QStringLiteral("undefined");
            audit.key = QChar(0);
        }
        result.append(audit);
    }
    file.close();
    return result;
}

QString AuditStorage::eventDescription(const QString &event)
{
    return auditTranslates().value(event);
}
