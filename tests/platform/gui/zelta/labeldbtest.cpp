// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <zelta/labeldb.h>
#include <zelta/labeldb_testing.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using Entries = QList<QPair<QByteArray, quint64>>;

namespace {

Entries readLevels()
{
    Entries entries;
    zelta_levdb *db = openlevdb_r();
    if (!db) {
        return entries;
    }
    if (setlevent_r(db) >= 0) {
        while (zelta_levent *entry = getlevent_r(db)) {
            entries.append({QByteArray(entry->name), entry->level});
            freelevent_r(entry);
        }
        endlevent_r(db);
    }
    closelevdb_r(db);
    return entries;
}

Entries readCategories()
{
    Entries entries;
    zelta_catdb *db = opencatdb_r();
    if (!db) {
        return entries;
    }
    if (setcatent_r(db) >= 0) {
        while (zelta_catent *entry = getcatent_r(db)) {
            entries.append({QByteArray(entry->name), entry->mask});
            freecatent_r(entry);
        }
        endcatent_r(db);
    }
    closecatdb_r(db);
    return entries;
}

// Non-comment, non-empty lines of a file.
int entryLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#')) {
            ++count;
        }
    }
    return count;
}

} // namespace

class LabelDbTest : public QObject
{
    Q_OBJECT

private:
    QString write(const char *name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
            return QString();
        }
        return path;
    }
    void useFiles(const QString &levels, const QString &categories)
    {
        zelta_labeldb_set_files_for_testing(QFile::encodeName(levels).constData(), QFile::encodeName(categories).constData());
    }

    QTemporaryDir m_dir;

private Q_SLOTS:
    void cleanup()
    {
        zelta_labeldb_set_files_for_testing(nullptr, nullptr);
    }

    void levels_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Entries>("expected");
        QTest::newRow("plain") << QByteArray("0 Unclassified\n1 Restricted\n") << Entries{{"Unclassified", 0}, {"Restricted", 1}};
        QTest::newRow("file order, not number order") << QByteArray("3 Secret\n1 Low\n") << Entries{{"Secret", 3}, {"Low", 1}};
        QTest::newRow("comments, blank lines, surrounding space")
            << QByteArray("# levels\n\n   \n  2\t Top secret  \r\n#3 Hidden\n") << Entries{{"Top secret", 2}};
        QTest::newRow("no final newline") << QByteArray("7 Seven") << Entries{{"Seven", 7}};
        QTest::newRow("largest level") << QByteArray("255 Max\n") << Entries{{"Max", 255}};
        QTest::newRow("malformed lines are skipped") << QByteArray(
            "256 TooHigh\n-1 Negative\nx Letter\n4\n5x Glued\n0x1 Hex\n99999999999999999999999 Huge\n6 Good\n")
                                                     << Entries{{"Good", 6}};
        QTest::newRow("8-bit names byte for byte") << QByteArray("1 Gehe\xefm\n") << Entries{{"Gehe\xefm", 1}};
        QTest::newRow("empty file") << QByteArray() << Entries{};
    }

    void levels()
    {
        QFETCH(QByteArray, content);
        QFETCH(Entries, expected);
        useFiles(write("levels", content), QString());
        QCOMPARE(readLevels(), expected);
    }

    void categories_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Entries>("expected");
        QTest::newRow("hex and decimal") << QByteArray("0x1 One\n2 Two\n0X8 Eight\n") << Entries{{"One", 1}, {"Two", 2}, {"Eight", 8}};
        QTest::newRow("high bits keep the full width")
            << QByteArray("0x80000000 Bit31\n0x100000000 Bit32\n0x8000000000000000 Bit63\n18446744073709551615 All\n")
            << Entries{{"Bit31", 0x80000000ULL}, {"Bit32", 0x100000000ULL}, {"Bit63", 0x8000000000000000ULL}, {"All", ~0ULL}};
        QTest::newRow("leading zero is decimal, not octal") << QByteArray("010 Ten\n") << Entries{{"Ten", 10}};
        QTest::newRow("zero mask is passed on") << QByteArray("0 None\n") << Entries{{"None", 0}};
        QTest::newRow("malformed lines are skipped") << QByteArray(
            "0x10000000000000000 Beyond64\n18446744073709551616 Beyond64\n0x Bare\n0x0x4 Twice\n0xg Bad\n-1 Neg\n0x4\n0x4 Ok\n")
                                                     << Entries{{"Ok", 4}};
    }

    void categories()
    {
        QFETCH(QByteArray, content);
        QFETCH(Entries, expected);
        useFiles(QString(), write("categories", content));
        QCOMPARE(readCategories(), expected);
    }

    void rewindReadsAgain()
    {
        useFiles(write("levels", "0 A\n1 B\n"), write("categories", "0x1 C\n"));
        zelta_levdb *levels = openlevdb_r();
        QVERIFY(levels);
        QCOMPARE(setlevent_r(levels), 0);
        zelta_levent *first = getlevent_r(levels);
        QVERIFY(first);
        QCOMPARE(QByteArray(first->name), QByteArray("A"));
        freelevent_r(first);
        QCOMPARE(setlevent_r(levels), 0);
        first = getlevent_r(levels);
        QVERIFY(first);
        QCOMPARE(QByteArray(first->name), QByteArray("A"));
        freelevent_r(first);
        closelevdb_r(levels);
    }

    void missingDatabaseSetsErrno()
    {
        useFiles(m_dir.filePath(QStringLiteral("absent-levels")), m_dir.filePath(QStringLiteral("absent-categories")));
        errno = 0;
        QVERIFY(!openlevdb_r());
        QCOMPARE(errno, ENOENT);
        errno = 0;
        QVERIFY(!opencatdb_r());
        QCOMPARE(errno, ENOENT);
    }

    void nullHandles()
    {
        errno = 0;
        QVERIFY(setlevent_r(nullptr) < 0);
        QCOMPARE(errno, EINVAL);
        errno = 0;
        QVERIFY(setcatent_r(nullptr) < 0);
        QCOMPARE(errno, EINVAL);
        QVERIFY(!getlevent_r(nullptr));
        QVERIFY(!getcatent_r(nullptr));
        // Releasing nothing is harmless, as with free().
        freelevent_r(nullptr);
        freecatent_r(nullptr);
        closelevdb_r(nullptr);
        closecatdb_r(nullptr);
    }

    void shippedDefaults()
    {
        const QString levels = QStringLiteral(ZELTA_DATA_DIR "/levels");
        const QString categories = QStringLiteral(ZELTA_DATA_DIR "/categories");
        useFiles(levels, categories);
        const Entries levelEntries = readLevels();
        const Entries categoryEntries = readCategories();
        // Every line of the shipped files that is not a comment is an entry.
        QVERIFY(!levelEntries.isEmpty());
        QCOMPARE(levelEntries.size(), entryLines(levels));
        QCOMPARE(categoryEntries.size(), entryLines(categories));
        quint64 seen = 0;
        for (const auto &category : categoryEntries) {
            // One bit each, no bit twice.
            QVERIFY(category.second != 0 && (category.second & (category.second - 1)) == 0);
            QVERIFY((seen & category.second) == 0);
            seen |= category.second;
        }
    }
};

QTEST_GUILESS_MAIN(LabelDbTest)

#include "labeldbtest.moc"
