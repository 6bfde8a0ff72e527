// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "jsoneventlog.h"
#include "recorddump.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/error.h>
#include <vexa/jsonevents.h>
#include <vexa/recordcheck.h>
#include <vexa/recordnames.h>
#include <vexa/recordreader.h>
#include <vexa/recordspans.h>
#include <vexa/recordtable.h>
#include <vexa/recordtable_testing.h>
#include <vexa/rulesfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <climits>
#include <functional>
#include <sys/stat.h>

namespace {

VEXA::Dev makeDevice(const std::string &name)
{
    VEXA::Dev device;
    device.setName(name);
    device.setDescription("a device");
    device.setEnabled(true);
    device.setUser("root");
    device.setGroup("plugdev");
    device.setMode(0660);
    device.setLev(2);
    device.setCat(0x5);
    device.setSuccAudit(0x3);
    device.setFailAudit(0x1);
    device.expressions() = {"SUBSYSTEM==\"usb\"", "ATTRS{idVendor}==\"0951\""};
    device.rules() = {"storage"};
    return device;
}

VEXA::Rule makeRule(const std::string &name)
{
    VEXA::Rule rule;
    rule.setName(name);
    rule.setDescription("a rule");
    rule.setEnabled(true);
    rule.expressions() = {"KERNEL==\"sd*\""};
    return rule;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray("<unreadable>");
    }
    return file.readAll();
}

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

std::list<std::string> utf8List(const QVariant &value)
{
    std::list<std::string> list;
    const QStringList texts = value.toStringList();
    for (const QString &text : texts) {
        list.push_back(utf8(text));
    }
    return list;
}

// The fields a row changes: "name", "user", "group", "mode", "expressions", "rules".
void apply(const QVariantMap &changes, VEXA::Item &item)
{
    if (changes.contains(QStringLiteral("name"))) {
        item.setName(utf8(changes.value(QStringLiteral("name")).toString()));
    }
    if (changes.contains(QStringLiteral("expressions"))) {
        item.expressions() = utf8List(changes.value(QStringLiteral("expressions")));
    }
    auto *device = dynamic_cast<VEXA::Dev *>(&item);
    if (!device) {
        return;
    }
    if (changes.contains(QStringLiteral("user"))) {
        device->setUser(utf8(changes.value(QStringLiteral("user")).toString()));
    }
    if (changes.contains(QStringLiteral("group"))) {
        device->setGroup(utf8(changes.value(QStringLiteral("group")).toString()));
    }
    if (changes.contains(QStringLiteral("mode"))) {
        device->setMode(changes.value(QStringLiteral("mode")).toInt());
    }
    if (changes.contains(QStringLiteral("rules"))) {
        device->rules() = utf8List(changes.value(QStringLiteral("rules")));
    }
}

QVariantMap expressions(const QStringList &texts)
{
    return {{QStringLiteral("expressions"), texts}};
}

// A stored document of the given records, in the form the library writes it.
template<typename R>
QByteArray writtenDocument(const std::vector<R> &records)
{
    typename VEXA::Internal::RecordTable<R>::Records map;
    for (const R &record : records) {
        map.emplace(record.name(), std::make_unique<R>(record));
    }
    return QByteArray::fromStdString(VEXA::Internal::RecordTable<R>::document(map));
}

// The same records one after the other, in the order given, with the library's header and footer.
template<typename R>
QByteArray documentInOrder(const std::vector<R> &records)
{
    std::string out = VEXA::Internal::RecordTable<R>::header();
    for (const R &record : records) {
        if (&record != &records.front()) {
            out += ',';
        }
        VEXA::Internal::RecordCodec::write(record, out);
    }
    return QByteArray::fromStdString(out + VEXA::Internal::RecordTable<R>::footer());
}

template<typename R>
bool inWrittenForm(const QByteArray &bytes)
{
    const std::string text = bytes.toStdString();
    return bool(VEXA::Internal::RecordSpans<R>::scan(text, VEXA::Internal::RecordTable<R>::header(), VEXA::Internal::RecordTable<R>::footer()));
}

// Devices whose bytes hold every escape the writer gives, names that sort around an escaped
// one, and every number at the end of its range.
std::vector<VEXA::Dev> escapedDevices()
{
    VEXA::Dev plain = makeDevice("a-first");
    VEXA::Dev limits = makeDevice("m-middle");
    limits.setEnabled(false);
    limits.setMode(INT_MIN);
    limits.setLev(255);
    limits.setCat(~0UL);
    limits.setSuccAudit(~0U);
    limits.setFailAudit(0);
    limits.expressions().clear();
    limits.rules().clear();
    VEXA::Dev escaped = makeDevice("quote\"back\\slash\x01\x7f \xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
    escaped.setDescription("tab\there\nline\r\b\f\x1f/ \xc3\xa4");
    escaped.setMode(INT_MAX);
    VEXA::Dev last = makeDevice("z-last");
    last.setMode(0);
    last.setUser("");
    return {plain, limits, escaped, last};
}

} // namespace

class VexaDatabaseTest : public QObject
{
    Q_OBJECT

private:
    QString devicesPath() const
    {
        return m_dir->filePath(QStringLiteral("devices.json"));
    }
    QString rulesPath() const
    {
        return m_dir->filePath(QStringLiteral("rules.json"));
    }
    std::string loadDevices()
    {
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.load();
        const std::string dump = dumpItems(file.items);
        freeItems(file.items);
        return dump;
    }
    std::string loadRules()
    {
        VEXA::RulesFile &file = VEXA::RulesFile::instance();
        file.load();
        const std::string dump = dumpItems(file.items);
        freeItems(file.items);
        return dump;
    }
    void writeDevicesFile(const QByteArray &bytes)
    {
        QFile file(devicesPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    std::unique_ptr<QTemporaryDir> m_dir;

    // Adds the changed record beside another one, then replaces the stored original with it.
    template<typename File, typename R>
    void checkWrites(File &file, const char *fileName, const R &original, const R &other, const R &changed, const QString &problem)
    {
        QCOMPARE(QString::fromStdString(VEXA::RecordCheck::problem(changed)), problem);

        const std::function<void()> writes[] = {[&] { file.add(changed); }, [&] { file.update(original.name(), changed); }};
        for (int i = 0; i < 2; ++i) {
            QFile::remove(m_dir->filePath(QLatin1String(fileName)));
            file.add(other);
            if (i == 1) {
                file.add(original);
            }
            const QByteArray before = readAll(m_dir->filePath(QLatin1String(fileName)));

            QString refusal;
            try {
                writes[i]();
            } catch (const VEXA::Error &error) {
                refusal = QString::fromUtf8(error.what());
            }

            const char *operation = i == 0 ? "add" : "update";
            if (!problem.isEmpty()) {
                QVERIFY2(refusal == m_dir->filePath(QLatin1String(fileName)) + QStringLiteral(": ") + problem, operation);
                QVERIFY2(readAll(m_dir->filePath(QLatin1String(fileName))) == before, operation);
                continue;
            }
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            file.load();
            std::map<std::string, R *> expected{{other.name(), const_cast<R *>(&other)}, {changed.name(), const_cast<R *>(&changed)}};
            const std::string stored = dumpItems(file.items);
            freeItems(file.items);
            QCOMPARE(stored, dumpItems(expected));
        }
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        VEXA::DatabaseDirectoryTesting::setDirectory(m_dir->path().toStdString());
    }

    void cleanup()
    {
        freeItems(VEXA::DevicesFile::instance().items);
        freeItems(VEXA::RulesFile::instance().items);
        VEXA::DatabaseDirectoryTesting::resetDirectory();
        m_dir.reset();
    }

    void missingFilesAreEmptyDatabases()
    {
        QCOMPARE(loadDevices(), std::string());
        QCOMPARE(loadRules(), std::string());
        // Reading must not create anything: the module reads without write access.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void deviceRoundTrip_data()
    {
        QTest::addColumn<int>("variant");
        // udev could not take the last two, so add() refuses them; a database written before
        // that check can still hold them, and reading must give them back exactly.
        QTest::addColumn<bool>("writable");
        QTest::newRow("typical") << 0 << true;
        QTest::newRow("every bit of every mask") << 1 << true;
        QTest::newRow("quotes, backslashes, control characters, non-ASCII") << 2 << false;
        QTest::newRow("empty texts and lists") << 3 << false;
    }

    void deviceRoundTrip()
    {
        QFETCH(int, variant);
        VEXA::Dev device = makeDevice("usb-stick");
        switch (variant) {
        case 1:
            device.setCat(~0UL);
            device.setLev(255);
            device.setSuccAudit(~0U);
            device.setFailAudit(0x80000000U);
            device.setMode(0777);
            break;
        case 2:
            device.setName("Флешка \"K\" \\ 1");
            device.setDescription("line one\nline\ttwo \x01 end");
            device.expressions() = {"ATTRS{serial}==\"a\\\"b\"", "ENV{X}!=\"%k$devnode\""};
            device.rules() = {"правило", "r\"2"};
            device.setUser("ünïcode");
            break;
        case 3:
            device.setDescription("");
            device.setUser("");
            device.setGroup("");
            device.expressions().clear();
            device.rules().clear();
            device.setEnabled(false);
            device.setCat(0);
            break;
        }
        QFETCH(bool, writable);
        if (writable) {
            VEXA::DevicesFile::instance().add(device);
        } else {
            VEXA::RecordTableTesting::storeUnchecked(device);
        }
        QCOMPARE(loadDevices(), dumpRecord(device) + "\n");
    }

    void categoryBit63IsExact()
    {
        // The top bit must survive as an integer, not through a double.
        VEXA::Dev device = makeDevice("top");
        device.setCat((1UL << 63) | 1UL);
        VEXA::DevicesFile::instance().add(device);
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.load();
        QCOMPARE(file.items.size(), size_t(1));
        QCOMPARE(file.items.at("top")->cat(), (1UL << 63) | 1UL);
        QVERIFY(readAll(devicesPath()).contains("9223372036854775809"));
    }

    void ruleRoundTrip()
    {
        VEXA::Rule second = makeRule("b-rule");
        second.setEnabled(false);
        second.expressions() = {"KERNEL==\"sd*\"", "SUBSYSTEM!=\"net\""};
        VEXA::RulesFile::instance().add(second);
        VEXA::RulesFile::instance().add(makeRule("a-rule"));
        QCOMPARE(loadRules(), dumpRecord(makeRule("a-rule")) + "\n" + dumpRecord(second) + "\n");
        // The two kinds are separate files.
        QCOMPARE(loadDevices(), std::string());
    }

    void updateReplacesAndRenames()
    {
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.add(makeDevice("a"));
        file.add(makeDevice("b"));

        VEXA::Dev changed = makeDevice("a");
        changed.setGroup("disk");
        changed.setMode(0600);
        file.update("a", changed);
        QCOMPARE(loadDevices(), dumpRecord(changed) + "\n" + dumpRecord(makeDevice("b")) + "\n");

        VEXA::Dev renamed = changed;
        renamed.setName("c");
        file.update("a", renamed);
        QCOMPARE(loadDevices(), dumpRecord(makeDevice("b")) + "\n" + dumpRecord(renamed) + "\n");

        file.remove("b");
        QCOMPARE(loadDevices(), dumpRecord(renamed) + "\n");
        file.remove("c");
        QCOMPARE(loadDevices(), std::string());
    }

    void refusedWrites_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("add of an existing name") << 0 << QStringLiteral("device \"a\": a record with this name already exists");
        QTest::newRow("update of a missing name") << 1 << QStringLiteral("device \"missing\": there is no record with this name");
        QTest::newRow("rename onto another record") << 2 << QStringLiteral("device \"a\": cannot be renamed to \"b\"");
        QTest::newRow("remove of a missing name") << 3 << QStringLiteral("device \"missing\": there is no record with this name");
        QTest::newRow("add of a rule record") << 4 << QStringLiteral("the record is not a device record");
        QTest::newRow("update with a rule record") << 5 << QStringLiteral("the record is not a device record");
        QTest::newRow("add without a name") << 6 << QStringLiteral("device \"\": the name is empty");
        // The description is the one text that never reaches the udev rules.
        QTest::newRow("add with a description that is not UTF-8") << 7 << QStringLiteral("the field \"description\" is not valid UTF-8");
        QTest::newRow("update to a linked rule name that is not UTF-8") << 8 << QStringLiteral("device \"a\": the linked rule name is not valid UTF-8");
    }

    void refusedWrites()
    {
        QFETCH(int, operation);
        QFETCH(QString, expectedText);
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.add(makeDevice("a"));
        file.add(makeDevice("b"));
        const QByteArray before = readAll(devicesPath());

        std::function<void()> write;
        switch (operation) {
        case 0:
            write = [&] { file.add(makeDevice("a")); };
            break;
        case 1:
            write = [&] { file.update("missing", makeDevice("missing")); };
            break;
        case 2:
            write = [&] { file.update("a", makeDevice("b")); };
            break;
        case 3:
            write = [&] { file.remove("missing"); };
            break;
        case 4:
            write = [&] { file.add(makeRule("r")); };
            break;
        case 5:
            write = [&] { file.update("a", makeRule("a")); };
            break;
        case 6:
            write = [&] { file.add(makeDevice("")); };
            break;
        case 7:
            write = [&] {
                VEXA::Dev device = makeDevice("latin1");
                device.setDescription("gr\xfcn");
                file.add(device);
            };
            break;
        case 8:
            write = [&] {
                VEXA::Dev device = makeDevice("a");
                device.rules().push_back("\xc3\x28");
                file.update("a", device);
            };
            break;
        }
        try {
            write();
            QFAIL("the write was accepted");
        } catch (const VEXA::Error &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.startsWith(devicesPath() + QLatin1String(": ")), qPrintable(message));
            QVERIFY2(message.contains(expectedText), qPrintable(message));
        }
        QCOMPARE(readAll(devicesPath()), before);
    }

    // Names that udev and the settings module read alike: at most 255 bytes of UTF-8 (udev
    // stores no property value of more than 511 bytes), and nothing invisible (the module
    // drops a leading byte order mark, udev compares bytes).
    void namesCheckedByWriters_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("refusal"); // empty when the name is stored

        const QByteArray accented = QByteArray("\xc3\xa9");
        QTest::newRow("255 bytes") << "device" << QByteArray(255, 'n') << QString();
        QTest::newRow("rule name of 255 bytes in 128 characters") << "rule" << QByteArray("x") + accented.repeated(127) << QString();
        QTest::newRow("letters, symbols, emoji, spaces")
            << "link" << QByteArray("Ger\xc3\xa4t \xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0-") << QString();
        const QString tooLong = QStringLiteral(" bytes long in UTF-8; a name may have at most 255");
        QTest::newRow("256 bytes") << "device" << QByteArray(256, 'n') << QStringLiteral("the name is 256") + tooLong;
        QTest::newRow("282 characters, 516 bytes") << "device" << QByteArray(48, 'k') + accented.repeated(234) << QStringLiteral("the name is 516") + tooLong;
        QTest::newRow("renamed to 300 bytes") << "rename" << QByteArray(300, 'n') << QStringLiteral("the name is 300") + tooLong;
        QTest::newRow("rule name of 256 bytes") << "rule" << QByteArray(256, 'r') << QStringLiteral("the name is 256") + tooLong;
        QTest::newRow("linked rule name of 256 bytes") << "link" << QByteArray(256, 'r') << QStringLiteral("the linked rule name is 256") + tooLong;

        // One of each kind: C0 and C1 controls, format characters of several blocks and
        // planes, and the two separators.
        const struct
        {
            const char *target;
            const char *bytes;
            const char *codePoint;
        } invisible[] = {
            {"rule", "\xef\xbb\xbfkingston", "U+FEFF"},
            {"link", "\xef\xbb\xbfkingston", "U+FEFF"},
            {"device", "usb\tstick", "U+0009"},
            {"device", "usb\x7f", "U+007F"},
            {"rule", "usb\xc2\x85stick", "U+0085"},
            {"device", "us\xc2\xadx", "U+00AD"},
            {"link", "a\xd8\x9c", "U+061C"},
            {"rule", "king\xe2\x80\x8bston", "U+200B"},
            {"device", "a\xe2\x80\x8dz", "U+200D"},
            {"device", "\xe2\x80\xaekcits", "U+202E"},
            {"rename", "a\xe2\x81\xa6z", "U+2066"},
            {"device", "a\xe2\x80\xa8z", "U+2028"},
            {"rule", "a\xe2\x80\xa9z", "U+2029"},
            {"link", "a\xf3\xa0\x81\x81", "U+E0041"},
            {"device", "a\xf0\x9d\x85\xb3", "U+1D173"},
        };
        for (const auto &row : invisible) {
            QTest::addRow("%s with %s", row.target, row.codePoint)
                << QString::fromLatin1(row.target) << QByteArray(row.bytes)
                << QStringLiteral("name contains the character %1; a name may not contain control, format").arg(QLatin1String(row.codePoint));
        }
    }

    void namesCheckedByWriters()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, name);
        QFETCH(QString, refusal);
        const std::string text = name.toStdString();
        VEXA::DevicesFile &devices = VEXA::DevicesFile::instance();
        VEXA::RulesFile &rules = VEXA::RulesFile::instance();
        devices.add(makeDevice("a"));
        rules.add(makeRule("storage"));
        const QByteArray devicesBefore = readAll(devicesPath());
        const QByteArray rulesBefore = readAll(rulesPath());

        VEXA::Dev device = makeDevice(target == QLatin1String("link") ? "b" : text);
        if (target == QLatin1String("link")) {
            device.rules().push_back(text);
        }
        const QString path = target == QLatin1String("rule") ? rulesPath() : devicesPath();
        try {
            if (target == QLatin1String("rule")) {
                rules.add(makeRule(text));
            } else if (target == QLatin1String("rename")) {
                devices.update("a", device);
            } else {
                devices.add(device);
            }
            QVERIFY2(refusal.isEmpty(), "the name was stored");
        } catch (const VEXA::Error &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(!refusal.isEmpty(), qPrintable(message));
            QVERIFY2(message.startsWith(path + QLatin1String(": ")), qPrintable(message));
            QVERIFY2(message.contains(refusal), qPrintable(message));
            QCOMPARE(readAll(devicesPath()), devicesBefore);
            QCOMPARE(readAll(rulesPath()), rulesBefore);
            return;
        }
        const std::string stored = target == QLatin1String("rule") ? loadRules() : loadDevices();
        QVERIFY2(stored.find(text) != std::string::npos, stored.c_str());
    }

    // The characters refused are exactly Unicode's Cc, Cf, Zl and Zp, by Qt's own character
    // database, over every code point.
    void refusedCharactersAreTheUnicodeCategories()
    {
        // Format characters added after Unicode 13.0, which Qt 5.15 still calls unassigned.
        const auto newerFormat = [](uint c) { return c == 0x0890 || c == 0x0891 || (c >= 0x13439 && c <= 0x1343F); };
        QCOMPARE(QChar::currentUnicodeVersion(), QChar::Unicode_13_0);
        int refused = 0;
        for (uint c = 0; c <= 0x10FFFF; ++c) {
            if (QChar::isSurrogate(c)) {
                continue;
            }
            // By hand: QString drops a byte order mark at the start of what it converts.
            QByteArray name("a");
            if (c < 0x80) {
                name += char(c);
            } else if (c < 0x800) {
                name += char(0xC0 | (c >> 6));
                name += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                name += char(0xE0 | (c >> 12));
                name += char(0x80 | ((c >> 6) & 0x3F));
                name += char(0x80 | (c & 0x3F));
            } else {
                name += char(0xF0 | (c >> 18));
                name += char(0x80 | ((c >> 12) & 0x3F));
                name += char(0x80 | ((c >> 6) & 0x3F));
                name += char(0x80 | (c & 0x3F));
            }
            QCOMPARE(QString::fromUtf8(name.constData(), name.size()).toUcs4(), (QVector<uint>{0x61, c}));
            const bool isRefused = !VEXA::RecordNames::problem(name.toStdString()).empty();
            const QChar::Category category = QChar::category(c);
            const bool invisible = category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph || newerFormat(c);
            if (isRefused != invisible) {
                QFAIL(qPrintable(
                    QStringLiteral("U+%1 (category %2) %3").arg(c, 4, 16, QLatin1Char('0')).arg(category).arg(QLatin1String(isRefused ? "refused" : "taken"))));
            }
            refused += isRefused ? 1 : 0;
        }
        QCOMPARE(refused, 65 + 170 + 2); // controls, format characters (Unicode 15.0), separators
    }

    // A database stored before the names were checked is still read, and its records can
    // still be changed; only a name a writer is given is checked.
    void namesStoredBeforeStayUsable()
    {
        const QByteArray longName(300, 'n');
        writeDevicesFile(R"({"format": "vexa-devices", "version": 1, "records": [{"name": ")" + longName
            + R"(", "enabled": true, "description": "", "expressions": ["KERNEL==kvm"], "user": "root", "group": "root", "mode": 432,)"
              R"( "level": 0, "categories": 0, "success_audit": 0, "failure_audit": 0, "rules": ["\ufeffkingston"]}]})");
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.load();
        QCOMPARE(file.items.size(), size_t(1));
        QCOMPARE(file.items.begin()->second->rules(), std::list<std::string>{"\xef\xbb\xbfkingston"});
        freeItems(file.items);

        file.add(makeDevice("other"));
        VEXA::Dev renamed = makeDevice("kvm");
        file.update(longName.toStdString(), renamed);
        QCOMPARE(loadDevices(), dumpRecord(renamed) + "\n" + dumpRecord(makeDevice("other")) + "\n");
    }

    // A record udev could not take is refused by add() and update() with the reason, and
    // nothing is written; what udev can take is stored as given.
    void recordCheckDevices_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("problem");

        const QString writable;
        QTest::newRow("user with a blank") << QVariantMap{{QStringLiteral("user"), QStringLiteral("lp admin")}}
                                           << QStringLiteral("device \"stick\": user \"lp admin\" is not a valid account name");
        QTest::newRow("user with UTF-8") << QVariantMap{{QStringLiteral("user"), QStringLiteral("jürgen")}}
                                         << QStringLiteral("device \"stick\": user \"jürgen\" is not a valid account name");
        // udev takes a number as an id, whoever it belongs to.
        QTest::newRow("user as a number") << QVariantMap{{QStringLiteral("user"), QStringLiteral("1000")}}
                                          << QStringLiteral("device \"stick\": user \"1000\" is not a valid account name");
        QTest::newRow("empty user") << QVariantMap{{QStringLiteral("user"), QString()}}
                                    << QStringLiteral("device \"stick\": user \"\" is not a valid account name");
        QTest::newRow("group with a quote") << QVariantMap{{QStringLiteral("group"), QStringLiteral("lp\"")}}
                                            << QStringLiteral("device \"stick\": group \"lp\\x22\" is not a valid account name");
        QTest::newRow("group longer than 32 bytes") << QVariantMap{{QStringLiteral("group"),
            QString(33, QLatin1Char('g'))}} << QStringLiteral("device \"stick\": group \"%1\" is not a valid account name").arg(QString(33, QLatin1Char('g')));
        QTest::newRow("mode 04777") << QVariantMap{{QStringLiteral("mode"), 04777}} << QStringLiteral("device \"stick\": mode 04777 is not within 0 and 0777");
        QTest::newRow("mode -1") << QVariantMap{{QStringLiteral("mode"), -1}} << QStringLiteral("device \"stick\": mode -1 is not within 0 and 0777");
        QTest::newRow("expression with an assignment") << expressions({QStringLiteral("RUN+=\"/bin/sh\"")})
                                                       << QStringLiteral("device \"stick\": expression \"RUN+=\\x22/bin/sh\\x22\" has no known match field");
        QTest::newRow("expression with white space") << expressions({QStringLiteral("KERNEL==sd*, RUN+=/bin/sh")})
                                                     << QStringLiteral(
                                                            "device \"stick\": expression \"KERNEL==sd*, RUN+=/bin/sh\" has white space in its value");
        QTest::newRow("expression with a substitution")
            << expressions({QStringLiteral("ATTRS{serial}==$env{X}")})
            << QStringLiteral("device \"stick\": expression \"ATTRS{serial}==$env{X}\" value contains '%' or '$', which udev substitutes");
        QTest::newRow("value in two pairs of quotes") << expressions({QStringLiteral("KERNEL==\"\"sd*\"\"")})
                                                      << QStringLiteral(
                                                             "device \"stick\": expression \"KERNEL==\\x22\\x22sd*\\x22\\x22\" value contains a double quote");
        QTest::newRow("attribute key leaving sysfs") << expressions({QStringLiteral("ATTRS{../idVendor}==0781")})
                                                     << QStringLiteral(
                                                            "device \"stick\": expression \"ATTRS{../idVendor}==0781\" has a missing or invalid attribute key");
        QTest::newRow("no expression") << expressions({}) << QStringLiteral("device \"stick\": has no match expression");
        QTest::newRow("expressions longer than half a line") << expressions({QStringLiteral("KERNEL==") + QString(4000, QLatin1Char('k'))})
                                                             << QStringLiteral("device \"stick\": gives a rule line longer than 4096 bytes");
        QTest::newRow("linked rule name with a quote")
            << QVariantMap{{QStringLiteral("rules"), QStringList{QStringLiteral("storage"), QStringLiteral("usb\"x")}}}
            << QStringLiteral("device \"stick\": linked rule name contains a double quote");
        QTest::newRow("linked rule name too long") << QVariantMap{{QStringLiteral("rules"), QStringList{QString(256, QLatin1Char('r'))}}}
                                                   << QStringLiteral(
                                                          "device \"stick\": the linked rule name is 256 bytes long in UTF-8; a name may have at most 255");
        QTest::newRow("name with a newline")
            << QVariantMap{{QStringLiteral("name"), QStringLiteral("stick\nRUN")}}
            << QStringLiteral("device \"stick\\x0aRUN\": the name contains the character U+000A; a name may not contain control, format (invisible) "
                              "or line and paragraph separator characters");
        QTest::newRow("empty name") << QVariantMap{{QStringLiteral("name"), QString()}} << QStringLiteral("device \"\": the name is empty");
        // Lines that would take every device node, /dev/null included.
        const QString matchesAll = QStringLiteral(
            "device \"stick\": has no \"==\" match with a character that is not a wildcard (as in KERNEL==sd*): its line would take every device node");
        QTest::newRow("only KERNEL==*") << expressions({QStringLiteral("KERNEL==*")}) << matchesAll;
        QTest::newRow("only KERNEL!=\"\"") << expressions({QStringLiteral("KERNEL!=\"\"")}) << matchesAll;
        QTest::newRow("wildcards, a set, an empty value, a \"!=\"") << expressions(
            {QStringLiteral("KERNEL==?*"), QStringLiteral("SUBSYSTEM==[a-z]*"), QStringLiteral("ENV{ID_BUS}==\"\""), QStringLiteral("ATTRS{idVendor}!=0781")})
                                                                    << matchesAll;
        QTest::newRow("an alternative of wildcards only") << expressions({QStringLiteral("KERNEL==sd*|*")}) << matchesAll;
        QTest::newRow("an empty alternative") << expressions({QStringLiteral("KERNEL==sd*|")}) << matchesAll;
        QTest::newRow("a set that begins with ']'") << expressions({QStringLiteral("KERNEL==[!]a]*")}) << matchesAll;
        QTest::newRow("a set without its end") << expressions({QStringLiteral("KERNEL==*[abc")}) << matchesAll;
        QTest::newRow("a negated set of one character") << expressions({QStringLiteral("KERNEL==[!a]*")}) << matchesAll;
        QTest::newRow("a linked rule does not narrow the device's own line")
            << QVariantMap{{QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL!=loop*")}},
                   {QStringLiteral("rules"), QStringList{QStringLiteral("storage")}}}
            << matchesAll;

        // What udev can take: values in one pair of quotes or none, ordinary account names,
        // the whole permission range, UTF-8 names, no linked rule.
        QTest::newRow("value in one pair of quotes") << expressions({QStringLiteral("ATTRS{idVendor}==\"0781\"")}) << writable;
        QTest::newRow("value without quotes") << expressions({QStringLiteral("SUBSYSTEM==block"), QStringLiteral("KERNEL!=sd*")}) << writable;
        QTest::newRow("one literal among wildcards and sets") << expressions({QStringLiteral("KERNEL==*[0-9]d?*"), QStringLiteral("KERNEL!=\"\"")}) << writable;
        QTest::newRow("a literal in every alternative") << expressions({QStringLiteral("KERNEL==sd*|nvme*|[hv]d?")}) << writable;
        // A set of one character stands for that character alone, as in an imported "*".
        QTest::newRow("sets of one character") << expressions({QStringLiteral("ENV{ID_FS_LABEL}==\"[*]\"")}) << writable;
        QTest::newRow("sets of one character, ']' among them") << expressions({QStringLiteral("KERNEL==*[]][?]")}) << writable;
        QTest::newRow("ordinary account names") << QVariantMap{{QStringLiteral("user"), QStringLiteral("_apt")},
            {QStringLiteral("group"), QStringLiteral("systemd-network.x")}}
                                                << writable;
        QTest::newRow("mode 0") << QVariantMap{{QStringLiteral("mode"), 0}} << writable;
        QTest::newRow("mode 0777") << QVariantMap{{QStringLiteral("mode"), 0777}} << writable;
        QTest::newRow("UTF-8 name and rule name") << QVariantMap{{QStringLiteral("name"), QStringLiteral("Kamera-ä")},
            {QStringLiteral("rules"), QStringList{QStringLiteral("Speicher-ß")}}}
                                                  << writable;
        QTest::newRow("no linked rule") << QVariantMap{{QStringLiteral("rules"), QStringList()}} << writable;
    }

    void recordCheckDevices()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QString, problem);
        VEXA::Dev device = makeDevice("stick");
        apply(changes, device);
        checkWrites(VEXA::DevicesFile::instance(), "devices.json", makeDevice("stick"), makeDevice("other"), device, problem);
    }

    void recordCheckRules_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("problem");

        QTest::newRow("expression without operator") << expressions({QStringLiteral("SUBSYSTEM=usb")})
                                                     << QStringLiteral("rule \"storage\": expression \"SUBSYSTEM=usb\" has no '==' or '!=' operator");
        QTest::newRow("key on a plain field") << expressions({QStringLiteral("KERNEL{x}==sd*")})
                                              << QStringLiteral("rule \"storage\": expression \"KERNEL{x}==sd*\" has a key on a field that takes none");
        QTest::newRow("second expression bad") << expressions({QStringLiteral("SUBSYSTEM==usb"), QStringLiteral("ENV{1X}==y")})
                                               << QStringLiteral("rule \"storage\": expression \"ENV{1X}==y\" has a missing or invalid property key");
        QTest::newRow("no expression") << expressions({}) << QStringLiteral("rule \"storage\": has no match expression");
        QTest::newRow("expressions longer than half a line") << expressions({QStringLiteral("KERNEL==") + QString(4100, QLatin1Char('k'))})
                                                             << QStringLiteral("rule \"storage\": has match expressions longer than 4096 bytes");
        QTest::newRow("name with a quote") << QVariantMap{{QStringLiteral("name"), QStringLiteral("usb\"x")}}
                                           << QStringLiteral("rule \"usb\\x22x\": name contains a double quote");
        QTest::newRow("empty name") << QVariantMap{{QStringLiteral("name"), QString()}} << QStringLiteral("rule \"\": the name is empty");
        QTest::newRow("name of 256 bytes")
            << QVariantMap{{QStringLiteral("name"), QString(256, QLatin1Char('r'))}}
            << QStringLiteral("rule \"%1\": the name is 256 bytes long in UTF-8; a name may have at most 255").arg(QString(256, QLatin1Char('r')));

        QTest::newRow("value in one pair of quotes") << expressions({QStringLiteral("ENV{ID_BUS}==\"usb\"")}) << QString();
        QTest::newRow("several expressions") << expressions({QStringLiteral("SUBSYSTEM==usb"), QStringLiteral("DRIVERS!=\"usbhid\"")}) << QString();
        // Its lines carry the device's own matches, which narrow them.
        QTest::newRow("\"!=\" matches only") << expressions({QStringLiteral("KERNEL!=loop*"), QStringLiteral("ENV{ID_FS_TYPE}!=\"\"")}) << QString();
        QTest::newRow("UTF-8 name of 255 bytes") << QVariantMap{{QStringLiteral("name"), QString(QString(127, QChar(0xfc)) + QLatin1Char('r'))}} << QString();
    }

    void recordCheckRules()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QString, problem);
        VEXA::Rule rule = makeRule("storage");
        apply(changes, rule);
        checkWrites(VEXA::RulesFile::instance(), "rules.json", makeRule("storage"), makeRule("other"), rule, problem);
    }
    void rulesFileRefusesDeviceRecords()
    {
        try {
            VEXA::RulesFile::instance().add(makeDevice("d"));
            QFAIL("a device record was stored as a rule");
        } catch (const VEXA::Error &error) {
            QVERIFY2(QByteArray(error.what()).contains("the record is not a rule record"), error.what());
        }
        QVERIFY(!QFile::exists(rulesPath()));
    }

    void loadReplacesPreviousItems()
    {
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.add(makeDevice("a"));
        file.load();
        file.add(makeDevice("b"));
        file.remove("a");
        // Without the reader emptying the map first; the leak checker catches a lost record.
        file.load();
        QCOMPARE(dumpItems(file.items), dumpRecord(makeDevice("b")) + "\n");
    }

    void writtenFilesAreWorldReadable()
    {
        const mode_t previous = ::umask(077);
        VEXA::DevicesFile::instance().add(makeDevice("a"));
        VEXA::RulesFile::instance().add(makeRule("r"));
        ::umask(previous);
        for (const QString &path : {devicesPath(), rulesPath()}) {
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0644));
        }
        // No temporary file stays behind.
        const QStringList entries = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(entries.filter(QStringLiteral(".new-")), QStringList());
    }

    void damagedFileIsNeverReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expectedText");

        const QByteArray valid
            = R"({"format": "vexa-devices", "version": 1, "records": [{"name": "a", "enabled": true, "description": "", "expressions": [],)"
              R"( "user": "root", "group": "root", "mode": 432, "level": 0, "categories": 1, "success_audit": 0, "failure_audit": 0, "rules": []}]})";
        auto withField = [&valid](const char *from, const char *to) {
            QByteArray changed = valid;
            return changed.replace(from, to);
        };
        QTest::newRow("truncated") << valid.left(valid.size() / 2) << QStringLiteral("(byte ");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("(byte 1)");
        QTest::newRow("garbage") << QByteArray("\x7f"
                                               "ELF\x01\x02")
                                 << QStringLiteral("(byte 1)");
        QTest::newRow("not an object") << QByteArray("[1, 2]") << QStringLiteral("the document is not a JSON object");
        QTest::newRow("other format") << withField("vexa-devices", "vexa-rules") << QStringLiteral("\"format\" is not \"vexa-devices\"");
        QTest::newRow("newer version") << withField("\"version\": 1", "\"version\": 2") << QStringLiteral("version 2 is not supported");
        QTest::newRow("version as text") << withField("\"version\": 1", "\"version\": \"1\"") << QStringLiteral("\"version\" is missing or not an integer");
        QTest::newRow("records not an array") << QByteArray(R"({"format": "vexa-devices", "version": 1, "records": {}})")
                                              << QStringLiteral("\"records\" is missing or not an array");
        QTest::newRow("record not an object") << QByteArray(R"({"format": "vexa-devices", "version": 1, "records": [7]})")
                                              << QStringLiteral("record 0: the record is not a JSON object");
        QTest::newRow("mode as text") << withField("\"mode\": 432", "\"mode\": \"0660\"")
                                      << QStringLiteral("record 0 (device \"a\"): the field \"mode\" must be an integer");
        QTest::newRow("negative mask") << withField("\"categories\": 1", "\"categories\": -1")
                                       << QStringLiteral("the field \"categories\" must be an unsigned integer");
        QTest::newRow("mask beyond 64 bits") << withField("\"categories\": 1", "\"categories\": 18446744073709551616")
                                             << QStringLiteral("the field \"categories\" must be an unsigned integer");
        QTest::newRow("fractional mask") << withField("\"categories\": 1", "\"categories\": 1.5")
                                         << QStringLiteral("the field \"categories\" must be an unsigned integer");
        QTest::newRow("number beyond a double") << withField("\"level\": 0", "\"level\": 1e400") << QStringLiteral("number overflow parsing '1e400'");
        QTest::newRow("level above 255") << withField("\"level\": 0", "\"level\": 256")
                                         << QStringLiteral("the field \"level\" must be an integer from 0 to 255");
        QTest::newRow("audit mask above 32 bits") << withField("\"success_audit\": 0", "\"success_audit\": 4294967296")
                                                  << QStringLiteral("the field \"success_audit\" must be an unsigned 32-bit mask");
        QTest::newRow("missing field") << withField("\"group\": \"root\", ", "") << QStringLiteral("the field \"group\" is missing");
        QTest::newRow("expression not a string") << withField("\"expressions\": []", "\"expressions\": [1]")
                                                 << QStringLiteral("the field \"expressions\" must be an array of strings");
        QTest::newRow("unnamed record") << withField("\"name\": \"a\"", "\"name\": \"\"") << QStringLiteral("the record has no name");
        // Whatever the order of the fields, and a key given twice counts with its last value.
        QTest::newRow("name after the bad field") << QByteArray(
            R"({"format": "vexa-devices", "version": 1, "records": [{"mode": "0660", "enabled": true, "description": "", "expressions": [],)"
            R"( "user": "root", "group": "root", "level": 0, "categories": 1, "success_audit": 0, "failure_audit": 0, "rules": [], "name": "a"}]})")
                                                  << QStringLiteral("record 0 (device \"a\"): the field \"mode\" must be an integer");
        QTest::newRow("key given twice") << withField("\"mode\": 432", "\"mode\": 432, \"mode\": [432]")
                                         << QStringLiteral("record 0 (device \"a\"): the field \"mode\" must be an integer");
        QTest::newRow("mixed list") << withField("\"rules\": []", "\"rules\": [\"r\", [\"s\"]]")
                                    << QStringLiteral("the field \"rules\" must be an array of strings");
        // The document's own fields are checked before any record, a syntax error before all.
        QTest::newRow("format after a bad record") << QByteArray(R"({"records": [7], "version": 1, "format": "vexa-rules"})")
                                                   << QStringLiteral("\"format\" is not \"vexa-devices\"");
        QTest::newRow("syntax error after a bad record")
            << QByteArray(R"({"format": "vexa-devices", "version": 1, "records": [7]],)") << QStringLiteral("(byte 56)");
        QTest::newRow("second records not an array") << withField("\"version\": 1", "\"records\": [], \"version\": 1").replace("]}]}", "]}], \"records\": 1}")
                                                     << QStringLiteral("\"records\" is missing or not an array");
        const int first = valid.indexOf("{\"name\"");
        const QByteArray record = valid.mid(first, valid.lastIndexOf("}]}") - first + 1);
        QTest::newRow("duplicate names") << QByteArray(valid.left(valid.size() - 2) + ", " + record + "]}")
                                         << QStringLiteral("record 1 (device \"a\"): a second record with the same name");
    }

    void damagedFileIsNeverReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expectedText);
        writeDevicesFile(content);

        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        const std::vector<std::pair<const char *, std::function<void()>>> operations = {
            {"load", [&] { file.load(); }},
            {"add", [&] { file.add(makeDevice("new")); }},
            {"update", [&] { file.update("a", makeDevice("a")); }},
            {"remove", [&] { file.remove("a"); }},
        };
        for (const auto &operation : operations) {
            try {
                operation.second();
                QFAIL(qPrintable(QStringLiteral("%1 accepted the damaged file").arg(QLatin1String(operation.first))));
            } catch (const VEXA::Error &error) {
                const QString message = QString::fromUtf8(error.what());
                QVERIFY2(message.startsWith(devicesPath() + QLatin1String(": ")), qPrintable(message));
                QVERIFY2(message.contains(expectedText), qPrintable(QLatin1String(operation.first) + QLatin1String(": ") + message));
            }
            QCOMPARE(readAll(devicesPath()), content);
            QVERIFY(file.items.empty());
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".new-")), QStringList());
    }

    // A write of one record into a file in the library's own form keeps the other records'
    // bytes; it must give the bytes, and refuse with the messages, of the full rewrite that
    // decodes every record, whatever form the file is in, and so must a lookup by name and a load.
    void singleRecordChangesMatchTheFullRewrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("written");
        // Empty where the stored records are sound.
        QTest::addColumn<QString>("expectedError");

        const std::vector<VEXA::Dev> devices = escapedDevices();
        const QByteArray ours = writtenDocument(devices);
        auto changed = [&ours](const QByteArray &from, const QByteArray &to) {
            Q_ASSERT(ours.count(from) == 1);
            return QByteArray(ours).replace(from, to);
        };
        QTest::newRow("written form") << ours << true << QString();
        QTest::newRow("no records") << writtenDocument(std::vector<VEXA::Dev>()) << true << QString();
        QTest::newRow("blanks") << QByteArray::fromStdString(nlohmann::json::parse(ours.toStdString()).dump(1)) << false << QString();
        // nlohmann writes the keys in alphabetical order.
        QTest::newRow("other key order") << QByteArray::fromStdString(nlohmann::json::parse(ours.toStdString()).dump() + "\n") << false << QString();
        QTest::newRow("records out of order") << documentInOrder(std::vector<VEXA::Dev>{devices[1], devices[0], devices[2], devices[3]}) << false << QString();
        QTest::newRow("a key given twice") << changed("\"a-first\",\"enabled\":true", "\"a-first\",\"enabled\":false,\"enabled\":true") << false << QString();
        QTest::newRow("an unknown field") << changed("{\"name\":\"z-last\"", "{\"note\":1,\"name\":\"z-last\"") << false << QString();
        QTest::newRow("tab as \\u0009") << changed("tab\\there", "tab\\u0009here") << false << QString();
        QTest::newRow("upper-case hex") << changed("\\u001f", "\\u001F") << false << QString();
        QTest::newRow("slash escaped") << changed("\\u001f/", "\\u001f\\/") << false << QString();
        QTest::newRow("non-ASCII escaped") << changed("\\b\\f\\u001f/ \xc3\xa4", "\\b\\f\\u001f/ \\u00e4") << false << QString();
        QTest::newRow("minus zero") << changed("\"mode\":0,", "\"mode\":-0,") << false << QString();
        QTest::newRow("a later records array") << QByteArray(ours).replace(ours.size() - 3,
            3,
            "],\"records\":[" + documentInOrder(std::vector<VEXA::Dev>{devices[2]}).mid(VEXA::Internal::RecordTable<VEXA::Dev>::header().size()))
                                               << false << QString();
        QTest::newRow("no final newline") << ours.chopped(1) << false << QString();
        QTest::newRow("a blank after the end") << ours + ' ' << false << QString();

        // Damaged files that differ from the written form in one place only.
        QTest::newRow("level above 255") << changed("\"level\":255", "\"level\":256") << false
                                         << QStringLiteral("record 1 (device \"m-middle\"): the field \"level\" must be an integer from 0 to 255");
        QTest::newRow("mode below an int") << changed("\"mode\":-2147483648", "\"mode\":-2147483649") << false
                                           << QStringLiteral("the field \"mode\" must be an integer");
        QTest::newRow("mode above an int") << changed("\"mode\":2147483647", "\"mode\":2147483648") << false
                                           << QStringLiteral("the field \"mode\" must be an integer");
        QTest::newRow("mask beyond 64 bits") << changed("18446744073709551615", "18446744073709551616") << false
                                             << QStringLiteral("the field \"categories\" must be an unsigned integer (a 64-bit mask)");
        QTest::newRow("audit mask beyond 32 bits") << changed("4294967295", "4294967296") << false
                                                   << QStringLiteral("the field \"success_audit\" must be an unsigned 32-bit mask");
        QTest::newRow("a string of the wrong kind") << changed("\"user\":\"\"", "\"user\":0") << false
                                                    << QStringLiteral("record 3 (device \"z-last\"): the field \"user\" must be a string");
        QTest::newRow("a record without a name") << changed("\"name\":\"a-first\"", "\"name\":\"\"") << false
                                                 << QStringLiteral("record 0 (device \"\"): the record has no name");
        QTest::newRow("one name twice") << documentInOrder(std::vector<VEXA::Dev>{devices[0], devices[0], devices[1]}) << false
                                        << QStringLiteral("record 1 (device \"a-first\"): a second record with the same name");
        QTest::newRow("a byte after the end") << ours + 'x' << false << QStringLiteral("not a valid database file (byte ");
        QTest::newRow("cut short") << ours.left(ours.size() - 40) << false << QStringLiteral("not a valid database file (byte ");
        QTest::newRow("raw tab") << changed("tab\\there", "tab\there") << false << QStringLiteral("not a valid database file (byte ");
        QTest::newRow("invalid UTF-8") << changed("\\b\\f\\u001f/ \xc3\xa4", "\\b\\f\\u001f/ \xc3") << false
                                       << QStringLiteral("not a valid database file (byte ");
        QTest::newRow("another version") << QByteArray(ours).replace("\"version\":1", "\"version\":2") << false << QStringLiteral("version 2 is not supported");
        QTest::newRow("the rules' format") << QByteArray(ours).replace("\"vexa-devices\"", "\"vexa-rules\"") << false
                                           << QStringLiteral("\"format\" is not \"vexa-devices\"");
    }

    void singleRecordChangesMatchTheFullRewrite()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, written);
        QFETCH(QString, expectedError);
        QCOMPARE(inWrittenForm<VEXA::Dev>(content), written);

        const std::string escapedName = escapedDevices()[2].name();
        VEXA::Dev added = makeDevice("n-new");
        VEXA::Dev sameName = makeDevice("m-middle");
        sameName.setMode(0600);
        VEXA::Dev toTop = makeDevice("0-top");
        VEXA::Dev toBottom = makeDevice("zz-bottom");
        VEXA::Dev ontoAnother = makeDevice("z-last");
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        const auto found = [&file](const std::string &name) {
            const std::unique_ptr<VEXA::Dev> record = file.find(name);
            return record ? dumpRecord(*record) : std::string("none");
        };
        // A write gives nothing: it leaves the file to compare.
        const auto writes = [](const std::function<void()> &write) {
            return [write] {
                write();
                return std::string();
            };
        };
        // Each gives what a lookup found or loaded.
        const std::vector<std::pair<const char *, std::function<std::string()>>> operations = {
            {"add", writes([&] { file.add(added); })},
            {"add of a stored name", writes([&] { file.add(makeDevice("a-first")); })},
            {"update", writes([&] { file.update("m-middle", sameName); })},
            {"rename to the top", writes([&] { file.update("m-middle", toTop); })},
            {"rename to the bottom", writes([&] { file.update("a-first", toBottom); })},
            {"rename onto another", writes([&] { file.update("m-middle", ontoAnother); })},
            {"update of a missing name", writes([&] { file.update("missing", added); })},
            {"remove", writes([&] { file.remove(escapedName); })},
            {"remove of a missing name", writes([&] { file.remove("missing"); })},
            {"find", [&] { return found(escapedName); }},
            {"find the last", [&] { return found("z-last"); }},
            {"find a missing name", [&] { return found("missing"); }},
            {"load", [&] { return loadDevices(); }},
        };
        for (const auto &operation : operations) {
            QString outcomes[2];
            for (const bool full : {false, true}) {
                writeDevicesFile(content);
                VEXA::RecordTableTesting::setFullReading(full);
                QString &outcome = outcomes[full];
                try {
                    outcome = QStringLiteral("returned ") + QString::fromStdString(operation.second());
                } catch (const VEXA::Error &error) {
                    outcome = QStringLiteral("refused ") + QString::fromUtf8(error.what());
                }
                VEXA::RecordTableTesting::setFullReading(false);
                const QByteArray after = readAll(devicesPath());
                outcome += QStringLiteral(", file ") + QString::fromUtf8(after.toBase64());
                // A change of a file in the written form leaves one, so that the next is as cheap.
                if (written && after != content) {
                    QVERIFY2(inWrittenForm<VEXA::Dev>(after), operation.first);
                }
            }
            QVERIFY2(
                outcomes[0] == outcomes[1], qPrintable(QStringLiteral("%1: %2\nagainst %3").arg(QLatin1String(operation.first), outcomes[0], outcomes[1])));
            if (!expectedError.isEmpty()) {
                QVERIFY2(outcomes[0].startsWith(QStringLiteral("refused ") + devicesPath() + QStringLiteral(": ")) && outcomes[0].contains(expectedError),
                    qPrintable(QLatin1String(operation.first) + QLatin1String(": ") + outcomes[0]));
            }
        }
        if (expectedError.isEmpty()) {
            // What the rows compare are changes, not two refusals: the add went through.
            writeDevicesFile(content);
            file.add(added);
            QVERIFY(loadDevices().find(dumpRecord(added)) != std::string::npos);
        }
    }

    // The scan takes a document exactly when the full reading takes it and writes it back
    // byte for byte, and decodes the records the full reading gives: checked for every one-byte edit of a small written document, with the
    // bytes that make a JSON document or the writer's form differ.
    void writtenFormIsExactlyTheOwnRewrite()
    {
        using Table = VEXA::Internal::RecordTable<VEXA::Dev>;
        // Names one edit apart from none and from each other; every number at its limit.
        VEXA::Dev limits = escapedDevices()[1];
        limits.setName("m");
        limits.setDescription("");
        VEXA::Dev next = limits;
        next.setName("n");
        next.setMode(0);
        next.setUser("");
        next.expressions() = {"a"};
        next.rules() = {"b", "c"};
        VEXA::Dev escaped = limits;
        escaped.setName("q\"\\\x01\x7f \xc3\xa4");
        escaped.setDescription("\t\n\r\b\f\x1f/");
        escaped.setMode(INT_MAX);
        escaped.setCat(0);
        const std::string original = writtenDocument(std::vector<VEXA::Dev>{limits, next, escaped}).toStdString();
        const std::string bytes = "\"\\/{}[],:-.0123456789abfnrtuF \t\x01\x7f\xc3";
        int taken = 0;
        int edits = 0;
        const auto dump = [](const Table::Records &records) {
            std::string out;
            for (const auto &entry : records) {
                out += entry.first + ": " + dumpRecord(*entry.second) + "\n";
            }
            return out;
        };
        // And what the scan decodes is what the full reading gives.
        const auto check = [&](const std::string &document) {
            Table::Records scannedRecords;
            const bool scanned = bool(VEXA::Internal::RecordSpans<VEXA::Dev>::scan(document, Table::header(), Table::footer(), &scannedRecords));
            Table::Records records;
            try {
                records = VEXA::Internal::RecordReader<VEXA::Dev>::read(document, "devices.json", "vexa-devices", "device");
            } catch (const VEXA::Error &) {
                ++edits;
                return !scanned;
            }
            const bool ownRewrite = Table::document(records) == document;
            taken += scanned;
            ++edits;
            return scanned == ownRewrite && (!scanned || dump(scannedRecords) == dump(records));
        };
        QVERIFY(check(original));
        for (size_t at = 0; at <= original.size(); ++at) {
            std::vector<std::string> edited;
            if (at < original.size()) {
                edited.push_back(std::string(original).erase(at, 1));
            }
            for (const char byte : bytes) {
                edited.push_back(std::string(original).insert(at, 1, byte));
                if (at < original.size() && original[at] != byte) {
                    edited.push_back(std::string(original).replace(at, 1, 1, byte));
                }
            }
            for (const std::string &document : edited) {
                QVERIFY2(check(document), qPrintable(QStringLiteral("at byte %1: %2").arg(at).arg(QString::fromStdString(document))));
            }
        }
        // Some edits keep the writer's form (another letter in a name, another digit).
        QVERIFY2(taken > edits / 50, qPrintable(QStringLiteral("%1 of %2").arg(taken).arg(edits)));
    }

    // The same for the rules, whose records have fewer fields.
    void singleRuleChangesMatchTheFullRewrite()
    {
        VEXA::Rule disabled = makeRule("b-rule");
        disabled.setEnabled(false);
        disabled.setDescription("\"quoted\"\n");
        disabled.expressions().clear();
        const QByteArray ours = writtenDocument(std::vector<VEXA::Rule>{makeRule("a-rule"), disabled, makeRule("c-rule")});
        const QByteArray otherOrder = QByteArray::fromStdString(nlohmann::json::parse(ours.toStdString()).dump() + "\n");
        QVERIFY(inWrittenForm<VEXA::Rule>(ours));
        QVERIFY(!inWrittenForm<VEXA::Rule>(otherOrder));
        QVERIFY(!inWrittenForm<VEXA::Dev>(ours));

        VEXA::Rule changed = makeRule("b-rule");
        changed.setDescription("changed");
        VEXA::RulesFile &file = VEXA::RulesFile::instance();
        const std::vector<std::pair<const char *, std::function<void()>>> operations = {
            {"add", [&] { file.add(makeRule("bb-rule")); }},
            {"add of a stored name", [&] { file.add(makeRule("c-rule")); }},
            {"update", [&] { file.update("b-rule", changed); }},
            {"remove", [&] { file.remove("a-rule"); }},
        };
        for (const QByteArray &content : {ours, otherOrder}) {
            for (const auto &operation : operations) {
                QString outcomes[2];
                for (const bool full : {false, true}) {
                    QFile stored(rulesPath());
                    QVERIFY(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    QCOMPARE(stored.write(content), content.size());
                    stored.close();
                    VEXA::RecordTableTesting::setFullReading(full);
                    try {
                        operation.second();
                    } catch (const VEXA::Error &error) {
                        outcomes[full] = QStringLiteral("refused ") + QString::fromUtf8(error.what());
                    }
                    VEXA::RecordTableTesting::setFullReading(false);
                    outcomes[full] += QString::fromUtf8(readAll(rulesPath()));
                }
                QVERIFY2(
                    outcomes[0] == outcomes[1], qPrintable(QStringLiteral("%1: %2\nagainst %3").arg(QLatin1String(operation.first), outcomes[0], outcomes[1])));
            }
        }
    }

    // Fields the library does not know are passed over, however deep, even when they hold
    // keys of the document or of a record; a write keeps the records and leaves them compact.
    void unknownFieldsAreSkipped()
    {
        writeDevicesFile(
            R"({"comment": {"format": "x", "records": [1]}, "format": "vexa-devices", "records": [{"rules": ["r"],)"
            R"( "failure_audit": 2, "success_audit": 1, "categories": 9223372036854775808, "level": 3, "mode": -1, "group": "g",)"
            " \"user\": \"u\", \"note\": [{\"name\": 7}, [[\"deep\"]]], \"expressions\": [\"KERNEL==\\\"a\\\"\"], \"description\": \"d\\t\\u00e9\","
            R"( "enabled": false, "name": "first", "name": "a"}], "version": 1})");
        VEXA::Dev expected;
        expected.setName("a");
        expected.setDescription("d\t\xc3\xa9");
        expected.expressions() = {"KERNEL==\"a\""};
        expected.setUser("u");
        expected.setGroup("g");
        expected.setMode(-1);
        expected.setLev(3);
        expected.setCat(1UL << 63);
        expected.setSuccAudit(1);
        expected.setFailAudit(2);
        expected.rules() = {"r"};
        QCOMPARE(loadDevices(), dumpRecord(expected) + "\n");

        VEXA::DevicesFile::instance().add(makeDevice("b"));
        const QByteArray written = readAll(devicesPath());
        QVERIFY2(written.startsWith("{\"format\":\"vexa-devices\",\"version\":1,\"records\":[{\"name\":\"a\","), written.constData());
        QCOMPARE(written.count('\n'), 1);
        QVERIFY(!written.contains("note"));
        QCOMPARE(loadDevices(), dumpRecord(expected) + "\n" + dumpRecord(makeDevice("b")) + "\n");
    }

    // The fast reader hands out exactly nlohmann's events for what it takes, which is every
    // well-formed document without fractions, exponents or numbers beyond 64 bits; the rest
    // it leaves to nlohmann's parser, as the loader then does.
    void fastReaderGivesNlohmannsEvents_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("taken");
        QTest::newRow("blanks everywhere") << QByteArray(" \t\r\n{ \"a\" : [ 1 , { } , [ ] , \"x\" ] , \"b\":{\"c\":null} }\n") << true;
        QTest::newRow("escapes") << QByteArray("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"\\u00e4\\u20AC\\u0000\", \"\\ud83d\\ude00\"]") << true;
        QTest::newRow("UTF-8 of every length") << QByteArray("[\"\x7f \xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xed\x9f\xbf\"]") << true;
        QTest::newRow("a key twice") << QByteArray("{\"name\": \"a\", \"name\": \"b\"}") << true;
        QTest::newRow("integer limits") << QByteArray("[0, -0, 9223372036854775807, -9223372036854775808, 18446744073709551615, true, false, null]") << true;
        QTest::newRow("a bare value") << QByteArray(" \"text\" ") << true;
        QTest::newRow("a fraction") << QByteArray("[1.5]") << false;
        QTest::newRow("an exponent") << QByteArray("[1e3]") << false;
        QTest::newRow("beyond 64 bits") << QByteArray("[18446744073709551616]") << false;
        QTest::newRow("below 64 bits") << QByteArray("[-9223372036854775809]") << false;
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{}") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("unclosed") << QByteArray("{\"a\": [1") << false;
        QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
        QTest::newRow("key without colon") << QByteArray("{\"a\" 1}") << false;
        QTest::newRow("leading zero") << QByteArray("[01]") << false;
        QTest::newRow("cut literal") << QByteArray("[tru]") << false;
        QTest::newRow("after the document") << QByteArray("{} x") << false;
        QTest::newRow("control character") << QByteArray("[\"a\tb\"]") << false;
        QTest::newRow("unknown escape") << QByteArray("[\"\\x41\"]") << false;
        QTest::newRow("lone low surrogate") << QByteArray("[\"\\udc00\"]") << false;
        QTest::newRow("high surrogate alone") << QByteArray("[\"\\ud800x\"]") << false;
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\x80\"]") << false;
        QTest::newRow("UTF-8 surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]") << false;
        QTest::newRow("cut UTF-8") << QByteArray("[\"\xe2\x82\"]") << false;
    }

    void fastReaderGivesNlohmannsEvents()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, taken);
        const std::string bytes = document.toStdString();
        JsonEventLog fast;
        QCOMPARE(VEXA::Internal::JsonEvents::parse(bytes, fast), taken);
        const std::optional<std::string> expected = nlohmannEvents(bytes);
        if (taken) {
            QVERIFY(expected);
            QCOMPARE(QString::fromStdString(fast.text), QString::fromStdString(*expected));
        }
    }

    // What the library writes is what the fast reader takes.
    void writtenFilesTakeTheFastPath()
    {
        VEXA::Dev device = makeDevice("K\xc3\xa4mera 1");
        device.setDescription("\"quoted\", tab\there, line\nthere, \x01");
        VEXA::DevicesFile::instance().add(device);
        VEXA::RulesFile::instance().add(makeRule("storage"));
        for (const QString &path : {devicesPath(), m_dir->filePath(QStringLiteral("rules.json"))}) {
            JsonEventLog log;
            QVERIFY2(VEXA::Internal::JsonEvents::parse(readAll(path).toStdString(), log), qPrintable(path));
        }
    }

    void failedLoadEmptiesItems()
    {
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.add(makeDevice("a"));
        file.load();
        QCOMPARE(file.items.size(), size_t(1));
        writeDevicesFile("{");
        QVERIFY_EXCEPTION_THROWN(file.load(), VEXA::Error);
        QVERIFY(file.items.empty());
    }

    void databaseThatIsNotAFile()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("devices.json")));
        try {
            VEXA::DevicesFile::instance().add(makeDevice("a"));
            QFAIL("a directory was taken for the database");
        } catch (const VEXA::Error &error) {
            QVERIFY2(QByteArray(error.what()).contains("devices.json: "), error.what());
        }
        QVERIFY(QFileInfo(devicesPath()).isDir());
    }

    void writesCreateAMissingDirectory()
    {
        const QString nested = m_dir->filePath(QStringLiteral("vexa"));
        VEXA::DatabaseDirectoryTesting::setDirectory(nested.toStdString());
        const mode_t previous = ::umask(077);
        VEXA::RulesFile::instance().add(makeRule("r"));
        ::umask(previous);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(nested).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0755));
        QCOMPARE(loadRules(), dumpRecord(makeRule("r")) + "\n");
        QVERIFY(QFile::exists(nested + QLatin1String("/rules.json")));
    }
};

QTEST_GUILESS_MAIN(VexaDatabaseTest)

#include "vexadatabasetest.moc"
