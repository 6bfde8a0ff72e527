// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Checks the shipped data files in two ways: the format of fs-audit-info in the source tree, and
// the result of running the install rules into a temporary directory. install() runs cmake and
// keeps its output in m_installLog, which the tests print when an install fails. Installed files
// are compared with their sources through readAll, whose "<absent>" keeps a file that cannot be
// opened apart from an empty one. The second test needs its order: install, change the result,
// install again.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

} // namespace

class DataFilesTest : public QObject
{
    Q_OBJECT

private:
    // Runs the data directory's install rules into destination; returns the exit code.
    int install(const QString &destination)
    {
        QProcess cmake;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // DESTDIR is put in front of the absolute install paths, so /etc/zelta lands in etc/zelta
        // below destination and not in the running system.
        environment.insert(QStringLiteral("DESTDIR"), destination);
        cmake.setProcessEnvironment(environment);
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(CMAKE_COMMAND_PATH), {QStringLiteral("--install"), QStringLiteral(DATA_BINARY_DIR)});
        if (!cmake.waitForFinished(60000)) {
            // A cmake that cannot be started or runs longer than a minute ends here. Like a crash
            // below, it gives -1, which no caller can take for the 0 of success.
            return -1;
        }
        m_installLog = QString::fromLocal8Bit(cmake.readAll());
        return cmake.exitStatus() == QProcess::NormalExit ? cmake.exitCode() : -1;
    }

    QString m_installLog;

private Q_SLOTS:
    void auditInfoFile()
    {
        QFile file(QStringLiteral(DATA_SOURCE_DIR "/fs-audit-info"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Eighteen lines and the final newline.
        QCOMPARE(lines.size(), 19);
        // The split leaves an empty last piece only when the text ends in a newline.
        QCOMPARE(lines.last(), QByteArray());

        const QSet<QString> known = {QStringLiteral("modify"),
            QStringLiteral("open"),
            QStringLiteral("create"),
            QStringLiteral("exec"),
            QStringLiteral("delete"),
            QStringLiteral("chmod"),
            QStringLiteral("chown"),
            QStringLiteral("mount"),
            QStringLiteral("module"),
            QStringLiteral("uid"),
            QStringLiteral("gid"),
            QStringLiteral("audit"),
            QStringLiteral("acl"),
            QStringLiteral("mac"),
            QStringLiteral("cap"),
            QStringLiteral("chroot"),
            QStringLiteral("rename"),
            QStringLiteral("net")};
        // A lower-case name, a colon and exactly one character that is not blank: "open:" and
        // "open:xy" would both fail.
        const QRegularExpression format(QStringLiteral("^([a-z]+):(\\S)$"));
        QSet<QString> names;
        QSet<QString> keys;
        for (int i = 0; i < 18; ++i) {
            const QRegularExpressionMatch match = format.match(QString::fromLatin1(lines.at(i)));
            QVERIFY2(match.hasMatch(), lines.at(i).constData());
            QVERIFY2(known.contains(match.captured(1)), lines.at(i).constData());
            names.insert(match.captured(1));
            keys.insert(match.captured(2));
        }
        // Eighteen lines yielding all eighteen known names means that none is missing or repeated.
        // Eighteen distinct keys likewise mean that no two names share one.
        QCOMPARE(names, known);
        QCOMPARE(keys.size(), 18);
    }

    void installKeepsExistingSettings()
    {
        QTemporaryDir destination;
        QVERIFY(destination.isValid());
        QVERIFY2(install(destination.path()) == 0, qPrintable(m_installLog));

        const QString zelta = destination.filePath(QStringLiteral("etc/zelta/"));
        for (const char *name : {"levels", "categories", "security-mode", "mac-control"}) {
            const QString installed = zelta + QLatin1String(name);
            QCOMPARE(readAll(installed), readAll(QStringLiteral(DATA_SOURCE_DIR "/zelta/") + QLatin1String(name)));
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(installed).constData(), &info), 0);
            // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so
            // those must be clear as well.
            QCOMPARE(info.st_mode & 07777, mode_t(0644));
        }
        QCOMPARE(readAll(destination.filePath(QStringLiteral("varnexfs/fs-audit-info"))), readAll(QStringLiteral(DATA_SOURCE_DIR "/fs-audit-info")));
        QCOMPARE(readAll(zelta + QLatin1String("security-mode")).trimmed(), QByteArray("2"));
        QCOMPARE(readAll(zelta + QLatin1String("mac-control")).trimmed(), QByteArray("enabled=1"));

        // The administrator's choices survive a reinstall; a removed file comes back.
        {
            // The inner block closes the file at its end, which flushes the new text to disk
            // before the second install looks at it.
            QFile setting(zelta + QLatin1String("mac-control"));
            QVERIFY(setting.open(QIODevice::WriteOnly | QIODevice::Truncate));
            setting.write("enabled=0\n");
        }
        QVERIFY(QFile::remove(zelta + QLatin1String("levels")));
        QVERIFY2(install(destination.path()) == 0, qPrintable(m_installLog));
        // The shipped file says enabled=1, so an overwritten setting would show here.
        QCOMPARE(readAll(zelta + QLatin1String("mac-control")), QByteArray("enabled=0\n"));
        QCOMPARE(readAll(zelta + QLatin1String("levels")), readAll(QStringLiteral(DATA_SOURCE_DIR "/zelta/levels")));
    }
};

QTEST_GUILESS_MAIN(DataFilesTest)

#include "datafilestest.moc"
