// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "macattributes.h"
#include "kauthrunner_testing.h"
#include "logcapture.h"
#include "protocol.h"
#include "requestrecorder.h"
#include "teststrings.h"
#include "utils.h"

#include <KAuth/Action>
#include <KLocalizedString>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <zelta/labeldb_testing.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <functional>
#include <memory>

class MacAttributesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void levels_data();
    void levels();
    void categories_data();
    void categories();
    void databaseUnavailable_data();
    void databaseUnavailable();
    void toCategoryValue_data();
    void toCategoryValue();
    void accessors();
    void macIsEnabled_data();
    void macIsEnabled();
    void oneAnswerInAScope_data();
    void oneAnswerInAScope();
    void macRequest();

private:
    QString writeFile(const QString &name, const QByteArray &content);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest skips the test function when init() fails, so the tests can use m_dir without checking it
// again.
void MacAttributesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void MacAttributesTest::cleanup()
{
    // The executor set in macIsEnabled() refers to that function's local variables, so it has to
    // be gone before another test can send a request.
    KAuthRunnerTesting::resetExecutor();
    // The paths point into m_dir, so they are withdrawn before the directory is deleted.
    zelta_labeldb_set_files_for_testing(nullptr, nullptr);
    m_dir.reset();
}

// Returns the full path, or an empty string when the file can't be opened or the write comes up
// short, so callers check for empty first. The QFile is closed on return, which flushes the
// content before the library reads it.
QString MacAttributesTest::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    return path;
}

// Rows as "name|rank|valid|checked".
static QStringList rows(const QList<MacAttribute> &attributes)
{
    QStringList result;
    for (const MacAttribute &attribute : attributes) {
        // The two flags are cast to int so that they print as 1 or 0: a valid, unchecked level
        // Secret of rank 2 becomes "Secret|2|1|0".
        result << QStringLiteral("%1|%2|%3|%4").arg(attribute.name).arg(attribute.rank).arg(int(attribute.valid)).arg(int(attribute.checked));
    }
    return result;
}

void MacAttributesTest::levels_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // The file order 0, 2, 1 comes back unchanged, so levels are not sorted by rank.
    QTest::newRow("database order") << QByteArray("0 Unclassified\n2 Secret\n1 Confidential\n")
                                    << strings({"Unclassified|0|1|0", "Secret|2|1|0", "Confidential|1|1|0"});
    // The comment, the blank line, the line without a number and rank 300 are dropped, while 255
    // is still accepted. The name runs to the end of the line, so "Top Secret" keeps its space.
    QTest::newRow("comments and malformed lines") << QByteArray("# levels\n\n3 Top Secret\nx bad\n300 too high\n255 Highest\n")
                                                  << strings({"Top Secret|3|1|0", "Highest|255|1|0"});
    // An empty file is a readable database without levels. It gives an empty list, not the
    // placeholder row of a file that can't be opened.
    QTest::newRow("empty database") << QByteArray() << QStringList();
}

void MacAttributesTest::levels()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    const QString path = writeFile(QStringLiteral("levels"), content);
    QVERIFY(!path.isEmpty());
    zelta_labeldb_set_files_for_testing(QFile::encodeName(path).constData(), nullptr);
    LogCapture log;
    QCOMPARE(rows(MacAttributes::levels()), expected);
    // Malformed lines are skipped silently, so no row of this table may log a warning.
    QCOMPARE(log.messages(QtWarningMsg), QStringList());
}

void MacAttributesTest::categories_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // The rank of a category is the index of its mask bit, and masks may be hexadecimal or
    // decimal: 0x4 gives 2 and 1024, which is 2 to the power of 10, gives 10.
    QTest::newRow("bits by mask") << QByteArray("0x1 Staff\n0x4 Finance\n1024 Legal\n") << strings({"Staff|0|1|0", "Finance|2|1|0", "Legal|10|1|0"});
    // A zero mask has no bit to report, so both spellings of it are left out and only bit 1
    // remains.
    QTest::newRow("mask 0 skipped") << QByteArray("0 Nothing\n0x2 Second\n0x0 Zero\n") << strings({"Second|1|1|0"});
    // These masks need 64 unsigned bits on the whole way: 0x100000000 cut to 32 bits would become
    // zero and the row would vanish.
    QTest::newRow("bits 31, 32 and 63") << QByteArray("0x80000000 High\n0x100000000 Above\n0x8000000000000000 Top\n")
                                        << strings({"High|31|1|0", "Above|32|1|0", "Top|63|1|0"});
    QTest::newRow("empty database") << QByteArray("# none yet\n") << QStringList();
}

void MacAttributesTest::categories()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    const QString path = writeFile(QStringLiteral("categories"), content);
    QVERIFY(!path.isEmpty());
    zelta_labeldb_set_files_for_testing(nullptr, QFile::encodeName(path).constData());
    LogCapture log;
    QCOMPARE(rows(MacAttributes::categories()), expected);
    QCOMPARE(log.messages(QtWarningMsg), QStringList());
}

// The placeholder row, and a warning that ends with the system's text for the failed open.
void MacAttributesTest::databaseUnavailable_data()
{
    QTest::addColumn<bool>("levelsDatabase");
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<int>("error");

    QTest::newRow("levels missing") << true << "missing" << ENOENT;
    // "plain" is a regular file, so using it as a directory fails with ENOTDIR rather than ENOENT.
    // The two codes show that the warning carries the actual reason.
    QTest::newRow("levels under a file") << true << "plain/levels" << ENOTDIR;
    QTest::newRow("categories missing") << false << "missing" << ENOENT;
    QTest::newRow("categories under a file") << false << "plain/categories" << ENOTDIR;
}

void MacAttributesTest::databaseUnavailable()
{
    QFETCH(bool, levelsDatabase);
    QFETCH(QString, relativePath);
    QFETCH(int, error);

    QVERIFY(!writeFile(QStringLiteral("plain"), "0 x\n").isEmpty());
    const QByteArray path = QFile::encodeName(m_dir->filePath(relativePath));
    // Both databases get the bad path, so the same setup serves whichever of the two functions the
    // row calls.
    zelta_labeldb_set_files_for_testing(path.constData(), path.constData());

    LogCapture log;
    const QList<MacAttribute> result = levelsDatabase ? MacAttributes::levels() : MacAttributes::categories();
    // The placeholder has an empty name, rank 0 and valid off, which sets it apart from a real
    // level 0 such as "Unclassified|0|1|0".
    QCOMPARE(rows(result), strings({"|0|0|0"}));

    const QString prefix = levelsDatabase ? QStringLiteral("Unable to get information about privacy levels. Error: ")
                                          : QStringLiteral("Unable to get category information. Error: ");
    // Comparing the whole list also proves that the failure is logged just once. The expected text
    // comes from strerror() at run time because it depends on the locale.
    QCOMPARE(log.messages(QtWarningMsg), QStringList{prefix + QString::fromLocal8Bit(std::strerror(error))});
}

// With several bits set the result is neither simply the lowest nor the highest: bits 32 and 40
// give the lower one, while mask 3 (bits 0 and 1) gives 1 and mask 10 (bits 1 and 3) gives 3.
void MacAttributesTest::toCategoryValue_data()
{
    QTest::addColumn<unsigned long long>("mask");
    QTest::addColumn<int>("bit");

    for (int bit = 0; bit < 64; ++bit) {
        // The shift needs the ULL suffix, since a plain int can't hold the higher bits.
        QTest::addRow("bit %d", bit) << (1ULL << bit) << bit;
    }
    QTest::newRow("bits 32 and 40: 32 is probed first") << ((1ULL << 32) | (1ULL << 40)) << 32;
    QTest::newRow("bits 0 and 1") << 3ULL << 1;
    QTest::newRow("bits 1 and 3") << 10ULL << 3;
    QTest::newRow("all bits") << ~0ULL << 32;
    // -1 lies outside the range 0 to 63, so it can't be mistaken for a bit.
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

    // The top bit would not survive a detour through a 32-bit type.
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
    // The data claims true, yet the error code wins: the result is false and the failure is logged
    // as critical.
    QTest::newRow("job failed, data ignored") << 4 << "Authorization denied" << QVariantMap{{QStringLiteral("enabled"), true}} << false
                                              << "Error code 4, text: \"Authorization denied\"!";
    // A reply without any data counts as a failure even with code 0, whereas the next row, with
    // data but no "enabled" key, is quietly taken as off.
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
    KAuthRunnerTesting::setExecutor([&](const KAuth::Action &action) {
        ++calls;
        return KAuthRunnerTesting::answer(action, KAuthRunner::Result{errorCode, errorText, data});
    });

    LogCapture log;
    QCOMPARE(MacAttributes::macIsEnabled(), enabled);
    // One request per call also when it fails: there is no retry. Nor is an answer kept, or later
    // rows would see an earlier one.
    QCOMPARE(calls, 1);
    QCOMPARE(log.messages(QtCriticalMsg), critical.isEmpty() ? QStringList() : QStringList{critical});
}

// Inside a scope the helper is asked once, whatever it answered, and a nested scope shares
// that answer; once the outermost scope ends, the next call asks again.
void MacAttributesTest::oneAnswerInAScope_data()
{
    macIsEnabled_data();
}

void MacAttributesTest::oneAnswerInAScope()
{
    QFETCH(int, errorCode);
    QFETCH(QString, errorText);
    QFETCH(QVariantMap, data);
    QFETCH(bool, enabled);

    int calls = 0;
    // Every later ask finds MAC switched.
    KAuthRunnerTesting::setExecutor([&](const KAuth::Action &action) {
        ++calls;
        const KAuthRunner::Result later{0, QString(), QVariantMap{{QStringLiteral("enabled"), !enabled}}};
        return KAuthRunnerTesting::answer(action, calls == 1 ? KAuthRunner::Result{errorCode, errorText, data} : later);
    });

    LogCapture log;
    {
        const MacAttributes::AnswerScope request;
        QCOMPARE(MacAttributes::macIsEnabled(), enabled);
        {
            const MacAttributes::AnswerScope nested;
            QCOMPARE(MacAttributes::macIsEnabled(), enabled);
        }
        QCOMPARE(MacAttributes::macIsEnabled(), enabled);
        QCOMPARE(calls, 1);
    }
    QCOMPARE(MacAttributes::macIsEnabled(), !enabled);
    QCOMPARE(calls, 2);
}

// The request the helper gets: the access action, the helper id, a timeout the helper's
// slowest answer stays within, the query key without a value and the caller's locale.
void MacAttributesTest::macRequest()
{
    // The recorder has to be in place before the call, since it captures the request while
    // answering it.
    RequestRecorder request(KAuthRunner::Result{0, QString(), QVariantMap{{QStringLiteral("enabled"), true}}});

    QVERIFY(MacAttributes::macIsEnabled());
    QCOMPARE(request.name, QStringLiteral("org.devicerules.kcm.devsrules.access"));
    QCOMPARE(request.helperId, QString::fromLatin1(Utils::HelperId));
    QCOMPARE(request.timeout, Protocol::RequestTimeoutMs);
    // keys() of a QVariantMap is sorted, so the order is fixed. The request identifier is absent
    // because the recorder takes it out of the arguments.
    QCOMPARE(request.arguments.keys(), (QStringList{QStringLiteral("languages"), QStringLiteral("lcmessages"), QStringLiteral("mac_check_enabled")}));
    // value() also returns an invalid variant for a missing key, so presence is checked before the
    // missing value.
    QVERIFY(request.arguments.contains(QStringLiteral("mac_check_enabled")));
    QVERIFY(!request.arguments.value(QStringLiteral("mac_check_enabled")).isValid());
    QCOMPARE(request.arguments.value(QStringLiteral("languages")).toStringList(), KLocalizedString::languages());
    // A null locale makes setlocale() report the current setting without changing it.
    QCOMPARE(request.arguments.value(QStringLiteral("lcmessages")).toString(), QString::fromLocal8Bit(std::setlocale(LC_MESSAGES, nullptr)));
}

QTEST_GUILESS_MAIN(MacAttributesTest)
#include "macattributestest.moc"
