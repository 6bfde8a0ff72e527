// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <devicematcher.h>
#include <renderedrules.h>

#include <QTest>

using VexaAdm::ConnectedDevice;
using VexaAdm::DeviceMatcher;
using VexaAdm::RenderedRules;

// Rule lines, as the renderer writes them, against a USB stick's partition and its parents.
class DeviceMatcherTest : public QObject
{
    Q_OBJECT

private:
    // Builds one step of the device's parent chain, with a map standing in for the attribute files
    // in sysfs.
    static ConnectedDevice::Level level(const char *sysname, const char *subsystem, const char *driver, std::map<std::string, std::string> attributes)
    {
        ConnectedDevice::Level l;
        l.sysname = sysname;
        l.subsystem = subsystem;
        l.driver = driver;
        // The map is captured by value because the level outlives this call. An absent attribute
        // gives nullopt, not an empty string; the rows for absent attributes depend on that
        // difference.
        l.attribute = [attributes](const std::string &name) -> std::optional<std::string> {
            const auto found = attributes.find(name);
            return found == attributes.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        return l;
    }

    // Describes one partition of a USB stick. The values are what the rows in matches_data() are
    // written against, so changing one here can turn their expectations around.
    static ConnectedDevice stick()
    {
        ConnectedDevice device;
        device.syspath = "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1";
        // Drops the four characters of "/sys", leaving a path that starts with "/devices/", the
        // form DEVPATH is matched in.
        device.devpath = device.syspath.substr(4);
        device.devnode = "/dev/sdb1";
        device.properties = {{"ID_BUS", "usb"}, {"ID_FS_TYPE", "vfat"}, {"VEXA_DEVICE", "old"}};
        device.currentTags = {"systemd"};
        // Links are given without "/dev/", which is also how the SYMLINK patterns below are
        // written.
        device.devlinks = {"disk/by-id/usb-Kingston_DataTraveler-0:0-part1", "disk/by-uuid/1234-ABCD"};
        // The device itself comes first, then its parents outwards. Some attribute values end in a
        // newline or a space on purpose, for the rows about trailing white space.
        device.levels = {level("sdb1", "block", "", {{"size", "15000000\n"}, {"partition", "1\n"}}),
            level("sdb", "block", "", {{"size", "15100000\n"}}),
            level("6:0:0:0", "scsi", "sd", {{"vendor", "Kingston"}}),
            level("1-1", "usb", "usb", {{"idVendor", "0951"}, {"idProduct", "1666"}, {"serial", "ABC "}})};
        // Tags only the outermost parent, the USB device, so a TAGS match has to climb the whole
        // chain to find it.
        device.levels.back().tags = {"seat"};
        return device;
    }

    // Turns match keys into a parsed line by adding fixed assignments, so that the text is a
    // complete rule. If parsing fails or yields more than one line, the result is a line without
    // matches, which matches() checks for.
    static RenderedRules::Line line(const QString &matches)
    {
        std::vector<RenderedRules::Line> lines;
        std::string problem;
        const std::string text = matches.toStdString() + ", OWNER:=\"root\", GROUP:=\"disk\", MODE:=\"0640\", ENV{VEXA_DEVICE}=\"x\"\n";
        if (!RenderedRules::parse(text, &lines, &problem) || lines.size() != 1) {
            qWarning("cannot parse %s: %s", text.c_str(), problem.c_str());
            return {};
        }
        return lines.front();
    }

private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QString>("matches");
        QTest::addColumn<bool>("expected");
        QTest::newRow("kernel") << QStringLiteral("KERNEL==\"sdb1\"") << true;
        QTest::newRow("kernel glob") << QStringLiteral("KERNEL==\"sd[a-z][0-9]\"") << true;
        // The first alternative, "sr0", does not fit; "sdb*" does, and one fitting alternative is
        // enough.
        QTest::newRow("kernel alternatives") << QStringLiteral("KERNEL==\"sr0|sdb*\"") << true;
        QTest::newRow("kernel, other") << QStringLiteral("KERNEL==\"sda*\"") << false;
        QTest::newRow("kernel not") << QStringLiteral("KERNEL!=\"sda*\"") << true;
        // The partition's own subsystem is "block"; "usb" is found only further up, which the
        // plural key in the next row reaches.
        QTest::newRow("subsystem of the device itself") << QStringLiteral("SUBSYSTEM==\"usb\"") << false;
        QTest::newRow("parent subsystem") << QStringLiteral("SUBSYSTEMS==\"usb\"") << true;
        // All three keys hold on the single level "1-1".
        QTest::newRow("parent keys on one parent") << QStringLiteral("SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"0951\", DRIVERS==\"usb\"") << true;
        // udev takes all parent keys of a line from one and the same parent.
        QTest::newRow("parent keys on different parents") << QStringLiteral("DRIVERS==\"sd\", ATTRS{idVendor}==\"0951\"") << false;
        QTest::newRow("parent kernel name") << QStringLiteral("KERNELS==\"1-1\"") << true;
        // The stored value is "1\n", so a plain comparison without trimming would fail.
        QTest::newRow("attribute, trailing newline ignored") << QStringLiteral("ATTR{partition}==\"1\"") << true;
        QTest::newRow("parent attribute, trailing space ignored") << QStringLiteral("ATTRS{serial}==\"ABC\"") << true;
        QTest::newRow("absent attribute, ==") << QStringLiteral("ATTR{removable}==\"1\"") << false;
        // An attribute that cannot be read matches neither way.
        QTest::newRow("absent attribute, !=") << QStringLiteral("ATTR{removable}!=\"1\"") << false;
        QTest::newRow("property") << QStringLiteral("ENV{ID_BUS}==\"usb\", ENV{ID_FS_TYPE}!=\"\"") << true;
        // "?*" needs at least one character. An absent property counts as empty, does not fit and
        // so satisfies !=, unlike the absent attribute above.
        QTest::newRow("absent property is empty") << QStringLiteral("ENV{ID_CDROM}!=\"?*\"") << true;
        // The stick carries VEXA_DEVICE "old", so evaluating this key would make the line fail.
        // The expected match shows that it is left out.
        QTest::newRow("own bookkeeping is not a match") << QStringLiteral("KERNEL==\"sdb1\", ENV{VEXA_DEVICE}!=\"old\"") << true;
        QTest::newRow("symlink, any of them") << QStringLiteral("SYMLINK==\"disk/by-uuid/*\"") << true;
        // With != no link at all may fit the pattern; here neither the by-id nor the by-uuid link
        // does.
        QTest::newRow("symlink, none of them") << QStringLiteral("SYMLINK!=\"disk/by-label/*\"") << true;
        QTest::newRow("tag") << QStringLiteral("TAG==\"systemd\"") << true;
        QTest::newRow("tag on a parent") << QStringLiteral("TAGS==\"seat\"") << true;
        // The star has to run across slashes, since several directories lie between the PCI root
        // and "sdb1".
        QTest::newRow("devpath") << QStringLiteral("DEVPATH==\"/devices/pci*/sdb1\"") << true;
        QTest::newRow("all must hold") << QStringLiteral("KERNEL==\"sdb1\", ENV{ID_BUS}==\"ata\"") << false;
    }

    void matches()
    {
        QFETCH(QString, matches);
        QFETCH(bool, expected);
        const RenderedRules::Line parsed = line(matches);
        // Stops a row whose text line() could not parse; otherwise a row that expects false might
        // pass for the wrong reason.
        QVERIFY(!parsed.matches.empty());
        QCOMPARE(DeviceMatcher::matches(parsed, stick()), expected);
    }

    // The second and third lines both fit the stick, so the result shows that order decides, not
    // how specific a line is.
    void firstMatchingLineWins()
    {
        const std::vector<RenderedRules::Line> lines{
            line(QStringLiteral("KERNEL==\"sda*\"")), line(QStringLiteral("SUBSYSTEMS==\"usb\"")), line(QStringLiteral("KERNEL==\"sdb1\""))};
        const ConnectedDevice device = stick();
        // Compares addresses: the result has to point into the caller's vector and is therefore
        // valid only as long as that vector is.
        QCOMPARE(DeviceMatcher::firstMatch(lines, device), &lines[1]);
        QCOMPARE(DeviceMatcher::firstMatch({lines[0]}, device), nullptr);
    }

    // Only whole lines between the shared start and the shared end count as changed.
    void difference_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("beforePart");
        QTest::addColumn<QString>("afterPart");
        QTest::addColumn<int>("firstNumber");
        QTest::newRow("same") << "h\na\n"
                              << "h\na\n"
                              << ""
                              << "" << 1;
        QTest::newRow("line inserted") << "h\na\nc\n"
                                       << "h\na\nb\nc\n"
                                       << ""
                                       << "b\n"
                                       << 3;
        QTest::newRow("line appended") << "a\n"
                                       << "a\nb\n"
                                       << ""
                                       << "b\n"
                                       << 2;
        QTest::newRow("first line removed") << "a\nb\n"
                                            << "b\n"
                                            << "a\n"
                                            << "" << 1;
        QTest::newRow("middle of a line changed") << "h\nab1cd\nz\n"
                                                  << "h\nab2cd\nz\n"
                                                  << "ab1cd\n"
                                                  << "ab2cd\n"
                                                  << 2;
        QTest::newRow("shared end starts inside a line") << "k\nxa\n"
                                                         << "k\nya\n"
                                                         << "xa\n"
                                                         << "ya\n"
                                                         << 2;
        QTest::newRow("lines swapped") << "h\nA\nB\n"
                                       << "h\nB\nA\n"
                                       << "A\nB\n"
                                       << "B\nA\n"
                                       << 2;
        QTest::newRow("last line without a newline") << "a\nb"
                                                     << "a\nc"
                                                     << "b"
                                                     << "c" << 2;
        // A part inside a run needs the run's guards, which hold matches its lines lack.
        const QString guard = QStringLiteral("SUBSYSTEM!=\"block\", GOTO=\"vexa_dcc_run_end\"\nKERNEL!=\"sd*\", GOTO=\"vexa_dcc_run_end\"\n");
        const QString end = QStringLiteral("LABEL=\"vexa_dcc_run_end\"\n");
        const QString h = QStringLiteral("h\n");
        QTest::newRow("inside a run") << h + guard + QStringLiteral("a\nc\n") + end << h + guard + QStringLiteral("a\nb\nc\n") + end << guard
                                      << guard + QStringLiteral("b\n") << 3;
        QTest::newRow("first line of a run") << h + guard + QStringLiteral("a\n") + end << h + guard + QStringLiteral("b\n") + end
                                             << guard + QStringLiteral("a\n") << guard + QStringLiteral("b\n") << 2;
        QTest::newRow("after a run") << h + guard + QStringLiteral("a\n") + end + QStringLiteral("x\n") << h + guard + QStringLiteral("a\n") + end + QStringLiteral("y\n")
                                     << QStringLiteral("x\n") << QStringLiteral("y\n") << 6;
        QTest::newRow("from nothing") << ""
                                      << "a\nb\n"
                                      << ""
                                      << "a\nb\n"
                                      << 1;
    }

    void difference()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const RenderedRules::Difference changed = RenderedRules::difference(before.toStdString(), after.toStdString());
        // QTEST fetches the expected value from the named column and needs the same type on both
        // sides, hence the conversion back to QString.
        QTEST(QString::fromStdString(changed.before), "beforePart");
        QTEST(QString::fromStdString(changed.after), "afterPart");
        QTEST(changed.firstNumber, "firstNumber");
    }
};

QTEST_GUILESS_MAIN(DeviceMatcherTest)

#include "devicematchertest.moc"
