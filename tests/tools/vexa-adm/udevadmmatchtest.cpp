// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"
#include "sandboxcheck.h"

#include <exitcodes.h>
#include <vexa/databasedirectory_testing.h>
#include <vexa/recordtable_testing.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <grp.h>
#include <pwd.h>

using VexaAdm::ExitCodes;

// "vexa-adm match" against the real "udevadm test", on the same devices and the same stored
// records, in the private mount namespace of udevsandbox.sh: /dev/null, /dev/zero, a loop
// device and the fake USB devices of fakesysfs.sh. For each device the record and rule that
// take it, the owner, group and mode its node gets, the properties and the tags must be what
// udev gives it, and what the row expects.
class UdevadmMatchTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_rules; // no rules of the test's own: vexa-adm writes them in the sandbox
    QStringList m_names; // the devices under test, by the names the rows use
    QMap<QString, QString> m_devpaths;
    int m_compared = 0;
    int m_taken = 0;

    // What one side says a device gets, in one line to compare.
    struct Outcome
    {
        QString record; // "device" or "device/rule"; "-" when no record takes it
        QString node; // "uid gid mode" of the node afterwards
        QStringList properties; // VEXA_*=value, sorted
        QStringList tags; // sorted

        QString text() const
        {
            return record + QLatin1String(" | ") + node + QLatin1String(" | ") + properties.join(QLatin1Char(' ')) + QLatin1String(" | ")
                + tags.join(QLatin1Char(':'));
        }
    };

    struct Run
    {
        int toolExit = -1;
        int matchExit = -1;
        QString matchJson;
        Outcome udev;
        QString all;
    };

    static QString numbers(const QString &owner, const QString &groupName, const QString &mode)
    {
        const passwd *user = getpwnam(owner.toUtf8().constData());
        const group *entry = getgrnam(groupName.toUtf8().constData());
        return QStringLiteral("%1 %2 %3")
            .arg(user ? QString::number(user->pw_uid) : QStringLiteral("no user ") + owner,
                entry ? QString::number(entry->gr_gid) : QStringLiteral("no group ") + groupName,
                QString::number(mode.toInt(nullptr, 8), 8));
    }

    Run runSandbox(const QString &devpath, const QString &database)
    {
        Run run;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SANDBOX_MATCH"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SANDBOX_FAKE_SYSFS"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral(UDEV_SANDBOX), m_rules.path(), devpath, database, QStringLiteral(VEXA_ADM_PROGRAM)});
        if (!process.waitForFinished(60000)) {
            run.all = QStringLiteral("the sandbox did not finish: ") + process.errorString();
            return run;
        }
        run.all = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        bool inMatch = false;
        bool inProperties = false;
        for (const QString &line : run.all.split(QLatin1Char('\n'))) {
            if (line == QLatin1String("SANDBOX-MATCH-BEGIN")) {
                inMatch = true;
            } else if (line.startsWith(QLatin1String("SANDBOX-MATCH-END "))) {
                inMatch = false;
                run.matchExit = line.mid(18).toInt();
            } else if (inMatch) {
                run.matchJson += line + QLatin1Char('\n');
            } else if (line.startsWith(QLatin1String("SANDBOX-ADM-EXIT "))) {
                run.toolExit = line.mid(17).toInt();
            } else if (line.startsWith(QLatin1String("SANDBOX-NODE "))) {
                run.udev.node = line.mid(13);
            } else if (line.startsWith(QLatin1String("DEVPATH="))) {
                // udevadm ends with the device's properties, DEVPATH first.
                inProperties = true;
            }
            if (!inProperties) {
                continue;
            }
            if (line.startsWith(QLatin1String("VEXA_"))) {
                run.udev.properties << line;
            } else if (line.startsWith(QLatin1String("TAGS="))) {
                run.udev.tags = line.mid(5).split(QLatin1Char(':'), Qt::SkipEmptyParts);
            }
        }
        run.udev.properties.sort();
        run.udev.tags.sort();
        QString device;
        QString rule;
        for (const QString &property : run.udev.properties) {
            if (property.startsWith(QLatin1String("VEXA_DEVICE="))) {
                device = property.mid(12);
            } else if (property.startsWith(QLatin1String("VEXA_RULE="))) {
                rule = property.mid(10);
            }
        }
        run.udev.record = device.isEmpty() ? QStringLiteral("-") : rule.isEmpty() ? device : device + QLatin1Char('/') + rule;
        return run;
    }

    // What "vexa-adm match --json" says; a device no record takes keeps the node the
    // sandbox made (root, 0666).
    static Outcome matcherOutcome(const QJsonObject &match)
    {
        Outcome outcome;
        if (match.value(QStringLiteral("device")).isNull()) {
            outcome.record = QStringLiteral("-");
            outcome.node = QStringLiteral("0 0 666");
            return outcome;
        }
        const QString device = match.value(QStringLiteral("device")).toString();
        const QJsonValue rule = match.value(QStringLiteral("rule"));
        outcome.record = rule.isNull() ? device : device + QLatin1Char('/') + rule.toString();
        const QJsonObject expected = match.value(QStringLiteral("expected")).toObject();
        outcome.node = numbers(expected.value(QStringLiteral("owner")).toString(),
            expected.value(QStringLiteral("group")).toString(),
            expected.value(QStringLiteral("mode")).toString());
        const QJsonObject properties = match.value(QStringLiteral("properties")).toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            outcome.properties << it.key() + QLatin1Char('=') + it.value().toString();
        }
        outcome.properties.sort();
        for (const auto &tag : match.value(QStringLiteral("tags")).toArray()) {
            outcome.tags << tag.toString();
        }
        outcome.tags.sort();
        return outcome;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_rules.isValid());
        // A loop device of this machine: only its sysfs entry is read, never its contents.
        const QStringList loops = QDir(QStringLiteral("/sys/devices/virtual/block")).entryList({QStringLiteral("loop*")}, QDir::Dirs, QDir::Name);
        QVERIFY2(!loops.isEmpty(), "needs a loop device in /sys/devices/virtual/block");
        const QString usb = QStringLiteral("/devices/platform/vexa-xhci.0/usb9");
        m_devpaths = {{QStringLiteral("null"), QStringLiteral("/devices/virtual/mem/null")},
            {QStringLiteral("zero"), QStringLiteral("/devices/virtual/mem/zero")},
            {QStringLiteral("loop"), QStringLiteral("/devices/virtual/block/") + loops.first()},
            {QStringLiteral("hub"), usb},
            {QStringLiteral("receiver"), usb + QStringLiteral("/9-1")},
            {QStringLiteral("tty"), usb + QStringLiteral("/9-1/9-1:1.0/tty/ttyACM9")}};
        m_names = QStringList{
            QStringLiteral("null"), QStringLiteral("zero"), QStringLiteral("loop"), QStringLiteral("hub"), QStringLiteral("receiver"), QStringLiteral("tty")};
    }

    void cleanupTestCase()
    {
        qInfo("compared %d device-database combinations with udevadm test, %d of them taken by a record", m_compared, m_taken);
    }

    void agreesWithUdevadm_data()
    {
        QTest::addColumn<QVariantList>("devices");
        QTest::addColumn<QVariantList>("rules");
        // The record (and rule) that takes each device, "-" for none, in m_names' order.
        QTest::addColumn<QString>("expected");

        const auto device = [](const QString &name, const QStringList &expressions, const QVariantMap &more = {}) {
            QVariantMap d = more;
            d.insert(QStringLiteral("name"), name);
            d.insert(QStringLiteral("expressions"), expressions);
            return QVariant(d);
        };
        const auto access = [](const char *user, const char *group, int mode, int level) {
            return QVariantMap{{QStringLiteral("user"), QString::fromLatin1(user)},
                {QStringLiteral("group"), QString::fromLatin1(group)},
                {QStringLiteral("mode"), mode},
                {QStringLiteral("level"), level},
                {QStringLiteral("categories"), level * 3},
                {QStringLiteral("successAudit"), level + 1},
                {QStringLiteral("failureAudit"), level + 2}};
        };
        const auto rule = [](const QString &name, const QStringList &expressions, bool enabled = true) {
            return QVariant(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("expressions"), expressions}, {QStringLiteral("enabled"), enabled}});
        };

        QTest::newRow("kernel names, globs and alternatives")
            << QVariantList{device(QStringLiteral("a-null"), {QStringLiteral("KERNEL==\"null\"")}, access("nobody", "nogroup", 0620, 1)),
                   device(QStringLiteral("b-alternatives"), {QStringLiteral("KERNEL==\"zero|loop[0-9]*\"")}, access("root", "disk", 0640, 2)),
                   device(QStringLiteral("c-tty"),
                       {QStringLiteral("KERNEL==\"tty[A-Z]*[0-9]\""), QStringLiteral("KERNEL!=\"ttyS*\"")},
                       access("nobody", "dialout", 0660, 3)),
                   // Comes after b-alternatives, which takes zero first.
                   device(QStringLiteral("d-not-null"),
                       {QStringLiteral("KERNEL!=\"null\""), QStringLiteral("SUBSYSTEM==\"mem\"")},
                       access("nobody", "nogroup", 0600, 4))}
            << QVariantList() << QStringLiteral("a-null b-alternatives b-alternatives - - c-tty");

        QTest::newRow("own subsystem, type, path and properties") << QVariantList{device(QStringLiteral("a-usb-device"),
                                                                                      {QStringLiteral("SUBSYSTEM==usb"),
                                                                                          QStringLiteral("ENV{DEVTYPE}==usb_device"),
                                                                                          QStringLiteral("ATTR{idVendor}!=1d6b")},
                                                                                      access("nobody", "dialout", 0664, 1)),
            device(QStringLiteral("b-disk"),
                {QStringLiteral("SUBSYSTEM==block"), QStringLiteral("ENV{DEVTYPE}==disk"), QStringLiteral("ENV{MAJOR}==7")},
                access("root", "disk", 0600, 2)),
            device(QStringLiteral("c-mem"),
                {QStringLiteral("ENV{DEVMODE}==0666"), QStringLiteral("DEVPATH==\"/devices/virtual/mem/*\""), QStringLiteral("ENV{ID_VEXA_NONE}!=\"?*\"")},
                access("nobody", "nogroup", 0644, 3)),
            device(QStringLiteral("d-hub"), {QStringLiteral("ENV{DEVNAME}==/dev/bus/usb/009/001")}, access("root", "nogroup", 0604, 4))}
                                                                  << QVariantList() << QStringLiteral("c-mem c-mem b-disk d-hub a-usb-device -");

        // udev takes all parent matches of a line from one and the same device.
        QTest::newRow("parents") << QVariantList{device(QStringLiteral("a-split"),
                                                     {QStringLiteral("ATTRS{idVendor}==1546"), QStringLiteral("DRIVERS==cdc_acm")},
                                                     access("root", "root", 0606, 1)),
            device(QStringLiteral("b-gps"),
                {QStringLiteral("KERNEL==\"ttyACM*\""),
                    QStringLiteral("SUBSYSTEMS==usb"),
                    QStringLiteral("ATTRS{idVendor}==1546"),
                    QStringLiteral("ATTRS{idProduct}==01a7")},
                access("nobody", "dialout", 0660, 2)),
            device(QStringLiteral("c-acm"),
                {QStringLiteral("DRIVERS==cdc_acm"), QStringLiteral("ATTRS{bInterfaceClass}==02")},
                access("root", "dialout", 0640, 3)),
            device(QStringLiteral("d-hub"),
                {QStringLiteral("KERNELS==usb9"), QStringLiteral("SUBSYSTEM==usb"), QStringLiteral("ATTRS{removable}==unknown")},
                access("nobody", "nogroup", 0600, 4)),
            device(QStringLiteral("e-platform"),
                {QStringLiteral("SUBSYSTEMS==platform"), QStringLiteral("DRIVERS==xhci-hcd"), QStringLiteral("SUBSYSTEM==tty")},
                access("root", "nogroup", 0644, 5))}
                                 << QVariantList() << QStringLiteral("- - - d-hub d-hub b-gps");

        // Trailing white space of a value counts only when the match ends in some; an
        // attribute the device lacks matches neither "==" nor "!=".
        QTest::newRow("attributes") << QVariantList{device(QStringLiteral("a-serial"),
                                                        {QStringLiteral("ATTRS{serial}==VEXA0001")},
                                                        access("nobody", "dialout", 0660, 1)),
            device(QStringLiteral("b-serial-with-space"), {QStringLiteral("ATTR{serial}==\"VEXA0001 \"")}, access("root", "root", 0600, 2)),
            device(QStringLiteral("c-absent"), {QStringLiteral("KERNEL==null"), QStringLiteral("ATTR{vexa_none}!=1")}, access("nobody", "nogroup", 0600, 3)),
            device(QStringLiteral("d-loop"),
                {QStringLiteral("ATTR{removable}==0"), QStringLiteral("ATTR{ro}==\"0|1\""), QStringLiteral("KERNEL==\"loop*\"")},
                access("root", "disk", 0620, 4)),
            device(QStringLiteral("e-product"),
                {QStringLiteral("ATTRS{product}==\"u-blox 7*\""), QStringLiteral("SUBSYSTEM==tty")},
                access("root", "dialout", 0600, 5)),
            device(QStringLiteral("f-zero"), {QStringLiteral("KERNEL==zero"), QStringLiteral("ATTR{dev}==\"1:5\"")}, access("nobody", "nogroup", 0640, 6)),
            // The hub's configuration is an empty line.
            device(
                QStringLiteral("g-empty"), {QStringLiteral("KERNEL==usb9"), QStringLiteral("ATTR{configuration}==\"\"")}, access("root", "nogroup", 0600, 7))}
                                    << QVariantList() << QStringLiteral("- f-zero d-loop g-empty a-serial a-serial");

        QVariantMap linked = access("nobody", "nogroup", 0660, 2);
        linked.insert(QStringLiteral("rules"),
            QStringList{QStringLiteral("off"), QStringLiteral("missing"), QStringLiteral("tty"), QStringLiteral("usb-parent"), QStringLiteral("mem")});
        // A device's lines in the order it links its rules; disabled records and rules,
        // missing ones and records the renderer leaves out take nothing.
        QTest::newRow("linked rules and what is left out")
            << QVariantList{device(QStringLiteral("a-disabled"), {QStringLiteral("KERNEL==null")}, QVariantMap{{QStringLiteral("enabled"), false}}),
                   device(QStringLiteral("b-linked"), {QStringLiteral("KERNEL==\"zero|ttyACM9|usb9|null\"")}, linked),
                   device(QStringLiteral("c-bad-user"), {QStringLiteral("KERNEL==\"loop*\"")}, access("no such user", "disk", 0666, 3)),
                   device(QStringLiteral("d-only-off"),
                       {QStringLiteral("KERNEL==\"loop*\"")},
                       QVariantMap{{QStringLiteral("rules"), QStringList{QStringLiteral("off")}}}),
                   device(QStringLiteral("e-loop"), {QStringLiteral("KERNEL==\"loop*\"")}, access("root", "disk", 0600, 5))}
            << QVariantList{rule(QStringLiteral("usb-parent"), {QStringLiteral("SUBSYSTEMS==usb")}),
                   rule(QStringLiteral("mem"), {QStringLiteral("SUBSYSTEM==mem")}),
                   rule(QStringLiteral("tty"), {QStringLiteral("SUBSYSTEM==tty")}),
                   rule(QStringLiteral("off"), {QStringLiteral("KERNEL==zero")}, false)}
            << QStringLiteral("b-linked/mem b-linked/mem e-loop b-linked/usb-parent - b-linked/tty");

        // No earlier rule gives these devices a tag or a link; an empty alternative matches
        // a property the device lacks.
        QTest::newRow("tags, links, names and empty alternatives") << QVariantList{
            device(QStringLiteral("a-zero"),
                {QStringLiteral("KERNEL==zero"), QStringLiteral("TAG!=seat"), QStringLiteral("SYMLINK!=\"disk/*\"")},
                access("nobody", "nogroup", 0640, 1)),
            device(QStringLiteral("b-empty"), {QStringLiteral("KERNEL==null"), QStringLiteral("ENV{ID_VEXA}==\"|none\"")}, access("root", "nogroup", 0660, 2)),
            device(QStringLiteral("c-name"), {QStringLiteral("NAME==\"\""), QStringLiteral("KERNEL==ttyACM9")}, access("nobody", "dialout", 0600, 3)),
            device(QStringLiteral("d-tags"), {QStringLiteral("TAGS!=seat"), QStringLiteral("KERNEL==usb9")}, access("root", "root", 0640, 4)),
            device(QStringLiteral("e-tagged"),
                {QStringLiteral("TAGS==\"*\""), QStringLiteral("KERNEL==\"loop*\"")},
                access("root", "root", 0660, 5))} << QVariantList() << QStringLiteral("b-empty a-zero - d-tags - c-name");
    }

    void agreesWithUdevadm()
    {
        QFETCH(QVariantList, devices);
        QFETCH(QVariantList, rules);
        QFETCH(QString, expected);
        const QStringList expectedRecords = expected.split(QLatin1Char(' '));
        QCOMPARE(expectedRecords.size(), m_names.size());

        QTemporaryDir database;
        QVERIFY(database.isValid());
        VEXA::DatabaseDirectoryTesting::setDirectory(database.path().toStdString());
        // As any writer may have stored them: the tool must leave out what udev cannot take.
        for (const QVariant &d : devices) {
            VEXA::RecordTableTesting::storeUnchecked(Fixture::makeDevice(d.toMap()));
        }
        for (const QVariant &r : rules) {
            VEXA::RecordTableTesting::storeUnchecked(Fixture::makeRule(r.toMap()));
        }
        VEXA::DatabaseDirectoryTesting::resetDirectory();

        for (int i = 0; i < m_names.size(); ++i) {
            const QString &name = m_names.at(i);
            const Run run = runSandbox(m_devpaths.value(name), database.path());
            // 2: a row's records that the renderer leaves out are named, the others applied.
            QVERIFY2(run.toolExit == ExitCodes::Success || run.toolExit == ExitCodes::RecordsSkipped, qPrintable(name + QLatin1Char('\n') + run.all));
            QJsonParseError error;
            const QJsonObject match = QJsonDocument::fromJson(run.matchJson.toUtf8(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(name + QLatin1Char('\n') + run.all));
            QCOMPARE(match.value(QStringLiteral("syspath")).toString(), QStringLiteral("/sys") + m_devpaths.value(name));
            QVERIFY2(!run.udev.node.isEmpty(), qPrintable(run.all));

            const Outcome matcher = matcherOutcome(match);
            QVERIFY2(matcher.text() == run.udev.text(),
                qPrintable(QStringLiteral("%1:\n  vexa-adm match: %2\n  udevadm test:   %3\n%4").arg(name, matcher.text(), run.udev.text(), run.all)));
            QCOMPARE(run.matchExit, matcher.record == QLatin1String("-") ? ExitCodes::NoRecord : ExitCodes::Success);
            QVERIFY2(matcher.record == expectedRecords.at(i), qPrintable(name + QStringLiteral(": ") + matcher.record));
            ++m_compared;
            m_taken += matcher.record != QLatin1String("-") ? 1 : 0;
        }
    }
};

// Skips with 77 before any test runs, so that ctest reports the reason as a skip.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray missing = SandboxCheck::missing(QStringLiteral(UDEV_SANDBOX));
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "SKIPPED: the udevadm match test %s\n", missing.constData());
        return 77;
    }
    UdevadmMatchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "udevadmmatchtest.moc"
