// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admsandbox.h"

#include <exitcodes.h>
#include <policycommand_testing.h>

#include <vexa/devicesfile.h>
#include <vexa/rulesfile.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using VexaAdm::ExitCodes;

// "vexa-adm export" and "vexa-adm apply": the same policy gives the same bytes, a document
// is applied whole or not at all, and nothing is written when nothing differs.
class PolicyCommandTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AdmSandbox> m_sandbox;

    static QStringList words(const QString &line)
    {
        return AdmSandbox::words(line);
    }

    static QJsonObject rule(const QString &name, const QStringList &expressions, bool enabled = true)
    {
        return {{QStringLiteral("name"), name},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("description"), QString()},
            {QStringLiteral("expressions"), QJsonArray::fromStringList(expressions)}};
    }

    static QJsonObject device(const QString &name, const QString &expression, const QStringList &rules = {})
    {
        return {{QStringLiteral("name"), name},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("description"), QString()},
            {QStringLiteral("user"), QStringLiteral("root")},
            {QStringLiteral("group"), QStringLiteral("disk")},
            {QStringLiteral("mode"), QStringLiteral("0640")},
            {QStringLiteral("expressions"), QJsonArray{expression}},
            {QStringLiteral("rules"), QJsonArray::fromStringList(rules)},
            {QStringLiteral("level"), 0},
            {QStringLiteral("categories"), QJsonArray()},
            {QStringLiteral("success_audit"), QJsonArray()},
            {QStringLiteral("failure_audit"), QJsonArray()}};
    }

    // A valid document with one rule and two devices, changed by edit.
    static QByteArray document(const std::function<void(QJsonObject &)> &edit = {})
    {
        QJsonObject policy{{QStringLiteral("format"), QStringLiteral("vexa-policy")},
            {QStringLiteral("version"), 1},
            {QStringLiteral("device_control"), QStringLiteral("enabled")},
            {QStringLiteral("rules"), QJsonArray{rule(QStringLiteral("usb"), {QStringLiteral("SUBSYSTEM==usb")})}},
            {QStringLiteral("devices"),
                QJsonArray{device(QStringLiteral("stick"), QStringLiteral("KERNEL==sd*"), {QStringLiteral("usb")}),
                    device(QStringLiteral("nvme"), QStringLiteral("KERNEL==nvme*"))}}};
        if (edit) {
            edit(policy);
        }
        return QJsonDocument(policy).toJson();
    }

    // Changes one field of the document's first device.
    static QByteArray firstDevice(const QString &key, const QJsonValue &value)
    {
        return document([&](QJsonObject &policy) {
            QJsonArray devices = policy.value(QStringLiteral("devices")).toArray();
            QJsonObject first = devices.at(0).toObject();
            if (value.isUndefined()) {
                first.remove(key);
            } else {
                first.insert(key, value);
            }
            devices.replace(0, first);
            policy.insert(QStringLiteral("devices"), devices);
        });
    }

    QString documentFile(const QByteArray &contents)
    {
        const QString file = m_sandbox->path(QStringLiteral("policy.json"));
        AdmSandbox::write(file, contents);
        return file;
    }

    QByteArray exported(AdmSandbox &sandbox)
    {
        QString out;
        QString err;
        const int code = sandbox.run({QStringLiteral("export")}, &out, &err, false);
        return code == ExitCodes::Success ? out.toUtf8() : ("export failed: " + err.toUtf8());
    }

    // A database that differs from document(): another rule and device, control off.
    void fillDatabase()
    {
        for (const QString &step : {QStringLiteral("rule add old --expression SUBSYSTEM==block --enable"),
                 QStringLiteral("device add stick --user root --group plugdev --expression KERNEL==sd* --rule old"),
                 QStringLiteral("device add disk --user root --group disk --expression KERNEL==vd*")}) {
            QString err;
            QVERIFY2(m_sandbox->run(words(step), nullptr, &err) == 0, qPrintable(err));
        }
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<AdmSandbox>();
        QVERIFY(m_sandbox->isValid());
    }

    void cleanup()
    {
        VexaAdm::PolicyCommandTesting::setAfterReadHook({});
        m_sandbox.reset();
    }

    // Every field of every record survives export and apply, byte for byte.
    void exportApplyExportGivesTheSameBytes()
    {
        for (const QString &step :
            {QStringLiteral("rule add usb --expression SUBSYSTEM==usb --expression 'DRIVER!=hub' --enable --description 'USB, not hubs' --no-commit"),
                QStringLiteral("rule add block --expression SUBSYSTEM==block --no-commit"),
                QStringLiteral("device add 'Drucker für Büro' --user lp --group lp --mode 0660 --description 'Ümlaut \"quoted\"' --expression KERNEL==lp* "
                               "--rule usb --rule block --level 255 --categories 0,31,32,63 --success-audit 0,31 --failure-audit 5 --disable --no-commit"),
                QStringLiteral("device add a-stick --user root --group disk --expression 'ATTRS{idVendor}==0951' --no-commit"),
                QStringLiteral("state enable")}) {
            QString err;
            QVERIFY2(m_sandbox->run(words(step), nullptr, &err) == 0, qPrintable(step + QStringLiteral(": ") + err));
        }
        const QByteArray first = exported(*m_sandbox);
        QCOMPARE(exported(*m_sandbox), first);
        const QJsonObject policy = QJsonDocument::fromJson(first).object();
        QCOMPARE(policy.value(QStringLiteral("format")).toString(), QStringLiteral("vexa-policy"));
        QCOMPARE(policy.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(policy.value(QStringLiteral("device_control")).toString(), QStringLiteral("enabled"));
        // In the byte order of the names, whatever order they were added in.
        QCOMPARE(
            policy.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Drucker für Büro"));
        QCOMPARE(policy.value(QStringLiteral("rules")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("block"));
        // Pretty-printed, one value a line, so that a diff shows the field that changed.
        QVERIFY2(first.contains("\n      \"mode\": \"0660\",\n"), first.constData());

        const QString file = m_sandbox->path(QStringLiteral("exported.json"));
        QCOMPARE(m_sandbox->run({QStringLiteral("export"), file}, nullptr, nullptr, false), ExitCodes::Success);
        QCOMPARE(AdmSandbox::read(file), first);

        const QByteArray documentBytes = first;
        m_sandbox.reset();
        m_sandbox = std::make_unique<AdmSandbox>();
        const QString copy = documentFile(documentBytes);
        QString out;
        QString err;
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), copy}, &out, &err), ExitCodes::Success);
        QVERIFY2(out.contains(QLatin1String(": 4 added, 0 changed, 0 removed\n")), qPrintable(out + err));
        QCOMPARE(exported(*m_sandbox), documentBytes);
        QCOMPARE(AdmSandbox::read(QString::fromStdString(m_sandbox->paths().stateFile)), QByteArray("enabled\n"));
    }

    // The second apply of a document finds nothing to do: no file is touched, udev not asked.
    void applyTwiceWritesNothingTheSecondTime()
    {
        m_sandbox->startFakeUdevd();
        const QString file = documentFile(document());
        QString out;
        QString err;
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file}, &out, &err), ExitCodes::Success);
        QVERIFY2(!m_sandbox->udevadmRuns().filter(QStringLiteral("control --reload")).isEmpty(), qPrintable(m_sandbox->udevadmRuns().join(QLatin1Char('\n'))));
        const auto files = m_sandbox->files();
        const QStringList runs = m_sandbox->udevadmRuns();
        QVERIFY(files.contains(QStringLiteral("db/devices.json")) && files.contains(QStringLiteral("rules.d/60-vexa-dcc.rules")));

        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file}, &out, &err), ExitCodes::Unchanged);
        QCOMPARE(out, file + QStringLiteral(": nothing differs; nothing was written or reloaded\n"));
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), QStringLiteral("--json"), file}, &out, &err), ExitCodes::Unchanged);
        QCOMPARE(QJsonDocument::fromJson(out.toUtf8()).object().value(QStringLiteral("result")).toString(), QStringLiteral("unchanged"));
        QVERIFY(m_sandbox->files() == files);
        QCOMPARE(m_sandbox->udevadmRuns(), runs);
    }

    void summaryOfChanges()
    {
        fillDatabase();
        const QString file = documentFile(document());
        QString out;
        QString err;
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file, QStringLiteral("--dry-run")}, &out, &err, false), ExitCodes::Success);
        const QString changes = QStringLiteral("rule \"usb\": %1added\n"
                                               "device \"nvme\": %1added\n"
                                               "device \"stick\": %1changed\n"
                                               "rule \"old\": %1removed\n"
                                               "device \"disk\": %1removed\n"
                                               "device control: %2switched on\n");
        QCOMPARE(out,
            changes.arg(QStringLiteral("would be "), QStringLiteral("would be ")) + file
                + QStringLiteral(": dry run, 2 would be added, 1 would be changed, 2 would be removed; nothing was written\n"));

        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), QStringLiteral("--json"), file}, &out, &err), ExitCodes::Success);
        const QJsonObject report = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(report.value(QStringLiteral("result")).toString(), QStringLiteral("changed"));
        const auto entry = [](const char *kind, const char *name) {
            return QJsonObject{{QStringLiteral("kind"), QLatin1String(kind)}, {QStringLiteral("name"), QLatin1String(name)}};
        };
        QCOMPARE(report.value(QStringLiteral("added")).toArray(), (QJsonArray{entry("rule", "usb"), entry("device", "nvme")}));
        QCOMPARE(report.value(QStringLiteral("changed")).toArray(), (QJsonArray{entry("device", "stick")}));
        QCOMPARE(report.value(QStringLiteral("removed")).toArray(), (QJsonArray{entry("rule", "old"), entry("device", "disk")}));
        QCOMPARE(report.value(QStringLiteral("device_control_changed")).toBool(), true);
        QCOMPARE(report.value(QStringLiteral("commit_exit_code")).toInt(-1), ExitCodes::Success);
        QCOMPARE(AdmSandbox::read(QString::fromStdString(m_sandbox->paths().stateFile)), QByteArray("enabled\n"));
        const QByteArray rules = AdmSandbox::read(QString::fromStdString(m_sandbox->paths().rulesFile));
        QVERIFY2(rules.contains("KERNEL==\"nvme*\"") && !rules.contains("KERNEL==\"vd*\""), rules.constData());
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file, QStringLiteral("--dry-run")}, &out, &err, false), ExitCodes::Unchanged);
    }

    // The setting for unlisted devices goes with the policy; a document from before it existed
    // leaves the machine's setting alone.
    void unlistedDevicesSettingTravels()
    {
        QString out;
        QString err;
        QVERIFY2(m_sandbox->run({QStringLiteral("unlisted"), QStringLiteral("storage")}, &out, &err) == 0, qPrintable(err));
        QCOMPARE(QJsonDocument::fromJson(exported(*m_sandbox)).object().value(QStringLiteral("unlisted_devices")).toString(), QStringLiteral("storage"));

        const QString file = documentFile(document([](QJsonObject &p) { p.insert(QStringLiteral("unlisted_devices"), QStringLiteral("usb")); }));
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file}, &out, &err), ExitCodes::Success);
        QVERIFY2(out.contains(QLatin1String("unlisted devices: switched to usb\n")), qPrintable(out + err));
        QCOMPARE(AdmSandbox::read(QString::fromStdString(m_sandbox->paths().unlistedFile)), QByteArray("usb\n"));
        const QByteArray rules = AdmSandbox::read(QString::fromStdString(m_sandbox->paths().unlistedRulesFile));
        QVERIFY2(rules.contains("ATTR{authorized}=\"0\""), rules.constData());

        // The same records without the key: nothing differs, the setting stays.
        const QString older = documentFile(document());
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), older}, &out, &err), ExitCodes::Unchanged);
        QCOMPARE(AdmSandbox::read(QString::fromStdString(m_sandbox->paths().unlistedFile)), QByteArray("usb\n"));
    }

    void onlyRootApplies()
    {
        fillDatabase();
        const auto before = m_sandbox->files();
        const QString file = documentFile(document());
        QString err;
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file}, nullptr, &err, false), ExitCodes::NotPermitted);
        QVERIFY2(err.contains(QLatin1String("apply: needs root")), qPrintable(err));
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file, QStringLiteral("--dry-run")}, nullptr, &err, false), ExitCodes::Success);
        auto after = m_sandbox->files();
        after.remove(QStringLiteral("policy.json"));
        QVERIFY(after == before);
    }

    void refusedDocuments_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");

        QTest::newRow("not JSON") << QByteArray("{\"format\": ") << ExitCodes::Refused << QStringLiteral("refused") << QStringLiteral("policy.json: not JSON");
        QTest::newRow("another format") << document([](QJsonObject &p) { p.insert(QStringLiteral("format"), QStringLiteral("vexa-devices")); })
                                        << ExitCodes::Refused << QStringLiteral("refused") << QStringLiteral("policy.json: not a policy document");
        QTest::newRow("a newer format version") << document([](QJsonObject &p) { p.insert(QStringLiteral("version"), 2); }) << ExitCodes::NewerFormat
                                                << QStringLiteral("newer-format")
                                                << QStringLiteral("policy.json: format version 2 is newer than this vexa-adm reads (up to 1)");
        QTest::newRow("version 0") << document([](QJsonObject &p) { p.insert(QStringLiteral("version"), 0); }) << ExitCodes::Refused
                                   << QStringLiteral("refused") << QStringLiteral("\"version\" must be a format version of at least 1");
        QTest::newRow("a setting this version does not know")
            << document([](QJsonObject &p) { p.insert(QStringLiteral("network_devices"), QStringLiteral("deny")); }) << ExitCodes::Refused
            << QStringLiteral("refused") << QStringLiteral("the key \"network_devices\" is not known to this vexa-adm");
        QTest::newRow("unlisted devices given a value that is none of the three")
            << document([](QJsonObject &p) { p.insert(QStringLiteral("unlisted_devices"), QStringLiteral("deny")); }) << ExitCodes::Refused
            << QStringLiteral("refused") << QStringLiteral("\"unlisted_devices\" must be \"allow\", \"storage\" or \"usb\"");
        QTest::newRow("a key twice")
            << QByteArray(document()).replace("\"device_control\": \"enabled\"", "\"device_control\": \"enabled\", \"device_control\": \"disabled\"")
            << ExitCodes::Refused << QStringLiteral("refused") << QStringLiteral("the key \"device_control\" appears twice in one object");
        QTest::newRow("a state that is neither") << document([](QJsonObject &p) { p.insert(QStringLiteral("device_control"), true); }) << ExitCodes::Refused
                                                 << QStringLiteral("refused") << QStringLiteral("\"device_control\" must be \"enabled\" or \"disabled\"");
        QTest::newRow("no device list") << document([](QJsonObject &p) { p.remove(QStringLiteral("devices")); }) << ExitCodes::Refused
                                        << QStringLiteral("refused") << QStringLiteral("\"devices\" must be a list of records");
        QTest::newRow("a rule twice") << document([](QJsonObject &p) {
            p.insert(QStringLiteral("rules"),
                QJsonArray{rule(QStringLiteral("usb"), {QStringLiteral("SUBSYSTEM==usb")}), rule(QStringLiteral("usb"), {QStringLiteral("KERNEL==x")})});
        }) << ExitCodes::Refused << QStringLiteral("refused")
                                      << QStringLiteral("rule \"usb\" appears twice");
        QTest::newRow("a link to a rule the document lacks")
            << firstDevice(QStringLiteral("rules"), QJsonArray{QStringLiteral("usb"), QStringLiteral("gone")}) << ExitCodes::Refused
            << QStringLiteral("refused") << QStringLiteral("device \"stick\" links the rule \"gone\", which the document does not hold");
        QTest::newRow("a field missing") << firstDevice(QStringLiteral("mode"), QJsonValue::Undefined) << ExitCodes::Refused << QStringLiteral("refused")
                                         << QStringLiteral("policy.json: devices[0] has no \"mode\"");
        QTest::newRow("a field of another type") << firstDevice(QStringLiteral("enabled"), QStringLiteral("yes")) << ExitCodes::Refused
                                                 << QStringLiteral("refused") << QStringLiteral("devices[0] \"enabled\" is not true or false");
        QTest::newRow("a mode that is a number") << firstDevice(QStringLiteral("mode"), 416) << ExitCodes::Refused << QStringLiteral("refused")
                                                 << QStringLiteral("devices[0] \"mode\" is not a string");
        QTest::newRow("a mode that is not octal") << firstDevice(QStringLiteral("mode"), QStringLiteral("0980")) << ExitCodes::Refused
                                                  << QStringLiteral("refused") << QStringLiteral("\"mode\" is not a mode of one to four octal digits");
        QTest::newRow("an audit bit out of range") << firstDevice(QStringLiteral("success_audit"), QJsonArray{0, 32}) << ExitCodes::Refused
                                                   << QStringLiteral("refused")
                                                   << QStringLiteral("\"success_audit\" is not a list of bit numbers from 0 to 31");
        QTest::newRow("a category bit twice") << firstDevice(QStringLiteral("categories"), QJsonArray{3, 3}) << ExitCodes::Refused << QStringLiteral("refused")
                                              << QStringLiteral("\"categories\" names bit 3 twice");
        QTest::newRow("a level out of range") << firstDevice(QStringLiteral("level"), 256) << ExitCodes::Refused << QStringLiteral("refused")
                                              << QStringLiteral("\"level\" is larger than 255");
        QTest::newRow("a key that is no field") << firstDevice(QStringLiteral("colour"), QStringLiteral("red")) << ExitCodes::Refused
                                                << QStringLiteral("refused") << QStringLiteral("devices[0] has the key \"colour\", which is no field of it");
        // The second device is refused by the library's own check, after the first passed it.
        QTest::newRow("a record the library refuses") << document([](QJsonObject &p) {
            QJsonArray devices = p.value(QStringLiteral("devices")).toArray();
            QJsonObject second = devices.at(1).toObject();
            second.insert(QStringLiteral("user"), QStringLiteral("x y"));
            devices.replace(1, second);
            p.insert(QStringLiteral("devices"), devices);
        }) << ExitCodes::Refused << QStringLiteral("refused")
                                                      << QStringLiteral(
                                                             "policy.json: device \"nvme\": user \"x y\" is not a valid account name; nothing was applied");
        QTest::newRow("a rule the library refuses") << document([](QJsonObject &p) {
            p.insert(QStringLiteral("rules"), QJsonArray{rule(QStringLiteral("usb"), {})});
        }) << ExitCodes::Refused << QStringLiteral("refused")
                                                    << QStringLiteral("policy.json: rule \"usb\": has no match expression; nothing was applied");
    }

    // Whatever refuses the document, every file stays as it was, byte for byte and inode.
    void refusedDocuments()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, code);
        QFETCH(QString, result);
        QFETCH(QString, message);
        fillDatabase();
        const QString file = documentFile(contents);
        const auto before = m_sandbox->files();
        QString out;
        QString err;
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file}, &out, &err), code);
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(out.isEmpty());
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), QStringLiteral("--json"), file}, &out, &err), code);
        const QJsonObject report = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(report.value(QStringLiteral("result")).toString(), result);
        QVERIFY2(report.value(QStringLiteral("error")).toString().contains(message), qPrintable(out));
        QVERIFY(m_sandbox->files() == before);
    }

    // A change the helper makes while apply holds the database waits, and lands after it.
    void concurrentChangeFromTheHelperIsNotLost()
    {
        const QString file = documentFile(document());
        std::atomic<bool> added{false};
        std::thread helper;
        bool addedWhileApplyHeldTheLocks = false;
        VexaAdm::PolicyCommandTesting::setAfterReadHook([&] {
            helper = std::thread([&] {
                VEXA::Dev late;
                late.setName("late");
                late.setEnabled(true);
                late.setUser("root");
                late.setGroup("disk");
                late.setMode(0600);
                late.expressions().push_back("KERNEL==sr0");
                try {
                    VEXA::DevicesFile::instance().add(late);
                } catch (const std::exception &e) {
                    qWarning("the helper's add failed: %s", e.what());
                }
                added = true;
            });
            // Long enough for an add that does not wait to have finished.
            QTest::qSleep(300);
            addedWhileApplyHeldTheLocks = added;
        });
        QString out;
        QString err;
        const int code = m_sandbox->run({QStringLiteral("apply"), file}, &out, &err);
        VexaAdm::PolicyCommandTesting::setAfterReadHook({});
        helper.join();
        QCOMPARE(code, ExitCodes::Success);
        QVERIFY(!addedWhileApplyHeldTheLocks);
        QVERIFY2(out.contains(QLatin1String(": 3 added, 0 changed, 0 removed\n")), qPrintable(out + err));
        QString list;
        QCOMPARE(m_sandbox->run(words(QStringLiteral("device list")), &list), ExitCodes::Success);
        QVERIFY2(
            list.contains(QLatin1String("\nlate ")) && list.contains(QLatin1String("\nnvme ")) && list.contains(QLatin1String("\nstick ")), qPrintable(list));
        // The helper's record is the one difference the next apply finds.
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file, QStringLiteral("--dry-run")}, &out, &err), ExitCodes::Success);
        QVERIFY2(out.startsWith(QLatin1String("device \"late\": would be removed\n")), qPrintable(out));
    }

    // When the devices cannot be written after the rules were, the rules get their records back.
    void failedDevicesWriteLeavesTheRules()
    {
        fillDatabase();
        const QString file = documentFile(document());
        const QString devicesFile = m_sandbox->path(QStringLiteral("db/devices.json"));
        const QByteArray rulesBefore = AdmSandbox::read(m_sandbox->path(QStringLiteral("db/rules.json")));
        const QByteArray devicesBefore = AdmSandbox::read(devicesFile);
        VexaAdm::PolicyCommandTesting::setAfterReadHook([&] {
            // A directory that is not empty cannot be renamed over.
            QFile::remove(devicesFile);
            QDir().mkpath(devicesFile + QStringLiteral("/in-the-way"));
        });
        QString err;
        QCOMPARE(m_sandbox->run({QStringLiteral("apply"), file}, nullptr, &err), ExitCodes::WriteFailed);
        QVERIFY2(err.contains(QLatin1String("devices.json")), qPrintable(err));
        QCOMPARE(AdmSandbox::read(m_sandbox->path(QStringLiteral("db/rules.json"))), rulesBefore);
        QCOMPARE(AdmSandbox::read(QString::fromStdString(m_sandbox->paths().stateFile)), QByteArray("<missing>"));
        QVERIFY(QDir(devicesFile).removeRecursively());
        QVERIFY(AdmSandbox::write(devicesFile, devicesBefore));
    }

    // A database that cannot be read is not written over, dry run or not.
    void damagedDatabase()
    {
        fillDatabase();
        QVERIFY(AdmSandbox::write(m_sandbox->path(QStringLiteral("db/rules.json")), "not JSON"));
        const auto before = m_sandbox->files();
        const QString file = documentFile(document());
        for (const QStringList &args : {QStringList{QStringLiteral("apply"), file}, QStringList{QStringLiteral("apply"), file, QStringLiteral("--dry-run")}}) {
            QString err;
            QCOMPARE(m_sandbox->run(args, nullptr, &err), ExitCodes::ReadFailed);
            QVERIFY2(err.contains(QLatin1String("cannot read the device database")) && err.contains(QLatin1String("rules.json")), qPrintable(err));
        }
        auto after = m_sandbox->files();
        after.remove(QStringLiteral("policy.json"));
        QVERIFY(after == before);
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("apply without a file") << QStringList{QStringLiteral("apply")};
        QTest::newRow("apply with two files") << QStringList{QStringLiteral("apply"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("apply with an unknown option") << QStringList{QStringLiteral("apply"), QStringLiteral("a"), QStringLiteral("--force")};
        QTest::newRow("export with two files") << QStringList{QStringLiteral("export"), QStringLiteral("a"), QStringLiteral("b")};
    }

    void usage()
    {
        QFETCH(QStringList, args);
        QString err;
        QCOMPARE(m_sandbox->run(args, nullptr, &err), ExitCodes::Usage);
        QVERIFY2(err.startsWith(QLatin1String("usage: vexa-adm ")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(PolicyCommandTest)

#include "policycommandtest.moc"
