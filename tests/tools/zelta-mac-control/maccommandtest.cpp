// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "maccommand.h"
#include "macsetting.h"
#include "macsetting_testing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>
#include <sys/stat.h>

using ZeltaMacControl::MacCommand;

class MacCommandTest : public QObject
{
    Q_OBJECT

private:
    struct Result
    {
        int code;
        QString out;
        QString err;
    };

    // Calls the command as a function, with privilege passed as a plain flag, so both the root and
    // the ordinary user paths can be tested whoever runs the tests.
    Result run(const QStringList &arguments, bool privileged)
    {
        std::vector<std::string> words;
        for (const QString &argument : arguments) {
            words.push_back(argument.toStdString());
        }
        std::ostringstream out;
        std::ostringstream err;
        const int code = MacCommand::run(words, privileged, out, err);
        return {code, QString::fromStdString(out.str()), QString::fromStdString(err.str())};
    }

    // Gives "<absent>" when the file cannot be opened, which keeps a missing file distinct from an
    // empty one. The data rows use the same word, so a row's content can be compared directly with
    // this result.
    QByteArray setting() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("zelta/mac-control"));
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        ZeltaMacControl::MacSettingTesting::setSettingFile(QFile::encodeName(m_path).toStdString());
    }

    void cleanup()
    {
        ZeltaMacControl::MacSettingTesting::setSettingFile(std::string());
    }

    void isEnabled_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QString>("expectedError");
        // A missing file means off and is no fault, so standard error stays empty. An empty file,
        // further down, is also off but is reported.
        QTest::newRow("no setting file") << QByteArray("<absent>") << 1 << QString();
        QTest::newRow("enabled") << QByteArray("enabled=1\n") << 0 << QString();
        QTest::newRow("disabled") << QByteArray("enabled=0\n") << 1 << QString();
        QTest::newRow("comments and spaces") << QByteArray("# on\n\n  enabled=1 \r\n") << 0 << QString();
        QTest::newRow("last line counts") << QByteArray("enabled=1\nenabled=0\n") << 1 << QString();
        QTest::newRow("empty file") << QByteArray("") << 1 << QStringLiteral("holds no \"enabled=\" line");
        QTest::newRow("other value") << QByteArray("enabled=yes\n") << 1 << QStringLiteral(":1: not understood");
        QTest::newRow("garbage after a valid line") << QByteArray("enabled=1\nrm -rf\n") << 1 << QStringLiteral(":2: not understood");
        // The content is a single comment line of 8192 bytes, so only its size, over the limit of
        // 4096, can be the reason for the error.
        QTest::newRow("oversized") << QByteArray(8192, '#') << 1 << QStringLiteral("larger than 4096 bytes");
    }

    void isEnabled()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expectedCode);
        QFETCH(QString, expectedError);
        // The "no setting file" row skips the write, and so leaves the parent directory missing
        // too.
        if (content != "<absent>") {
            QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
            // The file object ends with this block, which flushes and closes it before the command
            // reads the path.
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Reading needs no privilege: the helper and administrators both ask.
        const Result result = run({QStringLiteral("is-enabled")}, false);
        QCOMPARE(result.code, expectedCode);
        // Even when the file is faulty the answer is still printed; the complaint goes to standard
        // error alone.
        QCOMPARE(result.out, expectedCode == 0 ? QStringLiteral("enabled\n") : QStringLiteral("disabled\n"));
        if (expectedError.isEmpty()) {
            QCOMPARE(result.err, QString());
        } else {
            QVERIFY2(result.err.contains(expectedError) && result.err.contains(m_path), qPrintable(result.err));
        }
        // Asking must not alter the file, nor create one in the row where it is absent.
        QCOMPARE(setting(), content);
    }

    void switchesRoundTrip()
    {
        // With this umask a plain create would give 0600 for the file and 0700 for its directory.
        // The exact modes checked below therefore show that the command sets them regardless of
        // the caller's umask.
        const mode_t previous = ::umask(077);
        QCOMPARE(run({QStringLiteral("enable")}, true).code, 0);
        ::umask(previous);
        QCOMPARE(run({QStringLiteral("is-enabled")}, true).code, 0);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(m_path).path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0755));

        QCOMPARE(run({QStringLiteral("disable")}, true).code, 0);
        QCOMPARE(run({QStringLiteral("is-enabled")}, true).code, 1);
        // The leading newline requires at least one other line before the setting, so a file
        // holding just "enabled=0" would fail here.
        QVERIFY(setting().endsWith("\nenabled=0\n"));
        // Enabling twice is no error.
        QCOMPARE(run({QStringLiteral("enable")}, true).code, 0);
        QCOMPARE(run({QStringLiteral("enable")}, true).code, 0);
        QVERIFY(setting().endsWith("\nenabled=1\n"));
        // No temporary file stays beside the setting.
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mac-control")});
    }

    // Help is for anyone, and touches nothing.
    void help_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("--help") << QStringLiteral("--help");
        QTest::newRow("-h") << QStringLiteral("-h");
        QTest::newRow("help") << QStringLiteral("help");
    }

    void help()
    {
        QFETCH(QString, argument);
        const Result result = run({argument}, false);
        QCOMPARE(result.code, 0);
        QVERIFY2(result.out.startsWith(QLatin1String("usage: zelta-mac-control is-enabled|enable|disable\n")), qPrintable(result.out));
        QVERIFY2(result.out.contains(QLatin1String("77 ")), qPrintable(result.out));
        QCOMPARE(result.err, QString());
        // No setting file existed before, and asking for help must not create one.
        QCOMPARE(setting(), QByteArray("<absent>"));
    }

    void refusedCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QString>("expectedError");
        const QString usage = QStringLiteral("usage: zelta-mac-control is-enabled|enable|disable\n");
        QTest::newRow("enable by a user") << QStringList{QStringLiteral("enable")} << false << 77
                                          << QStringLiteral("zelta-mac-control: enable: needs root; only root may switch");
        QTest::newRow("disable by a user") << QStringList{QStringLiteral("disable")} << false << 77
                                           << QStringLiteral("zelta-mac-control: disable: needs root; only root may switch");
        // The usage errors run as privileged, so exit 64 cannot be confused with the refusal for
        // lack of root, which is 77.
        QTest::newRow("no command") << QStringList{} << true << 64 << usage;
        QTest::newRow("unknown command") << QStringList{QStringLiteral("status")} << true << 64 << usage;
        // A valid first word is not enough: the surplus word must stop the switch instead of being
        // ignored.
        QTest::newRow("extra argument") << QStringList{QStringLiteral("enable"), QStringLiteral("now")} << true << 64 << usage;
        QTest::newRow("option-like argument") << QStringList{QStringLiteral("--enable")} << true << 64 << usage;
    }

    void refusedCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, privileged);
        QFETCH(int, expectedCode);
        QFETCH(QString, expectedError);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A known content to compare with at the end. An enable that slipped through would change
        // the value, and a disable would add the text that the command writes before its line.
        file.write("enabled=0\n");
        // Closed by hand because the object lives until the end of the test, while the command
        // must find the bytes on disk now.
        file.close();

        const Result result = run(arguments, privileged);
        QCOMPARE(result.code, expectedCode);
        QVERIFY2(result.err.contains(expectedError), qPrintable(result.err));
        QCOMPARE(result.out, QString());
        QCOMPARE(setting(), QByteArray("enabled=0\n"));
    }

    void failedWriteIsReportedAndCleanedUp()
    {
        // The setting's place is taken by a directory: the rename must fail, loudly.
        QVERIFY(QDir().mkpath(m_path));
        const Result result = run({QStringLiteral("enable")}, true);
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(m_path + QStringLiteral(": cannot replace: ")), qPrintable(result.err));
        QVERIFY(QFileInfo(m_path).isDir());
        // The filter lists files only, so the directory at m_path does not count, and hidden names
        // are included. An empty list means the temporary file was removed after the failed
        // rename.
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(MacCommandTest)

#include "maccommandtest.moc"
