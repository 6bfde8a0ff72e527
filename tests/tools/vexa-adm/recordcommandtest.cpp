// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admsandbox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <exitcodes.h>

#include <memory>

using VexaAdm::ExitCodes;

using Commands = QList<QStringList>;
Q_DECLARE_METATYPE(Commands)

// "vexa-adm device ..." and "vexa-adm rule ...": what each command stores, and that what
// the library refuses reaches the command's message and exit code with nothing written.
class RecordCommandTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AdmSandbox> m_sandbox;

    static QStringList words(const QString &line)
    {
        return AdmSandbox::words(line);
    }

    // The exported policy, to look at what the database holds.
    QJsonObject exported()
    {
        QString out;
        if (m_sandbox->run({QStringLiteral("export")}, &out) != 0) {
            return {};
        }
        return QJsonDocument::fromJson(out.toUtf8()).object();
    }

    // A value of the document at a path such as "devices/0/group".
    static QJsonValue at(const QJsonObject &document, const QString &path)
    {
        QJsonValue value = document;
        for (const QString &step : path.split(QLatin1Char('/'))) {
            bool isIndex = false;
            const int index = step.toInt(&isIndex);
            value = isIndex ? value.toArray().at(index) : value.toObject().value(step);
        }
        return value;
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<AdmSandbox>();
        QVERIFY(m_sandbox->isValid());
    }

    void cleanup()
    {
        m_sandbox.reset();
    }

    void commands_data()
    {
        QTest::addColumn<Commands>("setup");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // in standard error, or standard output on success
        // path in the exported document: value, or an invalid one for "not there"
        QTest::addColumn<QVariantMap>("stored");

        const QString usb = QStringLiteral("rule add usb --expression SUBSYSTEM==usb --enable --no-commit");
        const QString stick
            = QStringLiteral("device add stick --user root --group disk --mode 0600 --description keep --expression KERNEL==sd* --rule usb --no-commit");
        const QString disk = QStringLiteral("device add disk --user root --group disk --expression KERNEL==nvme* --no-commit");

        QTest::newRow("device add: every field")
            << Commands{words(usb)}
            << QStringLiteral("device add stick --user root --group plugdev --mode 0660 --description 'USB sticks' --disable --expression KERNEL==sd* "
                              "--expression ATTRS{idVendor}==0951 --rule usb --level 3 --categories 0,63 --success-audit 0,31 --failure-audit 2")
            << true << ExitCodes::Success << QStringLiteral("device \"stick\" added")
            << QVariantMap{{QStringLiteral("devices/0/name"), QStringLiteral("stick")},
                   {QStringLiteral("devices/0/user"), QStringLiteral("root")},
                   {QStringLiteral("devices/0/group"), QStringLiteral("plugdev")},
                   {QStringLiteral("devices/0/mode"), QStringLiteral("0660")},
                   {QStringLiteral("devices/0/description"), QStringLiteral("USB sticks")},
                   {QStringLiteral("devices/0/enabled"), false},
                   {QStringLiteral("devices/0/expressions"), QStringList{QStringLiteral("KERNEL==sd*"), QStringLiteral("ATTRS{idVendor}==0951")}},
                   {QStringLiteral("devices/0/rules"), QStringList{QStringLiteral("usb")}},
                   {QStringLiteral("devices/0/level"), 3},
                   {QStringLiteral("devices/0/categories"), QVariantList{0, 63}},
                   {QStringLiteral("devices/0/success_audit"), QVariantList{0, 31}},
                   {QStringLiteral("devices/0/failure_audit"), QVariantList{2}}};
        QTest::newRow("device add: a new device is enabled, mode 0640") << Commands{} << disk << true << ExitCodes::Success << QString()
                                                                        << QVariantMap{{QStringLiteral("devices/0/enabled"), true},
                                                                               {QStringLiteral("devices/0/mode"), QStringLiteral("0640")},
                                                                               {QStringLiteral("devices/0/rules"), QVariantList{}},
                                                                               {QStringLiteral("devices/0/categories"), QVariantList{}}};
        QTest::newRow("device add: the library refuses the user")
            << Commands{} << QStringLiteral("device add bad --user 'x y' --group disk --expression KERNEL==sd*") << true << ExitCodes::Refused
            << QStringLiteral("device \"bad\": user \"x y\" is not a valid account name; nothing was changed") << QVariantMap{};
        QTest::newRow("device add: the library refuses an expression")
            << Commands{} << QStringLiteral("device add bad --user root --group disk --expression KERNEL=sd") << true << ExitCodes::Refused
            << QStringLiteral("device \"bad\": expression \"KERNEL=sd\" has no '==' or '!=' operator") << QVariantMap{};
        QTest::newRow("device add: the library refuses a line that takes every node")
            << Commands{} << QStringLiteral("device add bad --user root --group disk --expression KERNEL!=sd") << true << ExitCodes::Refused
            << QStringLiteral("its line would take every device node") << QVariantMap{};
        QTest::newRow("device add: the name is taken") << Commands{words(disk)} << disk << true << ExitCodes::Refused
                                                       << QStringLiteral("device \"disk\": a record with this name already exists") << QVariantMap{};
        QTest::newRow("device add: a link to a rule that does not exist")
            << Commands{} << QStringLiteral("device add d --user root --group disk --expression KERNEL==sd* --rule nope") << true << ExitCodes::Refused
            << QStringLiteral("device \"d\": there is no rule \"nope\" to link") << QVariantMap{};
        QTest::newRow("device add: without --group") << Commands{} << QStringLiteral("device add d --user root --expression KERNEL==sd*") << true
                                                     << ExitCodes::Usage << QStringLiteral("add needs --user and --group") << QVariantMap{};
        QTest::newRow("device add: a mode that is not octal")
            << Commands{} << QStringLiteral("device add d --user root --group disk --expression KERNEL==sd* --mode 0980") << true << ExitCodes::Usage
            << QStringLiteral("--mode takes one to four octal digits") << QVariantMap{};
        QTest::newRow("device add: a mode the library refuses")
            << Commands{} << QStringLiteral("device add d --user root --group disk --expression KERNEL==sd* --mode 4755") << true << ExitCodes::Refused
            << QStringLiteral("mode 04755 is not within 0 and 0777") << QVariantMap{};
        QTest::newRow("device add: category bit 64") << Commands{}
                                                     << QStringLiteral("device add d --user root --group disk --expression KERNEL==sd* --categories 1,64")
                                                     << true << ExitCodes::Usage << QStringLiteral("--categories takes bit numbers from 0 to 63")
                                                     << QVariantMap{};
        QTest::newRow("device add: audit bit 32") << Commands{}
                                                  << QStringLiteral("device add d --user root --group disk --expression KERNEL==sd* --failure-audit=32") << true
                                                  << ExitCodes::Usage << QStringLiteral("--failure-audit takes bit numbers from 0 to 31") << QVariantMap{};
        QTest::newRow("device add: level 256") << Commands{} << QStringLiteral("device add d --user root --group disk --expression KERNEL==sd* --level 256")
                                               << true << ExitCodes::Usage << QStringLiteral("--level takes a number from 0 to 255") << QVariantMap{};
        QTest::newRow("rule add: an option of devices only") << Commands{} << QStringLiteral("rule add r --expression KERNEL==sd* --user root") << true
                                                             << ExitCodes::Usage << QStringLiteral("unknown option") << QVariantMap{};
        QTest::newRow("device add: by an ordinary user")
            << Commands{} << disk << false << ExitCodes::NotPermitted << QStringLiteral("vexa-adm: device add: needs root") << QVariantMap{};

        QTest::newRow("device update: only the options given change")
            << Commands{words(usb), words(stick)} << QStringLiteral("device update stick --group plugdev --categories 5") << true << ExitCodes::Success
            << QStringLiteral("device \"stick\" updated")
            << QVariantMap{{QStringLiteral("devices/0/group"), QStringLiteral("plugdev")},
                   {QStringLiteral("devices/0/mode"), QStringLiteral("0600")},
                   {QStringLiteral("devices/0/description"), QStringLiteral("keep")},
                   {QStringLiteral("devices/0/rules"), QStringList{QStringLiteral("usb")}},
                   {QStringLiteral("devices/0/categories"), QVariantList{5}}};
        QTest::newRow("device update: rename") << Commands{words(disk)} << QStringLiteral("device update disk --name nvme") << true << ExitCodes::Success
                                               << QStringLiteral("renamed to \"nvme\"")
                                               << QVariantMap{
                                                      {QStringLiteral("devices/0/name"), QStringLiteral("nvme")}, {QStringLiteral("devices/1"), QVariant()}};
        QTest::newRow("device update: rename onto another device")
            << Commands{words(usb), words(stick), words(disk)} << QStringLiteral("device update disk --name stick") << true << ExitCodes::Refused
            << QStringLiteral("cannot be renamed to \"stick\", another record has that name") << QVariantMap{};
        QTest::newRow("device update: no such device") << Commands{} << QStringLiteral("device update zz --mode 0600") << true << ExitCodes::Refused
                                                       << QStringLiteral("there is no device \"zz\"") << QVariantMap{};
        QTest::newRow("device update: --no-rules") << Commands{words(usb), words(stick)} << QStringLiteral("device update stick --no-rules") << true
                                                   << ExitCodes::Success << QString() << QVariantMap{{QStringLiteral("devices/0/rules"), QVariantList{}}};
        QTest::newRow("device update: --rule with --no-rules")
            << Commands{words(usb), words(stick)} << QStringLiteral("device update stick --rule usb --no-rules") << true << ExitCodes::Usage
            << QStringLiteral("--rule and --no-rules exclude each other") << QVariantMap{};
        QTest::newRow("device update: the library refuses the new group")
            << Commands{words(disk)} << QStringLiteral("device update disk --group ''") << true << ExitCodes::Refused
            << QStringLiteral("group \"\" is not a valid account name") << QVariantMap{};
        QTest::newRow("device remove") << Commands{words(disk)} << QStringLiteral("device remove disk") << true << ExitCodes::Success
                                       << QStringLiteral("device \"disk\" removed") << QVariantMap{{QStringLiteral("devices"), QVariantList{}}};
        QTest::newRow("device remove: no such device") << Commands{} << QStringLiteral("device remove disk") << true << ExitCodes::Refused
                                                       << QStringLiteral("there is no device \"disk\"") << QVariantMap{};
        QTest::newRow("device remove: by an ordinary user") << Commands{words(disk)} << QStringLiteral("device remove disk") << false << ExitCodes::NotPermitted
                                                            << QStringLiteral("device remove: needs root") << QVariantMap{};
        QTest::newRow("device show: no such device") << Commands{} << QStringLiteral("device show disk") << false << ExitCodes::Refused
                                                     << QStringLiteral("there is no device \"disk\"") << QVariantMap{};

        QTest::newRow("rule add: a new rule is disabled") << Commands{} << QStringLiteral("rule add r --expression SUBSYSTEM==usb --description 'all of USB'")
                                                          << true << ExitCodes::Success << QStringLiteral("rule \"r\" added")
                                                          << QVariantMap{{QStringLiteral("rules/0/enabled"), false},
                                                                 {QStringLiteral("rules/0/description"), QStringLiteral("all of USB")},
                                                                 {QStringLiteral("rules/0/expressions"), QStringList{QStringLiteral("SUBSYSTEM==usb")}}};
        QTest::newRow("rule add: the library refuses an expression")
            << Commands{} << QStringLiteral("rule add r --expression KERNEL=sd") << true << ExitCodes::Refused
            << QStringLiteral("rule \"r\": expression \"KERNEL=sd\"") << QVariantMap{};
        QTest::newRow("rule add: without an expression") << Commands{} << QStringLiteral("rule add r --enable") << true << ExitCodes::Usage
                                                         << QStringLiteral("add needs at least one --expression") << QVariantMap{};
        QTest::newRow("rule update") << Commands{words(usb)}
                                     << QStringLiteral("rule update usb --disable --expression SUBSYSTEM==usb --expression 'DRIVER!=hub'") << true
                                     << ExitCodes::Success << QString()
                                     << QVariantMap{{QStringLiteral("rules/0/enabled"), false},
                                            {QStringLiteral("rules/0/expressions"),
                                                QStringList{QStringLiteral("SUBSYSTEM==usb"), QStringLiteral("DRIVER!=hub")}}};
        QTest::newRow("rule update: rename a rule no device links")
            << Commands{words(usb)} << QStringLiteral("rule update usb --name usb-bus") << true << ExitCodes::Success << QString()
            << QVariantMap{{QStringLiteral("rules/0/name"), QStringLiteral("usb-bus")}};
        QTest::newRow("rule update: rename a rule a device links")
            << Commands{words(usb), words(stick)} << QStringLiteral("rule update usb --name usb-bus") << true << ExitCodes::Refused
            << QStringLiteral("rule \"usb\" is linked by the device \"stick\"") << QVariantMap{};
        QTest::newRow("rule remove: a rule a device links")
            << Commands{words(usb), words(stick)} << QStringLiteral("rule remove usb") << true << ExitCodes::Refused
            << QStringLiteral("rule \"usb\" is linked by the device \"stick\"") << QVariantMap{};
        QTest::newRow("rule remove") << Commands{words(usb)} << QStringLiteral("rule remove usb") << true << ExitCodes::Success
                                     << QStringLiteral("rule \"usb\" removed") << QVariantMap{{QStringLiteral("rules"), QVariantList{}}};
        QTest::newRow("rule: unknown command") << Commands{} << QStringLiteral("rule rename a b") << true << ExitCodes::Usage
                                               << QStringLiteral("unknown command \"rename\"") << QVariantMap{};
    }

    void commands()
    {
        QFETCH(Commands, setup);
        QFETCH(QString, command);
        QFETCH(bool, privileged);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QVariantMap, stored);

        for (const QStringList &step : setup) {
            QString err;
            QVERIFY2(m_sandbox->run(step, nullptr, &err) == ExitCodes::Success, qPrintable(step.join(QLatin1Char(' ')) + QStringLiteral(": ") + err));
        }
        const auto before = m_sandbox->files();
        QString out;
        QString err;
        QCOMPARE(m_sandbox->run(words(command), &out, &err, privileged), code);
        QVERIFY2((code == ExitCodes::Success ? out : err).contains(message), qPrintable(out + err));
        if (code != ExitCodes::Success) {
            QVERIFY2(m_sandbox->files() == before, "a refused command wrote a file");
        }
        const QJsonObject document = exported();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const QJsonValue value = at(document, it.key());
            if (!it.value().isValid()) {
                QVERIFY2(value.isUndefined(), qPrintable(it.key()));
            } else {
                QCOMPARE(value, QJsonValue::fromVariant(it.value()));
            }
        }
    }

    // A database that cannot be read is neither shown nor written over.
    void damagedDatabase_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("privileged");
        QTest::newRow("device list") << QStringLiteral("device list") << false;
        QTest::newRow("device show") << QStringLiteral("device show stick --json") << false;
        QTest::newRow("device add") << QStringLiteral("device add d --user root --group disk --expression KERNEL==sd*") << true;
        QTest::newRow("rule remove") << QStringLiteral("rule remove usb") << true;
        QTest::newRow("export") << QStringLiteral("export") << false;
    }

    void damagedDatabase()
    {
        QFETCH(QString, command);
        QFETCH(bool, privileged);
        QVERIFY(AdmSandbox::write(m_sandbox->path(QStringLiteral("db/devices.json")), "{\"format\":\"vexa-devices\",\"version\":1,\"records\":["));
        const auto before = m_sandbox->files();
        QString out;
        QString err;
        QCOMPARE(m_sandbox->run(words(command), &out, &err, privileged), ExitCodes::ReadFailed);
        QVERIFY2(err.contains(QLatin1String("devices.json")), qPrintable(err));
        QVERIFY(out.isEmpty());
        QVERIFY(m_sandbox->files() == before);
    }

    // A change is committed unless --no-commit says otherwise; a failed commit is the exit code.
    void changesAreCommitted()
    {
        QVERIFY(AdmSandbox::write(QString::fromStdString(m_sandbox->paths().stateFile), "enabled\n"));
        QCOMPARE(m_sandbox->run(words(QStringLiteral("device add a --user root --group disk --expression KERNEL==sda --no-commit"))), ExitCodes::Success);
        QVERIFY(!QFile::exists(QString::fromStdString(m_sandbox->paths().rulesFile)));
        QString out;
        QCOMPARE(m_sandbox->run(words(QStringLiteral("device add b --user root --group disk --expression KERNEL==sdb")), &out), ExitCodes::Success);
        const QByteArray rules = AdmSandbox::read(QString::fromStdString(m_sandbox->paths().rulesFile));
        QVERIFY2(rules.contains("KERNEL==\"sda\"") && rules.contains("KERNEL==\"sdb\""), rules.constData());

        // udevd runs, and its reload fails: the record is stored, the commit's exit code is 5.
        m_sandbox->startFakeUdevd();
        QVERIFY(AdmSandbox::write(m_sandbox->path(QStringLiteral("udevadm")), "#!/bin/sh\nexit 1\n"));
        QString err;
        QCOMPARE(m_sandbox->run(words(QStringLiteral("device remove a")), &out, &err), ExitCodes::ReloadFailed);
        QVERIFY2(err.contains(QLatin1String("udev did not reload")), qPrintable(err));
        QCOMPARE(at(exported(), QStringLiteral("devices/0/name")).toString(), QStringLiteral("b"));
    }

    // The files are world-readable: any user lists and shows.
    void listAndShowForAnyUser()
    {
        for (const QString &step : {QStringLiteral("rule add usb --expression SUBSYSTEM==usb --enable --no-commit"),
                 QStringLiteral("device add stick --user root --group plugdev --expression KERNEL==sd* --rule usb --success-audit 1,4 --no-commit"),
                 QStringLiteral("device add disk --user root --group disk --mode 0600 --expression KERNEL==nvme* --disable --no-commit")}) {
            QCOMPARE(m_sandbox->run(words(step)), ExitCodes::Success);
        }
        QString out;
        QCOMPARE(m_sandbox->run(words(QStringLiteral("device list")), &out, nullptr, false), ExitCodes::Success);
        QCOMPARE(out,
            QStringLiteral("NAME   ENABLED  OWNER         MODE  RULES\n"
                           "disk   no       root:disk     0600  -\n"
                           "stick  yes      root:plugdev  0640  usb\n"));
        QCOMPARE(m_sandbox->run(words(QStringLiteral("rule list")), &out, nullptr, false), ExitCodes::Success);
        QCOMPARE(out, QStringLiteral("NAME  ENABLED  EXPRESSIONS\nusb   yes      SUBSYSTEM==usb\n"));

        QCOMPARE(m_sandbox->run(words(QStringLiteral("device list --json")), &out, nullptr, false), ExitCodes::Success);
        const QJsonArray devices = QJsonDocument::fromJson(out.toUtf8()).array();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("disk"));
        QCOMPARE(devices.at(1).toObject().value(QStringLiteral("success_audit")).toArray(), (QJsonArray{1, 4}));

        QCOMPARE(m_sandbox->run(words(QStringLiteral("device show stick")), &out, nullptr, false), ExitCodes::Success);
        QVERIFY2(out.contains(QLatin1String("\nmode: 0640\n")) && out.contains(QLatin1String("\nrule: usb\n"))
                && out.contains(QLatin1String("\nsuccess audit: 1,4\nfailure audit: none\n")),
            qPrintable(out));
        QCOMPARE(m_sandbox->run(words(QStringLiteral("rule show usb --json")), &out, nullptr, false), ExitCodes::Success);
        QCOMPARE(QJsonDocument::fromJson(out.toUtf8()).object(),
            (QJsonObject{{QStringLiteral("name"), QStringLiteral("usb")},
                {QStringLiteral("enabled"), true},
                {QStringLiteral("description"), QString()},
                {QStringLiteral("expressions"), QJsonArray{QStringLiteral("SUBSYSTEM==usb")}}}));
    }
};

QTEST_GUILESS_MAIN(RecordCommandTest)

#include "recordcommandtest.moc"
