// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"
#include "previousrenderer.h"

#include <udevrulesrenderer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The same databases, written once as vexa-adm wrote them before its lines were grouped into
// runs behind guard lines (PreviousRenderer, a frozen copy) and once by the renderer, and the
// real udevadm on the same devices with each (udevdiffsandbox.sh, a private namespace): every
// device must get the same owner, group, mode, tags and properties from both, at an add and
// at a change after an earlier controlled event.
class UdevDifferentialTest : public QObject
{
    Q_OBJECT

    struct Outcome
    {
        QStringList properties; // what udevadm prints for the device, sorted, with its tags
        QString node; // "uid gid mode"
        QString all;
    };
    // By "devpath action", for one rules set.
    using Outcomes = QMap<QString, Outcome>;

    // Every record set to the same owner and group, so that a device that a line controls
    // shows it in its node; the properties say which line.
    static QVariantMap device(const QString &name, const QStringList &expressions, const QStringList &rules = {}, const QVariantMap &more = {})
    {
        QVariantMap d{{QStringLiteral("name"), name},
            {QStringLiteral("user"), QStringLiteral("nobody")},
            {QStringLiteral("group"), QStringLiteral("nogroup")},
            {QStringLiteral("mode"), 0620},
            {QStringLiteral("level"), name.size() % 8},
            {QStringLiteral("categories"), QVariant::fromValue<qulonglong>(qulonglong(name.size()) << 40)},
            {QStringLiteral("successAudit"), name.size()},
            {QStringLiteral("failureAudit"), 7},
            {QStringLiteral("expressions"), expressions},
            {QStringLiteral("rules"), rules}};
        for (auto it = more.begin(); it != more.end(); ++it) {
            d.insert(it.key(), it.value());
        }
        return d;
    }

    static QVariantMap rule(const QString &name, const QStringList &expressions, bool enabled = true)
    {
        return {{QStringLiteral("name"), name}, {QStringLiteral("expressions"), expressions}, {QStringLiteral("enabled"), enabled}};
    }

    static bool writeFile(const QString &path, const std::string &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.data(), qint64(text.size())) == qint64(text.size());
    }

    // udev prints its sets (tags, links) in no fixed order.
    static QString sortedList(const QString &line)
    {
        for (const auto &[prefix, separator] : {std::pair<const char *, char>{"TAGS=", ':'}, {"CURRENT_TAGS=", ':'}, {"DEVLINKS=", ' '}}) {
            if (line.startsWith(QLatin1String(prefix))) {
                QStringList items = line.mid(int(qstrlen(prefix))).split(QLatin1Char(separator), Qt::SkipEmptyParts);
                items.sort();
                return QLatin1String(prefix) + items.join(QLatin1Char(separator));
            }
        }
        return line;
    }

    static Outcomes parse(const QString &text, const QString &rulesDirectory)
    {
        Outcomes outcomes;
        QString key;
        Outcome current;
        bool inProperties = false;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("BEGIN "))) {
                const QStringList words = line.split(QLatin1Char(' '));
                key = words.value(1) == rulesDirectory ? words.value(2) + QLatin1Char(' ') + words.value(3) : QString();
                current = Outcome();
                inProperties = false;
                continue;
            }
            if (key.isEmpty()) {
                continue;
            }
            current.all += line + QLatin1Char('\n');
            if (line == QLatin1String("END")) {
                current.properties.sort();
                outcomes.insert(key, current);
                key.clear();
            } else if (line.startsWith(QLatin1String("NODE "))) {
                current.node = line.mid(5);
            } else if (line.startsWith(QLatin1String("DEVPATH="))) {
                inProperties = true;
            }
            // The time of the run differs from run to run, and so does the kernel's disk
            // sequence number when another test attaches the same loop device in between.
            if (inProperties && !line.isEmpty() && !line.startsWith(QLatin1String("USEC_INITIALIZED=")) && !line.startsWith(QLatin1String("DISKSEQ="))
                && !line.startsWith(QLatin1String("NODE ")) && line != QLatin1String("END")) {
                current.properties << sortedList(line);
            }
        }
        return outcomes;
    }

private Q_SLOTS:
    void sameForEveryDevice_data()
    {
        QTest::addColumn<QVariantList>("devices");
        QTest::addColumn<QVariantList>("rules");

        // Runs of shared SUBSYSTEM== and KERNEL== matches, lines outside any run, devices that
        // lines of two runs match (the first line still wins), disabled records, and lines a
        // guard would skip wrongly if it tested parents or attributes.
        QTest::newRow("mixed") << QVariantList{device(QStringLiteral("a-null"),
                                                   {QStringLiteral("KERNEL==null")},
                                                   {QStringLiteral("mem"), QStringLiteral("nothing")}),
            device(QStringLiteral("b-loop-any"),
                {QStringLiteral("SUBSYSTEM==block"), QStringLiteral("KERNEL==loop*")},
                {QStringLiteral("size"), QStringLiteral("loop1")}),
            device(QStringLiteral("c-loop1"), {QStringLiteral("KERNEL==loop1")}),
            device(QStringLiteral("d-stick"),
                {QStringLiteral("SUBSYSTEM==block"), QStringLiteral("KERNEL==sd*"), QStringLiteral("ATTRS{idProduct}==ffff")},
                {QStringLiteral("kingston"), QStringLiteral("serial")}),
            device(QStringLiteral("e-stick-usb"), {QStringLiteral("SUBSYSTEM==usb")}, {QStringLiteral("kingston"), QStringLiteral("serial")}),
            device(QStringLiteral("e-stick-via-parent"),
                {QStringLiteral("SUBSYSTEMS==usb"), QStringLiteral("KERNEL==sd*")},
                {QStringLiteral("serial"), QStringLiteral("size")}),
            device(QStringLiteral("f-mem"), {QStringLiteral("SUBSYSTEM==mem")}, {QStringLiteral("mem"), QStringLiteral("size")}),
            device(QStringLiteral("g-disabled"), {QStringLiteral("KERNEL==loop0")}, {}, {{QStringLiteral("enabled"), false}}),
            device(
                QStringLiteral("h-kvm"), {QStringLiteral("SUBSYSTEM==misc"), QStringLiteral("KERNEL==kvm")}, {QStringLiteral("mem"), QStringLiteral("size")}),
            device(QStringLiteral("i-not-block"),
                {QStringLiteral("SUBSYSTEM!=block"), QStringLiteral("KERNEL==*")},
                {QStringLiteral("kingston"), QStringLiteral("serial")})}
                               << QVariantList{rule(QStringLiteral("mem"), {QStringLiteral("DEVPATH==/devices/virtual/*")}),
                                      rule(QStringLiteral("nothing"), {QStringLiteral("ATTR{nothing}==x")}),
                                      rule(QStringLiteral("size"), {QStringLiteral("ATTR{ro}!=1")}),
                                      rule(QStringLiteral("loop1"), {QStringLiteral("KERNEL==loop1")}),
                                      rule(QStringLiteral("kingston"), {QStringLiteral("ATTRS{idVendor}==0951"), QStringLiteral("SUBSYSTEMS==usb")}),
                                      rule(QStringLiteral("serial"), {QStringLiteral("ATTRS{serial}==E0D55EA573F1E4B1A9")}),
                                      rule(QStringLiteral("off"), {QStringLiteral("KERNEL==null")}, false)};

        // Many devices in runs that change now and then, as a database grows.
        QVariantList many;
        const QStringList kernels{QStringLiteral("sd*"), QStringLiteral("loop*"), QStringLiteral("loop1"), QStringLiteral("null"), QStringLiteral("*")};
        const QStringList subsystems{QStringLiteral("block"), QStringLiteral("block"), QStringLiteral("mem|block"), QStringLiteral("usb")};
        for (int i = 0; i < 120; ++i) {
            QStringList expressions{QStringLiteral("KERNEL==") + kernels.at((i / 7) % kernels.size())};
            if (i % 11 != 3) {
                expressions << QStringLiteral("SUBSYSTEM==") + subsystems.at((i / 5) % subsystems.size());
            }
            if (i % 9 == 8) {
                expressions << QStringLiteral("ATTR{size}==31116288");
            } else if (i % 4 == 0) {
                expressions << QStringLiteral("DEVPATH==/devices/*");
            } else {
                expressions << QStringLiteral("ATTRS{idVendor}==%1").arg(i % 13 == 0 ? 951 : i, 4, 10, QLatin1Char('0'));
            }
            many << device(QStringLiteral("dev-%1").arg(i, 3, 10, QLatin1Char('0')),
                expressions,
                i % 3 == 0 ? QStringList{} : QStringList{QStringLiteral("mem"), QStringLiteral("serial")},
                {{QStringLiteral("enabled"), i % 10 != 5}});
        }
        QTest::newRow("generated") << many
                                   << QVariantList{rule(QStringLiteral("mem"), {QStringLiteral("DEVPATH==/devices/*")}),
                                          rule(QStringLiteral("serial"), {QStringLiteral("ATTRS{serial}==?*")})};
    }

    void sameForEveryDevice()
    {
        QFETCH(QVariantList, devices);
        QFETCH(QVariantList, rules);
        Fixture fixture(devices, rules);

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString before = work.filePath(QStringLiteral("before"));
        const QString after = work.filePath(QStringLiteral("after"));
        const QString stock = work.filePath(QStringLiteral("stock"));
        QVERIFY(QDir().mkpath(before) && QDir().mkpath(after) && QDir().mkpath(stock));
        // The seat's stock rules, where the host has them: the late file must still beat them.
        for (const char *name : {"70-uaccess.rules", "71-seat.rules", "73-seat-late.rules"}) {
            const QString host = QStringLiteral("/usr/lib/udev/rules.d/") + QLatin1String(name);
            if (QFile::exists(host)) {
                QVERIFY(QFile::copy(host, stock + QLatin1Char('/') + QLatin1String(name)));
            }
        }
        const std::string rendered = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules).rules;
        QVERIFY2(rendered.find("GOTO=") != std::string::npos, "the database gives no run: the comparison would not show one");
        for (const QString &dir : {before, after}) {
            QVERIFY(writeFile(dir + QStringLiteral("/60-vexa-dcc.rules"), dir == before ? PreviousRenderer::render(fixture.devices, fixture.rules) : rendered));
            QVERIFY(writeFile(dir + QStringLiteral("/72-vexa-dcc-late.rules"), VexaAdm::UdevRulesRenderer::lateRules(true)));
            QVERIFY(writeFile(dir + QStringLiteral("/00-vexa-dcc-reset.rules"), VexaAdm::UdevRulesRenderer::resetRules()));
        }

        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral(UDEV_DIFF_SANDBOX), stock, before, after});
        QVERIFY2(process.waitForFinished(120000), qPrintable(process.errorString()));
        const QString text = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(process.exitCode() == 0, qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("SANDBOX: udevadm exited")), qPrintable(text));

        const Outcomes old = parse(text, before);
        const Outcomes now = parse(text, after);
        QVERIFY2(old.size() >= 10, qPrintable(text));
        QCOMPARE(now.keys(), old.keys());
        int controlled = 0;
        for (auto it = old.begin(); it != old.end(); ++it) {
            const Outcome &o = it.value();
            const Outcome &n = now.value(it.key());
            QVERIFY2(!o.properties.isEmpty() && !o.node.isEmpty(), qPrintable(o.all));
            if (n.properties != o.properties) {
                // Only what differs: the whole output is too long for a message.
                QStringList differs;
                for (const QString &line : o.properties) {
                    differs << (n.properties.contains(line) ? QString() : QStringLiteral("- ") + line);
                }
                for (const QString &line : n.properties) {
                    differs << (o.properties.contains(line) ? QString() : QStringLiteral("+ ") + line);
                }
                differs.removeAll(QString());
                qWarning("%s", qPrintable(n.all));
                QFAIL(qPrintable(it.key() + QLatin1Char('\n') + differs.join(QLatin1Char('\n'))));
            }
            QVERIFY2(n.node == o.node, qPrintable(it.key() + QStringLiteral(": ") + o.node + QStringLiteral(" before, ") + n.node + QStringLiteral(" after")));
            // Which line matched shows in udev's own report, by the line's text.
            for (const QString &prefix : {QStringLiteral("VEXA_DEVICE="), QStringLiteral("VEXA_RULE=")}) {
                QCOMPARE(
                    n.properties.filter(QRegularExpression(QLatin1Char('^') + prefix)), o.properties.filter(QRegularExpression(QLatin1Char('^') + prefix)));
            }
            controlled += o.properties.filter(QRegularExpression(QStringLiteral("^VEXA_DEVICE="))).isEmpty() ? 0 : 1;
        }
        QVERIFY2(controlled > 0, "no device is controlled: the comparison shows nothing");
        m_compared += int(old.size());
        m_uncontrolled += int(old.size()) - controlled;
        qInfo("compared %d device events, %d of them controlled", int(old.size()), controlled);
    }

    // The rows together also compare devices that no line controls.
    void cleanupTestCase()
    {
        qInfo("compared %d device events in all, %d of them not controlled", m_compared, m_uncontrolled);
        QVERIFY(m_uncontrolled > 0);
    }

private:
    int m_compared = 0;
    int m_uncontrolled = 0;
};

// Skips with 77 before any test runs, so that ctest reports the reason as a skip.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QProcess check;
    check.start(QStringLiteral("/bin/sh"), {QStringLiteral(UDEV_DIFF_SANDBOX), QStringLiteral("--check")});
    if (!check.waitForFinished(30000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
        std::fprintf(stderr, "SKIPPED: the differential udevadm test %s\n", check.readAllStandardOutput().trimmed().constData());
        return 77;
    }
    UdevDifferentialTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "udevdifferentialtest.moc"
