// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "auditstorage.h"
#include "auditstorage_testing.h"
#include "utils.h"

#include <KLocalizedString>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The descriptions are translated once, on first use, so German is made the active language
// before anything asks for one.
class AuditStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase() once, and init() and cleanup() around every data row.
    void initTestCase();
    void init();
    void cleanup();
    void readsFile_data();
    void readsFile();
    void unreadableFile_data();
    void unreadableFile();
    void fixedPath();
    void shippedFile();
    void descriptions_data();
    void descriptions();
    void masks();

private:
    QString writeFile(const QByteArray &content);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Translations are looked up in a directory given at build time, so the German texts do not depend
// on an installed catalog.
void AuditStorageTest::initTestCase()
{
    KLocalizedString::addDomainLocaleDir(Utils::TranslationDomain, QStringLiteral(DEVICERULES_LOCALE_DIR));
    KLocalizedString::setLanguages({QStringLiteral("de")});
}

// Each data row gets its own directory. unreadableFile() depends on this: its mkdir() would fail
// in the second row if "adir" were still there.
void AuditStorageTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void AuditStorageTest::cleanup()
{
    // The path override is dropped before the directory it points into is deleted.
    AuditStorageTesting::resetAuditInfoPath();
    m_dir.reset();
}

// Returns the path of the written file, or an empty string when opening fails or fewer bytes than
// given were written. Callers have to check for the empty string.
QString AuditStorageTest::writeFile(const QByteArray &content)
{
    const QString path = m_dir->filePath(QStringLiteral("fs-audit-info"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    // The file is closed when this function returns, so its content is flushed before the storage
    // opens it.
    return path;
}

// Turns literals into the list form that readsFile() builds from the parsed entries. "\\0" stays
// two visible characters, a backslash and a zero.
static QStringList rowList(std::initializer_list<const char *> rows)
{
    QStringList list;
    for (const char *row : rows) {
        list << QString::fromUtf8(row);
    }
    return list;
}

// Rows written as "event|key|rank"; a NUL key is written as "\0".
void AuditStorageTest::readsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("event") << QByteArray("modify:m\n") << rowList({"modify|m|0"});
    QTest::newRow("leading spaces") << QByteArray("  open:o\n") << rowList({"open|o|0"});
    // The event may contain colons itself: "a:b:c" splits into event "a:b" and key "c".
    QTest::newRow("last usable colon") << QByteArray("a:b:c\n") << rowList({"a:b|c|0"});
    QTest::newRow("first key character") << QByteArray("chmod:ab\n") << rowList({"chmod|a|0"});
    // The rank is the line's position, counted from 0, and a malformed line still uses one up.
    // After three bad lines "net" therefore has rank 3; skipping them would give it 0 and shift
    // its bit.
    QTest::newRow("malformed lines keep their bit") << QByteArray("exec: x\nnoColon\n\nnet:n\n")
                                                    << rowList({"undefined|\\0|0", "undefined|\\0|1", "undefined|\\0|2", "net|n|3"});
    QTest::newRow("empty middle line") << QByteArray("modify:m\n\nopen:o\n") << rowList({"modify|m|0", "undefined|\\0|1", "open|o|2"});
    QTest::newRow("no final newline") << QByteArray("modify:m\nnet:n") << rowList({"modify|m|0", "net|n|1"});
    QTest::newRow("CRLF") << QByteArray("modify:m\r\nopen:o\r\n") << rowList({"modify|m|0", "open|o|1"});
    // The length is passed because the literal contains NUL bytes: 10 bytes for the first line and
    // 14 for the second. The first line is cut to "mo", which has no colon, and the second to
    // "modify:m", which is complete.
    QTest::newRow("NUL ends the line's text") << QByteArray("mo\0dify:m\nmodify:m\0junk\n", 24) << rowList({"undefined|\\0|0", "modify|m|1"});
    // An empty file gives no entries at all, not one undefined entry.
    QTest::newRow("empty file") << QByteArray() << QStringList();

    // Bits 31 and 63: the 32nd and the 64th line.
    QByteArray wide;
    QStringList wideRows;
    // The 62 filler lines have no colon and show up as undefined, yet they push the two real lines
    // to ranks 31 and 63.
    for (int line = 0; line < 64; ++line) {
        if (line == 31 || line == 63) {
            const QByteArray event = "e" + QByteArray::number(line);
            wide += event + ":k\n";
            wideRows << QString::fromLatin1(event) + QStringLiteral("|k|") + QString::number(line);
        } else {
            wide += "#\n";
            wideRows << QStringLiteral("undefined|\\0|") + QString::number(line);
        }
    }
    QTest::newRow("bits 31 and 63") << wide << wideRows;
}

void AuditStorageTest::readsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);

    const QString path = writeFile(content);
    QVERIFY(!path.isEmpty());
    AuditStorageTesting::setAuditInfoPath(path);

    const QList<Audit> audits = AuditStorage::all();
    QStringList actual;
    for (const Audit &audit : audits) {
        // A NUL character would be invisible in a failure message, so it is replaced by the text
        // used in the expected rows.
        const QString key = audit.key.isNull() ? QStringLiteral("\\0") : QString(audit.key);
        actual << audit.event + QLatin1Char('|') + key + QLatin1Char('|') + QString::number(audit.rank);
        // Reading the file says nothing about what is audited, so both flags start out false.
        QVERIFY(!audit.success);
        QVERIFY(!audit.failed);
        if (audit.key.isNull()) {
            QCOMPARE(audit.description, QStringLiteral("undefined"));
        } else {
            // For an event without a known description, such as "e31", both sides are empty.
            QCOMPARE(audit.description, AuditStorage::eventDescription(audit.event));
        }
    }
    QCOMPARE(actual, rows);
}

void AuditStorageTest::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "does-not-exist";
    QTest::newRow("directory") << "adir";
}

void AuditStorageTest::unreadableFile()
{
    QFETCH(QString, name);
    // The directory is created in both rows; the row "missing" simply does not use it.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("adir")));
    AuditStorageTesting::setAuditInfoPath(m_dir->filePath(name));
    QVERIFY(AuditStorage::all().isEmpty());
}

void AuditStorageTest::fixedPath()
{
    QCOMPARE(QString::fromLatin1(AuditStorage::AuditInfoPath), QStringLiteral("/varnexfs/fs-audit-info"));
}

// The file the platform installs: every line an event this module can describe, each on its
// own bit with its own key.
void AuditStorageTest::shippedFile()
{
    AuditStorageTesting::setAuditInfoPath(QStringLiteral(DEVICERULES_SHIPPED_AUDIT_INFO));
    const QList<Audit> audits = AuditStorage::all();
    // One line for each of the 18 event names that descriptions_data() lists with a German text.
    QCOMPARE(audits.size(), 18);
    QSet<QChar> keys;
    for (int i = 0; i < audits.size(); ++i) {
        const Audit &audit = audits.at(i);
        // The rank equals the index, so the file has no gap and no reordered line.
        QCOMPARE(audit.rank, i);
        // An empty description means that the event name is unknown, "undefined" that the line
        // could not be parsed. The event is printed to identify the line.
        QVERIFY2(!audit.description.isEmpty(), qPrintable(audit.event));
        QVERIFY2(audit.description != QStringLiteral("undefined"), qPrintable(audit.event));
        keys.insert(audit.key);
    }
    // The set merges equal keys, so two events sharing a key would leave fewer than 18.
    QCOMPARE(keys.size(), 18);
}

void AuditStorageTest::descriptions_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("german");

    QTest::newRow("modify") << "modify"
                            << "Datei ändern";
    QTest::newRow("open") << "open"
                          << "Datei öffnen";
    QTest::newRow("create") << "create"
                            << "Datei erstellen";
    QTest::newRow("exec") << "exec"
                          << "Programm ausführen";
    QTest::newRow("delete") << "delete"
                            << "Datei löschen";
    QTest::newRow("chmod") << "chmod"
                           << "Zugriffsrechte einer Datei ändern";
    QTest::newRow("chown") << "chown"
                           << "Eigentümer einer Datei ändern";
    QTest::newRow("mount") << "mount"
                           << "Dateisystem (aus)hängen";
    QTest::newRow("module") << "module"
                            << "Modul laden/entladen (insmod/rmmod)";
    QTest::newRow("uid") << "uid"
                         << "UID ändern";
    QTest::newRow("gid") << "gid"
                         << "GID ändern";
    QTest::newRow("audit") << "audit"
                           << "Audit-Einstellungen ändern";
    QTest::newRow("acl") << "acl"
                         << "Zugriffssteuerungsliste einer Datei ändern";
    QTest::newRow("mac") << "mac"
                         << "Verbindliche Zugriffsrechte ändern";
    QTest::newRow("cap") << "cap"
                         << "Capabilities ändern";
    QTest::newRow("chroot") << "chroot"
                            << "Wurzelverzeichnis ändern";
    QTest::newRow("rename") << "rename"
                            << "Umbenennen";
    QTest::newRow("net") << "net"
                         << "Netzwerkereignisse";
    // A name without a description gives an empty string, not the name itself, and the lookup is
    // case-sensitive.
    QTest::newRow("unknown") << "unknown" << QString();
    QTest::newRow("case matters") << "Modify" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void AuditStorageTest::descriptions()
{
    QFETCH(QString, event);
    QFETCH(QString, german);
    QCOMPARE(AuditStorage::eventDescription(event), german);
}

void AuditStorageTest::masks()
{
    const AuditStorage none;
    QCOMPARE(none.successAudit(), 0ULL);
    QCOMPARE(none.failAudit(), 0ULL);

    // The two masks differ, so swapping them would show. 5 sets bits 0 and 2, and 1ULL << 63 sets
    // the highest bit, which a 32-bit field would lose.
    AuditStorage storage(5, 1ULL << 63);
    QCOMPARE(storage.successAudit(), 5ULL);
    QCOMPARE(storage.failAudit(), 1ULL << 63);
    storage.setSuccessAudit(~0ULL);
    storage.setFailAudit(0);
    QCOMPARE(storage.successAudit(), ~0ULL);
    QCOMPARE(storage.failAudit(), 0ULL);
}

QTEST_GUILESS_MAIN(AuditStorageTest)
#include "auditstoragetest.moc"
