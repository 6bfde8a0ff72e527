// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "macattributes.h"
#include "kauthrunner_testing.h"
#include "logcapture.h"
#include "utils.h"

#include <KAuth/Action>
#include <KLocalizedString>

#include <QTest>

#include <clocale>

class MacAttributesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void toCategoryValue_data();
    void toCategoryValue();
    void accessors();
    void macIsEnabled_data();
    void macIsEnabled();
    void macRequest();
};

void MacAttributesTest::cleanup()
{
    KAuthRunnerTesting::resetExecutor();
}

void MacAttributesTest::toCategoryValue_data()
{
    QTest::addColumn<unsigned long long>("mask");
    QTest::addColumn<int>("bit");

    for (int bit = 0; bit < 64; ++bit) {
        QTest::addRow("bit %d", bit) << (1ULL << bit) << bit;
    }
    QTest::newRow("bits 32 and 40: 32 is probed first") << ((1ULL << 32) | (1ULL << 40)) << 32;
    QTest::newRow("bits 0 and 1") << 3ULL << 1;
    QTest::newRow("bits 1 and 3") << 10ULL << 3;
    QTest::newRow("all bits") << ~0ULL << 32;
    QTest::newRow("zero has no bit") << 0ULL << -1;
}

void MacAttributesTest::toCategoryValue()
{
    QFETCH(unsigned long long, mask);
    QFETCH(int, bit);
    QCOMPARE(MacAttributes::toCategoryValue(mask), bit);
}

void MacAttributesTest::accessors()
{
    const MacAttributes none;
    QCOMPARE(none.macLevel(), 0);
    QCOMPARE(none.category(), 0ULL);

    MacAttributes attributes(2, 1ULL << 63);
    QCOMPARE(attributes.macLevel(), 2);
    QCOMPARE(attributes.category(), 1ULL << 63);
    attributes.setMacLevel(255);
    attributes.setCategory(~0ULL);
    QCOMPARE(attributes.macLevel(), 255);
    QCOMPARE(attributes.category(), ~0ULL);
}

void MacAttributesTest::macIsEnabled_data()
{
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("critical");

    QTest::newRow("on") << 0 << QString() << QVariantMap{{QStringLiteral("enabled"), true}} << true << QString();
    QTest::newRow("off") << 0 << QString() << QVariantMap{{QStringLiteral("enabled"), false}} << false << QString();
    QTest::newRow("job failed, data ignored") << 4 << "Authorization denied" << QVariantMap{{QStringLiteral("enabled"), true}} << false
                                              << "Error code 4, text: \"Authorization denied\"!";
    QTest::newRow("empty reply") << 0 << QString() << QVariantMap() << false << "Error code 0, text: \"\"!";
    QTest::newRow("reply without enabled") << 0 << QString() << QVariantMap{{QStringLiteral("state"), true}} << false << QString();
}

void MacAttributesTest::macIsEnabled()
{
    QFETCH(int, errorCode);
    QFETCH(QString, errorText);
    QFETCH(QVariantMap, data);
    QFETCH(bool, enabled);
    QFETCH(QString, critical);

    int calls = 0;
    KAuthRunnerTesting::setExecutor([&](const KAuth::Action &) {
        ++calls;
        return KAuthRunner::Result{errorCode, errorText, data};
    });

    LogCapture log;
    QCOMPARE(MacAttributes::macIsEnabled(), enabled);
    QCOMPARE(calls, 1);
    QCOMPARE(log.messages(QtCriticalMsg), critical.isEmpty() ? QStringList() : QStringList{critical});
}

// The request the helper gets: the access action, the helper id, the query key without a
// value and the caller's locale.
void MacAttributesTest::macRequest()
{
    QString name;
    QString helperId;
    QVariantMap arguments;
    KAuthRunnerTesting::setExecutor([&](const KAuth::Action &action) {
        name = action.name();
        helperId = action.helperId();
        arguments = action.arguments();
        return KAuthRunner::Result{0, QString(), QVariantMap{{QStringLiteral("enabled"), true}}};
    });

    QVERIFY(MacAttributes::macIsEnabled());
    QCOMPARE(name, QStringLiteral("org.devicerules.kcm.devsrules.access"));
    QCOMPARE(helperId, QString::fromLatin1(Utils::HelperId));
    QCOMPARE(arguments.keys(), (QStringList{QStringLiteral("languages"), QStringLiteral("lcmessages"), QStringLiteral("mac_check_enabled")}));
    QVERIFY(arguments.contains(QStringLiteral("mac_check_enabled")));
    QVERIFY(!arguments.value(QStringLiteral("mac_check_enabled")).isValid());
    QCOMPARE(arguments.value(QStringLiteral("languages")).toStringList(), KLocalizedString::languages());
    QCOMPARE(arguments.value(QStringLiteral("lcmessages")).toString(), QString::fromLocal8Bit(std::setlocale(LC_MESSAGES, nullptr)));
}

QTEST_GUILESS_MAIN(MacAttributesTest)
#include "macattributestest.moc"
