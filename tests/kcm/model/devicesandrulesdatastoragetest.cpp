// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicesandrulesdatastorage.h"
#include "kauthrunner_testing.h"
#include "logcapture.h"
#include "protocol.h"
#include "requestrecorder.h"
#include "teststrings.h"
#include "utils.h"

#include <KAuth/Action>
#include <KLocalizedString>

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/recordtable_testing.h>
#include <vexa/rulesfile.h>

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <memory>

namespace {
// Converts to the list type the library uses for expressions, with each text encoded as UTF-8.
std::list<std::string> texts(const QStringList &list)
{
    std::list<std::string> result;
    for (const QString &text : list) {
        result.push_back(text.toStdString());
    }
    return result;
}

// Gives the expressions as texts in list order, so that a failed comparison shows readable values.
QStringList printed(const QList<Expression> &expressions)
{
    QStringList result;
    for (const Expression &expression : expressions) {
        result << expression.toString();
    }
    return result;
}

// Stored unchecked: the module reads whatever the database holds, also expressions the
// library would no longer accept.
void addRule(const std::string &name, bool enabled, const std::list<std::string> &expressions, const std::string &description = std::string())
{
    VEXA::Rule rule;
    rule.setName(name);
    rule.setEnabled(enabled);
    rule.setDescription(description);
    rule.expressions() = expressions;
    VEXA::RecordTableTesting::storeUnchecked(rule);
}

// A complete, enabled record that the library's own add() accepts. Tests change just the fields
// they are about, so a value not set in a test comes from here.
VEXA::Dev makeDevice(const std::string &name)
{
    VEXA::Dev dev;
    dev.setName(name);
    dev.setEnabled(true);
    dev.setUser("root");
    dev.setGroup("disk");
    dev.setMode(0660);
    dev.expressions() = {"KERNEL==sd*"};
    return dev;
}

// What the database directory holds, so that a test can show nothing was written.
QMap<QString, QByteArray> snapshot(const QString &directory)
{
    QMap<QString, QByteArray> result;
    // Hidden files are included, so a leftover temporary or lock file would count as a write too.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            // The value joins the content's hash and the modification time in milliseconds.
            // Rewriting a file with identical bytes changes the time and is noticed as well.
            result.insert(info.fileName(),
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) + QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
        }
    }
    return result;
}

// Device control switched on through a helper that agrees, as the starting point of a test.
bool switchedOn(DevicesAndRulesDataStorage &storage)
{
    KAuthRunnerTesting::setExecutor([](const KAuth::Action &action) { return KAuthRunnerTesting::answer(action, KAuthRunner::Result()); });
    storage.setDeviceControlEnabled(true);
    // Returns the flag as the storage reports it, so that a caller can stop when the preparation
    // did not work. The executor stays installed until something replaces it or cleanup() resets
    // it.
    return storage.deviceControlEnabled();
}
} // namespace

class DevicesAndRulesDataStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void getExpressions_data();
    void getExpressions();
    void rulesFromDatabase();
    void devicesFromDatabase();
    void masksWidened_data();
    void masksWidened();
    void linkedRules();
    void linkedRulesCompareDecodedNames();
    void rulesLoadFails();
    void devicesLoadFails();
    void reloadReplacesLists();
    void repeatedTextsHeldOnce();
    void reloadSharesWhatAModelShows();
    void neverWritesTheDatabase();
    void checkDeviceControl_data();
    void checkDeviceControl();
    void setDeviceControlEnabled_data();
    void setDeviceControlEnabled();
    void updateOrder();

private:
    // Replaces one database file with text the library cannot read.
    bool corrupt(const QString &fileName);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void DevicesAndRulesDataStorageTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    VEXA::DatabaseDirectoryTesting::setDirectory(m_dir->path().toStdString());
}

void DevicesAndRulesDataStorageTest::cleanup()
{
    KAuthRunnerTesting::resetExecutor();
    VEXA::DatabaseDirectoryTesting::resetDirectory();
    m_dir.reset();
}

// Returns false for a file that does not exist, so a misspelled name fails the test instead of
// creating an unrelated file. At least one record must therefore have been stored before.
bool DevicesAndRulesDataStorageTest::corrupt(const QString &fileName)
{
    QFile file(m_dir->filePath(fileName));
    if (!file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write("{ this is not a database") > 0;
}

// "texts" goes in, "kept" are the expressions that survive in their order, and "warnings" are the
// complete log messages, not one entry per bad expression.
void DevicesAndRulesDataStorageTest::getExpressions_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("one bad of three") << strings({"KERNEL==sd*", "bad", "ATTRS{idVendor}==0951"}) << strings({"KERNEL==sd*", "ATTRS{idVendor}==0951"})
                                      << strings({"Expression is not valid:\n\"bad\""});
    // A single "=" is not a valid operator, and an empty text is not an expression. Both
    // complaints are joined by a line break into one message, so the list has one element.
    QTest::newRow("two bad, one message") << strings({"KERNEL=sda", "ENV{A}==1", ""}) << strings({"ENV{A}==1"})
                                          << strings({"Expression is not valid:\n\"KERNEL=sda\"\nExpression is not valid:\n\"\""});
    QTest::newRow("all good, no message") << strings({"TAG==x", "NAME!=y"}) << strings({"TAG==x", "NAME!=y"}) << QStringList();
    QTest::newRow("nothing") << QStringList() << QStringList() << QStringList();
    // The "%1" inside a value must come through untouched, and the umlauts must appear in the
    // warning as they are, without escapes.
    QTest::newRow("UTF-8 and placeholders") << strings({"ATTRS{model}==Gerät%1", "Größe"}) << strings({"ATTRS{model}==Gerät%1"})
                                            << strings({"Expression is not valid:\n\"Größe\""});
}

void DevicesAndRulesDataStorageTest::getExpressions()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, warnings);

    // No load is needed: getExpressions() works on the texts it is given, even on a constant
    // storage.
    const DevicesAndRulesDataStorage storage;
    LogCapture log;
    // The leading :: reaches the helper function, because QFETCH has declared a local variable
    // with the same name.
    const QList<Expression> expressions = storage.getExpressions(::texts(texts));
    QCOMPARE(printed(expressions), kept);
    for (const Expression &expression : expressions) {
        // The expressions are held by value in the list and must not carry a parent.
        QCOMPARE(expression.parent(), nullptr);
    }
    QCOMPARE(log.messages(QtWarningMsg), warnings);
}

void DevicesAndRulesDataStorageTest::rulesFromDatabase()
{
    // "usb" is stored before "block" so that the order by name, checked below, differs from the
    // order of insertion.
    addRule("usb", true, {"SUBSYSTEMS==usb", "bad", "ATTRS{idVendor}==0951"}, "Alle USB-Geräte");
    addRule("block", false, {"SUBSYSTEM==block"});

    DevicesAndRulesDataStorage storage;
    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    LogCapture log;
    storage.updateRules();

    // A bad expression inside a rule is logged but does not raise the error signal, and the rest
    // of the rule is still loaded.
    QCOMPARE(errors.count(), 0);
    QCOMPARE(log.messages(QtWarningMsg), QStringList{QStringLiteral("Expression is not valid:\n\"bad\"")});
    const QList<Rule> rules = storage.rules();
    QCOMPARE(rules.size(), 2);
    // In the database's order, by name.
    QCOMPARE(rules.at(0).name(), QStringLiteral("block"));
    QVERIFY(!rules.at(0).enabled());
    QCOMPARE(printed(rules.at(0).expressions()), QStringList{QStringLiteral("SUBSYSTEM==block")});
    QCOMPARE(rules.at(1).name(), QStringLiteral("usb"));
    QVERIFY(rules.at(1).enabled());
    QCOMPARE(rules.at(1).description(), QStringLiteral("Alle USB-Geräte"));
    QCOMPARE(printed(rules.at(1).expressions()), (QStringList{QStringLiteral("SUBSYSTEMS==usb"), QStringLiteral("ATTRS{idVendor}==0951")}));
    // The records were handed over and released; the database object stays usable.
    QVERIFY(VEXA::RulesFile::instance().items.empty());
}

void DevicesAndRulesDataStorageTest::devicesFromDatabase()
{
    VEXA::Dev dev = makeDevice("Flash-Speicher");
    dev.setEnabled(false);
    dev.setUser("usbüser");
    dev.setGroup("plugdev");
    dev.setDescription("Gerät");
    dev.setMode(0604);
    dev.expressions() = {"ENV{ID_BUS}!=usb", "KERNEL== x", "KERNEL==sd*"};
    // A record udev could not take, as a database written before the library checked it holds it.
    VEXA::RecordTableTesting::storeUnchecked(dev);
    VEXA::DevicesFile::instance().add(makeDevice("Audio"));

    DevicesAndRulesDataStorage storage;
    storage.updateDevices();
    const QList<Device> devices = storage.devices();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices.at(0).name(), QStringLiteral("Audio"));
    QVERIFY(devices.at(0).enabled());

    const Device &device = devices.at(1);
    QCOMPARE(device.name(), QStringLiteral("Flash-Speicher"));
    QVERIFY(!device.enabled());
    QCOMPARE(device.userName(), QStringLiteral("usbüser"));
    QCOMPARE(device.groupName(), QStringLiteral("plugdev"));
    QCOMPARE(device.description(), QStringLiteral("Gerät"));
    QCOMPARE(device.permissions(), 0604);
    QCOMPARE(printed(device.expressions()), (QStringList{QStringLiteral("ENV{ID_BUS}!=usb"), QStringLiteral("KERNEL==sd*")}));
    QVERIFY(device.rules().isEmpty());
    QVERIFY(VEXA::DevicesFile::instance().items.empty());
}

// The audit masks are 32 bits wide in the library and 64 bits in the module, while the categories
// have 64 bits on both sides. The level is an unsigned char there and an int here.
void DevicesAndRulesDataStorageTest::masksWidened_data()
{
    QTest::addColumn<uint>("success");
    QTest::addColumn<uint>("failure");
    QTest::addColumn<qulonglong>("category");
    QTest::addColumn<int>("level");

    QTest::newRow("small") << 5u << 0u << qulonglong(1) << 1;
    // Passing through a signed 32-bit type would turn 0x80000000 into 0xFFFFFFFF80000000 when
    // widened. The expected value is 0x80000000 with the upper half zero.
    QTest::newRow("bit 31 not sign-extended") << 0x80000000u << 0xFFFFFFFFu << qulonglong(1ULL << 31) << 127;
    // 255 is the largest level an unsigned char holds; read as a signed char it would arrive as
    // -1.
    QTest::newRow("bit 63 of the categories") << 0u << 0x80000001u << qulonglong(1ULL << 63) << 255;
    QTest::newRow("all categories") << 0u << 0u << qulonglong(~0ULL) << 0;
}

void DevicesAndRulesDataStorageTest::masksWidened()
{
    QFETCH(uint, success);
    QFETCH(uint, failure);
    QFETCH(qulonglong, category);
    QFETCH(int, level);

    VEXA::Dev dev = makeDevice("dev");
    dev.setSuccAudit(success);
    dev.setFailAudit(failure);
    dev.setCat(category);
    dev.setLev(static_cast<unsigned char>(level));
    VEXA::DevicesFile::instance().add(dev);

    DevicesAndRulesDataStorage storage;
    storage.updateDevices();
    QCOMPARE(storage.devices().size(), 1);
    const Device device = storage.devices().at(0);
    // The expected value is widened from an unsigned type, which fills the upper 32 bits with
    // zeros.
    QCOMPARE(device.auditStorage().successAudit(), static_cast<unsigned long long>(success));
    QCOMPARE(device.auditStorage().failAudit(), static_cast<unsigned long long>(failure));
    QCOMPARE(device.attributes().category(), static_cast<unsigned long long>(category));
    QCOMPARE(device.attributes().macLevel(), level);
}

void DevicesAndRulesDataStorageTest::linkedRules()
{
    addRule("on", true, {"KERNEL==a"}, "described");
    addRule("off", false, {"KERNEL==b"});
    VEXA::Dev dev = makeDevice("dev");
    // Two names exist and two do not, in alternation, so that the check below also proves the
    // order of the links.
    dev.rules() = {"off", "missing", "on", "ON"};
    VEXA::DevicesFile::instance().add(dev);
    VEXA::DevicesFile::instance().add(makeDevice("plain"));

    DevicesAndRulesDataStorage storage;
    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    // Without this first step the rule list would be empty and each of the four links would count
    // as unknown.
    storage.updateRules();
    storage.updateDevices();

    // One error per unknown name ("ON" differs in case from "on").
    QCOMPARE(errors.count(), 2);
    for (const QList<QVariant> &arguments : qAsConst(errors)) {
        QCOMPARE(arguments.at(0).toString(), QStringLiteral("Error parsing device rules."));
        QCOMPARE(arguments.at(1).toBool(), false);
    }

    QCOMPARE(storage.devices().size(), 2);
    // "dev" sorts before "plain", so it is the device at index 0.
    const QList<Rule> linked = storage.devices().at(0).rules();
    QStringList seen;
    for (const Rule &rule : linked) {
        seen << rule.name() + (rule.enabled() ? QStringLiteral("=on") : QStringLiteral("=off"));
        // A link carries the rule's name and state but not its content: "on" is stored with a
        // description and an expression, and neither appears here.
        QVERIFY(rule.description().isEmpty());
        QVERIFY(rule.expressions().isEmpty());
    }
    // Unknown links are kept, disabled, in their place.
    QCOMPARE(seen, (QStringList{QStringLiteral("off=off"), QStringLiteral("missing=off"), QStringLiteral("on=on"), QStringLiteral("ON=off")}));
    QVERIFY(storage.devices().at(1).rules().isEmpty());
}

// Links are matched against the rule list's names as decoded texts, not as stored bytes:
// a leading byte-order mark decodes to nothing. Writers refuse such names now; a database
// may still hold them from before.
void DevicesAndRulesDataStorageTest::linkedRulesCompareDecodedNames()
{
    addRule("BOM-usb", true, {"KERNEL==a"});
    VEXA::Dev dev = makeDevice("dev");
    // After the exchange one link starts with the mark and the other does not. Both decode to
    // "usb" and must find the same rule.
    dev.rules() = {"BOM-usb", "usb"};
    VEXA::DevicesFile::instance().add(dev);
    for (const QString &name : {QStringLiteral("rules.json"), QStringLiteral("devices.json")}) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray stored = file.readAll().replace("BOM-", "\xEF\xBB\xBF");
        // Three bytes replace four, so the new content is shorter and the old one must be cut off
        // first. resize(0) also moves the position, which readAll() left at the end, back to the
        // start.
        QVERIFY(file.resize(0));
        QCOMPARE(file.write(stored), stored.size());
    }

    DevicesAndRulesDataStorage storage;
    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    storage.updateRules();
    storage.updateDevices();

    QCOMPARE(errors.count(), 0);
    QCOMPARE(storage.rules().size(), 1);
    QCOMPARE(storage.rules().at(0).name(), QStringLiteral("usb"));
    const QList<Rule> linked = storage.devices().at(0).rules();
    // The two links stay separate entries even though their decoded names are equal.
    QCOMPARE(linked.size(), 2);
    for (const Rule &rule : linked) {
        QCOMPARE(rule.name(), QStringLiteral("usb"));
        QVERIFY(rule.enabled());
    }
}

// Checks that a failed load of the rules leaves the earlier list in use and does not stop the
// devices from being loaded.
void DevicesAndRulesDataStorageTest::rulesLoadFails()
{
    addRule("a", true, {"KERNEL==a"});
    VEXA::Dev dev = makeDevice("dev");
    dev.rules() = {"a"};
    VEXA::DevicesFile::instance().add(dev);

    DevicesAndRulesDataStorage storage;
    // This load succeeds and provides the list that has to outlive the failure below.
    storage.updateRules();
    QCOMPARE(storage.rules().size(), 1);

    // Stored now: rule "a" disabled and a new rule "b"; then the rules file breaks.
    VEXA::Rule changed;
    changed.setName("a");
    changed.setEnabled(false);
    changed.expressions() = {"KERNEL==a"};
    // Changes the database but not the storage, which still holds "a" as enabled. The two states
    // differ on purpose, so the checks can tell which one was used.
    VEXA::RulesFile::instance().update("a", changed);
    addRule("b", true, {"KERNEL==b"});
    QVERIFY(corrupt(QStringLiteral("rules.json")));

    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    storage.updateRules();
    storage.updateDevices();

    // One error in total: the devices still load, and their link to "a" is found in the old list.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Error update rules."));
    QCOMPARE(errors.at(0).at(1).toBool(), false);
    // The previous rule list stays, and the devices are resolved against it.
    QCOMPARE(storage.rules().size(), 1);
    QCOMPARE(storage.rules().at(0).name(), QStringLiteral("a"));
    // Still enabled, although the database had it disabled before the file broke, so the value
    // comes from the first load.
    QVERIFY(storage.rules().at(0).enabled());
    QCOMPARE(storage.devices().size(), 1);
    // The link equals a rule made from just a name and a state, which fits links carrying no
    // description or expressions.
    QCOMPARE(storage.devices().at(0).rules(), QList<Rule>{Rule(QStringLiteral("a"), true)});
    // The library's record list must be empty after a failed load too, not just after a successful
    // one.
    QVERIFY(VEXA::RulesFile::instance().items.empty());
}

void DevicesAndRulesDataStorageTest::devicesLoadFails()
{
    VEXA::DevicesFile::instance().add(makeDevice("first"));
    DevicesAndRulesDataStorage storage;
    storage.updateDevices();
    QCOMPARE(storage.devices().size(), 1);

    // "second" is stored but not loaded yet. If it turned up below, the list would not be the one
    // from before the failure.
    VEXA::DevicesFile::instance().add(makeDevice("second"));
    QVERIFY(corrupt(QStringLiteral("devices.json")));

    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    storage.updateDevices();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Error update devices."));
    QCOMPARE(errors.at(0).at(1).toBool(), false);
    // The failed load neither empties the list nor changes its one device.
    QCOMPARE(storage.devices().size(), 1);
    QCOMPARE(storage.devices().at(0).name(), QStringLiteral("first"));
    QVERIFY(VEXA::DevicesFile::instance().items.empty());
}

// A reload replaces every record, whether the list shrinks or grows, and a copy handed out
// before keeps what it had.
void DevicesAndRulesDataStorageTest::reloadReplacesLists()
{
    addRule("a", true, {"KERNEL==a"});
    VEXA::DevicesFile::instance().add(makeDevice("one"));
    VEXA::DevicesFile::instance().add(makeDevice("two"));

    DevicesAndRulesDataStorage storage;
    storage.updateRules();
    storage.updateDevices();
    QCOMPARE(storage.devices().size(), 2);

    // Shrinks, and the remaining record changes.
    VEXA::DevicesFile::instance().remove("one");
    // The record gains a description, a link and another expression, so each kind of field is seen
    // to change on reload.
    VEXA::Dev changed = makeDevice("two");
    changed.setDescription("changed");
    changed.rules() = {"a"};
    changed.expressions() = {"TAG==t"};
    VEXA::DevicesFile::instance().update("two", changed);
    storage.updateRules();
    storage.updateDevices();
    QCOMPARE(storage.rules().size(), 1);
    QCOMPARE(storage.devices().size(), 1);
    QCOMPARE(storage.devices().at(0).name(), QStringLiteral("two"));
    QCOMPARE(storage.devices().at(0).description(), QStringLiteral("changed"));
    QCOMPARE(printed(storage.devices().at(0).expressions()), QStringList{QStringLiteral("TAG==t")});
    QCOMPARE(storage.devices().at(0).rules(), QList<Rule>{Rule(QStringLiteral("a"), true)});

    // Grows while a copy of the old list is held.
    const QList<Device> held = storage.devices();
    // The new names sort before and after "two", which moves it from index 0 to index 1. A record
    // reused at its old index must take over another device's values completely.
    VEXA::DevicesFile::instance().add(makeDevice("a-first"));
    VEXA::DevicesFile::instance().add(makeDevice("zz-last"));
    // Goes back to the plain device, so the earlier description and link have to disappear rather
    // than linger.
    VEXA::DevicesFile::instance().update("two", makeDevice("two"));
    storage.updateDevices();
    QStringList names;
    for (const Device &device : storage.devices()) {
        names << device.name();
    }
    QCOMPARE(names, (QStringList{QStringLiteral("a-first"), QStringLiteral("two"), QStringLiteral("zz-last")}));
    QVERIFY(storage.devices().at(1).description().isEmpty());
    QVERIFY(storage.devices().at(1).rules().isEmpty());
    // The copy taken before the reload still has one device with its old description and link.
    QCOMPARE(held.size(), 1);
    QCOMPARE(held.at(0).description(), QStringLiteral("changed"));
    QCOMPARE(held.at(0).rules().size(), 1);

    // Reloaded in place (no copy held): same content as a fresh storage.
    storage.updateDevices();
    // A storage without any history serves as the reference: whatever differs from it must be left
    // over from earlier loads.
    DevicesAndRulesDataStorage fresh;
    fresh.updateRules();
    fresh.updateDevices();
    QCOMPARE(storage.devices().size(), fresh.devices().size());
    for (int i = 0; i < fresh.devices().size(); ++i) {
        QCOMPARE(storage.devices().at(i).name(), fresh.devices().at(i).name());
        QCOMPARE(storage.devices().at(i).description(), fresh.devices().at(i).description());
        QCOMPARE(storage.devices().at(i).rules(), fresh.devices().at(i).rules());
        QCOMPARE(printed(storage.devices().at(i).expressions()), printed(fresh.devices().at(i).expressions()));
        QCOMPARE(storage.devices().at(i).parent(), nullptr);
    }
}

// The module keeps every record: what many records repeat (accounts, expression keys, the
// names of linked rules) is held once, not once per record.
void DevicesAndRulesDataStorageTest::repeatedTextsHeldOnce()
{
    addRule("a", true, {"ATTRS{idVendor}==0951"});
    for (const char *name : {"one", "two"}) {
        VEXA::Dev dev = makeDevice(name);
        dev.expressions() = {"ATTRS{idVendor}==" + std::string(name), "KERNEL==sd*"};
        dev.rules() = {"a"};
        VEXA::DevicesFile::instance().add(dev);
    }

    DevicesAndRulesDataStorage storage;
    storage.updateRules();
    storage.updateDevices();
    const QList<Device> devices = storage.devices();
    QCOMPARE(devices.size(), 2);
    const Device &one = devices.at(0);
    const Device &two = devices.at(1);
    QCOMPARE(two.userName(), QStringLiteral("root"));
    QCOMPARE(two.userName().constData(), one.userName().constData());
    QCOMPARE(two.groupName(), QStringLiteral("disk"));
    QCOMPARE(two.groupName().constData(), one.groupName().constData());
    QCOMPARE(printed(two.expressions()), (QStringList{QStringLiteral("ATTRS{idVendor}==two"), QStringLiteral("KERNEL==sd*")}));
    QCOMPARE(two.expressions().at(0).key().constData(), one.expressions().at(0).key().constData());
    QCOMPARE(two.rules(), QList<Rule>{Rule(QStringLiteral("a"), true)});
    QCOMPARE(two.rules().at(0).name().constData(), storage.rules().at(0).name().constData());
    QCOMPARE(one.rules().at(0).name().constData(), storage.rules().at(0).name().constData());
}

// While a model still shows the previous list, a reload takes the records that did not
// change from it instead of holding them twice, and keeps that list when nothing changed.
void DevicesAndRulesDataStorageTest::reloadSharesWhatAModelShows()
{
    addRule("a", true, {"KERNEL==a"});
    for (const char *name : {"one", "three", "two"}) {
        VEXA::Dev dev = makeDevice(name);
        dev.rules() = {"a"};
        VEXA::DevicesFile::instance().add(dev);
    }
    DevicesAndRulesDataStorage storage;
    storage.updateRules();
    storage.updateDevices();
    const QList<Device> shown = storage.devices();

    storage.updateRules();
    storage.updateDevices();
    const QList<Device> same = storage.devices();
    QCOMPARE(same.size(), 3);
    QCOMPARE(&same.at(0), &shown.at(0));

    VEXA::DevicesFile::instance().remove("one");
    VEXA::Dev changed = makeDevice("two");
    changed.setDescription("changed");
    changed.rules() = {"a"};
    VEXA::DevicesFile::instance().update("two", changed);
    VEXA::DevicesFile::instance().add(makeDevice("four"));
    storage.updateRules();
    storage.updateDevices();
    const QList<Device> now = storage.devices();
    QStringList names;
    for (const Device &device : now) {
        names << device.name() + QLatin1Char(':') + device.description();
    }
    QCOMPARE(names, (QStringList{QStringLiteral("four:"), QStringLiteral("three:"), QStringLiteral("two:changed")}));
    // "three" is the shown record's data; the changed one is not.
    QCOMPARE(now.at(1).name().constData(), shown.at(1).name().constData());
    QCOMPARE(now.at(1).expressions().at(0).value().constData(), shown.at(1).expressions().at(0).value().constData());
    QVERIFY(now.at(2).name().constData() != shown.at(2).name().constData());
    QCOMPARE(now.at(2).rules(), QList<Rule>{Rule(QStringLiteral("a"), true)});
    // What the model shows is untouched.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(0).name(), QStringLiteral("one"));
    QVERIFY(shown.at(2).description().isEmpty());

    // A linked rule switched off changes the devices that link it.
    VEXA::Rule off;
    off.setName("a");
    off.setEnabled(false);
    off.expressions() = {"KERNEL==a"};
    VEXA::RulesFile::instance().update("a", off);
    storage.updateRules();
    storage.updateDevices();
    QCOMPARE(storage.devices().at(1).rules(), QList<Rule>{Rule(QStringLiteral("a"), false)});
    QVERIFY(storage.devices().at(0).rules().isEmpty());
}

void DevicesAndRulesDataStorageTest::neverWritesTheDatabase()
{
    // The broken expression and the link to "gone" are included because they make the loaded data
    // differ from the stored data, which must not be written back.
    addRule("a", true, {"KERNEL==a", "broken"});
    VEXA::Dev dev = makeDevice("dev");
    dev.rules() = {"a", "gone"};
    VEXA::DevicesFile::instance().add(dev);
    // Taken after the last store of the test, so any later difference comes from the storage.
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    QVERIFY(!before.isEmpty());

    KAuthRunnerTesting::setExecutor([](const KAuth::Action &action) {
        return KAuthRunnerTesting::answer(action, KAuthRunner::Result{0, QString(), QVariantMap{{QStringLiteral("state"), true}}});
    });
    DevicesAndRulesDataStorage storage;
    QTest::qWait(20); // a different modification time would show
    storage.update();
    // The second run covers the case in which lists and flag are already filled.
    storage.update();
    QCOMPARE(snapshot(m_dir->path()), before);
}

// "initial" is the flag before the request, "expected" the flag after it, and "warned" tells
// whether a message is logged.
void DevicesAndRulesDataStorageTest::checkDeviceControl_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("warned");

    const QVariantMap on{{QStringLiteral("state"), true}};
    const QVariantMap off{{QStringLiteral("state"), false}};
    QTest::newRow("on") << false << 0 << on << true << false;
    QTest::newRow("off switches the flag off") << true << 0 << off << false << false;
    QTest::newRow("no state keeps on") << true << 0 << QVariantMap() << true << false;
    // Data under another key is ignored, even if its value is true.
    QTest::newRow("no state keeps off") << false << 0 << QVariantMap{{QStringLiteral("other"), true}} << false << false;
    QTest::newRow("failed job keeps the flag") << true << 4 << QVariantMap() << true << true;
    // The error does not hide the state: the flag changes from false to true and the warning is
    // logged as well. In the row above, the same error without a state leaves the flag alone.
    QTest::newRow("failed job that still carries state") << false << 4 << on << true << true;
}

void DevicesAndRulesDataStorageTest::checkDeviceControl()
{
    QFETCH(bool, initial);
    QFETCH(int, errorCode);
    QFETCH(QVariantMap, data);
    QFETCH(bool, expected);
    QFETCH(bool, warned);

    DevicesAndRulesDataStorage storage;
    if (initial) {
        QVERIFY(switchedOn(storage));
    }

    RequestRecorder request(KAuthRunner::Result{errorCode, QStringLiteral("Nicht berechtigt"), data});
    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    LogCapture log;
    storage.checkDeviceControl();

    QCOMPARE(storage.deviceControlEnabled(), expected);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(log.messages(QtWarningMsg),
        warned ? QStringList{QStringLiteral("Failed check state device control tools (vexa-adm): Nicht berechtigt")} : QStringList());
    QCOMPARE(request.name, QStringLiteral("org.devicerules.kcm.devsrules.access"));
    QCOMPARE(request.helperId, QString::fromLatin1(Utils::HelperId));
    QCOMPARE(request.timeout, Protocol::RequestTimeoutMs);
    QCOMPARE(request.arguments.keys(), (QStringList{QStringLiteral("get_device_control_mode"), QStringLiteral("languages"), QStringLiteral("lcmessages")}));
    QVERIFY(!request.arguments.value(QStringLiteral("get_device_control_mode")).isValid());
    // Like every other request, so that the helper's texts come back in the user's language.
    QCOMPARE(request.arguments.value(QStringLiteral("languages")), QVariant(KLocalizedString::languages()));
    QCOMPARE(request.arguments.value(QStringLiteral("lcmessages")), QVariant(QString::fromLocal8Bit(std::setlocale(LC_MESSAGES, nullptr))));
}

void DevicesAndRulesDataStorageTest::setDeviceControlEnabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QString>("seatDevices"); // passed on as the reply has them

    const QString notRunning = QStringLiteral("udevd is not running: rules written; they apply when udevd starts.");
    const QString seat = QStringLiteral("[{\"device\":\"gpu\",\"node\":\"/dev/dri/card0\",\"role\":\"graphics\",\"rule\":null}]");
    const QString notSent = QStringLiteral("vexa-adm: rules reloaded, but connected devices may not all have them yet");
    QTest::newRow("switch on") << true << 0 << true << QVariantMap() << QStringList() << QString();
    QTest::newRow("switch off") << false << 0 << false << QVariantMap() << QStringList() << QString();
    QTest::newRow("switch on fails") << true << 4 << false << QVariantMap() << QStringList() << QString();
    QTest::newRow("switched, udevd not running") << true << 0 << true << QVariantMap{{QStringLiteral("commit_notices"), notRunning}}
                                                 << QStringList{notRunning, QString()} << QString();
    QTest::newRow("switched, change events failed") << false << 0 << false << QVariantMap{{QStringLiteral("commit_problems"), notSent}}
                                                    << QStringList{QString(), notSent} << QString();
    QTest::newRow("switched on, records take seat devices")
        << true << 0 << true << QVariantMap{{QStringLiteral("seat_devices"), seat}, {QStringLiteral("commit_reached"), 2}} << QStringList() << seat;
    // A refused switch took nothing, whatever the reply holds.
    QTest::newRow("switch on fails, with seat devices")
        << true << 4 << false << QVariantMap{{QStringLiteral("seat_devices"), seat}} << QStringList() << QString();
}

void DevicesAndRulesDataStorageTest::setDeviceControlEnabled()
{
    QFETCH(bool, enabled);
    QFETCH(int, errorCode);
    QFETCH(bool, expected);
    QFETCH(QVariantMap, data);
    QFETCH(QStringList, report);
    QFETCH(QString, seatDevices);

    DevicesAndRulesDataStorage storage;
    if (!enabled) {
        QVERIFY(switchedOn(storage));
    }

    RequestRecorder request(KAuthRunner::Result{errorCode, QStringLiteral("denied"), data});
    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    QSignalSpy reports(&storage, &DevicesAndRulesDataStorage::commitReport);
    QSignalSpy seat(&storage, &DevicesAndRulesDataStorage::seatDevicesTaken);
    storage.setDeviceControlEnabled(enabled);

    QCOMPARE(storage.deviceControlEnabled(), expected);
    QCOMPARE(request.name, QStringLiteral("org.devicerules.kcm.devsrules.change"));
    QCOMPARE(request.helperId, QString::fromLatin1(Utils::HelperId));
    QCOMPARE(request.timeout, Protocol::RequestTimeoutMs);
    QCOMPARE(request.arguments,
        (QVariantMap{{QStringLiteral("set_device_control_mode"), enabled},
            {QStringLiteral("languages"), KLocalizedString::languages()},
            {QStringLiteral("lcmessages"), QString::fromLocal8Bit(std::setlocale(LC_MESSAGES, nullptr))}}));
    QCOMPARE(reports.size(), report.isEmpty() ? 0 : 1);
    if (!report.isEmpty()) {
        QCOMPARE((QStringList{reports.at(0).at(0).toString(), reports.at(0).at(1).toString()}), report);
    }
    QCOMPARE(seat.size(), seatDevices.isEmpty() ? 0 : 1);
    if (!seatDevices.isEmpty()) {
        QCOMPARE(seat.at(0).at(0).toString(), seatDevices);
    }
    if (errorCode == 0) {
        QCOMPARE(errors.count(), 0);
    } else {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Failed change device control tools (vexa-adm)"));
        QCOMPARE(errors.at(0).at(1).toBool(), true);
    }
}

// Rules, then devices resolved against them, then the state request.
void DevicesAndRulesDataStorageTest::updateOrder()
{
    addRule("a", true, {"KERNEL==a"});
    VEXA::Dev dev = makeDevice("dev");
    dev.rules() = {"a"};
    VEXA::DevicesFile::instance().add(dev);

    DevicesAndRulesDataStorage storage;
    // -1 means that the executor was not called, which 0 could not be told apart from a call made
    // before the devices were loaded.
    int devicesWhenAsked = -1;
    KAuthRunnerTesting::setExecutor([&](const KAuth::Action &action) {
        // Read at the moment the request arrives, so a count of 1 shows that the devices were
        // loaded before it.
        devicesWhenAsked = storage.devices().size();
        return KAuthRunnerTesting::answer(action, KAuthRunner::Result{0, QString(), QVariantMap{{QStringLiteral("state"), true}}});
    });
    QSignalSpy errors(&storage, &DevicesAndRulesDataStorage::error);
    storage.update();

    QCOMPARE(errors.count(), 0);
    QCOMPARE(devicesWhenAsked, 1);
    QVERIFY(storage.deviceControlEnabled());
    // An enabled link proves that the rules came before the devices. In the other order "a" would
    // have been unknown, kept as disabled and reported as an error.
    QCOMPARE(storage.devices().at(0).rules(), QList<Rule>{Rule(QStringLiteral("a"), true)});
}

// Signals and the recorded requests need no windows, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(DevicesAndRulesDataStorageTest)
#include "devicesandrulesdatastoragetest.moc"
