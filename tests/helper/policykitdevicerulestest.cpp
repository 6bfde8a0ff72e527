// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "policykitdevicerules.h"
#include "faketools.h"
#include "helpertools.h"
#include "helpertools_testing.h"
#include "utils.h"

#include <KLocalizedString>

#include <QElapsedTimer>
#include <QTest>

#include <clocale>
#include <utility>
#include <vector>

// Drives the helper's two entry points, access() and change(), through one PolicyKitDeviceRules
// object and checks reply type, error text, data and the recorded tool runs. Table slots pair
// request maps with fake tool behaviours; the slot of the same name writes the tools, sends the
// request and compares the reply with its row. The tools are rebuilt around each row, whereas the
// responder, the KI18n languages and LC_ALL outlast it. The locale tests therefore send one
// request in another locale first, so that a leftover setting cannot pass for a result.
Q_DECLARE_METATYPE(KAuth::ActionReply::Type)

namespace {
// Builds only the two locale entries. A request with nothing else in it separates the entry
// points: access() answers it with success and no data, while change() answers "No arguments.",
// since neither key asks for a change.
QVariantMap localeArgs(const QStringList &languages, const QString &lcmessages)
{
    return {{QStringLiteral("languages"), languages}, {QStringLiteral("lcmessages"), lcmessages}};
}
} // namespace

class PolicyKitDeviceRulesTest : public QObject
{
    Q_OBJECT

private:
    // Exists only between init() and cleanup(). The comparisons with runs() rely on that: a list
    // kept from the row before would show calls the current request never made.
    std::unique_ptr<FakeTools> m_tools;
    // One responder serves all rows. The locale of a request stays in the process after the reply,
    // so a test must not assume that the row before it left the defaults behind.
    PolicyKitDeviceRules m_responder;

    // A behaviour is "exit:" with a code and optional output, or "kill", "hang" or "missing", the
    // first two also with output. QVERIFY2 returns only from the function that contains it, so a
    // failure here marks the test as failed while the calling slot runs on.
    void writeTool(const QString &tool, const QString &behaviour)
    {
        QVERIFY2(m_tools->writeTool(tool, behaviour), qPrintable(m_tools->error()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<KAuth::ActionReply::Type>();
        // Tells KI18n where the catalogs lie, in a directory fixed at compile time.
        // translatedTexts() expects its German text from there.
        KLocalizedString::addDomainLocaleDir(Utils::TranslationDomain, QStringLiteral(DEVICERULES_LOCALE_DIR));
    }

    void init()
    {
        m_tools = std::make_unique<FakeTools>();
        QVERIFY2(m_tools->isValid(), qPrintable(m_tools->error()));
        // The error texts in the tables are English. The languages are process-wide and the locale
        // tests change them, so they are set again for each row.
        KLocalizedString::setLanguages({QStringLiteral("en_US")});
    }

    void cleanup()
    {
        m_tools.reset();
    }

    // Without the seam the helper runs only the installed platform tools, with the full limit.
    void fixedToolsWithoutSeam()
    {
        // init() has already created a FakeTools object, so the override has to be cleared before
        // the getters are read. The following row gets new tools from init().
        HelperToolsTesting::reset();
        QCOMPARE(HelperTools::adminToolPath(), QStringLiteral("/usr/sbin/vexa-adm"));
        QCOMPARE(HelperTools::macToolPath(), QStringLiteral("/usr/sbin/zelta-mac-control"));
        QCOMPARE(HelperTools::toolTimeoutMs(), 30000);
    }

    void access_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<QString>("macTool");
        QTest::addColumn<KAuth::ActionReply::Type>("type");
        QTest::addColumn<QString>("errorDescription");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("runs");

        const auto Success = KAuth::ActionReply::SuccessType;
        const auto Error = KAuth::ActionReply::HelperErrorType;
        const QVariantMap mac{{QStringLiteral("mac_check_enabled"), QVariant()}};
        const QVariantMap mode{{QStringLiteral("get_device_control_mode"), QVariant()}};
        const QVariantMap on{{QStringLiteral("enabled"), true}};
        const QVariantMap off{{QStringLiteral("enabled"), false}};
        const QVariantMap stateOn{{QStringLiteral("state"), true}};
        const QVariantMap stateOff{{QStringLiteral("state"), false}};
        const QStringList macRan{QStringLiteral("mac is-enabled")};
        const QStringList adminRan{QStringLiteral("admin state")};

        QTest::newRow("empty map") << QVariantMap() << "exit:0"
                                   << "exit:0" << Error << "No arguments." << QVariantMap() << QStringList();
        QTest::newRow("only locale arguments") << localeArgs({QStringLiteral("en_US")}, QStringLiteral("C")) << "exit:0"
                                               << "exit:0" << Success << QString() << QVariantMap() << QStringList();
        QTest::newRow("unknown key") << QVariantMap{{QStringLiteral("get_everything"), true}} << "exit:0"
                                     << "exit:0" << Success << QString() << QVariantMap() << QStringList();

        QTest::newRow("mac on") << mac << "exit:0"
                                << "exit:0" << Success << QString() << on << macRan;
        QTest::newRow("mac off") << mac << "exit:0"
                                 << "exit:1" << Success << QString() << off << macRan;
        QTest::newRow("mac tool exit 2") << mac << "exit:0"
                                         << "exit:2" << Success << QString() << off << macRan;
        QTest::newRow("mac tool killed") << mac << "exit:0"
                                         << "kill" << Success << QString() << off << macRan;
        QTest::newRow("mac tool missing") << mac << "exit:0"
                                          << "missing" << Success << QString() << off << QStringList();
        QTest::newRow("mac tool hangs") << mac << "exit:0"
                                        << "hang" << Success << QString() << off << macRan;
        QTest::newRow("mac check wins over mode") << QVariantMap{{QStringLiteral("mac_check_enabled"), QVariant()},
            {QStringLiteral("get_device_control_mode"), QVariant()}}
                                                  << "exit:0"
                                                  << "exit:0" << Success << QString() << on << macRan;
        // Only the key counts; its value is never looked at.
        QTest::newRow("mac check with odd value") << QVariantMap{{QStringLiteral("mac_check_enabled"), QVariantMap{{QStringLiteral("x"), 1}}}} << "exit:0"
                                                  << "exit:0" << Success << QString() << on << macRan;

        QTest::newRow("mode on") << mode << "exit:0"
                                 << "exit:0" << Success << QString() << stateOn << adminRan;
        QTest::newRow("mode off") << mode << "exit:1"
                                  << "exit:0" << Success << QString() << stateOff << adminRan;
        // Only 0 and 1 are states: a state file the tool could not read is no "off".
        QTest::newRow("mode tool exit 2") << mode << "exit:2"
                                          << "exit:0" << Error << QString() << QVariantMap() << adminRan;
        QTest::newRow("mode unreadable, exit 3") << mode << "exit:3:state file is garbled"
                                                 << "exit:0" << Error << "state file is garbled" << QVariantMap() << adminRan;
        QTest::newRow("mode tool usage error") << mode << "exit:64:usage"
                                               << "exit:0" << Error << "usage" << QVariantMap() << adminRan;
        // A killed tool's exit code means nothing: not "on", but a failed read.
        QTest::newRow("mode tool killed") << mode << "kill:oops"
                                          << "exit:0" << Error << QString() << QVariantMap() << adminRan;
        QTest::newRow("mode tool missing") << mode << "missing"
                                           << "exit:0" << Error << QString() << QVariantMap() << QStringList();
        QTest::newRow("mode tool hangs") << mode << "hang:slow"
                                         << "exit:0" << Error << QString() << QVariantMap() << adminRan;
        QTest::newRow("mode with locale and huge value") << QVariantMap{{QStringLiteral("get_device_control_mode"), QString(200000, QLatin1Char('x'))},
            {QStringLiteral("languages"), QStringList{QStringLiteral("de")}},
            {QStringLiteral("lcmessages"), QStringLiteral("C")}}
                                                         << "exit:0"
                                                         << "exit:0" << Success << QString() << stateOn << adminRan;

        // The setting for unlisted devices and those connected now: only what the tool says.
        const QVariantMap unlisted{{QStringLiteral("get_unlisted_devices"), QVariant()}};
        const QVariantMap connected{{QStringLiteral("list_unlisted_devices"), QVariant()}};
        const QStringList unlistedRan{QStringLiteral("admin unlisted")};
        QTest::newRow("unlisted setting") << unlisted << "report:storage|"
                                          << "exit:0" << Success << QString() << QVariantMap{{QStringLiteral("unlisted_devices"), QStringLiteral("storage")}}
                                          << unlistedRan;
        QTest::newRow("unlisted setting garbled") << unlisted << "exit:3:holds none"
                                                  << "exit:0" << Error << "holds none" << QVariantMap() << unlistedRan;
        QTest::newRow("unlisted setting an unknown word") << unlisted << "report:deny|"
                                                          << "exit:0" << Error << QString() << QVariantMap() << unlistedRan;
        // Asked with the state: both answers when both succeed; a failed one replaces the
        // reply whole, so that no state comes with the error.
        QVariantMap stateAndUnlisted = unlisted;
        stateAndUnlisted.insert(QStringLiteral("get_device_control_mode"), QVariant());
        const QStringList stateAndUnlistedRan{QStringLiteral("admin state"), QStringLiteral("admin unlisted")};
        QTest::newRow("state and unlisted setting") << stateAndUnlisted << "report:storage|"
                                                    << "exit:0" << Success << QString()
                                                    << QVariantMap{{QStringLiteral("state"), true},
                                                           {QStringLiteral("unlisted_devices"), QStringLiteral("storage")}}
                                                    << stateAndUnlistedRan;
        QTest::newRow("state and an unlisted setting that fails") << stateAndUnlisted << "report:deny|"
                                                                  << "exit:0" << Error << QString() << QVariantMap() << stateAndUnlistedRan;
        QTest::newRow("unlisted connected") << connected << "report:[]|"
                                            << "exit:0" << Success << QString() << QVariantMap{{QStringLiteral("unlisted_connected"), QStringLiteral("[]")}}
                                            << QStringList{QStringLiteral("admin unlisted --list-connected --json")};
    }

    void access()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, adminTool);
        QFETCH(QString, macTool);
        // Both tools are written for every row, also the one the request should leave alone, so
        // that a call of the wrong tool would appear in runs() instead of failing unseen.
        writeTool(FakeTools::AdminTool, adminTool);
        writeTool(FakeTools::MacTool, macTool);

        QElapsedTimer timer;
        timer.start();
        const ActionReply reply = m_responder.access(args);
        // A hanging tool is given up on at the limit, not waited for.
        QVERIFY2(timer.elapsed() < 4 * FakeTools::TimeoutMs, qPrintable(QString::number(timer.elapsed())));

        // QTEST compares with the cell of the current row in the named column, which is why these
        // columns have no QFETCH above.
        QTEST(reply.type(), "type");
        QTEST(reply.errorDescription(), "errorDescription");
        QTEST(reply.data(), "data");
        QTEST(m_tools->runs(), "runs");
        if (reply.type() == KAuth::ActionReply::HelperErrorType) {
            // A plain helper error (-1), not one of KAuth's own failure codes.
            QCOMPARE(static_cast<int>(reply.errorCode()), static_cast<int>(KAuth::ActionReply::HelperErrorReply().errorCode()));
        }
    }

    void change_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<KAuth::ActionReply::Type>("type");
        QTest::addColumn<QString>("errorDescription");
        QTest::addColumn<QStringList>("runs");

        const auto Success = KAuth::ActionReply::SuccessType;
        const auto Error = KAuth::ActionReply::HelperErrorType;
        const QString key = QStringLiteral("set_device_control_mode");
        const QVariantMap enable{{key, true}};
        const QVariantMap disable{{key, false}};
        const QStringList enableRan{QStringLiteral("admin state enable --json")};
        const QStringList disableRan{QStringLiteral("admin state disable --json")};

        QTest::newRow("empty map") << QVariantMap() << "exit:0" << Error << "No arguments." << QStringList();
        QTest::newRow("only locale arguments") << localeArgs({QStringLiteral("en_US")}, QStringLiteral("C")) << "exit:0" << Error << "No arguments."
                                               << QStringList();
        QTest::newRow("unknown key") << QVariantMap{{QStringLiteral("program"), QStringLiteral("/bin/sh")}} << "exit:0" << Error << "No arguments."
                                     << QStringList();
        // A key that differs only in case is not the mode key.
        QTest::newRow("key matched exactly") << QVariantMap{{QStringLiteral("Set_Device_Control_Mode"), true}} << "exit:0" << Error << "No arguments."
                                             << QStringList();

        QTest::newRow("enable") << enable << "exit:0" << Success << QString() << enableRan;
        QTest::newRow("disable") << disable << "exit:0" << Success << QString() << disableRan;
        // The mode switch is handled alone, whatever else the request holds.
        QTest::newRow("mode with task key") << QVariantMap{{key, true}, {Utils::taskById(Utils::TaskId::AddDevice), QVariant()}} << "exit:0" << Success
                                            << QString() << enableRan;

        // A tool that did not switch must not be reported as a switch.
        QTest::newRow("tool refuses") << enable << "exit:1:device control is locked" << Error << "device control is locked" << enableRan;
        QTest::newRow("tool exit 2 without output") << disable << "exit:2" << Error << QString() << disableRan;
        QTest::newRow("tool killed") << enable << "kill:half done" << Error << "half done" << enableRan;
        QTest::newRow("tool missing") << enable << "missing" << Error << QString() << QStringList();
        QTest::newRow("tool hangs") << disable << "hang:waiting for lock" << Error << "waiting for lock" << disableRan;
        QTest::newRow("stderr cut at NUL") << enable << "exit:1:bad\\000hidden" << Error << "bad" << enableRan;
        QTest::newRow("stderr decoded as UTF-8") << enable << "exit:1:Gerät gesperrt" << Error << QStringLiteral("Gerät gesperrt") << enableRan;

        // Only a boolean switches; anything else is refused and runs nothing.
        const QString invalid = QStringLiteral("There are invalid values.");
        const std::vector<std::pair<const char *, QVariant>> notBooleans{
            {"null", QVariant()},
            {"empty text", QStringLiteral("")},
            {"text false", QStringLiteral("false")},
            {"text true", QStringLiteral("true")},
            {"text no", QStringLiteral("no")},
            {"text off", QStringLiteral("off")},
            {"int 0", 0},
            {"int 1", 1},
            {"empty map", QVariantMap()},
            {"empty list", QVariantList()},
            {"list", QStringList{QStringLiteral("enable"), QStringLiteral("; rm -rf /")}},
        };
        for (const auto &[name, value] : notBooleans) {
            QTest::addRow("%s", name) << QVariantMap{{key, value}} << "exit:0" << Error << invalid << QStringList();
        }

        // The setting for unlisted devices: one of three words, and only device paths to keep.
        const QString unlisted = QStringLiteral("set_unlisted_devices");
        const QString keep = QStringLiteral("keep_connected");
        QTest::newRow("unlisted storage") << QVariantMap{{unlisted, QStringLiteral("storage")}} << "exit:0" << Success << QString()
                                          << QStringList{QStringLiteral("admin unlisted storage")};
        QTest::newRow("unlisted usb keeping two") << QVariantMap{{unlisted, QStringLiteral("usb")},
            {keep, QStringList{QStringLiteral("/sys/devices/a/1-1"), QStringLiteral("/sys/devices/b/sdz")}}}
                                                  << "exit:0" << Success << QString()
                                                  << QStringList{QStringLiteral(
                                                         "admin unlisted usb --keep-connected --only /sys/devices/a/1-1 --only /sys/devices/b/sdz")};
        QTest::newRow("unlisted allow keeping none") << QVariantMap{{unlisted, QStringLiteral("allow")}, {keep, QStringList()}} << "exit:0" << Success
                                                     << QString() << QStringList{QStringLiteral("admin unlisted allow")};
        QTest::newRow("unlisted tool refuses") << QVariantMap{{unlisted, QStringLiteral("usb")}} << "exit:8:nothing was changed" << Error
                                               << "nothing was changed" << QStringList{QStringLiteral("admin unlisted usb")};
        const std::vector<std::pair<const char *, QVariantMap>> refused{
            {"unlisted unknown word", {{unlisted, QStringLiteral("deny")}}},
            {"unlisted word with option", {{unlisted, QStringLiteral("usb --keep-connected")}}},
            {"unlisted as list", {{unlisted, QStringList{QStringLiteral("usb")}}}},
            {"unlisted null", {{unlisted, QVariant()}}},
            {"keep as text", {{unlisted, QStringLiteral("usb")}, {keep, QStringLiteral("/sys/devices/a")}}},
            {"keep outside sysfs devices", {{unlisted, QStringLiteral("usb")}, {keep, QStringList{QStringLiteral("/etc/passwd")}}}},
            {"keep climbing out", {{unlisted, QStringLiteral("usb")}, {keep, QStringList{QStringLiteral("/sys/devices/../../etc")}}}},
            {"keep an option", {{unlisted, QStringLiteral("usb")}, {keep, QStringList{QStringLiteral("--json")}}}},
            {"keep with a space", {{unlisted, QStringLiteral("usb")}, {keep, QStringList{QStringLiteral("/sys/devices/a b")}}}},
        };
        for (const auto &[name, value] : refused) {
            QTest::addRow("%s", name) << value << "exit:0" << Error << invalid << QStringList();
        }
    }

    void change()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, adminTool);
        writeTool(FakeTools::AdminTool, adminTool);
        writeTool(FakeTools::MacTool, QStringLiteral("exit:0"));

        QElapsedTimer timer;
        timer.start();
        const ActionReply reply = m_responder.change(args);
        QVERIFY2(timer.elapsed() < 4 * FakeTools::TimeoutMs, qPrintable(QString::number(timer.elapsed())));

        QTEST(reply.type(), "type");
        QTEST(reply.errorDescription(), "errorDescription");
        // No row expects data from change(), on success or failure: the reply to a switch does not
        // repeat the new state.
        QCOMPARE(reply.data(), QVariantMap());
        QTEST(m_tools->runs(), "runs");
    }

    // Switches that wait for a confirmation: fixed words for the tool, whose exit says
    // whether the confirmed switch is still in force.
    void switchConfirmation_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<ActionReply::Type>("type");
        QTest::addColumn<QString>("errorDescription");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("runs");
        // The seconds of the window whose rest the reply gives; 0: no time left in the reply.
        QTest::addColumn<int>("window");

        constexpr auto Success = ActionReply::SuccessType;
        constexpr auto Error = ActionReply::HelperErrorType;
        const QString invalid = QStringLiteral("There are invalid values.");
        const QString enable = QStringLiteral("enable_device_control_within");
        const QString confirm = QStringLiteral("confirm_switch");
        const QString revert = QStringLiteral("revert_switch");
        const QString unlisted = QStringLiteral("set_unlisted_devices");
        const QString within = QStringLiteral("confirm_within");
        const QStringList enableRan{QStringLiteral("admin state enable --confirm-within 30")};
        const QString hint = QStringLiteral("device control switched; confirm within 30 seconds with \"vexa-adm state confirm\", or it is undone\\n");

        // The tool's line on how to confirm is not passed on as a notice of the commit.
        QTest::newRow("enable within 30 s") << QVariantMap{{enable, 30}} << QStringLiteral("report:%1|").arg(hint) << Success << QString() << QVariantMap()
                                            << enableRan << 30;
        QTest::newRow("enable with udevd not running")
            << QVariantMap{{enable, 30}} << QStringLiteral("report:udevd is not running: rules written\\n%1|").arg(hint) << Success << QString()
            << QVariantMap{{QStringLiteral("commit_notices"), QStringLiteral("udevd is not running: rules written")}} << enableRan << 30;
        QTest::newRow("enable refused by the tool") << QVariantMap{{enable, 30}} << "exit:3:not switched" << Error << "not switched" << QVariantMap()
                                                    << enableRan << 0;
        QTest::newRow("enable before the mode key") << QVariantMap{{enable, 30}, {QStringLiteral("set_device_control_mode"), true}} << "exit:0" << Success
                                                    << QString() << QVariantMap() << QStringList{QStringLiteral("admin state enable --json")} << 0;
        QTest::newRow("unlisted storage within 30 s") << QVariantMap{{unlisted, QStringLiteral("storage")}, {within, 30}} << "exit:0" << Success << QString()
                                                      << QVariantMap() << QStringList{QStringLiteral("admin unlisted storage --confirm-within 30")} << 30;
        QTest::newRow("unlisted usb keeping one within 600 s")
            << QVariantMap{{unlisted, QStringLiteral("usb")}, {within, 600}, {QStringLiteral("keep_connected"), QStringList{QStringLiteral("/sys/devices/a")}}}
            << "exit:0" << Success << QString() << QVariantMap()
            << QStringList{QStringLiteral("admin unlisted usb --keep-connected --only /sys/devices/a --confirm-within 600")} << 600;

        const QVariantMap kept{{QStringLiteral("switch_kept"), true}};
        const QVariantMap undone{{QStringLiteral("switch_kept"), false}};
        QTest::newRow("confirmed in time") << QVariantMap{{confirm, QStringLiteral("device_control")}} << "exit:0" << Success << QString() << kept
                                           << QStringList{QStringLiteral("admin state confirm")} << 0;
        // Too late is no failure of the request: the reply says the switch is gone.
        QTest::newRow("confirmed too late") << QVariantMap{{confirm, QStringLiteral("unlisted_devices")}} << "exit:10:too late" << Success << QString()
                                            << undone << QStringList{QStringLiteral("admin unlisted confirm")} << 0;
        QTest::newRow("nothing to confirm") << QVariantMap{{confirm, QStringLiteral("device_control")}} << "exit:11:no switch waits" << Error
                                            << "no switch waits" << QVariantMap() << QStringList{QStringLiteral("admin state confirm")} << 0;
        QTest::newRow("confirm, tool hangs") << QVariantMap{{confirm, QStringLiteral("device_control")}} << "hang" << Error << QString() << QVariantMap()
                                             << QStringList{QStringLiteral("admin state confirm")} << 0;
        QTest::newRow("reverted") << QVariantMap{{revert, QStringLiteral("device_control")}} << "exit:0" << Success << QString() << QVariantMap()
                                  << QStringList{QStringLiteral("admin state revert")} << 0;
        QTest::newRow("revert of what was undone already") << QVariantMap{{revert, QStringLiteral("unlisted_devices")}} << "exit:11:no switch waits" << Success
                                                           << QString() << QVariantMap() << QStringList{QStringLiteral("admin unlisted revert")} << 0;
        QTest::newRow("revert fails") << QVariantMap{{revert, QStringLiteral("device_control")}} << "exit:4:cannot write" << Error << "cannot write"
                                      << QVariantMap() << QStringList{QStringLiteral("admin state revert")} << 0;

        // Anything but the fixed values runs nothing.
        const std::vector<std::pair<const char *, QVariantMap>> refused{
            {"enable with no seconds", {{enable, QVariant()}}},
            {"enable with 0 s", {{enable, 0}}},
            {"enable with 601 s", {{enable, 601}}},
            {"enable with seconds as text", {{enable, QStringLiteral("30")}}},
            {"enable with seconds as double", {{enable, 30.5}}},
            {"enable with a boolean", {{enable, true}}},
            {"unlisted allow within 30 s", {{unlisted, QStringLiteral("allow")}, {within, 30}}},
            {"unlisted with seconds as text", {{unlisted, QStringLiteral("usb")}, {within, QStringLiteral("30; reboot")}}},
            {"confirm an unknown switch", {{confirm, QStringLiteral("mac")}}},
            {"confirm a list", {{confirm, QStringList{QStringLiteral("device_control")}}}},
            {"revert with no value", {{revert, QVariant()}}},
        };
        for (const auto &[name, value] : refused) {
            QTest::addRow("%s", name) << value << "exit:0" << Error << invalid << QVariantMap() << QStringList() << 0;
        }
    }

    void switchConfirmation()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, adminTool);
        writeTool(FakeTools::AdminTool, adminTool);
        writeTool(FakeTools::MacTool, QStringLiteral("exit:0"));

        const ActionReply reply = m_responder.change(args);
        QTEST(reply.type(), "type");
        QTEST(reply.errorDescription(), "errorDescription");
        QVariantMap data = reply.data();
        const QVariant msLeft = data.take(QStringLiteral("confirm_ms_left"));
        QTEST(data, "data");
        QTEST(m_tools->runs(), "runs");
        // What is left of the window, counted from the tool's start: a little less than all.
        QFETCH(int, window);
        QCOMPARE(msLeft.isValid(), window != 0);
        if (window != 0) {
            QCOMPARE(msLeft.userType(), int(QMetaType::Int));
            QVERIFY2(msLeft.toInt() <= window * 1000 && msLeft.toInt() > window * 1000 - 2 * FakeTools::TimeoutMs, qPrintable(msLeft.toString()));
        }
    }

    // Which locale a request leaves behind: for KI18n, for this process and for the
    // environment the tools inherit.
    void locale_data()
    {
        // Typed as QVariant so that a row can carry an absent or wrongly typed value. locale()
        // leaves an invalid variant out of the request altogether.
        QTest::addColumn<QVariant>("languages");
        QTest::addColumn<QVariant>("lcmessages");
        QTest::addColumn<QStringList>("appliedLanguages");
        QTest::addColumn<QByteArray>("appliedLc");

        const QStringList de{QStringLiteral("de")};
        QTest::newRow("plain names") << QVariant(QStringList{QStringLiteral("de_DE"), QStringLiteral("en")}) << QVariant(QStringLiteral("C.UTF-8"))
                                     << QStringList{QStringLiteral("de_DE"), QStringLiteral("en")} << QByteArray("C.UTF-8");
        QTest::newRow("modifier and dash") << QVariant(QStringList{QStringLiteral("sr_RS@latin"), QStringLiteral("en-GB")})
                                           << QVariant(QStringLiteral("de_DE.UTF-8@euro"))
                                           << QStringList{QStringLiteral("sr_RS@latin"), QStringLiteral("en-GB")} << QByteArray("de_DE.UTF-8@euro");
        // A request without locale entries must not keep the earlier ones: the "fr" and "POSIX"
        // set at the start of locale() have to be gone. An empty QByteArray equals a null one, so
        // the expectation covers an unset as well as an empty LC_ALL.
        QTest::newRow("absent") << QVariant() << QVariant() << QStringList() << QByteArray();
        QTest::newRow("empty") << QVariant(QStringList{QString()}) << QVariant(QString()) << QStringList() << QByteArray();
        // Languages are judged one by one: "de/LC_MESSAGES" is dropped and "de" stays. The message
        // locale is a single name, so a bad one leaves LC_ALL empty.
        QTest::newRow("slash") << QVariant(QStringList{QStringLiteral("de/LC_MESSAGES"), QStringLiteral("de")}) << QVariant(QStringLiteral("/tmp/evil")) << de
                               << QByteArray();
        QTest::newRow("dot dot") << QVariant(QStringList{QStringLiteral(".."), QStringLiteral("de")}) << QVariant(QStringLiteral("..")) << de << QByteArray();
        QTest::newRow("dot") << QVariant(QStringList{QStringLiteral(".")}) << QVariant(QStringLiteral(".")) << QStringList() << QByteArray();
        QTest::newRow("dot dot inside") << QVariant(QStringList{QStringLiteral("de..x")}) << QVariant(QStringLiteral("de..x")) << QStringList() << QByteArray();
        QTest::newRow("hidden name") << QVariant(QStringList{QStringLiteral(".de")}) << QVariant(QStringLiteral(".de")) << QStringList() << QByteArray();
        QTest::newRow("trailing newline") << QVariant(QStringList{QStringLiteral("de\n")}) << QVariant(QStringLiteral("de\n")) << QStringList() << QByteArray();
        QTest::newRow("space and semicolon") << QVariant(QStringList{QStringLiteral("de DE"), QStringLiteral("de;id")}) << QVariant(QStringLiteral("C; id"))
                                             << QStringList() << QByteArray();
        // An @ needs a name before it and a modifier after it, and may occur once: "@latin", "sr@"
        // and "sr@a@b" each break one of these.
        QTest::newRow("at sign alone") << QVariant(QStringList{QStringLiteral("@latin"), QStringLiteral("sr@")}) << QVariant(QStringLiteral("sr@a@b"))
                                       << QStringList() << QByteArray();
        QTest::newRow("non-ASCII letters") << QVariant(QStringList{QStringLiteral("dé")}) << QVariant(QStringLiteral("dé_DE")) << QStringList() << QByteArray();
        QTest::newRow("huge") << QVariant(QStringList{QString(100000, QLatin1Char('d')), QStringLiteral("de")}) << QVariant(QString(100000, QLatin1Char('C')))
                              << de << QByteArray();
        // Wrong value types convert as QVariant does; nothing of them becomes a path.
        QTest::newRow("single string as languages") << QVariant(QStringLiteral("de")) << QVariant(QStringList{QStringLiteral("C"), QStringLiteral("POSIX")})
                                                    << de << QByteArray();
        // An int gives no list and a map gives no text, so both settings end up empty, just as if
        // the entries were absent.
        QTest::newRow("number types") << QVariant(42) << QVariant(QVariantMap{{QStringLiteral("C"), 1}}) << QStringList() << QByteArray();
    }

    void locale()
    {
        QFETCH(QVariant, languages);
        QFETCH(QVariant, lcmessages);
        QFETCH(QStringList, appliedLanguages);
        QFETCH(QByteArray, appliedLc);

        // Start from another state, so that each row shows what it sets itself.
        m_responder.access(localeArgs({QStringLiteral("fr")}, QStringLiteral("POSIX")));
        QCOMPARE(qgetenv("LC_ALL"), QByteArray("POSIX"));

        // The mode query gives the request something to do and, with the tool set to exit 0, a
        // success reply. The locale entries only travel along.
        QVariantMap args{{QStringLiteral("get_device_control_mode"), QVariant()}};
        if (languages.isValid()) {
            args.insert(QStringLiteral("languages"), languages);
        }
        if (lcmessages.isValid()) {
            args.insert(QStringLiteral("lcmessages"), lcmessages);
        }
        writeTool(FakeTools::AdminTool, QStringLiteral("exit:0"));
        const ActionReply reply = m_responder.access(args);
        QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);

        QCOMPARE(KLocalizedString::languages(), appliedLanguages);
        QCOMPARE(qgetenv("LC_ALL"), appliedLc);
        // The process locale follows a name the C library knows (C.UTF-8 is always there).
        if (appliedLc == "C.UTF-8") {
            // With a null second argument setlocale() only reports the current name. The other
            // names are not checked here, since a system need not have them installed.
            QCOMPARE(QByteArray(setlocale(LC_ALL, nullptr)), appliedLc);
        }
    }

    // The caller's languages decide the language of the texts, request by request.
    void translatedTexts_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("text");
        QTest::newRow("German") << QStringList{QStringLiteral("de")} << QStringLiteral("Keine Argumente.");
        QTest::newRow("English") << QStringList{QStringLiteral("en_US")} << QStringLiteral("No arguments.");
    }

    void translatedTexts()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, text);
        // Each row is preceded by a request in the other language.
        const QStringList other = languages.first() == QLatin1String("de") ? QStringList{QStringLiteral("en_US")} : QStringList{QStringLiteral("de")};
        // gettext ignores the languages under the plain C locale, so the message locale is C.UTF-8.
        const ActionReply before = m_responder.change(localeArgs(other, QStringLiteral("C.UTF-8")));
        // Guards the test itself: if the first reply already had the expected text, the second
        // would prove nothing about a change of language. Both requests fail with the same message
        // because they hold locale entries only.
        QVERIFY(before.errorDescription() != text);

        const ActionReply reply = m_responder.change(localeArgs(languages, QStringLiteral("C.UTF-8")));
        QCOMPARE(reply.type(), KAuth::ActionReply::HelperErrorType);
        QCOMPARE(reply.errorDescription(), text);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PolicyKitDeviceRulesTest)

#include "policykitdevicerulestest.moc"
