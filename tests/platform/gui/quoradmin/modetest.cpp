// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <quoradmin/mode.h>
#include <quoradmin/mode_testing.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class ModeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        QuorAdmin::ModeTesting::setModeFile(std::string());
    }

    void modeFromSetting_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("expected");
        QTest::newRow("mode 2 with newline") << QByteArray("2\n") << 2;
        QTest::newRow("mode 1") << QByteArray("1") << 1;
        QTest::newRow("surrounding white space") << QByteArray("  3 \r\n") << 3;
        QTest::newRow("zero") << QByteArray("0\n") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("text") << QByteArray("two\n") << 0;
        QTest::newRow("trailing garbage") << QByteArray("2x\n") << 0;
        QTest::newRow("two numbers") << QByteArray("2 2\n") << 0;
        QTest::newRow("negative") << QByteArray("-2\n") << 0;
        QTest::newRow("beyond int") << QByteArray("99999999999\n") << 0;
        QTest::newRow("oversized file") << QByteArray(4096, '2') << 0;
        QTest::newRow("NUL inside") << QByteArray("2\0\n", 3) << 0;
    }

    void modeFromSetting()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("security-mode"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        QuorAdmin::ModeTesting::setModeFile(QFile::encodeName(path).toStdString());
        QCOMPARE(QuorAdmin::Mode::getCurrentMode(), expected);
    }

    void missingOrUnreadableSetting()
    {
        QTemporaryDir dir;
        QuorAdmin::ModeTesting::setModeFile(QFile::encodeName(dir.filePath(QStringLiteral("absent"))).toStdString());
        QCOMPARE(QuorAdmin::Mode::getCurrentMode(), 0);
        // A directory in its place cannot be read as a setting.
        QuorAdmin::ModeTesting::setModeFile(QFile::encodeName(dir.path()).toStdString());
        QCOMPARE(QuorAdmin::Mode::getCurrentMode(), 0);
    }

    void shippedDefaultMakesMacAvailable()
    {
        QuorAdmin::ModeTesting::setModeFile(QUORADMIN_DEFAULT_MODE_FILE);
        QCOMPARE(QuorAdmin::Mode::getCurrentMode(), 2);
    }
};

QTEST_GUILESS_MAIN(ModeTest)

#include "modetest.moc"
