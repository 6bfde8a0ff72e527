// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"
#include "sandboxcheck.h"

#include <exitcodes.h>
#include <udevrulesrenderer.h>
#include <udevtrigger.h>

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/matchexpression.h>
#include <vexa/rulesfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <unistd.h>

using VexaAdm::ExitCodes;

// Runs the real udevadm on rendered rules, inside a private mount namespace (see
// udevsandbox.sh): udev must read every line without a complaint and give the matched device
// node its owner, group and mode; with the host's stock seat rules beside them, the seat's
// user must get no ACL (no uaccess run, no uaccess tag) on a controlled device.
class UdevadmTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and handed to the sandbox script as its first argument. Plain files
    // at the top are the rendered rules; the subdirectory "stock" holds the copies of the host's
    // seat rules. The two are cleared separately, by installRendered() and removeStockRules().
    QTemporaryDir m_rules;

    static constexpr const char *NullDevice = "/devices/virtual/mem/null";
    // The seat's device: one that every machine has (the kernel's console), handed to the
    // seat's user in the sandbox by SeatRule just as the stock 70-uaccess.rules hands kvm,
    // which many machines lack. Like kvm it has no DEVMODE.
    static constexpr const char *SeatDevice = "/devices/virtual/tty/console";
    static constexpr const char *SeatRuleFile = "70-uaccess-seat-device.rules";
    static constexpr const char *SeatRule = "# Test only: tags the seat's device for the seat's user, as 70-uaccess.rules tags kvm.\n"
                                            "ACTION!=\"remove\", SUBSYSTEM==\"tty\", KERNEL==\"console\", TAG+=\"uaccess\"\n";
    // The stock rules that tag, seat and finally give the ACL, in the order udevd reads them.
    const QStringList m_stockRules{QStringLiteral("70-uaccess.rules"), QStringLiteral("71-seat.rules"), QStringLiteral("73-seat-late.rules")};

    // One block of the sandbox's output between SANDBOX-STATUS-BEGIN and SANDBOX-STATUS-END: the
    // text in between, and the exit code that stands on the end line.
    struct Status
    {
        QString json;
        int exitCode = -1;
    };

    struct Run
    {
        QStringList diagnostics; // what udevadm said about the rules files while reading them
        QStringList output;
        QString node; // "uid gid mode" of the sandbox's node of the device afterwards
        QStringList nodeAfterEach; // the same after each event, in their order
        int toolExit = -1; // of vexa-adm, when it ran
        QStringList tags; // TAGS of the device afterwards
        QStringList currentTags; // CURRENT_TAGS
        QStringList runs; // what udev would run for the device ("run: '...'" lines)
        QList<Status> statuses; // "vexa-adm status --json" before and after the event
        QList<Status> after; // each SANDBOX_AFTER command's output and exit code

        // The text shown when a check fails. Status blocks are not in it, because runUdevadm()
        // moves them to statuses.
        QString all() const
        {
            return output.join(QLatin1Char('\n'));
        }
    };

    // The tags of a controlled device: systemd's, kept for its device unit, and the one that
    // marks it for the reset at its later events.
    static QStringList controlledTags()
    {
        // In alphabetical order, because runUdevadm() sorts the tags it reads and the lists are
        // compared element by element. A new tag has to go in at its sorted place.
        return {QStringLiteral("systemd"), QStringLiteral("vexa-dcc")};
    }

    // Rendered files in the sandbox's /etc/udev/rules.d; empty to leave one out.
    void installRendered(const std::string &rules, const std::string &late)
    {
        // QDir::Files leaves out the "stock" subdirectory, so tests can call installStockRules()
        // first and this function afterwards without losing the copies. A QVERIFY that fails in
        // here marks the test as failed but returns from this helper only.
        for (const QString &file : QDir(m_rules.path()).entryList(QDir::Files)) {
            QVERIFY(QFile::remove(m_rules.filePath(file)));
        }
        // With an empty string the file is absent, not empty: the old one was removed above and no
        // new one is written. mainFileAloneLetsTheSeatUserIn() uses this to run without the late
        // file.
        if (!rules.empty()) {
            write(QStringLiteral("60-vexa-dcc.rules"), rules);
        }
        if (!late.empty()) {
            write(QStringLiteral("72-vexa-dcc-late.rules"), late);
        }
        // Written whatever the two arguments are, so the reset rules are also there when device
        // control is off or the late file is left out.
        write(QStringLiteral("00-vexa-dcc-reset.rules"), VexaAdm::UdevRulesRenderer::resetRules());
    }

    // Puts the host's stock seat rules, the others named and SeatRule into the sandbox's
    // /usr/lib/udev/rules.d (true), or says why not (false).
    bool installStockRules(QString *missing, const QStringList &more = {})
    {
        QDir stock(m_rules.filePath(QStringLiteral("stock")));
        if (!stock.exists() && !QDir(m_rules.path()).mkdir(QStringLiteral("stock"))) {
            *missing = QStringLiteral("cannot create ") + stock.path();
            return false;
        }
        for (const QString &name : m_stockRules + more) {
            const QString host = QStringLiteral("/usr/lib/udev/rules.d/") + name;
            if (!QFile::exists(host)) {
                *missing = host;
                return false;
            }
            QFile::remove(stock.filePath(name));
            if (!QFile::copy(host, stock.filePath(name))) {
                *missing = QStringLiteral("a copy of ") + host;
                return false;
            }
        }
        QFile seatRule(stock.filePath(QLatin1String(SeatRuleFile)));
        if (!seatRule.open(QIODevice::WriteOnly | QIODevice::Truncate) || seatRule.write(SeatRule) != qint64(qstrlen(SeatRule))) {
            *missing = seatRule.fileName();
            return false;
        }
        return true;
    }

    // Does nothing when the directory does not exist, which is the case before the first test that
    // needs the stock rules.
    void removeStockRules()
    {
        QDir(m_rules.filePath(QStringLiteral("stock"))).removeRecursively();
    }

    // Every stock file was read from where the sandbox put it, around the rendered ones.
    static void verifyStockRulesRead(const Run &run)
    {
        for (const char *name : {"70-uaccess.rules", SeatRuleFile, "71-seat.rules", "73-seat-late.rules"}) {
            const QString reading = QStringLiteral("Reading rules file: /usr/lib/udev/rules.d/") + QLatin1String(name);
            QVERIFY2(run.output.contains(reading), qPrintable(reading + QLatin1Char('\n') + run.all()));
        }
    }

    // The device is controlled: no ACL for the seat's user is ever scheduled, nor can be
    // later (logind gives ACLs to devices tagged "uaccess"), and it belongs to no seat.
    static void verifySeatUserKeptOut(const Run &run)
    {
        // Two views of the same thing: runs holds what udevadm lists in its "run: '...'" lines,
        // while the loop searches the whole output for a rule that adds the builtin.
        QVERIFY2(!run.runs.contains(QStringLiteral("uaccess")), qPrintable(run.all()));
        for (const QString &line : run.output) {
            QVERIFY2(!line.contains(QLatin1String("RUN 'uaccess'")), qPrintable(line));
        }
        QVERIFY2(!run.tags.isEmpty(), qPrintable(run.all())); // the TAGS line was there to look at
        // udev keeps in TAGS the tags a device got at earlier events too, while CURRENT_TAGS holds
        // those of the latest event. Both must be free of the seat's tags, and the exact
        // comparison also catches a tag that is missing or was added.
        for (const QStringList &tags : {run.tags, run.currentTags}) {
            QVERIFY2(!tags.contains(QStringLiteral("uaccess")), qPrintable(tags.join(QLatin1Char(':'))));
            QVERIFY2(!tags.contains(QStringLiteral("seat")), qPrintable(tags.join(QLatin1Char(':'))));
            QCOMPARE(tags, controlledTags());
        }
    }

    static void writeFile(const QString &path, const QByteArray &contents)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    }

    // A device folder of a fake sysfs tree: its uevent, its subsystem link and attributes.
    static void fakeDevice(const QString &path, const QString &subsystem, const char *uevent, const std::map<std::string, QByteArray> &attributes)
    {
        writeFile(path + QStringLiteral("/uevent"), uevent);
        QVERIFY(QFile::link(subsystem, path + QStringLiteral("/subsystem")));
        for (const auto &[name, value] : attributes) {
            writeFile(path + QLatin1Char('/') + QString::fromStdString(name), value + '\n');
        }
    }

    // A USB stick at /sys/devices/platform/vexa-usb/usb1/1-1 (interfaces 1-1:1.0 mass storage,
    // 1-1:1.1 HID, 1-1:1.2 hub; the disk sdz below the first) and a removable disk sdy on
    // a platform device; with links in bus and class so that a listing finds them. The
    // interface named gets the authorized value given, the others 1.
    static void fakeTree(const QString &root, const QString &interfaceName = QString(), const QString &authorized = QString())
    {
        const QString stick = root + QStringLiteral("/platform/vexa-usb/usb1/1-1");
        fakeDevice(stick,
            QStringLiteral("/sys/bus/usb"),
            "MAJOR=189\nMINOR=1\nDEVNAME=bus/usb/001/002\nDEVTYPE=usb_device\n",
            {{"dev", "189:1"}, {"idVendor", "0781"}, {"idProduct", "5567"}, {"serial", "4C530001"}});
        const char *classes[] = {"08", "03", "09"};
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("1-1:1.%1").arg(i);
            const QString value = name == interfaceName ? authorized : QStringLiteral("1");
            fakeDevice(stick + QLatin1Char('/') + name,
                QStringLiteral("/sys/bus/usb"),
                "DEVTYPE=usb_interface\n",
                {{"bInterfaceClass", classes[i]}, {"authorized", value.toLatin1()}});
        }
        const QString disk = stick + QStringLiteral("/1-1:1.0/host9/target9:0:0/9:0:0:0/block/sdz");
        fakeDevice(disk, QStringLiteral("/sys/class/block"), "MAJOR=7\nMINOR=240\nDEVNAME=sdz\nDEVTYPE=disk\n", {{"dev", "7:240"}, {"removable", "0"}});
        const QString card = root + QStringLiteral("/platform/vexa-card/block/sdy");
        fakeDevice(card, QStringLiteral("/sys/class/block"), "MAJOR=7\nMINOR=241\nDEVNAME=sdy\nDEVTYPE=disk\n", {{"dev", "7:241"}, {"removable", "1"}});
        // An NVMe disk behind a port the firmware calls external (Thunderbolt): its PCI device
        // says "removable".
        const QString port = root + QStringLiteral("/platform/vexa-tb/0000:05:00.0");
        fakeDevice(port, QStringLiteral("/sys/bus/pci"), "PCI_CLASS=10802\n", {{"removable", "removable"}});
        fakeDevice(port + QStringLiteral("/nvme/nvme9/nvme9n1"),
            QStringLiteral("/sys/class/block"),
            "MAJOR=7\nMINOR=242\nDEVNAME=nvme9n1\nDEVTYPE=disk\n",
            {{"dev", "7:242"}, {"removable", "0"}});
        const QString platform = QStringLiteral("/sys/devices/platform/");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bus/usb/devices")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/class/block")));
        QVERIFY(QFile::link(platform + QStringLiteral("vexa-usb/usb1/1-1"), root + QStringLiteral("/bus/usb/devices/1-1")));
        QVERIFY(QFile::link(platform + disk.mid(root.size() + 10), root + QStringLiteral("/class/block/sdz")));
        QVERIFY(QFile::link(platform + QStringLiteral("vexa-card/block/sdy"), root + QStringLiteral("/class/block/sdy")));
    }

    Run runUdevadm(
        const QString &devpath, const QStringList &toolArguments = {}, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        Run run;
        QProcess process;
        process.setProcessEnvironment(environment);
        // The sandbox enters its own private mount namespace.
        const QStringList arguments{QStringLiteral(UDEV_SANDBOX), m_rules.path(), devpath};
        process.start(QStringLiteral("/bin/sh"), arguments + toolArguments);
        if (!process.waitForFinished(60000)) {
            qWarning("udevadm sandbox did not finish: %s", qPrintable(process.errorString()));
            return run;
        }
        const QString text = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        const QRegularExpression diagnostic(QStringLiteral("^/[^ ]*\\.rules:\\d+ "));
        QString status;
        bool inStatus = false;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (line == QLatin1String("SANDBOX-STATUS-BEGIN")) {
                inStatus = true;
                status.clear();
                continue;
            }
            if (line.startsWith(QLatin1String("SANDBOX-STATUS-END "))) {
                inStatus = false;
                run.statuses << Status{status, line.mid(19).toInt()};
                continue;
            }
            if (line == QLatin1String("SANDBOX-AFTER-BEGIN")) {
                inStatus = true;
                status.clear();
                continue;
            }
            if (line.startsWith(QLatin1String("SANDBOX-AFTER-END "))) {
                inStatus = false;
                run.after << Status{status, line.mid(18).toInt()};
                continue;
            }
            if (inStatus) {
                status += line + QLatin1Char('\n');
                continue;
            }
            run.output << line;
            if (diagnostic.match(line).hasMatch()) {
                run.diagnostics << line;
            }
            if (line.startsWith(QLatin1String("SANDBOX-NODE "))) {
                run.node = line.mid(13);
            }
            if (line.startsWith(QLatin1String("SANDBOX-NODE-AFTER "))) {
                run.nodeAfterEach << line.section(QLatin1Char(' '), 2);
            }
            if (line.startsWith(QLatin1String("SANDBOX-ADM-EXIT "))) {
                run.toolExit = line.mid(17).toInt();
            }
            if (line.startsWith(QLatin1String("TAGS="))) {
                run.tags = line.mid(5).split(QLatin1Char(':'), Qt::SkipEmptyParts);
                run.tags.sort();
            }
            if (line.startsWith(QLatin1String("CURRENT_TAGS="))) {
                run.currentTags = line.mid(13).split(QLatin1Char(':'), Qt::SkipEmptyParts);
                run.currentTags.sort();
            }
            if (line.startsWith(QLatin1String("run: '")) && line.endsWith(QLatin1Char('\''))) {
                run.runs << line.mid(6, line.size() - 7);
            }
        }
        return run;
    }

    // The seat's devices of the fake tree: a graphics card with its render node, a keyboard's
    // event node and a sound card, with their links in class.
    static void connectSeatDevices(const QTemporaryDir &fake, const QString &platform)
    {
        fakeDevice(platform + QStringLiteral("vexa-gpu/drm/card9"),
            QStringLiteral("/sys/class/drm"),
            "MAJOR=226\nMINOR=9\nDEVNAME=dri/card9\nDEVTYPE=drm_minor\n",
            {{"dev", "226:9"}});
        fakeDevice(platform + QStringLiteral("vexa-gpu/drm/renderD137"),
            QStringLiteral("/sys/class/drm"),
            "MAJOR=226\nMINOR=137\nDEVNAME=dri/renderD137\nDEVTYPE=drm_minor\n",
            {{"dev", "226:137"}});
        fakeDevice(platform + QStringLiteral("vexa-kbd/input/input9"), QStringLiteral("/sys/class/input"), "PRODUCT=11/1/1/ab41\nNAME=\"Vexa Keyboard\"\n", {});
        fakeDevice(platform + QStringLiteral("vexa-kbd/input/input9/event9"),
            QStringLiteral("/sys/class/input"),
            "MAJOR=13\nMINOR=73\nDEVNAME=input/event9\n",
            {{"dev", "13:73"}});
        fakeDevice(platform + QStringLiteral("vexa-snd/sound/card9/controlC9"),
            QStringLiteral("/sys/class/sound"),
            "MAJOR=116\nMINOR=9\nDEVNAME=snd/controlC9\n",
            {{"dev", "116:9"}});
        const QMap<QString, QString> links{{QStringLiteral("drm/card9"), QStringLiteral("vexa-gpu/drm/card9")},
            {QStringLiteral("drm/renderD137"), QStringLiteral("vexa-gpu/drm/renderD137")},
            {QStringLiteral("input/input9"), QStringLiteral("vexa-kbd/input/input9")},
            {QStringLiteral("input/event9"), QStringLiteral("vexa-kbd/input/input9/event9")},
            {QStringLiteral("sound/controlC9"), QStringLiteral("vexa-snd/sound/card9/controlC9")}};
        for (auto it = links.cbegin(); it != links.cend(); ++it) {
            QVERIFY(QDir().mkpath(fake.filePath(QStringLiteral("class/") + it.key().section(QLatin1Char('/'), 0, 0))));
            QVERIFY(QFile::link(QStringLiteral("/sys/devices/platform/") + it.value(), fake.filePath(QStringLiteral("class/") + it.key())));
        }
    }

    // A database in directory with one device, nobody:nogroup 0620, matched by its kernel name.
    static void storeDevice(const QString &directory, const QString &kernel, bool enabled = true)
    {
        VEXA::DatabaseDirectoryTesting::setDirectory(directory.toStdString());
        VEXA::DevicesFile::instance().add(Fixture::makeDevice({{QStringLiteral("name"), kernel},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("user"), QStringLiteral("nobody")},
            {QStringLiteral("group"), QStringLiteral("nogroup")},
            {QStringLiteral("mode"), 0620},
            {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==\"%1\"").arg(kernel)}}}));
        VEXA::DatabaseDirectoryTesting::resetDirectory();
    }

    // The events a commit sends to a device that a line controlled (tagged): the trigger
    // runs that reach the tagged devices, in their order.
    static QString eventsForControlledDevice()
    {
        QStringList actions;
        const std::string tagMatch = std::string("--tag-match=") + VexaAdm::UdevRulesRenderer::ControlledTag;
        for (const std::vector<std::string> &words : VexaAdm::UdevTrigger::commands(std::vector<VexaAdm::RenderedRules::Line>(), {})) {
            if (words.empty() || words.front() != "trigger") {
                continue;
            }
            QString action;
            bool reaches = true;
            for (size_t i = 1; i < words.size(); ++i) {
                if (words[i].compare(0, 9, "--action=") == 0) {
                    action = QString::fromStdString(words[i].substr(9));
                } else if (words[i] != tagMatch) {
                    reaches = false;
                }
            }
            if (reaches) {
                actions << action;
            }
        }
        return actions.join(QLatin1Char(' '));
    }

    static QByteArray hostFile(const char *name)
    {
        QFile file(QString::fromLatin1(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    // Replaces a file of the same name. The QFile destructor closes and flushes it on return, so
    // the contents are on disk before the sandbox is started.
    void write(const QString &name, const std::string &contents)
    {
        QFile file(m_rules.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents.data(), qint64(contents.size()));
    }

private Q_SLOTS:
    // When this fails, Qt Test runs none of the test functions, so they can take the directory for
    // granted.
    void initTestCase()
    {
        QVERIFY(m_rules.isValid());
    }

    // Each test brings the stock rules it needs; none is left over from a test that failed.
    void init()
    {
        removeStockRules();
    }

    // One device matches and the others are there to be parsed: udev reads every line of the file
    // whether or not it applies, so an unsupported match in the usb stick's lines would show up as
    // a diagnostic in the run for null.
    void everyLineAcceptedAndOwnerGroupModeApplied()
    {
        // The ids are looked up rather than written down, because they are compared with the
        // numbers udev prints. Both names have to exist on the host.
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        QVERIFY(nobody && nogroup);

        // The matched device, plus lines that use every match field the module offers, quoted
        // and glob values, linked rules and a hostile record that must stay out.
        Fixture fixture(
            {QVariantMap{{QStringLiteral("name"), QStringLiteral("null Gerät")},
                 {QStringLiteral("user"), QStringLiteral("nobody")},
                 {QStringLiteral("group"), QStringLiteral("nogroup")},
                 {QStringLiteral("mode"), 0604},
                 {QStringLiteral("level"), 7},
                 {QStringLiteral("categories"), QVariant::fromValue<qulonglong>(1ULL << 63)},
                 {QStringLiteral("successAudit"), 5},
                 {QStringLiteral("failureAudit"), 6},
                 {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==mem")}},
                 {QStringLiteral("rules"), QStringList{QStringLiteral("null-node")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("usb stick")},
                    {QStringLiteral("expressions"),
                        QStringList{QStringLiteral("SUBSYSTEM==block"), QStringLiteral("ENV{ID_BUS}==\"usb\""), QStringLiteral("ENV{ID_FS_TYPE}!=\"\"")}},
                    {QStringLiteral("rules"), QStringList{QStringLiteral("kingston"), QStringLiteral("every-field")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("hostile")},
                    {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==x\",RUN+=\"/bin/true")}}}},
            {QVariantMap{
                 {QStringLiteral("name"), QStringLiteral("null-node")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==\"null\"")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("kingston")},
                    {QStringLiteral("expressions"), QStringList{QStringLiteral("ATTRS{idVendor}==0951|13fe"), QStringLiteral("KERNEL==sd[a-z]*")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("every-field")},
                    {QStringLiteral("expressions"),
                        QStringList{QStringLiteral("DEVPATH==/devices/*"),
                            QStringLiteral("NAME!=eth0"),
                            QStringLiteral("SYMLINK!=disk/by-id/x*"),
                            QStringLiteral("KERNEL!=loop*"),
                            QStringLiteral("KERNELS==1-1*"),
                            QStringLiteral("SUBSYSTEMS==usb"),
                            QStringLiteral("DRIVER!=x"),
                            QStringLiteral("DRIVERS==usb-storage"),
                            QStringLiteral("ATTR{size}!=0"),
                            QStringLiteral("ATTRS{serial}==?*"),
                            QStringLiteral("TAG!=x"),
                            QStringLiteral("TAGS!=y")}}}});
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        // The one skipped record is "hostile": its value holds a quote and a comma that would end
        // the KERNEL match and add a RUN of its own to the line. It must be left out as a whole.
        QCOMPARE(int(output.skipped.size()), 1);
        installRendered(output.rules, VexaAdm::UdevRulesRenderer::lateRules(true));

        // The line for the null device, by its number in the file.
        const QStringList fileLines = QString::fromStdString(output.rules).split(QLatin1Char('\n'));
        // udev counts lines from 1, hence i + 1; 0 stays the sign for "not found", which is
        // checked after the loop.
        int nullLine = 0;
        int ruleLines = 0;
        for (int i = 0; i < fileLines.size(); ++i) {
            if (fileLines.at(i).contains(QStringLiteral("ENV{VEXA_DEVICE}=\"null Gerät\""))) {
                nullLine = i + 1;
            }
            ruleLines += fileLines.at(i).contains(QLatin1String("OWNER:=")) ? 1 : 0;
        }
        QVERIFY2(nullLine > 0, output.rules.c_str());
        // A device gives one line for each rule it links: one for "null Gerät" with null-node, two
        // for "usb stick" with kingston and every-field, none for the hostile record.
        QCOMPARE(ruleLines, 3);

        const Run run = runUdevadm(QLatin1String(NullDevice));
        QVERIFY2(
            run.output.contains(QStringLiteral("Reading rules file: /etc/udev/rules.d/60-vexa-dcc.rules")), qPrintable(run.output.join(QLatin1Char('\n'))));
        QVERIFY2(run.output.contains(QStringLiteral("Reading rules file: /etc/udev/rules.d/72-vexa-dcc-late.rules")), qPrintable(run.all()));
        // Covers all files read in this run, the late and reset rules included, not just the main
        // file.
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));

        const QString where = QStringLiteral("null: /etc/udev/rules.d/60-vexa-dcc.rules:%1 ").arg(nullLine);
        QVERIFY2(run.output.contains(where + QStringLiteral("OWNER %1").arg(nobody->pw_uid)), qPrintable(run.output.join(QLatin1Char('\n'))));
        QVERIFY(run.output.contains(where + QStringLiteral("GROUP %1").arg(nogroup->gr_gid)));
        QVERIFY(run.output.contains(where + QStringLiteral("MODE 0604")));
        // The log shows what udev decided, this shows what the node really got. The sandbox prints
        // the mode without a leading zero, so 0604 is "604" here.
        QCOMPARE(run.node, QStringLiteral("%1 %2 604").arg(nobody->pw_uid).arg(nogroup->gr_gid));
        // The categories value is 1 shifted left by 63, one more than the largest signed 64-bit
        // number. It comes out right only if it is handled as unsigned on the whole way to udev.
        // The name checks that a space and a non-ASCII letter survive.
        for (const QString &property : {QStringLiteral("VEXA_DEVICE=null Gerät"),
                 QStringLiteral("VEXA_RULE=null-node"),
                 QStringLiteral("VEXA_MAC_LEVEL=7"),
                 QStringLiteral("VEXA_MAC_CATEGORIES=9223372036854775808"),
                 QStringLiteral("VEXA_AUDIT_SUCCESS=5"),
                 QStringLiteral("VEXA_AUDIT_FAILURE=6")}) {
            QVERIFY2(run.output.contains(property), qPrintable(property));
        }
        QCOMPARE(run.tags, controlledTags());
    }

    // A device that the stock rules hand to the seat's user: once controlled, its owner, group
    // and mode are applied and the seat's user gets no ACL on it. udev refuses a property value
    // of more than 511 bytes and goes on with the line, so what keeps the seat's user out must
    // not hang on the length of a value: a name of 516 bytes (282 accented characters), as
    // stored before writers refused such names.
    void seatUserKeptOutOfControlledDevice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short name") << QStringLiteral("console");
        QTest::newRow("name udev does not store") << QString(48, QLatin1Char('k')) + QString(234, QChar(0xe9));
    }

    void seatUserKeptOutOfControlledDevice()
    {
        QFETCH(QString, name);
        QString missing;
        if (!installStockRules(&missing)) {
            QSKIP(qPrintable(QStringLiteral("the stock seat rules are needed: no ") + missing));
        }
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        QVERIFY(nobody && nogroup);
        Fixture fixture(
            {QVariantMap{{QStringLiteral("name"), name},
                 {QStringLiteral("user"), QStringLiteral("nobody")},
                 {QStringLiteral("group"), QStringLiteral("nogroup")},
                 {QStringLiteral("mode"), 0600},
                 {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==tty"), QStringLiteral("KERNEL==console")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("null")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==null")}}}},
            {});
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        QVERIFY(output.skipped.empty());
        installRendered(output.rules, VexaAdm::UdevRulesRenderer::lateRules(true));

        const Run run = runUdevadm(QLatin1String(SeatDevice));
        verifyStockRulesRead(run);
        QVERIFY2(run.output.contains(QStringLiteral("Reading rules file: /etc/udev/rules.d/72-vexa-dcc-late.rules")), qPrintable(run.all()));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        const QString where = QStringLiteral("console: /etc/udev/rules.d/60-vexa-dcc.rules:");
        QVERIFY2(run.output.filter(where).filter(QStringLiteral(" OWNER %1").arg(nobody->pw_uid)).size() == 1, qPrintable(run.all()));
        QCOMPARE(run.output.filter(where).filter(QStringLiteral(" GROUP %1").arg(nogroup->gr_gid)).size(), 1);
        QCOMPARE(run.output.filter(where).filter(QStringLiteral(" MODE 0600")).size(), 1);
        QCOMPARE(run.node, QStringLiteral("%1 %2 600").arg(nobody->pw_uid).arg(nogroup->gr_gid));
        if (name.toUtf8().size() <= 511) {
            QVERIFY(run.output.contains(QStringLiteral("VEXA_DEVICE=") + name));
        } else {
            // The case this row is about: udev really left the name out.
            QVERIFY2(run.output.filter(QStringLiteral("VEXA_DEVICE=")).isEmpty(), qPrintable(run.all()));
        }
        verifySeatUserKeptOut(run);
    }

    // Overlapping records: the first line in the file that matches decides everything, owner,
    // group and mode as well as each property, whatever comes later. Devices are written in
    // name order, a device's rules in the order it links them.
    void firstMatchingLineWins()
    {
        // The records contradict each other on purpose: 0604 against 0660, level 1 against 2,
        // nobody against root. Any value of the second device in the result shows that a later
        // line had its say.
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        QVERIFY(nobody && nogroup);
        Fixture fixture({QVariantMap{{QStringLiteral("name"), QStringLiteral("a-null")},
                             {QStringLiteral("user"), QStringLiteral("nobody")},
                             {QStringLiteral("group"), QStringLiteral("nogroup")},
                             {QStringLiteral("mode"), 0604},
                             {QStringLiteral("level"), 1},
                             {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==null")}},
                             {QStringLiteral("rules"), QStringList{QStringLiteral("z-linked-first"), QStringLiteral("a-linked-second")}}},
                            QVariantMap{{QStringLiteral("name"), QStringLiteral("b-mem")},
                                {QStringLiteral("user"), QStringLiteral("root")},
                                {QStringLiteral("group"), QStringLiteral("root")},
                                {QStringLiteral("mode"), 0660},
                                {QStringLiteral("level"), 2},
                                {QStringLiteral("successAudit"), 9},
                                {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==mem")}}}},
            {QVariantMap{
                 {QStringLiteral("name"), QStringLiteral("z-linked-first")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==mem")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("a-linked-second")},
                    {QStringLiteral("expressions"), QStringList{QStringLiteral("DEVPATH==/devices/virtual/mem/null")}}}});
        // Gives three lines that all match null: "a-null" with z-linked-first, "a-null" with
        // a-linked-second, then "b-mem". The rule names sort the other way round from how they are
        // linked, so sorting the rules by name would put the wrong one first.
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        QVERIFY(output.skipped.empty());
        installRendered(output.rules, VexaAdm::UdevRulesRenderer::lateRules(true));

        const Run run = runUdevadm(QLatin1String(NullDevice));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        // Three lines match; only the first one acts.
        const int firstLine = QString::fromStdString(output.rules).split(QLatin1Char('\n')).indexOf(QRegularExpression(QStringLiteral("^[^#].*"))) + 1;
        // The pattern needs one character that is not "#", so it passes over comments and blank
        // lines. indexOf() returns -1 when nothing matches, which the + 1 turns into 0.
        QVERIFY(firstLine > 0);
        const QString where = QStringLiteral("null: /etc/udev/rules.d/60-vexa-dcc.rules:");
        // The first line alone accounts for three entries: OWNER, GROUP and MODE. More than three
        // would mean that a second line acted too.
        const QStringList acted = run.output.filter(where);
        QCOMPARE(acted.size(), 3);
        for (const QString &line : acted) {
            QVERIFY2(line.startsWith(where + QString::number(firstLine) + QLatin1Char(' ')), qPrintable(line));
        }
        QCOMPARE(run.node, QStringLiteral("%1 %2 604").arg(nobody->pw_uid).arg(nogroup->gr_gid));
        // "a-null" sets no success audit while "b-mem" sets 9. The expected 0 shows that the first
        // line writes its default as well and leaves no gap for a later line to fill.
        for (const QString &property : {QStringLiteral("VEXA_DEVICE=a-null"),
                 QStringLiteral("VEXA_RULE=z-linked-first"),
                 QStringLiteral("VEXA_MAC_LEVEL=1"),
                 QStringLiteral("VEXA_AUDIT_SUCCESS=0")}) {
            QVERIFY2(run.output.contains(property), qPrintable(property + QLatin1Char('\n') + run.all()));
        }
        QCOMPARE(run.tags, controlledTags());
    }

    // A property value imported from a connected device matches that value and nothing else,
    // whatever wildcards it holds: udev itself matches the imported expression against the
    // value a device really has (set by an earlier rules file). The rows with the value as it
    // was shown, not in its imported form, show that udev would read it as a pattern.
    void importedValueMatchesOnlyItself_data()
    {
        QTest::addColumn<QString>("shown"); // in the device chooser
        QTest::addColumn<bool>("imported"); // false: the value as shown went into the expression
        QTest::addColumn<QString>("label"); // the device's ID_FS_LABEL
        QTest::addColumn<bool>("matches");

        QTest::newRow("star, the same label") << QStringLiteral("DATA*") << true << QStringLiteral("DATA*") << true;
        QTest::newRow("star, another label") << QStringLiteral("DATA*") << true << QStringLiteral("DATAX") << false;
        QTest::newRow("star as shown, another label") << QStringLiteral("DATA*") << false << QStringLiteral("DATAX") << true;
        QTest::newRow("only a star, the same label") << QStringLiteral("*") << true << QStringLiteral("*") << true;
        QTest::newRow("only a star, another label") << QStringLiteral("*") << true << QStringLiteral("PAYROLL") << false;
        QTest::newRow("question mark, the same label") << QStringLiteral("WHO?") << true << QStringLiteral("WHO?") << true;
        QTest::newRow("question mark, another label") << QStringLiteral("WHO?") << true << QStringLiteral("WHOM") << false;
        QTest::newRow("brackets, the same label") << QStringLiteral("[a-z]]") << true << QStringLiteral("[a-z]]") << true;
        QTest::newRow("brackets, another label") << QStringLiteral("[a-z]]") << true << QStringLiteral("q]") << false;
        QTest::newRow("brackets as shown, another label") << QStringLiteral("[a-z]]") << false << QStringLiteral("q]") << true;
        // No imported form: the chooser does not let it be ticked.
        QTest::newRow("bar as shown, another label") << QStringLiteral("DATA|*") << false << QStringLiteral("PAYROLL") << true;
    }

    void importedValueMatchesOnlyItself()
    {
        QFETCH(QString, shown);
        QFETCH(bool, imported);
        QFETCH(QString, label);
        QFETCH(bool, matches);
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        QVERIFY(nobody && nogroup);

        std::string value = shown.toStdString();
        QCOMPARE(VEXA::MatchExpression::literalValue(shown.toStdString(), &value), !shown.contains(QLatin1Char('|')));
        if (!imported) {
            value = shown.toStdString();
        }
        Fixture fixture({QVariantMap{{QStringLiteral("name"), QStringLiteral("labelled")},
                            {QStringLiteral("user"), QStringLiteral("nobody")},
                            {QStringLiteral("group"), QStringLiteral("nogroup")},
                            {QStringLiteral("mode"), 0660},
                            {QStringLiteral("expressions"),
                                QStringList{QStringLiteral("KERNEL==null"), QStringLiteral("ENV{ID_FS_LABEL}==\"%1\"").arg(QString::fromStdString(value))}}}},
            {});
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        QVERIFY2(output.skipped.empty(), output.rules.c_str());
        installRendered(output.rules, VexaAdm::UdevRulesRenderer::lateRules(true));
        write(QStringLiteral("10-label.rules"), "KERNEL==\"null\", ENV{ID_FS_LABEL}=\"" + label.toStdString() + "\"\n");

        const Run run = runUdevadm(QLatin1String(NullDevice));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        QVERIFY2(run.output.contains(QStringLiteral("ID_FS_LABEL=") + label), qPrintable(run.all()));
        QCOMPARE(run.output.contains(QStringLiteral("VEXA_DEVICE=labelled")), matches);
        QCOMPARE(run.node, matches ? QStringLiteral("%1 %2 660").arg(nobody->pw_uid).arg(nogroup->gr_gid) : QStringLiteral("0 0 666"));
    }

    // The stock rules are really at work in the sandbox: a device that no line controls, or
    // any device while control is off, still gets the seat user's ACL.
    void uncontrolledDeviceStillGoesToTheSeat_data()
    {
        QTest::addColumn<bool>("deviceControlOn");
        QTest::addColumn<QString>("device");
        QTest::newRow("on, the seat's device not in the database") << true << QStringLiteral("null");
        QTest::newRow("off, the seat's device in the database") << false << QStringLiteral("console");
    }

    void uncontrolledDeviceStillGoesToTheSeat()
    {
        QFETCH(bool, deviceControlOn);
        QFETCH(QString, device);
        QString missing;
        if (!installStockRules(&missing)) {
            QSKIP(qPrintable(QStringLiteral("the stock seat rules are needed: no ") + missing));
        }
        Fixture fixture({QVariantMap{{QStringLiteral("name"), device},
                            {QStringLiteral("mode"), 0600},
                            {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==") + device}}}},
            {});
        const auto output = VexaAdm::UdevRulesRenderer::render(deviceControlOn, fixture.devices, fixture.rules);
        installRendered(output.rules, VexaAdm::UdevRulesRenderer::lateRules(deviceControlOn));

        const Run run = runUdevadm(QLatin1String(SeatDevice));
        verifyStockRulesRead(run);
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        QVERIFY2(run.runs.contains(QStringLiteral("uaccess")), qPrintable(run.all()));
        QVERIFY2(run.tags.contains(QStringLiteral("uaccess")), qPrintable(run.all()));
        QVERIFY2(run.tags.contains(QStringLiteral("seat")), qPrintable(run.all()));
        QVERIFY(run.output.filter(QStringLiteral("60-vexa-dcc.rules:")).filter(QStringLiteral("console: ")).isEmpty());
        QCOMPARE(run.node, QStringLiteral("0 0 666")); // as the sandbox made it
    }

    // Why the late file exists: the main file's owner, group and mode alone leave the seat's
    // user an ACL. Also shows that the checks above can see the ACL being scheduled.
    void mainFileAloneLetsTheSeatUserIn()
    {
        QString missing;
        if (!installStockRules(&missing)) {
            QSKIP(qPrintable(QStringLiteral("the stock seat rules are needed: no ") + missing));
        }
        Fixture fixture({QVariantMap{{QStringLiteral("name"), QStringLiteral("console")},
                            {QStringLiteral("mode"), 0600},
                            {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==console")}}}},
            {});
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        installRendered(output.rules, {});

        const Run run = runUdevadm(QLatin1String(SeatDevice));
        verifyStockRulesRead(run);
        QCOMPARE(run.output.filter(QStringLiteral("console: /etc/udev/rules.d/60-vexa-dcc.rules:")).filter(QStringLiteral(" MODE 0600")).size(), 1);
        QVERIFY2(run.runs.contains(QStringLiteral("uaccess")), qPrintable(run.all()));
        QVERIFY2(run.tags.contains(QStringLiteral("uaccess")), qPrintable(run.all()));
    }

    // The program itself with its fixed paths: a database at /etc/vexa, "state enable", and
    // udev reads what it wrote to /etc/udev/rules.d. All of it inside the sandbox.
    void programCommitsThroughUdev_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("devpath");
        QTest::addColumn<bool>("stockRules");
        QTest::newRow("null") << QStringLiteral("null") << QString::fromLatin1(NullDevice) << false;
        QTest::newRow("the seat's device, with the stock seat rules") << QStringLiteral("console") << QString::fromLatin1(SeatDevice) << true;
    }

    void programCommitsThroughUdev()
    {
        QFETCH(QString, kernel);
        QFETCH(QString, devpath);
        QFETCH(bool, stockRules);
        for (const QString &file : QDir(m_rules.path()).entryList(QDir::Files)) {
            QVERIFY(QFile::remove(m_rules.filePath(file)));
        }
        if (stockRules) {
            QString missing;
            if (!installStockRules(&missing)) {
                QSKIP(qPrintable(QStringLiteral("the stock seat rules are needed: no ") + missing));
            }
        }
        QTemporaryDir database;
        QVERIFY(database.isValid());
        VEXA::DatabaseDirectoryTesting::setDirectory(database.path().toStdString());
        VEXA::Dev device = Fixture::makeDevice({{QStringLiteral("name"), kernel},
            {QStringLiteral("user"), QStringLiteral("nobody")},
            {QStringLiteral("group"), QStringLiteral("nogroup")},
            {QStringLiteral("mode"), 0620},
            {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==\"%1\"").arg(kernel)}}});
        VEXA::DevicesFile::instance().add(device);
        VEXA::DatabaseDirectoryTesting::resetDirectory();
        const QByteArray hostState = hostFile("/etc/vexa/device-control");
        const QByteArray hostRules = hostFile("/etc/udev/rules.d/60-vexa-dcc.rules");
        const QByteArray hostLateRules = hostFile("/etc/udev/rules.d/72-vexa-dcc-late.rules");

        const Run run = runUdevadm(devpath, {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)});
        const QString all = run.output.join(QLatin1Char('\n'));
        QVERIFY2(run.toolExit == ExitCodes::Success, qPrintable(all));
        QVERIFY2(
            run.output.contains(QStringLiteral("udevd is not running: rules written to /etc/udev/rules.d/60-vexa-dcc.rules; they apply when udevd starts.")),
            qPrintable(all));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        QVERIFY(nobody && nogroup);
        QCOMPARE(run.node, QStringLiteral("%1 %2 620").arg(nobody->pw_uid).arg(nogroup->gr_gid));
        QVERIFY(run.output.contains(QStringLiteral("VEXA_DEVICE=") + kernel));
        QVERIFY2(run.output.contains(QStringLiteral("Reading rules file: /etc/udev/rules.d/72-vexa-dcc-late.rules")), qPrintable(all));
        if (stockRules) {
            verifyStockRulesRead(run);
            verifySeatUserKeptOut(run);
        } else {
            QCOMPARE(run.tags, controlledTags());
        }

        QCOMPARE(hostFile("/etc/vexa/device-control"), hostState);
        QCOMPARE(hostFile("/etc/udev/rules.d/60-vexa-dcc.rules"), hostRules);
        QCOMPARE(hostFile("/etc/udev/rules.d/72-vexa-dcc-late.rules"), hostLateRules);
    }

    // A device that was connected before: the events the program's commit sends it (a
    // "change", and an "add" after it for one a line controlled) give its node the new owner,
    // group, mode and tags, and take them away once its record is gone or device control is
    // off (the node then has what a newly plugged one has).
    void changeEventAppliesAndWithdraws_data()
    {
        QTest::addColumn<QString>("devpath");
        QTest::addColumn<bool>("recordStored");
        QTest::addColumn<QString>("adm");
        QTest::addColumn<bool>("stockRules");
        QTest::addColumn<QString>("nodeBefore"); // "uid:gid mode"
        QTest::addColumn<QString>("udevData"); // udev's database entry from the earlier event
        QTest::addColumn<bool>("controlled");
        QTest::addColumn<QString>("nodeAfter"); // "uid gid mode"; N and G stand for nobody, nogroup

        const QString earlierControlled
            = QStringLiteral("E:VEXA_DCC=1\nE:VEXA_DEVICE=old name\nE:VEXA_RULE=old rule\nG:systemd\nG:vexa-dcc\nQ:systemd\nQ:vexa-dcc\nV:1\n");
        const QString earlierSeat = QStringLiteral("G:seat\nG:uaccess\nG:systemd\nQ:seat\nQ:uaccess\nQ:systemd\nV:1\n");
        const QString null = QString::fromLatin1(NullDevice);
        const QString seat = QString::fromLatin1(SeatDevice);
        QTest::newRow("connected before its record was added")
            << null << true << QStringLiteral("state enable") << false << QStringLiteral("0:0 666") << QString() << true << QStringLiteral("N G 620");
        QTest::newRow("its record changed") << null << true << QStringLiteral("state enable") << false << QStringLiteral("65534:65534 644") << earlierControlled
                                            << true << QStringLiteral("N G 620");
        // The seat's tags from the earlier, uncontrolled event go, and no ACL is scheduled.
        QTest::newRow("handed to the seat before its record was added")
            << seat << true << QStringLiteral("state enable") << true << QStringLiteral("0:0 666") << earlierSeat << true << QStringLiteral("N G 620");
        // The seat's device has no DEVMODE: a new node is 0600; the seat's user gets an ACL again.
        QTest::newRow("its record removed") << seat << false << QStringLiteral("state enable") << true << QStringLiteral("65534:65534 620") << earlierControlled
                                            << false << QStringLiteral("0 0 600");
        // null's DEVMODE (0666) comes back.
        QTest::newRow("device control switched off") << null << true << QStringLiteral("state disable") << false << QStringLiteral("65534:65534 620")
                                                     << earlierControlled << false << QStringLiteral("0 0 666");
    }

    void changeEventAppliesAndWithdraws()
    {
        QFETCH(QString, devpath);
        QFETCH(bool, recordStored);
        QFETCH(QString, adm);
        QFETCH(bool, stockRules);
        QFETCH(QString, nodeBefore);
        QFETCH(QString, udevData);
        QFETCH(bool, controlled);
        QFETCH(QString, nodeAfter);
        const QString kernel = devpath.section(QLatin1Char('/'), -1);
        if (stockRules) {
            QString missing;
            if (!installStockRules(&missing)) {
                QSKIP(qPrintable(QStringLiteral("the stock seat rules are needed: no ") + missing));
            }
        }
        if (!QFile::exists(QStringLiteral("/sys") + devpath + QStringLiteral("/dev"))) {
            QSKIP(qPrintable(QStringLiteral("needs /sys") + devpath));
        }
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        QVERIFY(nobody && nogroup);
        nodeAfter.replace(QLatin1Char('N'), QString::number(nobody->pw_uid)).replace(QLatin1Char('G'), QString::number(nogroup->gr_gid));

        QTemporaryDir database;
        QVERIFY(database.isValid());
        if (recordStored) {
            storeDevice(database.path(), kernel);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A device that a line controlled (tagged) gets all the events the commit sends it.
        environment.insert(
            QStringLiteral("SANDBOX_ACTION"), udevData.contains(QLatin1String("G:vexa-dcc\n")) ? eventsForControlledDevice() : QStringLiteral("change"));
        environment.insert(QStringLiteral("SANDBOX_ADM"), adm);
        environment.insert(QStringLiteral("SANDBOX_NODE"), nodeBefore);
        environment.insert(QStringLiteral("SANDBOX_UDEV_DATA"), udevData);
        const Run run = runUdevadm(devpath, {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)}, environment);
        QVERIFY2(run.toolExit == ExitCodes::Success, qPrintable(run.all()));
        QVERIFY2(run.output.contains(QStringLiteral("ACTION=change")), qPrintable(run.all()));
        QVERIFY2(run.output.contains(QStringLiteral("Reading rules file: /etc/udev/rules.d/00-vexa-dcc-reset.rules")), qPrintable(run.all()));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        QCOMPARE(run.node, nodeAfter);
        // Nothing of the earlier event's record is left.
        QVERIFY2(!run.output.contains(QStringLiteral("VEXA_DEVICE=old name")), qPrintable(run.all()));
        QVERIFY2(run.output.filter(QStringLiteral("VEXA_RULE=")).isEmpty(), qPrintable(run.all()));
        if (controlled) {
            QVERIFY2(run.output.contains(QStringLiteral("VEXA_DEVICE=") + kernel), qPrintable(run.all()));
            if (stockRules) {
                verifyStockRulesRead(run);
                verifySeatUserKeptOut(run);
            } else {
                QCOMPARE(run.tags, controlledTags());
            }
        } else {
            QVERIFY2(run.output.filter(QStringLiteral("VEXA_DEVICE=")).isEmpty(), qPrintable(run.all()));
            QVERIFY2(run.output.filter(QStringLiteral("60-vexa-dcc.rules:")).isEmpty(), qPrintable(run.all()));
            if (stockRules) {
                verifyStockRulesRead(run);
                QVERIFY2(run.runs.contains(QStringLiteral("uaccess")), qPrintable(run.all()));
                QVERIFY2(run.currentTags.contains(QStringLiteral("uaccess")), qPrintable(run.all()));
            }
        }
    }

    // A device that a line controlled and no longer does gets, by the events the commit sends
    // it, what udev's stock rules give it when it is plugged in: its group and mode come from
    // 50-udev-default.rules, which assigns them only for an "add". A later "change" from
    // elsewhere leaves it so.
    void releasedDeviceGetsWhatAPlugGives_data()
    {
        QTest::addColumn<QString>("device"); // under /sys/class
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("nodeAfter"); // "uid group mode" as a new node of it has
        QTest::addColumn<bool>("seatDevice"); // a plug hands it to the seat's user

        const QList<QPair<QString, QString>> nodes{
            {QStringLiteral("tty/tty1"), QStringLiteral("0 tty 620")},
            {QStringLiteral("tty/ttyS0"), QStringLiteral("0 dialout 660")},
            {QStringLiteral("block/loop0"), QStringLiteral("0 disk 660")},
            {QStringLiteral("misc/fuse"), QStringLiteral("0 root 666")},
            {QStringLiteral("misc/tun"), QStringLiteral("0 root 666")},
            // The seat's device: the console, tagged "uaccess" by SeatRule as the stock rules
            // tag kvm (which many machines lack); no rule of udev's gives it a group or mode,
            // so it gets udev's own 0600.
            {QStringLiteral("tty/console"), QStringLiteral("0 root 600")},
            // No rule of udev's: the kernel's DEVMODE.
            {QStringLiteral("mem/null"), QStringLiteral("0 root 666")},
        };
        for (const QString &how : {QStringLiteral("record removed"), QStringLiteral("record disabled"), QStringLiteral("device control off")}) {
            for (const auto &[device, node] : nodes) {
                QTest::addRow("%s, %s", qPrintable(device), qPrintable(how)) << device << how << node << (device == QLatin1String("tty/console"));
            }
        }
    }

    void releasedDeviceGetsWhatAPlugGives()
    {
        QFETCH(QString, device);
        QFETCH(QString, how);
        QFETCH(QString, nodeAfter);
        QFETCH(bool, seatDevice);
        const QString classPath = QStringLiteral("/sys/class/") + device;
        if (!QFile::exists(classPath + QStringLiteral("/dev"))) {
            QSKIP(qPrintable(QStringLiteral("needs ") + classPath));
        }
        QString missing;
        if (!installStockRules(&missing, {QStringLiteral("50-udev-default.rules")})) {
            QSKIP(qPrintable(QStringLiteral("the stock rules are needed: no ") + missing));
        }
        const QString devpath = QFileInfo(classPath).canonicalFilePath().mid(4);
        const QString kernel = device.section(QLatin1Char('/'), -1);
        const QString group = nodeAfter.section(QLatin1Char(' '), 1, 1);
        const struct group *entry = getgrnam(group.toLocal8Bit().constData());
        QVERIFY2(entry, qPrintable(group));
        nodeAfter.replace(QLatin1Char(' ') + group + QLatin1Char(' '), QStringLiteral(" %1 ").arg(entry->gr_gid));

        QTemporaryDir database;
        QVERIFY(database.isValid());
        if (how != QLatin1String("record removed")) {
            storeDevice(database.path(), kernel, how != QLatin1String("record disabled"));
        }
        const QString events = eventsForControlledDevice();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SANDBOX_ACTION"), events + QStringLiteral(" change"));
        environment.insert(
            QStringLiteral("SANDBOX_ADM"), how == QLatin1String("device control off") ? QStringLiteral("state disable") : QStringLiteral("state enable"));
        // What the record gave it, and what udev stored at that event.
        environment.insert(QStringLiteral("SANDBOX_NODE"), QStringLiteral("65534:65534 620"));
        environment.insert(QStringLiteral("SANDBOX_UDEV_DATA"),
            QStringLiteral("E:VEXA_DCC=1\nE:VEXA_DEVICE=%1\nG:systemd\nG:vexa-dcc\nQ:systemd\nQ:vexa-dcc\nV:1\n").arg(kernel));
        const Run run = runUdevadm(devpath, {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)}, environment);
        QVERIFY2(run.toolExit == ExitCodes::Success, qPrintable(run.all()));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        QVERIFY2(run.output.contains(QStringLiteral("Reading rules file: /usr/lib/udev/rules.d/50-udev-default.rules")), qPrintable(run.all()));
        QVERIFY2(run.output.filter(QStringLiteral("60-vexa-dcc.rules:")).isEmpty(), qPrintable(run.all()));
        const int commitEvents = int(events.split(QLatin1Char(' ')).size());
        QCOMPARE(run.nodeAfterEach.size(), commitEvents + 1);
        qInfo("%s, events \"%s\": node %s", qPrintable(device), qPrintable(events), qPrintable(run.nodeAfterEach.join(QStringLiteral(" -> "))));
        QCOMPARE(run.nodeAfterEach.at(commitEvents - 1), nodeAfter);
        QCOMPARE(run.node, nodeAfter);
        // Released, the seat's device is the seat user's again, as after a plug; no other is.
        QCOMPARE(run.currentTags.contains(QStringLiteral("uaccess")), seatDevice);
        QCOMPARE(run.runs.contains(QStringLiteral("uaccess")), seatDevice);
    }

    // "vexa-adm status", run as an ordinary user, before and after the event that applies the
    // commit: a node that does not have what the line gives is drift, one that has it is not.
    void statusBeforeAndAfterTheEvent_data()
    {
        // The two rows are opposite kinds of drift: a node that does not yet have what a line
        // gives, and one whose record is gone while udev still remembers it.
        QTest::addColumn<bool>("recordStored");
        QTest::addColumn<QString>("udevData");
        QTest::newRow("a record added for a connected device") << true << QString();
        QTest::newRow("the record of a connected device removed") << false << QStringLiteral("E:VEXA_DEVICE=null\nG:systemd\nG:vexa-dcc\nV:1\n");
    }

    void statusBeforeAndAfterTheEvent()
    {
        QFETCH(bool, recordStored);
        QFETCH(QString, udevData);
        QTemporaryDir database;
        QVERIFY(database.isValid());
        if (recordStored) {
            storeDevice(database.path(), QStringLiteral("null"));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SANDBOX_ACTION"), QStringLiteral("change"));
        environment.insert(QStringLiteral("SANDBOX_STATUS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SANDBOX_NODE"), recordStored ? QStringLiteral("0:0 666") : QStringLiteral("65534:65534 620"));
        environment.insert(QStringLiteral("SANDBOX_UDEV_DATA"), udevData);
        const Run run = runUdevadm(QLatin1String(NullDevice), {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)}, environment);
        QVERIFY2(run.toolExit == ExitCodes::Success, qPrintable(run.all()));
        QCOMPARE(run.statuses.size(), 2);
        for (const Status &status : run.statuses) {
            qInfo("%s", qPrintable(status.json));
        }

        QJsonParseError error;
        const QJsonObject before = QJsonDocument::fromJson(run.statuses.at(0).json.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + QLatin1Char('\n') + run.statuses.at(0).json));
        const QJsonObject after = QJsonDocument::fromJson(run.statuses.at(1).json.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + QLatin1Char('\n') + run.statuses.at(1).json));
        QCOMPARE(run.statuses.at(0).exitCode, ExitCodes::Drifts);
        QCOMPARE(before.value(QStringLiteral("drift")).toBool(), true);
        QCOMPARE(before.value(QStringLiteral("device_control")).toBool(), true);
        QCOMPARE(before.value(QStringLiteral("lines")).toInt(), recordStored ? 1 : 0);
        QCOMPARE(before.value(QStringLiteral("last_commit")).toObject().value(QStringLiteral("lines")).toInt(), recordStored ? 1 : 0);

        const QJsonArray devicesBefore = before.value(QStringLiteral("devices")).toArray();
        QCOMPARE(devicesBefore.size(), 1);
        const QJsonObject null = devicesBefore.at(0).toObject();
        QCOMPARE(null.value(QStringLiteral("node")).toString(), QStringLiteral("/dev/null"));
        QCOMPARE(null.value(QStringLiteral("subsystem")).toString(), QStringLiteral("mem"));
        QCOMPARE(null.value(QStringLiteral("syspath")).toString(), QStringLiteral("/sys") + QLatin1String(NullDevice));
        QVERIFY(!null.value(QStringLiteral("name")).toString().isEmpty());
        if (recordStored) {
            QCOMPARE(null.value(QStringLiteral("device")).toString(), QStringLiteral("null"));
            QCOMPARE(null.value(QStringLiteral("rule")), QJsonValue(QJsonValue::Null));
            QCOMPARE(null.value(QStringLiteral("line")).toInt(), 4);
            QCOMPARE(null.value(QStringLiteral("expected")).toObject(),
                (QJsonObject{{QStringLiteral("owner"), QStringLiteral("nobody")},
                    {QStringLiteral("group"), QStringLiteral("nogroup")},
                    {QStringLiteral("mode"), QStringLiteral("0620")}}));
            QCOMPARE(null.value(QStringLiteral("actual")).toObject(),
                (QJsonObject{{QStringLiteral("owner"), QStringLiteral("root")},
                    {QStringLiteral("group"), QStringLiteral("root")},
                    {QStringLiteral("mode"), QStringLiteral("0666")}}));
            QCOMPARE(null.value(QStringLiteral("udev_device")), QJsonValue(QJsonValue::Null));
            QCOMPARE(null.value(QStringLiteral("drift")).toArray(),
                (QJsonArray{QStringLiteral("owner"), QStringLiteral("group"), QStringLiteral("mode"), QStringLiteral("event")}));

            QCOMPARE(run.statuses.at(1).exitCode, ExitCodes::Success);
            const QJsonArray devicesAfter = after.value(QStringLiteral("devices")).toArray();
            QCOMPARE(devicesAfter.size(), 1);
            const QJsonObject applied = devicesAfter.at(0).toObject();
            QCOMPARE(applied.value(QStringLiteral("actual")).toObject(), null.value(QStringLiteral("expected")).toObject());
            QCOMPARE(applied.value(QStringLiteral("udev_device")).toString(), QStringLiteral("null"));
            QCOMPARE(applied.value(QStringLiteral("drift")).toArray(), QJsonArray());
        } else {
            // udev still records the old record, and no line controls the node any more.
            QCOMPARE(null.value(QStringLiteral("device")), QJsonValue(QJsonValue::Null));
            QCOMPARE(null.value(QStringLiteral("expected")), QJsonValue(QJsonValue::Null));
            QCOMPARE(null.value(QStringLiteral("udev_device")).toString(), QStringLiteral("null"));
            QCOMPARE(null.value(QStringLiteral("drift")).toArray(), QJsonArray{QStringLiteral("event")});

            QCOMPARE(run.statuses.at(1).exitCode, ExitCodes::Success);
            QCOMPARE(after.value(QStringLiteral("devices")).toArray(), QJsonArray());
        }
        QCOMPARE(after.value(QStringLiteral("drift")).toBool(), false);
    }

    // Devices these machines lack, in a fake sysfs tree: a USB stick (a mass-storage
    // interface with a disk below it, a HID and a hub interface) and a removable disk on a
    // platform device. Each row: the setting, the event's device, what udev recorded before,
    // and what the device gets.
    void unlistedDevicesKeptOut_data()
    {
        QTest::addColumn<QString>("state"); // device-control file
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("devpath"); // under the fake platform folder
        QTest::addColumn<QString>("authorizedBefore"); // of the interface under test
        QTest::addColumn<QString>("dataBefore"); // udev's earlier record of the device, if any
        QTest::addColumn<QString>("parentData"); // of the USB device
        QTest::addColumn<bool>("listed"); // a record matches the disk
        QTest::addColumn<QString>("authorized"); // afterwards; empty for a disk
        QTest::addColumn<QString>("node"); // afterwards; empty for an interface
        QTest::addColumn<bool>("refused"); // the storage check's refusal and udisks' ignore flag

        const QString stick = QStringLiteral("vexa-usb/usb1/1-1/");
        const QString storage = stick + QStringLiteral("1-1:1.0");
        const QString hid = stick + QStringLiteral("1-1:1.1");
        const QString hub = stick + QStringLiteral("1-1:1.2");
        const QString disk = storage + QStringLiteral("/host9/target9:0:0/9:0:0:0/block/sdz");
        const QString card = QStringLiteral("vexa-card/block/sdy");
        const QString keptOut = QStringLiteral("G:vexa-dcc-unlisted\nQ:vexa-dcc-unlisted\nE:VEXA_UNLISTED=usb\n");
        const QString on = QStringLiteral("enabled\n");
        const QString uid = QString::number(getpwnam("nobody")->pw_uid);
        const QString gid = QString::number(getgrnam("nogroup")->gr_gid);
        const QString off = QStringLiteral("disabled\n");
        const auto row = [](const char *name,
                             const QString &state,
                             const char *setting,
                             const QString &devpath,
                             const char *before,
                             const QString &data,
                             const char *parent,
                             bool listed,
                             const char *authorized,
                             const QString &node,
                             bool refused) {
            QTest::newRow(name) << state << QString::fromLatin1(setting) << devpath << QString::fromLatin1(before) << data << QString::fromLatin1(parent)
                                << listed << QString::fromLatin1(authorized) << node << refused;
        };

        row("usb: unlisted storage interface de-authorised", on, "usb", storage, "1", QString(), "", false, "0", QString(), false);
        row("usb: HID interface kept", on, "usb", hid, "1", QString(), "", false, "1", QString(), false);
        row("usb: hub interface kept", on, "usb", hub, "1", QString(), "", false, "1", QString(), false);
        row("usb: a listed device's interface authorised again",
            on,
            "usb",
            storage,
            "0",
            keptOut,
            "E:VEXA_DEVICE=stick\nE:VEXA_DCC=1\n",
            false,
            "1",
            QString(),
            false);
        row("storage: USB interfaces are left alone", on, "storage", storage, "1", QString(), "", false, "1", QString(), false);
        row("back to allowed: the interface kept out is restored", on, "allow", storage, "0", keptOut, "", false, "1", QString(), false);
        row("device control off: nothing kept out", off, "usb", storage, "1", QString(), "", false, "1", QString(), false);
        row("storage: unlisted USB disk root:root 0600, refused", on, "storage", disk, "", QString(), "", false, "", QStringLiteral("0 0 600"), true);
        row("storage: unlisted removable disk root:root 0600, refused", on, "storage", card, "", QString(), "", false, "", QStringLiteral("0 0 600"), true);
        row("storage: unlisted disk behind an external port root:root 0600, refused",
            on,
            "storage",
            QStringLiteral("vexa-tb/0000:05:00.0/nvme/nvme9/nvme9n1"),
            "",
            QString(),
            "",
            false,
            "",
            QStringLiteral("0 0 600"),
            true);
        row("storage: a listed disk as its record says",
            on,
            "storage",
            disk,
            "",
            QString(),
            "",
            true,
            "",
            uid + QLatin1Char(' ') + gid + QStringLiteral(" 620"),
            false);
        row("allow: the disk is left alone", on, "allow", disk, "", QString(), "", false, "", QStringLiteral("0 0 666"), false);
        row("device control off: the disk is left alone", off, "storage", disk, "", QString(), "", false, "", QStringLiteral("0 0 666"), false);
    }

    void unlistedDevicesKeptOut()
    {
        QFETCH(QString, state);
        QFETCH(QString, setting);
        QFETCH(QString, devpath);
        QFETCH(QString, authorizedBefore);
        QFETCH(QString, dataBefore);
        QFETCH(QString, parentData);
        QFETCH(bool, listed);
        QFETCH(QString, authorized);
        QFETCH(QString, node);
        QFETCH(bool, refused);

        QTemporaryDir fake;
        QVERIFY(fake.isValid());
        fakeTree(fake.path(), devpath.section(QLatin1Char('/'), -1), authorizedBefore);

        QTemporaryDir data;
        QVERIFY(data.isValid());
        if (!parentData.isEmpty()) {
            writeFile(data.filePath(QStringLiteral("c189:1")), parentData.toUtf8());
        }
        if (!dataBefore.isEmpty()) {
            writeFile(data.filePath(QStringLiteral("+usb:") + devpath.section(QLatin1Char('/'), -1)), dataBefore.toUtf8());
        }
        writeFile(data.filePath(QStringLiteral("placeholder")), "");

        QTemporaryDir database;
        QVERIFY(database.isValid());
        if (listed) {
            storeDevice(database.path(), QStringLiteral("sdz"));
        }
        writeFile(database.filePath(QStringLiteral("device-control")), state.toUtf8());
        writeFile(database.filePath(QStringLiteral("unlisted-devices")), (setting + QLatin1Char('\n')).toUtf8());
        installRendered({}, {});
        QString missing;
        QVERIFY2(installStockRules(&missing), qPrintable(missing));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SANDBOX_FAKE_TREE"), fake.path());
        environment.insert(QStringLiteral("SANDBOX_UDEV_DATA_DIR"), data.path());
        environment.insert(QStringLiteral("SANDBOX_ADM"), QStringLiteral("commit"));
        environment.insert(QStringLiteral("SANDBOX_ACTION"), QStringLiteral("change"));
        const Run run = runUdevadm(QStringLiteral("/devices/platform/") + devpath, {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)}, environment);
        QCOMPARE(run.toolExit, ExitCodes::Success);
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        if (!authorized.isEmpty()) {
            const QString line = QStringLiteral("SANDBOX-AUTHORIZED ") + devpath.section(QLatin1Char('/'), -1) + QLatin1Char(' ');
            QStringList found;
            for (const QString &output : run.output) {
                if (output.startsWith(line)) {
                    found << output.mid(line.size());
                }
            }
            QVERIFY2(found == QStringList{authorized}, qPrintable(run.all()));
            // Only what it de-authorised is marked for the restore.
            QCOMPARE(run.tags.contains(QStringLiteral("vexa-dcc-unlisted")), authorized == QLatin1String("0") || !dataBefore.isEmpty());
        } else {
            QVERIFY2(run.node == node, qPrintable(run.node + QLatin1Char('\n') + run.all()));
            QCOMPARE(run.output.contains(QStringLiteral("VEXA_STORAGE=refuse")), refused);
            QCOMPARE(run.output.contains(QStringLiteral("UDISKS_IGNORE=1")), refused);
            if (refused || listed) {
                verifySeatUserKeptOut(run);
            }
        }
    }

    // What is connected now and no record lists is offered for records that keep each in,
    // and once they exist nothing more is: the records match the very devices listed, even
    // with a wildcard character in a serial number.
    void keepConnectedCreatesRecordsThatMatchThem()
    {
        QTemporaryDir fake;
        QVERIFY(fake.isValid());
        fakeTree(fake.path());
        // A USB wireless adapter, and a keyboard (HID only), which is never kept out.
        const QString usb = fake.filePath(QStringLiteral("platform/vexa-usb/usb1/"));
        fakeDevice(usb + QStringLiteral("1-2"),
            QStringLiteral("/sys/bus/usb"),
            "MAJOR=189\nMINOR=2\nDEVNAME=bus/usb/001/003\nDEVTYPE=usb_device\n",
            {{"dev", "189:2"}});
        fakeDevice(
            usb + QStringLiteral("1-2/1-2:1.0"), QStringLiteral("/sys/bus/usb"), "DEVTYPE=usb_interface\n", {{"bInterfaceClass", "e0"}, {"authorized", "1"}});
        fakeDevice(usb + QStringLiteral("1-3"),
            QStringLiteral("/sys/bus/usb"),
            "MAJOR=189\nMINOR=3\nDEVNAME=bus/usb/001/004\nDEVTYPE=usb_device\n",
            {{"dev", "189:3"}});
        fakeDevice(
            usb + QStringLiteral("1-3/1-3:1.0"), QStringLiteral("/sys/bus/usb"), "DEVTYPE=usb_interface\n", {{"bInterfaceClass", "03"}, {"authorized", "1"}});
        for (const char *name : {"1-2", "1-3"}) {
            QVERIFY(QFile::link(QStringLiteral("/sys/devices/platform/vexa-usb/usb1/") + QLatin1String(name),
                fake.filePath(QStringLiteral("bus/usb/devices/")) + QLatin1String(name)));
        }

        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QByteArray stick = "E:ID_VENDOR=SanDisk\nE:ID_MODEL=Cruzer\nE:ID_VENDOR_ID=0781\nE:ID_MODEL_ID=5567\nE:ID_SERIAL=SanDisk_Cruzer_4C53*0001\nE:ID_"
                                 "SERIAL_SHORT=4C53*0001\n";
        writeFile(data.filePath(QStringLiteral("c189:1")), stick);
        writeFile(data.filePath(QStringLiteral("b7:240")), stick + "E:ID_BUS=usb\n");
        writeFile(data.filePath(QStringLiteral("b7:241")), "E:ID_MODEL=CardReader\nE:ID_PATH=platform-vexa-card\n");
        writeFile(data.filePath(QStringLiteral("c189:2")),
            "E:ID_VENDOR=Realtek\nE:ID_MODEL=802.11n\nE:ID_VENDOR_ID=0bda\nE:ID_MODEL_ID=8179\nE:ID_SERIAL=Realtek_802.11n_00E04C0001\nE:ID_SERIAL_SHORT="
            "00E04C0001\n");
        writeFile(data.filePath(QStringLiteral("c189:3")), "E:ID_VENDOR=Cherry\nE:ID_MODEL=Keyboard\nE:ID_VENDOR_ID=046a\nE:ID_MODEL_ID=0011\n");

        QTemporaryDir database;
        QVERIFY(database.isValid());
        writeFile(database.filePath(QStringLiteral("device-control")), "enabled\n");
        installRendered({}, {});

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SANDBOX_FAKE_TREE"), fake.path());
        environment.insert(QStringLiteral("SANDBOX_UDEV_DATA_DIR"), data.path());
        environment.insert(QStringLiteral("SANDBOX_ADM"), QStringLiteral("commit"));
        environment.insert(QStringLiteral("SANDBOX_ACTION"), QStringLiteral("none"));
        environment.insert(QStringLiteral("SANDBOX_NODE"), QStringLiteral("0:6 0660"));
        environment.insert(QStringLiteral("SANDBOX_AFTER"),
            QStringLiteral(
                "unlisted --list-connected --json\nunlisted usb --keep-connected\nunlisted --list-connected --json\ndevice list --json\nunlisted\nstatus\n"));
        const Run run = runUdevadm(QStringLiteral("/devices/platform/vexa-usb/usb1/1-1/1-1:1.0/host9/target9:0:0/9:0:0:0/block/sdz"),
            {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)},
            environment);
        QCOMPARE(run.toolExit, ExitCodes::Success);
        QVERIFY2(run.after.size() == 6, qPrintable(run.all()));
        for (const Status &after : run.after.mid(0, 5)) {
            QVERIFY2(after.exitCode == ExitCodes::Success, qPrintable(after.json));
        }
        // The new records control the devices now (udev has not applied them: drift), and no
        // device is left to list, said once.
        const QString status = run.after.at(5).json;
        QCOMPARE(run.after.at(5).exitCode, ExitCodes::Drifts);
        QVERIFY2(status.contains(QLatin1String("SanDisk Cruzer")), qPrintable(status));
        QVERIFY2(status.count(QStringLiteral("No storage or USB device connected now lacks a record.\n")) == 1, qPrintable(status));
        QVERIFY2(!status.contains(QLatin1String("Storage and USB devices connected now")), qPrintable(status));

        const QJsonArray proposed = QJsonDocument::fromJson(run.after.at(0).json.toUtf8()).array();
        QStringList nodes;
        for (const QJsonValue &entry : proposed) {
            nodes << entry.toObject().value(QStringLiteral("kind")).toString() + QLatin1Char(' ') + entry.toObject().value(QStringLiteral("node")).toString();
        }
        // The disk once, with the stick it sits on; no keyboard.
        QCOMPARE(nodes, (QStringList{QStringLiteral("storage /dev/sdy"), QStringLiteral("storage /dev/sdz"), QStringLiteral("usb /dev/bus/usb/001/003")}));
        const QJsonObject sdz = proposed.at(1).toObject();
        QCOMPARE(sdz.value(QStringLiteral("vendor")).toString(), QStringLiteral("SanDisk"));
        QCOMPARE(sdz.value(QStringLiteral("model")).toString(), QStringLiteral("Cruzer"));
        QCOMPARE(sdz.value(QStringLiteral("serial")).toString(), QStringLiteral("4C53*0001"));
        QCOMPARE(sdz.value(QStringLiteral("interfaces")).toArray().size(), 3);

        QVERIFY2(run.after.at(1).json.contains(QStringLiteral("device \"SanDisk Cruzer\" added")), qPrintable(run.after.at(1).json));
        QCOMPARE(QJsonDocument::fromJson(run.after.at(2).json.toUtf8()).array(), QJsonArray());
        QCOMPARE(run.after.at(4).json, QStringLiteral("usb\n"));

        QMap<QString, QJsonObject> records;
        for (const QJsonValue &record : QJsonDocument::fromJson(run.after.at(3).json.toUtf8()).array()) {
            records.insert(record.toObject().value(QStringLiteral("name")).toString(), record.toObject());
        }
        QCOMPARE(records.keys(), (QStringList{QStringLiteral("CardReader"), QStringLiteral("Realtek 802.11n"), QStringLiteral("SanDisk Cruzer")}));
        const QJsonObject kept = records.value(QStringLiteral("SanDisk Cruzer"));
        QCOMPARE(kept.value(QStringLiteral("expressions")).toArray(),
            (QJsonArray{QStringLiteral("ENV{ID_VENDOR_ID}==\"0781\""),
                QStringLiteral("ENV{ID_MODEL_ID}==\"5567\""),
                QStringLiteral("ENV{ID_SERIAL}==\"SanDisk_Cruzer_4C53[*]0001\"")}));
        QCOMPARE(kept.value(QStringLiteral("user")).toString(), QStringLiteral("root"));
        QCOMPARE(kept.value(QStringLiteral("group")).toString(), QStringLiteral("disk"));
        QCOMPARE(kept.value(QStringLiteral("mode")).toString(), QStringLiteral("0660"));
        QCOMPARE(records.value(QStringLiteral("CardReader")).value(QStringLiteral("expressions")).toArray(),
            (QJsonArray{QStringLiteral("SUBSYSTEM==\"block\""), QStringLiteral("ENV{ID_PATH}==\"platform-vexa-card\"")}));
    }

    // "vexa-adm status" names the setting and what each unlisted device got, for any user,
    // once udev handled the disk's event.
    void statusShowsUnlistedDevices_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("disk"); // what the disk that had its event got
        QTest::addColumn<QString>("card"); // and the removable disk that had none
        QTest::addColumn<QString>("node");
        const QString waits = QStringLiteral("connected as usual until its next event");
        QTest::newRow("allow") << QStringLiteral("allow") << QStringLiteral("Unlisted devices: allow (connected as usual)")
                               << QStringLiteral("connected as usual") << QStringLiteral("connected as usual") << QStringLiteral("0 6 660");
        QTest::newRow("storage") << QStringLiteral("storage") << QStringLiteral("Unlisted devices: storage (removable storage kept out)")
                                 << QStringLiteral("kept out") << waits << QStringLiteral("0 0 600");
        QTest::newRow("usb") << QStringLiteral("usb")
                             << QStringLiteral("Unlisted devices: usb (removable storage and USB interfaces but hubs, HID and audio kept out)")
                             << QStringLiteral("kept out") << waits << QStringLiteral("0 0 600");
    }

    void statusShowsUnlistedDevices()
    {
        QFETCH(QString, setting);
        QFETCH(QString, line);
        QFETCH(QString, disk);
        QFETCH(QString, card);
        QFETCH(QString, node);

        QTemporaryDir fake;
        QVERIFY(fake.isValid());
        fakeTree(fake.path());
        QTemporaryDir data;
        QVERIFY(data.isValid());
        writeFile(data.filePath(QStringLiteral("c189:1")), "E:ID_VENDOR=SanDisk\nE:ID_MODEL=Cruzer\nE:ID_SERIAL_SHORT=4C530001\n");
        QTemporaryDir database;
        QVERIFY(database.isValid());
        writeFile(database.filePath(QStringLiteral("device-control")), "enabled\n");
        installRendered({}, {});
        // The disk's group and mode come from 50-udev-default.rules at its "add" event.
        QString missing;
        QVERIFY2(installStockRules(&missing, {QStringLiteral("50-udev-default.rules")}), qPrintable(missing));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SANDBOX_FAKE_TREE"), fake.path());
        environment.insert(QStringLiteral("SANDBOX_UDEV_DATA_DIR"), data.path());
        environment.insert(QStringLiteral("SANDBOX_ADM"), QStringLiteral("unlisted ") + setting);
        environment.insert(QStringLiteral("SANDBOX_ACTION"), QStringLiteral("add"));
        environment.insert(QStringLiteral("SANDBOX_STATUS"), QStringLiteral("text"));
        const Run run = runUdevadm(QStringLiteral("/devices/platform/vexa-usb/usb1/1-1/1-1:1.0/host9/target9:0:0/9:0:0:0/block/sdz"),
            {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)},
            environment);
        QCOMPARE(run.toolExit, ExitCodes::Success);
        QVERIFY2(run.node == node, qPrintable(run.node + QLatin1Char('\n') + run.all()));
        QCOMPARE(run.statuses.size(), 2);
        const QString status = run.statuses.at(1).json;
        QVERIFY2(status.split(QLatin1Char('\n')).contains(line), qPrintable(status));
        QVERIFY2(status.count(QStringLiteral("Storage and USB devices connected now that no record lists:\n")) == 1, qPrintable(status));
        // The disk's vendor, model and serial number are the stick's.
        const QRegularExpression row(QStringLiteral("^storage +/dev/sdz +SanDisk +Cruzer +4C530001 +") + QRegularExpression::escape(disk) + QLatin1Char('$'),
            QRegularExpression::MultilineOption);
        QVERIFY2(row.match(status).hasMatch(), qPrintable(status));
        const QRegularExpression cardRow(
            QStringLiteral("^storage +/dev/sdy +- +- +- +") + QRegularExpression::escape(card) + QLatin1Char('$'), QRegularExpression::MultilineOption);
        QVERIFY2(cardRow.match(status).hasMatch(), qPrintable(status));
        QCOMPARE(run.statuses.at(1).exitCode, ExitCodes::Success);
    }

    // A commit names the connected devices of the graphical seat that records take (node,
    // role, record), on standard error and in the --json summary, which also counts the
    // connected devices its change events reached. The fake tree has a graphics card with its
    // render node, a keyboard's event node, a sound card no record takes and the disks, one of
    // them taken (no device of the seat); udevd runs (a stand-in) or does not. Without the
    // seat's devices the list is empty, not missing.
    void commitNamesTheSeatDevices_data()
    {
        QTest::addColumn<bool>("udevd");
        QTest::addColumn<bool>("seatConnected");
        // A file whose records are out of order is loaded whole rather than read one record
        // at a time; the seat's devices are told the same.
        QTest::addColumn<bool>("inOrder");
        QTest::newRow("udevd running") << true << true << true;
        QTest::newRow("udevd not running") << false << true << true;
        QTest::newRow("udevd running, no device of the seat connected") << true << false << true;
        QTest::newRow("udevd running, the records out of order") << true << true << false;
    }

    void commitNamesTheSeatDevices()
    {
        QFETCH(bool, udevd);
        QFETCH(bool, seatConnected);
        QFETCH(bool, inOrder);
        QTemporaryDir fake;
        QVERIFY(fake.isValid());
        fakeTree(fake.path());
        const QString platform = fake.filePath(QStringLiteral("platform/"));
        if (seatConnected) {
            connectSeatDevices(fake, platform);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // The USB stick carries the mark of a controlled device: the change events reach it.
        QTemporaryDir data;
        QVERIFY(data.isValid());
        writeFile(data.filePath(QStringLiteral("c189:1")), "G:vexa-dcc\nQ:vexa-dcc\n");

        QTemporaryDir database;
        QVERIFY(database.isValid());
        VEXA::DatabaseDirectoryTesting::setDirectory(database.path().toStdString());
        VEXA::RulesFile::instance().add(Fixture::makeRule(
            {{QStringLiteral("name"), QStringLiteral("event-nodes")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==\"event*\"")}}}));
        VEXA::DevicesFile::instance().add(Fixture::makeDevice({{QStringLiteral("name"), QStringLiteral("gpu")},
            {QStringLiteral("group"), QStringLiteral("video")},
            {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==\"drm\"")}}}));
        VEXA::DevicesFile::instance().add(Fixture::makeDevice({{QStringLiteral("name"), QStringLiteral("keys")},
            {QStringLiteral("group"), QStringLiteral("input")},
            {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==\"input\"")}},
            {QStringLiteral("rules"), QStringList{QStringLiteral("event-nodes")}}}));
        VEXA::DevicesFile::instance().add(Fixture::makeDevice({{QStringLiteral("name"), QStringLiteral("disk")},
            {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==\"block\""), QStringLiteral("KERNEL==\"sdz\"")}}}));
        VEXA::DatabaseDirectoryTesting::resetDirectory();
        if (!inOrder) {
            const QString devices = database.filePath(QStringLiteral("devices.json"));
            QFile file(devices);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            QJsonArray records = document.value(QStringLiteral("records")).toArray();
            QCOMPARE(records.size(), 3);
            document.insert(QStringLiteral("records"), QJsonArray{records[2], records[1], records[0]});
            writeFile(devices, QJsonDocument(document).toJson());
        }
        writeFile(database.filePath(QStringLiteral("device-control")), "disabled\n");
        installRendered({}, {});
        const QByteArray hostRules = hostFile("/etc/udev/rules.d/60-vexa-dcc.rules");
        const QByteArray hostState = hostFile("/etc/vexa/device-control");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SANDBOX_FAKE_TREE"), fake.path());
        environment.insert(QStringLiteral("SANDBOX_UDEV_DATA_DIR"), data.path());
        environment.insert(QStringLiteral("SANDBOX_ADM"), QStringLiteral("state"));
        environment.insert(QStringLiteral("SANDBOX_ACTION"), QStringLiteral("none"));
        if (udevd) {
            environment.insert(QStringLiteral("SANDBOX_FAKE_UDEVD"), QStringLiteral("1"));
        }
        environment.insert(
            QStringLiteral("SANDBOX_AFTER"), QStringLiteral("state enable --json\ncommit --json\ncommit\nstatus --json\nstatus\nstate disable --json\n"));
        // The event goes to a device that the fake tree has in every row.
        const QString eventDevice
            = seatConnected ? QStringLiteral("/devices/platform/vexa-gpu/drm/card9") : QStringLiteral("/devices/platform/vexa-card/block/sdy");
        const Run run = runUdevadm(eventDevice, {database.path(), QStringLiteral(VEXA_ADM_PROGRAM)}, environment);
        QVERIFY2(run.after.size() == 6, qPrintable(run.all()));
        for (int i : {0, 1, 2, 5}) {
            QVERIFY2(run.after.at(i).exitCode == 0, qPrintable(run.after.at(i).json));
        }

        // Switched on with udevd there: the change events went to the drm and input devices
        // and the controlled stick (trigger runs by subsystem and by mark); again, nothing
        // changed, so none; without udevd nothing is counted.
        const QStringList udevWords{
            udevd ? QStringLiteral("sent") : QStringLiteral("not_running"), udevd ? QStringLiteral("current") : QStringLiteral("not_running")};
        const QList<QJsonValue> reached{udevd ? QJsonValue(6) : QJsonValue(QJsonValue::Null), udevd ? QJsonValue(0) : QJsonValue(QJsonValue::Null)};
        const QStringList expectedSeat = seatConnected ? QStringList{QStringLiteral("/dev/dri/card9 graphics gpu -"),
                                             QStringLiteral("/dev/dri/renderD137 graphics gpu -"),
                                             QStringLiteral("/dev/input/event9 input keys event-nodes")}
                                                       : QStringList();
        for (int i = 0; i < 2; ++i) {
            QJsonParseError error;
            const QJsonObject summary = QJsonDocument::fromJson(run.after.at(i).json.toUtf8(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(run.after.at(i).json));
            QCOMPARE(summary.value(QStringLiteral("udev")).toString(), udevWords.at(i));
            // Fewer devices are connected without the seat's: the count is not this table's.
            if (seatConnected) {
                QCOMPARE(summary.value(QStringLiteral("reached")), reached.at(i));
            }
            QVERIFY2(summary.value(QStringLiteral("seat_devices")).isArray(), qPrintable(run.after.at(i).json));
            QCOMPARE(summary.value(QStringLiteral("notices")).toString().contains(QLatin1String("udevd is not running")), !udevd);
            QStringList seat;
            for (const QJsonValue &entry : summary.value(QStringLiteral("seat_devices")).toArray()) {
                const QJsonObject device = entry.toObject();
                seat << QStringLiteral("%1 %2 %3 %4")
                            .arg(device.value(QStringLiteral("node")).toString(),
                                device.value(QStringLiteral("role")).toString(),
                                device.value(QStringLiteral("device")).toString(),
                                device.value(QStringLiteral("rule")).isNull() ? QStringLiteral("-") : device.value(QStringLiteral("rule")).toString());
            }
            seat.sort();
            QCOMPARE(seat, expectedSeat);
        }
        // As text, on standard error; the sound card, which no record takes, and the taken
        // disk, no device of the seat, are not named.
        const QString text = run.after.at(2).json;
        QVERIFY2(text.contains(QLatin1String("vexa-adm: warning: records take connected devices of the graphical seat")) == seatConnected, qPrintable(text));
        for (const char *line : {"  /dev/dri/card9 (graphics): device \"gpu\"\n",
                 "  /dev/dri/renderD137 (graphics): device \"gpu\"\n",
                 "  /dev/input/event9 (input): device \"keys\", rule \"event-nodes\"\n"}) {
            QVERIFY2(text.contains(QLatin1String(line)) == seatConnected, qPrintable(text));
        }
        QVERIFY2(!text.contains(QLatin1String("controlC9")) && !text.contains(QLatin1String("sdz")), qPrintable(text));
        // Status marks them too (the fake devices have no nodes here, so they drift).
        QStringList marked;
        for (const QJsonValue &entry : QJsonDocument::fromJson(run.after.at(3).json.toUtf8()).object().value(QStringLiteral("devices")).toArray()) {
            const QJsonObject device = entry.toObject();
            marked << device.value(QStringLiteral("node")).toString() + QLatin1Char(' ')
                    + (device.value(QStringLiteral("seat")).isNull() ? QStringLiteral("-") : device.value(QStringLiteral("seat")).toString());
        }
        marked.sort();
        QCOMPARE(marked,
            seatConnected ? (QStringList{QStringLiteral("/dev/dri/card9 graphics"),
                QStringLiteral("/dev/dri/renderD137 graphics"),
                QStringLiteral("/dev/input/event9 input"),
                QStringLiteral("/dev/sdz -")})
                          : QStringList{QStringLiteral("/dev/sdz -")});
        const QString status = run.after.at(4).json;
        QVERIFY2(status.contains(QLatin1String("\nDevices of the graphical seat that records take (the graphical login can fail at the next boot):\n"))
                == seatConnected,
            qPrintable(status));
        QVERIFY2(status.contains(QLatin1String("\n  /dev/input/event9 (input): device \"keys\", rule \"event-nodes\"\n")) == seatConnected, qPrintable(status));
        // Switched off, no record takes anything.
        const QJsonObject off = QJsonDocument::fromJson(run.after.at(5).json.toUtf8()).object();
        QCOMPARE(off.value(QStringLiteral("seat_devices")).toArray(), QJsonArray());

        if (udevd) {
            // The count is that of what these runs select.
            const QStringList calls = run.output.filter(QRegularExpression(QStringLiteral("^SANDBOX-UDEVADM trigger --action=change")));
            QVERIFY2(calls.mid(0, 2)
                    == (QStringList{QStringLiteral("SANDBOX-UDEVADM trigger --action=change --tag-match=vexa-dcc"),
                        QStringLiteral("SANDBOX-UDEVADM trigger --action=change --subsystem-match=block --subsystem-match=drm --subsystem-match=input")}),
                qPrintable(calls.join(QLatin1Char('\n'))));
        }
        QCOMPARE(hostFile("/etc/udev/rules.d/60-vexa-dcc.rules"), hostRules);
        QCOMPARE(hostFile("/etc/vexa/device-control"), hostState);
    }
};

// Skips with 77 before any test runs, so that ctest reports the reason as a skip.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray missing = SandboxCheck::missing(QStringLiteral(UDEV_SANDBOX));
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "SKIPPED: the udevadm test %s\n", missing.constData());
        return 77;
    }
    UdevadmTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "udevadmtest.moc"
