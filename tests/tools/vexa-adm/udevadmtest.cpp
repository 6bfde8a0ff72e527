// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"

#include <udevrulesrenderer.h>

#include <vexa/devicesfile.h>
#include <vexa/testing.h>

#include <QCoreApplication>
#include <QDir>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// Runs the real udevadm on rendered rules, inside a private mount namespace (see
// udevsandbox.sh): udev must read every line without a complaint and give the matched device
// node its owner, group and mode.
class UdevadmTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_rules;

    struct Run
    {
        QStringList diagnostics; // what udevadm said about the rules files while reading them
        QStringList output;
        QString node; // "uid gid mode" of the sandbox's /dev/null afterwards
        int toolExit = -1; // of vexa-adm, when it ran
    };

    Run runUdevadm(const QStringList &toolArguments = {})
    {
        Run run;
        QProcess process;
        const QStringList arguments{QStringLiteral("-m"),
            QStringLiteral("--propagation"),
            QStringLiteral("private"),
            QStringLiteral("/bin/sh"),
            QStringLiteral(UDEV_SANDBOX),
            m_rules.path(),
            QStringLiteral("/devices/virtual/mem/null")};
        process.start(QStringLiteral("unshare"), arguments + toolArguments);
        if (!process.waitForFinished(60000)) {
            qWarning("udevadm sandbox did not finish: %s", qPrintable(process.errorString()));
            return run;
        }
        const QString text = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        const QRegularExpression diagnostic(QStringLiteral("^/[^ ]*\\.rules:\\d+ "));
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            run.output << line;
            if (diagnostic.match(line).hasMatch()) {
                run.diagnostics << line;
            }
            if (line.startsWith(QLatin1String("SANDBOX-NODE "))) {
                run.node = line.mid(13);
            }
            if (line.startsWith(QLatin1String("SANDBOX-ADM-EXIT "))) {
                run.toolExit = line.mid(17).toInt();
            }
        }
        return run;
    }

    static QByteArray hostFile(const char *name)
    {
        QFile file(QString::fromLatin1(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    void write(const QString &name, const std::string &contents)
    {
        QFile file(m_rules.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents.data(), qint64(contents.size()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_rules.isValid());
    }

    void everyLineAcceptedAndOwnerGroupModeApplied()
    {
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
        QCOMPARE(int(output.skipped.size()), 1);
        write(QStringLiteral("60-vexa-dcc.rules"), output.rules);

        // The line for the null device, by its number in the file.
        const QStringList fileLines = QString::fromStdString(output.rules).split(QLatin1Char('\n'));
        int nullLine = 0;
        int ruleLines = 0;
        for (int i = 0; i < fileLines.size(); ++i) {
            if (fileLines.at(i).contains(QStringLiteral("ENV{VEXA_DEVICE}=\"null Gerät\""))) {
                nullLine = i + 1;
            }
            ruleLines += fileLines.at(i).contains(QLatin1String("OWNER:=")) ? 1 : 0;
        }
        QVERIFY2(nullLine > 0, output.rules.c_str());
        QCOMPARE(ruleLines, 3);

        const Run run = runUdevadm();
        QVERIFY2(
            run.output.contains(QStringLiteral("Reading rules file: /etc/udev/rules.d/60-vexa-dcc.rules")), qPrintable(run.output.join(QLatin1Char('\n'))));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));

        const QString where = QStringLiteral("null: /etc/udev/rules.d/60-vexa-dcc.rules:%1 ").arg(nullLine);
        QVERIFY2(run.output.contains(where + QStringLiteral("OWNER %1").arg(nobody->pw_uid)), qPrintable(run.output.join(QLatin1Char('\n'))));
        QVERIFY(run.output.contains(where + QStringLiteral("GROUP %1").arg(nogroup->gr_gid)));
        QVERIFY(run.output.contains(where + QStringLiteral("MODE 0604")));
        QCOMPARE(run.node, QStringLiteral("%1 %2 604").arg(nobody->pw_uid).arg(nogroup->gr_gid));
        for (const QString &property : {QStringLiteral("VEXA_DEVICE=null Gerät"),
                 QStringLiteral("VEXA_RULE=null-node"),
                 QStringLiteral("VEXA_MAC_LEVEL=7"),
                 QStringLiteral("VEXA_MAC_CATEGORIES=9223372036854775808"),
                 QStringLiteral("VEXA_AUDIT_SUCCESS=5"),
                 QStringLiteral("VEXA_AUDIT_FAILURE=6")}) {
            QVERIFY2(run.output.contains(property), qPrintable(property));
        }
    }

    // The program itself with its fixed paths: a database at /etc/vexa, "state enable", and
    // udev reads what it wrote to /etc/udev/rules.d. All of it inside the sandbox.
    void programCommitsThroughUdev()
    {
        QTemporaryDir database;
        QVERIFY(database.isValid());
        VEXA::Testing::setDatabaseDirectory(database.path().toStdString());
        VEXA::Dev device = Fixture::makeDevice({{QStringLiteral("name"), QStringLiteral("null")},
            {QStringLiteral("user"), QStringLiteral("nobody")},
            {QStringLiteral("group"), QStringLiteral("nogroup")},
            {QStringLiteral("mode"), 0620},
            {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==\"null\"")}}});
        VEXA::DevicesFile::instance().add(device);
        VEXA::Testing::resetDatabaseDirectory();
        for (const QString &file : QDir(m_rules.path()).entryList(QDir::Files)) {
            QVERIFY(QFile::remove(m_rules.filePath(file)));
        }
        const QByteArray hostState = hostFile("/etc/vexa/device-control");
        const QByteArray hostRules = hostFile("/etc/udev/rules.d/60-vexa-dcc.rules");

        const Run run = runUdevadm({database.path(), QStringLiteral(VEXA_ADM_PROGRAM)});
        const QString all = run.output.join(QLatin1Char('\n'));
        QVERIFY2(run.toolExit == 0, qPrintable(all));
        QVERIFY2(
            run.output.contains(QStringLiteral("udevd is not running: rules written to /etc/udev/rules.d/60-vexa-dcc.rules; they apply when udevd starts.")),
            qPrintable(all));
        QVERIFY2(run.diagnostics.isEmpty(), qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        QVERIFY(nobody && nogroup);
        QCOMPARE(run.node, QStringLiteral("%1 %2 620").arg(nobody->pw_uid).arg(nogroup->gr_gid));
        QVERIFY(run.output.contains(QStringLiteral("VEXA_DEVICE=null")));

        QCOMPARE(hostFile("/etc/vexa/device-control"), hostState);
        QCOMPARE(hostFile("/etc/udev/rules.d/60-vexa-dcc.rules"), hostRules);
    }
};

// Skips with 77 before any test runs, so that ctest reports the reason as a skip.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const char *missing = nullptr;
    if (geteuid() != 0) {
        missing = "root, for a private mount namespace";
    } else if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0) {
        missing = "a private mount namespace (unshare -m failed)";
    } else if (QProcess::execute(QStringLiteral("udevadm"), {QStringLiteral("--version")}) != 0) {
        missing = "udevadm";
    }
    if (missing) {
        std::fprintf(stderr, "SKIP: the udevadm test needs %s\n", missing);
        return 77;
    }
    UdevadmTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "udevadmtest.moc"
