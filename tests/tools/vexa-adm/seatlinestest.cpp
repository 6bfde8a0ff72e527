// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The lines a commit gathers for the seat's devices while it renders decide each of them as
// the lines of all records do.

#include "fixture.h"

#include <seatlines.h>

#include <QTest>

#include <memory>

using VEXA::ConnectedDevice;

namespace {

ConnectedDevice::Level level(const char *sysname, const char *subsystem, std::map<std::string, std::string> attributes = {})
{
    ConnectedDevice::Level l;
    l.sysname = sysname;
    l.subsystem = subsystem;
    l.attribute = [attributes](const std::string &name) -> std::optional<std::string> {
        const auto found = attributes.find(name);
        return found == attributes.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    return l;
}

// A USB keyboard's event node and a graphics card: what a desktop's seat has.
std::vector<ConnectedDevice> seat()
{
    ConnectedDevice keyboard;
    keyboard.syspath = "/sys/devices/pci0000:00/usb1/1-2/1-2:1.0/input/input3/event3";
    keyboard.devnode = "/dev/input/event3";
    keyboard.levels = {level("event3", "input"), level("input3", "input"), level("1-2:1.0", "usb"), level("1-2", "usb", {{"idVendor", "046d"}})};
    ConnectedDevice card;
    card.syspath = "/sys/devices/pci0000:00/0000:00:02.0/drm/card0";
    card.devnode = "/dev/dri/card0";
    card.levels = {level("card0", "drm"), level("0000:00:02.0", "pci", {{"vendor", "0x8086"}})};
    return {keyboard, card};
}

// Which record and rule take each device, as "device/rule" or "-".
QStringList decisions(const VEXA::DeviceMatcher &matcher, const std::vector<ConnectedDevice> &connected)
{
    QStringList result;
    for (const ConnectedDevice &device : connected) {
        const VEXA::DeviceMatcher::Decision decision = matcher.decide(device);
        result << (decision.line ? QString::fromStdString(decision.line->device + '/' + decision.line->rule) : QStringLiteral("-"));
    }
    return result;
}

} // namespace

class SeatLinesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decidesAsAllRecordsDo_data()
    {
        QTest::addColumn<QVariantList>("devices");
        QTest::addColumn<QStringList>("expected"); // for the keyboard, then the card

        const auto device = [](const char *name, QStringList expressions, QStringList rules = {}, bool enabled = true) {
            return QVariant(QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                {QStringLiteral("expressions"), expressions},
                {QStringLiteral("rules"), rules},
                {QStringLiteral("enabled"), enabled}});
        };
        const QString disks = QStringLiteral("KERNEL==\"sd*\"");
        const QString events = QStringLiteral("KERNEL==\"event*\"");
        const QString logitech = QStringLiteral("ATTRS{idVendor}==\"046d\"");
        const QString cards = QStringLiteral("SUBSYSTEM==\"drm\"");

        QTest::newRow("no record takes one") << QVariantList{device("stick", {disks})} << QStringList{QStringLiteral("-"), QStringLiteral("-")};
        QTest::newRow("the first record by name takes it")
            << QVariantList{device("b-events", {events}), device("a-logitech", {logitech}), device("c-cards", {cards})}
            << QStringList{QStringLiteral("a-logitech/"), QStringLiteral("c-cards/")};
        // The record's own matches pass; a rule it links narrows the line away, the next one not.
        QTest::newRow("the second rule of a record takes it") << QVariantList{device("events", {events}, {QStringLiteral("on-pci"), QStringLiteral("on-usb")})}
                                                              << QStringList{QStringLiteral("events/on-usb"), QStringLiteral("-")};
        QTest::newRow("a rule narrows every line away")
            << QVariantList{device("events", {events}, {QStringLiteral("on-pci")})} << QStringList{QStringLiteral("-"), QStringLiteral("-")};
        QTest::newRow("a disabled record, then an enabled one") << QVariantList{device("a-events", {events}, {}, false), device("b-logitech", {logitech})}
                                                                << QStringList{QStringLiteral("b-logitech/"), QStringLiteral("-")};
        // The renderer leaves out a record whose expression it cannot write: it takes nothing.
        QTest::newRow("a record the renderer leaves out") << QVariantList{device("a-broken", {QStringLiteral("KERNEL=\"event*\"")}),
            device("b-events", {events})} << QStringList{QStringLiteral("b-events/"), QStringLiteral("-")};
    }

    void decidesAsAllRecordsDo()
    {
        QFETCH(QVariantList, devices);
        QFETCH(QStringList, expected);
        std::vector<std::unique_ptr<VEXA::Rule>> ruleRecords;
        std::map<std::string, VEXA::Rule *> rules;
        for (const auto &[name, expression] : {std::pair<const char *, const char *>{"on-pci", "SUBSYSTEMS==\"pci\""}, {"on-usb", "SUBSYSTEMS==\"usb\""}}) {
            ruleRecords.push_back(std::make_unique<VEXA::Rule>(Fixture::makeRule(
                {{QStringLiteral("name"), QString::fromLatin1(name)}, {QStringLiteral("expressions"), QStringList{QString::fromLatin1(expression)}}})));
            rules[name] = ruleRecords.back().get();
        }
        std::vector<std::unique_ptr<VEXA::Dev>> deviceRecords;
        std::map<std::string, VEXA::Dev *> all;
        for (const QVariant &description : devices) {
            deviceRecords.push_back(std::make_unique<VEXA::Dev>(Fixture::makeDevice(description.toMap())));
            all[deviceRecords.back()->name()] = deviceRecords.back().get();
        }
        const std::vector<ConnectedDevice> connected = seat();

        VexaAdm::SeatLines lines(connected, rules);
        for (const auto &entry : all) {
            lines.add(*entry.second);
        }
        QCOMPARE(decisions(lines.matcher(), connected), expected);
        QCOMPARE(decisions(VEXA::DeviceMatcher::fromRecords(all, rules), connected), expected);
    }
};

QTEST_GUILESS_MAIN(SeatLinesTest)

#include "seatlinestest.moc"
