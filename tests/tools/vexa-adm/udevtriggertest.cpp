// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <udevtrigger.h>

#include <QTest>

using VexaAdm::UdevTrigger;

// How many connected devices a commit's change events reached: those the "change" runs
// select, as udevadm trigger selects them, each counted once.
class UdevTriggerTest : public QObject
{
    Q_OBJECT

private:
    static VEXA::ConnectedDevice device(const char *syspath, const char *subsystem, bool marked = false)
    {
        VEXA::ConnectedDevice connected;
        connected.syspath = syspath;
        VEXA::ConnectedDevice::Level level;
        level.subsystem = subsystem;
        if (marked) {
            level.tags.insert("vexa-dcc");
        }
        connected.levels.push_back(level);
        return connected;
    }

    using Commands = std::vector<std::vector<std::string>>;

private Q_SLOTS:
    void reached_data()
    {
        QTest::addColumn<QStringList>("runs"); // one run a text, words separated by spaces
        QTest::addColumn<int>("count");
        QTest::newRow("every device") << QStringList{QStringLiteral("trigger --action=change")} << 4;
        QTest::newRow("by subsystem pattern") << QStringList{QStringLiteral("trigger --action=change --subsystem-match=dr*")} << 1;
        QTest::newRow("by two subsystems") << QStringList{QStringLiteral("trigger --action=change --subsystem-match=drm --subsystem-match=usb")} << 4;
        QTest::newRow("by mark") << QStringList{QStringLiteral("trigger --action=change --tag-match=vexa-dcc")} << 1;
        // usb10 is no device below usb1, though its path begins the same.
        QTest::newRow("at or below a parent") << QStringList{QStringLiteral("trigger --action=change --parent-match=/sys/devices/pci/usb1")} << 2;
        QTest::newRow("a device two runs reach counts once")
            << QStringList{QStringLiteral("trigger --action=change --tag-match=vexa-dcc"), QStringLiteral("trigger --action=change --subsystem-match=usb")}
            << 3;
        QTest::newRow("the add run and settle reach nothing new")
            << QStringList{QStringLiteral("trigger --action=add --tag-match=vexa-dcc"), QStringLiteral("settle --timeout=5")} << 0;
        QTest::newRow("a subsystem no device has") << QStringList{QStringLiteral("trigger --action=change --subsystem-match=sound")} << 0;
    }

    void reached()
    {
        QFETCH(QStringList, runs);
        Commands commands;
        for (const QString &run : runs) {
            std::vector<std::string> words;
            for (const QString &word : run.split(QLatin1Char(' '))) {
                words.push_back(word.toStdString());
            }
            commands.push_back(words);
        }
        const std::vector<VEXA::ConnectedDevice> devices{device("/sys/devices/pci/usb1", "usb", true),
            device("/sys/devices/pci/usb1/1-1", "usb"),
            device("/sys/devices/pci/usb10", "usb"),
            device("/sys/devices/gpu/drm/card0", "drm")};
        QTEST(int(UdevTrigger::reached(commands, devices)), "count");
    }

    // What the commit runs is what it counts: the runs of a line by subsystem reach that
    // subsystem's devices and the marked ones.
    void countsTheRunsOfCommands()
    {
        VexaAdm::RenderedRules::Line line;
        line.matches.push_back({"SUBSYSTEM", "", "==", "drm"});
        const Commands commands = UdevTrigger::commands(std::vector<VexaAdm::RenderedRules::Line>(), {line});
        const std::vector<VEXA::ConnectedDevice> devices{
            device("/sys/devices/pci/usb1", "usb", true), device("/sys/devices/pci/usb10", "usb"), device("/sys/devices/gpu/drm/card0", "drm")};
        QCOMPARE(int(UdevTrigger::reached(commands, devices)), 2);
    }
};

QTEST_GUILESS_MAIN(UdevTriggerTest)

#include "udevtriggertest.moc"
