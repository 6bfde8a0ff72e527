// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <vexa/devicematcher.h>
#include <vexa/seatdevices.h>

#include <QStringList>
#include <QTest>

#include <set>

using VEXA::ConnectedDevice;
using VEXA::Dev;
using VEXA::DeviceMatcher;
using VEXA::MatchExpression;
using VEXA::Rule;
using VEXA::SeatDevices;

// Match expressions and records against a USB stick's partition and its parents, its disk and
// /dev/null.
class DeviceMatcherTest : public QObject
{
    Q_OBJECT

private:
    static ConnectedDevice::Level level(const char *sysname, const char *subsystem, const char *driver, std::map<std::string, std::string> attributes)
    {
        ConnectedDevice::Level l;
        l.sysname = sysname;
        l.subsystem = subsystem;
        l.driver = driver;
        l.attribute = [attributes](const std::string &name) -> std::optional<std::string> {
            const auto found = attributes.find(name);
            return found == attributes.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        return l;
    }

    static ConnectedDevice stick()
    {
        ConnectedDevice device;
        device.syspath = "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1";
        device.devpath = device.syspath.substr(4);
        device.devnode = "/dev/sdb1";
        device.properties = {{"ID_BUS", "usb"}, {"ID_FS_TYPE", "vfat"}, {"VEXA_DEVICE", "old"}};
        device.currentTags = {"systemd"};
        device.devlinks = {"disk/by-id/usb-Kingston_DataTraveler-0:0-part1", "disk/by-uuid/1234-ABCD"};
        device.levels = {level("sdb1", "block", "", {{"size", "15000000\n"}, {"partition", "1\n"}}),
            level("sdb", "block", "", {{"size", "15100000\n"}}),
            level("6:0:0:0", "scsi", "sd", {{"vendor", "Kingston"}}),
            level("1-1", "usb", "usb", {{"idVendor", "0951"}, {"idProduct", "1666"}, {"serial", "ABC "}})};
        device.levels.back().tags = {"seat"};
        return device;
    }

    static ConnectedDevice disk()
    {
        ConnectedDevice device = stick();
        device.syspath = device.syspath.substr(0, device.syspath.rfind('/'));
        device.devpath = device.syspath.substr(4);
        device.devnode = "/dev/sdb";
        device.levels.erase(device.levels.begin());
        return device;
    }

    static ConnectedDevice null()
    {
        ConnectedDevice device;
        device.syspath = "/sys/devices/virtual/mem/null";
        device.devpath = device.syspath.substr(4);
        device.devnode = "/dev/null";
        device.levels = {level("null", "mem", "", {{"dev", "1:3\n"}})};
        return device;
    }

    // The expressions of a line, written as in the rules file: separated by ", ".
    static std::vector<MatchExpression> expressions(const QString &line)
    {
        std::vector<MatchExpression> result;
        for (const QString &text : line.split(QStringLiteral(", "))) {
            MatchExpression expression;
            std::string problem;
            if (!expression.parse(text.toStdString(), &problem)) {
                qWarning("cannot parse %s: %s", qPrintable(text), problem.c_str());
                return {};
            }
            result.push_back(expression);
        }
        return result;
    }

    static DeviceMatcher::Line line(const QString &matches)
    {
        DeviceMatcher::Line result;
        result.matches = expressions(matches);
        return result;
    }

    static Dev record(const QString &name, const QStringList &expressions)
    {
        Dev device;
        device.setName(name.toStdString());
        device.setEnabled(true);
        device.setUser("root");
        device.setGroup("disk");
        device.setMode(0640);
        for (const QString &expression : expressions) {
            device.expressions().push_back(expression.toStdString());
        }
        return device;
    }

    static Rule rule(const QString &name, const QStringList &expressions, bool enabled)
    {
        Rule result;
        result.setName(name.toStdString());
        result.setEnabled(enabled);
        for (const QString &expression : expressions) {
            result.expressions().push_back(expression.toStdString());
        }
        return result;
    }

private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QString>("matches");
        QTest::addColumn<bool>("expected");
        QTest::newRow("kernel") << QStringLiteral("KERNEL==\"sdb1\"") << true;
        QTest::newRow("kernel glob") << QStringLiteral("KERNEL==\"sd[a-z][0-9]\"") << true;
        QTest::newRow("kernel alternatives") << QStringLiteral("KERNEL==\"sr0|sdb*\"") << true;
        QTest::newRow("kernel, other") << QStringLiteral("KERNEL==\"sda*\"") << false;
        QTest::newRow("kernel not") << QStringLiteral("KERNEL!=\"sda*\"") << true;
        QTest::newRow("subsystem of the device itself") << QStringLiteral("SUBSYSTEM==\"usb\"") << false;
        QTest::newRow("parent subsystem") << QStringLiteral("SUBSYSTEMS==\"usb\"") << true;
        QTest::newRow("parent keys on one parent") << QStringLiteral("SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"0951\", DRIVERS==\"usb\"") << true;
        // udev takes all parent keys of a line from one and the same parent.
        QTest::newRow("parent keys on different parents") << QStringLiteral("DRIVERS==\"sd\", ATTRS{idVendor}==\"0951\"") << false;
        QTest::newRow("parent kernel name") << QStringLiteral("KERNELS==\"1-1\"") << true;
        QTest::newRow("attribute, trailing newline ignored") << QStringLiteral("ATTR{partition}==\"1\"") << true;
        QTest::newRow("parent attribute, trailing space ignored") << QStringLiteral("ATTRS{serial}==\"ABC\"") << true;
        QTest::newRow("absent attribute, ==") << QStringLiteral("ATTR{removable}==\"1\"") << false;
        // An attribute that cannot be read matches neither way.
        QTest::newRow("absent attribute, !=") << QStringLiteral("ATTR{removable}!=\"1\"") << false;
        QTest::newRow("property") << QStringLiteral("ENV{ID_BUS}==\"usb\", ENV{ID_FS_TYPE}!=\"\"") << true;
        QTest::newRow("absent property is empty") << QStringLiteral("ENV{ID_CDROM}!=\"?*\"") << true;
        QTest::newRow("symlink, any of them") << QStringLiteral("SYMLINK==\"disk/by-uuid/*\"") << true;
        QTest::newRow("symlink, none of them") << QStringLiteral("SYMLINK!=\"disk/by-label/*\"") << true;
        QTest::newRow("tag") << QStringLiteral("TAG==\"systemd\"") << true;
        QTest::newRow("tag on a parent") << QStringLiteral("TAGS==\"seat\"") << true;
        QTest::newRow("devpath") << QStringLiteral("DEVPATH==\"/devices/pci*/sdb1\"") << true;
        QTest::newRow("all must hold") << QStringLiteral("KERNEL==\"sdb1\", ENV{ID_BUS}==\"ata\"") << false;
    }

    void matches()
    {
        QFETCH(QString, matches);
        QFETCH(bool, expected);
        const std::vector<MatchExpression> parsed = expressions(matches);
        QVERIFY(!parsed.empty());
        QCOMPARE(DeviceMatcher::matches(parsed, stick()), expected);
    }

    // The first line that matches takes the device; the later ones that match are named.
    void firstMatchingLineWins()
    {
        const DeviceMatcher matcher({line(QStringLiteral("KERNEL==\"sda*\"")),
            line(QStringLiteral("SUBSYSTEMS==\"usb\"")),
            line(QStringLiteral("KERNEL==\"sdc\"")),
            line(QStringLiteral("KERNEL==\"sdb1\""))});
        const DeviceMatcher::Decision decision = matcher.decide(stick());
        QCOMPARE(decision.line, &matcher.lines()[1]);
        QCOMPARE(decision.alsoMatching, std::vector<const DeviceMatcher::Line *>{&matcher.lines()[3]});
        const DeviceMatcher::Decision none = DeviceMatcher({matcher.lines()[0]}).decide(stick());
        QCOMPARE(none.line, nullptr);
        QVERIFY(none.alsoMatching.empty());
    }

    // Only whole lines between the shared start and the shared end count as changed.
    // The editors' question, asked of the stored records with the edited one in their place:
    // which connected devices its lines take, and which an earlier record takes first.
    void takesOfAnEditedRecord_data()
    {
        QTest::addColumn<QString>("editedName");
        QTest::addColumn<QString>("storedName"); // the record it replaces; empty for a new one
        QTest::addColumn<QStringList>("expressions");
        QTest::addColumn<QStringList>("linkedRules");
        QTest::addColumn<QStringList>("expected"); // "node taken" or "node shadowed by <device>"

        // Stored: "b-usb" (SUBSYSTEMS==usb) and "d-sdb1" (KERNEL==sdb1), both matching the stick.
        QTest::newRow("new record after the one that takes the stick") << QStringLiteral("c-stick") << QString() << QStringList{QStringLiteral("KERNEL==sdb1")}
                                                                       << QStringList() << QStringList{QStringLiteral("/dev/sdb1 shadowed by b-usb")};
        QTest::newRow("new record before it") << QStringLiteral("a-stick") << QString() << QStringList{QStringLiteral("KERNEL==sdb*")} << QStringList()
                                              << QStringList{QStringLiteral("/dev/sdb1 taken"), QStringLiteral("/dev/sdb taken")};
        // Renamed to sort first: its stored name no longer takes anything.
        QTest::newRow("stored record renamed to come first")
            << QStringLiteral("a-sdb1") << QStringLiteral("d-sdb1") << QStringList{QStringLiteral("KERNEL==sdb1")} << QStringList()
            << QStringList{QStringLiteral("/dev/sdb1 taken")};
        // The edit narrows the record that took it: the stick goes to the next one.
        QTest::newRow("stored record narrowed") << QStringLiteral("b-usb") << QStringLiteral("b-usb")
                                                << QStringList{QStringLiteral("SUBSYSTEMS==usb"), QStringLiteral("KERNEL==sda*")} << QStringList()
                                                << QStringList();
        QTest::newRow("its linked rule narrows it") << QStringLiteral("a-stick") << QString() << QStringList{QStringLiteral("KERNEL==sdb*")}
                                                    << QStringList{QStringLiteral("partition")} << QStringList{QStringLiteral("/dev/sdb1 taken")};
        QTest::newRow("a disabled linked rule gives no line")
            << QStringLiteral("a-stick") << QString() << QStringList{QStringLiteral("KERNEL==sdb*")} << QStringList{QStringLiteral("off")} << QStringList();
        // A line the renderer leaves out takes nothing either.
        QTest::newRow("without a narrowing match") << QStringLiteral("a-stick") << QString() << QStringList{QStringLiteral("KERNEL==*")} << QStringList()
                                                   << QStringList();
    }

    void takesOfAnEditedRecord()
    {
        QFETCH(QString, editedName);
        QFETCH(QString, storedName);
        QFETCH(QStringList, expressions);
        QFETCH(QStringList, linkedRules);
        QFETCH(QStringList, expected);

        Dev usb = record(QStringLiteral("b-usb"), {QStringLiteral("SUBSYSTEMS==usb")});
        Dev sdb1 = record(QStringLiteral("d-sdb1"), {QStringLiteral("KERNEL==sdb1")});
        Rule partition = rule(QStringLiteral("partition"), {QStringLiteral("ATTR{partition}==1")}, true);
        Rule off = rule(QStringLiteral("off"), {QStringLiteral("KERNEL==sdb1")}, false);
        const std::map<std::string, Dev *> stored{{usb.name(), &usb}, {sdb1.name(), &sdb1}};
        const std::map<std::string, Rule *> rules{{partition.name(), &partition}, {off.name(), &off}};

        Dev edited = record(editedName, expressions);
        for (const QString &name : linkedRules) {
            edited.rules().push_back(name.toStdString());
        }
        const DeviceMatcher matcher = DeviceMatcher::fromRecords(DeviceMatcher::withEdited(stored, storedName.toStdString(), &edited), rules);
        const std::vector<ConnectedDevice> devices{stick(), disk(), null()};
        QStringList actual;
        for (const DeviceMatcher::Take &take : matcher.takes(DeviceMatcher::RecordKind::Device, edited.name(), devices)) {
            actual << QString::fromStdString(take.device->devnode)
                    + (take.taken ? QStringLiteral(" taken") : QStringLiteral(" shadowed by ") + QString::fromStdString(take.decision.line->device));
        }
        QCOMPARE(actual, expected);
        // The stored records are untouched.
        QCOMPARE(sdb1.name(), std::string("d-sdb1"));
    }

    // A rule's lines are those of every device that links it.
    void takesOfARule()
    {
        Rule partition = rule(QStringLiteral("partition"), {QStringLiteral("ATTR{partition}==1")}, true);
        Dev first = record(QStringLiteral("a-sd"), {QStringLiteral("KERNEL==sd*")});
        first.rules() = {"partition"};
        Dev second = record(QStringLiteral("b-block"), {QStringLiteral("SUBSYSTEM==block")});
        second.rules() = {"partition"};
        const DeviceMatcher matcher = DeviceMatcher::fromRecords({{first.name(), &first}, {second.name(), &second}}, {{partition.name(), &partition}});
        const std::vector<ConnectedDevice> devices{disk(), stick()};
        const std::vector<DeviceMatcher::Take> takes = matcher.takes(DeviceMatcher::RecordKind::Rule, "partition", devices);
        QCOMPARE(takes.size(), size_t(1));
        QCOMPARE(takes.front().device->devnode, std::string("/dev/sdb1"));
        QVERIFY(takes.front().taken);
        QCOMPARE(takes.front().decision.line->device, std::string("a-sd"));
        QCOMPARE(takes.front().decision.alsoMatching.size(), size_t(1));
        QCOMPARE(takes.front().decision.alsoMatching.front()->device, std::string("b-block"));
        QVERIFY(matcher.takes(DeviceMatcher::RecordKind::Rule, "other", devices).empty());
    }

    // What a device gets comes from the record whose line takes it, properties included.
    void decisionCarriesWhatTheDeviceGets()
    {
        Dev device = record(QStringLiteral("stick"), {QStringLiteral("ATTRS{idVendor}==0951")});
        device.setUser("nobody");
        device.setGroup("plugdev");
        device.setMode(0660);
        device.setLev(2);
        device.setCat(5);
        device.setSuccAudit(3);
        device.setFailAudit(4);
        const DeviceMatcher matcher = DeviceMatcher::fromRecords({{device.name(), &device}}, {});
        const DeviceMatcher::Decision decision = matcher.decide(stick());
        QVERIFY(decision.line);
        QCOMPARE(decision.line->owner, std::string("nobody"));
        QCOMPARE(decision.line->group, std::string("plugdev"));
        QCOMPARE(decision.line->mode, 0660);
        const std::vector<std::pair<std::string, std::string>> properties{{"VEXA_DCC", "1"},
            {"VEXA_DEVICE", "stick"},
            {"VEXA_MAC_LEVEL", "2"},
            {"VEXA_MAC_CATEGORIES", "5"},
            {"VEXA_AUDIT_SUCCESS", "3"},
            {"VEXA_AUDIT_FAILURE", "4"}};
        QCOMPARE(decision.line->properties, properties);
        QVERIFY(!matcher.decide(null()).line);
    }
    // A record that takes every device here takes the seat's devices too; only those are named, by
    // their own subsystem (a headset's USB device is not one, its sound card is).
    void seatDevicesAmongWhatARecordTakes()
    {
        const auto device = [](const char *node, std::vector<ConnectedDevice::Level> levels) {
            ConnectedDevice d;
            d.devnode = node;
            d.syspath = std::string("/sys/devices/fake/") + levels.front().sysname;
            d.levels = std::move(levels);
            return d;
        };
        const ConnectedDevice::Level headset = level("1-2", "usb", "usb", {});
        const std::vector<ConnectedDevice> devices{device("/dev/dri/card0", {level("card0", "drm", "", {}), level("0000:00:02.0", "pci", "i915", {})}),
            null(),
            device("/dev/input/event3", {level("event3", "input", "", {}), level("input3", "input", "", {})}),
            device("/dev/bus/usb/001/002", {headset}),
            device("/dev/snd/controlC1", {level("controlC1", "sound", "", {}), level("card1", "sound", "", {}), headset}),
            stick()};
        Dev everything = record(QStringLiteral("everything"), {QStringLiteral("SUBSYSTEM==drm|mem|input|usb|sound|block")});
        const DeviceMatcher matcher = DeviceMatcher::fromRecords({{everything.name(), &everything}}, {});
        QCOMPARE(matcher.takes(DeviceMatcher::RecordKind::Device, "everything", devices).size(), devices.size());
        const std::vector<DeviceMatcher::Take> seat = SeatDevices::among(matcher.takes(DeviceMatcher::RecordKind::Device, "everything", devices));
        QStringList found;
        for (const DeviceMatcher::Take &take : seat) {
            found << QString::fromStdString(take.device->devnode + " " + SeatDevices::roleName(SeatDevices::role(*take.device)));
        }
        QCOMPARE(found,
            QStringList({QStringLiteral("/dev/dri/card0 graphics"), QStringLiteral("/dev/input/event3 input"), QStringLiteral("/dev/snd/controlC1 sound")}));
        QCOMPARE(SeatDevices::roleName(SeatDevices::role(ConnectedDevice())), std::string());
        // The subsystems listed for the seat are those of its roles, all of them.
        std::set<std::string> listed;
        for (const DeviceMatcher::Take &take : seat) {
            listed.insert(take.device->levels.front().subsystem);
        }
        const std::vector<std::string> subsystems = SeatDevices::subsystems();
        QCOMPARE(std::set<std::string>(subsystems.begin(), subsystems.end()), listed);
    }
};

QTEST_GUILESS_MAIN(DeviceMatcherTest)

#include "devicematchertest.moc"
