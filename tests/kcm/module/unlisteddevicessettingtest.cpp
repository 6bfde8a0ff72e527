// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicerulesmodule.h"
#include "keepconnecteddialog.h"
#include "modulefixture.h"
#include "switchconfirmdialog_testing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Three devices connected now that no record lists; the card reader's record cannot be made.
const QString Connected = QStringLiteral(R"([
  {"kind": "storage", "syspath": "/sys/devices/pci0000:00/usb1/1-1/sdz", "node": "/dev/sdz", "vendor": "SanDisk", "model": "Cruzer",
   "serial": "4C530001", "record": {"name": "SanDisk Cruzer"}, "problem": null},
  {"kind": "usb", "syspath": "/sys/devices/pci0000:00/usb1/1-2", "node": "/dev/bus/usb/001/003", "vendor": "Realtek", "model": "802.11n",
   "serial": "", "record": {"name": "Realtek 802.11n"}, "problem": null},
  {"kind": "storage", "syspath": "/sys/devices/platform/card/sdy", "node": "/dev/sdy", "vendor": "", "model": "",
   "serial": "", "record": null, "problem": "nothing identifies it that a match can name"}
])");

// While it lives, hands the first KeepConnectedDialog that shows to the function, which
// answers it.
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(std::function<void(KeepConnectedDialog *)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.callOnTimeout(this, [this] {
            if (auto *dialog = qobject_cast<KeepConnectedDialog *>(QApplication::activeModalWidget())) {
                m_timer.stop();
                shown = true;
                m_answer(dialog);
            }
        });
        m_timer.start(10);
    }
    bool shown = false;

private:
    std::function<void(KeepConnectedDialog *)> m_answer;
    QTimer m_timer;
};

} // namespace

class UnlistedDevicesSettingTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<FakeHelper> helper;

    std::unique_ptr<DeviceRulesModule> openModule()
    {
        auto module = std::make_unique<DeviceRulesModule>(nullptr, QVariantList());
        module->resize(640, 700);
        module->load();
        return module;
    }

    static QComboBox *combo(DeviceRulesModule &module)
    {
        auto *box = module.findChild<QComboBox *>(QStringLiteral("comboUnlistedDevices"));
        if (!box) {
            qFatal("no comboUnlistedDevices");
        }
        return box;
    }

    static void choose(QComboBox *box, const QString &setting)
    {
        const int index = box->findData(setting);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // The request that switched the setting, if one was sent.
    QVariantMap unlistedRequest() const
    {
        for (const FakeHelper::Request &request : helper->changes()) {
            if (request.arguments.contains(QStringLiteral("set_unlisted_devices"))) {
                return request.arguments;
            }
        }
        return {};
    }

    bool listed() const
    {
        for (const FakeHelper::Request &request : helper->requests) {
            if (request.arguments.contains(QStringLiteral("list_unlisted_devices"))) {
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void init()
    {
        database = std::make_unique<TestDatabase>();
        helper = std::make_unique<FakeHelper>();
    }

    void cleanup()
    {
        helper.reset();
        database.reset();
    }

    // Under the check box, as the setting in force says; a setting that cannot be read cannot
    // be switched.
    void choiceShowsTheSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("text");
        QTest::newRow("allow") << QStringLiteral("allow") << QStringLiteral("Allowed");
        QTest::newRow("storage") << QStringLiteral("storage") << QStringLiteral("Removable storage kept out");
        QTest::newRow("usb") << QStringLiteral("usb") << QStringLiteral("Removable storage and USB kept out");
        QTest::newRow("unreadable") << QString() << QString();
    }

    void choiceShowsTheSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, text);
        helper->unlisted = setting;
        auto module = openModule();
        module->show();
        QVERIFY(QTest::qWaitForWindowExposed(module.get()));
        QComboBox *box = combo(*module);
        auto *check = module->findChild<QCheckBox *>(QStringLiteral("chBoxDeviceControl"));
        QVERIFY(box->isVisible());
        QVERIFY(box->mapTo(module.get(), QPoint()).y() >= check->mapTo(module.get(), QPoint()).y() + check->height());
        QCOMPARE(box->isEnabled(), !setting.isEmpty());
        if (!setting.isEmpty()) {
            QCOMPARE(box->currentData().toString(), setting);
            QCOMPARE(box->currentText(), text);
        }
        // Reading it changed nothing.
        QVERIFY(helper->changes().isEmpty());
    }

    // With the keyboard alone: Tab goes from the switch to the choice and on to the devices,
    // as they stand on the page.
    void tabReachesTheChoiceAfterTheSwitch()
    {
        helper->unlisted = QStringLiteral("allow");
        auto module = openModule();
        module->show();
        QVERIFY(QTest::qWaitForWindowExposed(module.get()));
        auto *check = module->findChild<QCheckBox *>(QStringLiteral("chBoxDeviceControl"));
        QVERIFY(check);
        const auto nextByTab = [](QWidget *from) {
            QWidget *next = from->nextInFocusChain();
            while (next != from && (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled() || next->focusProxy())) {
                next = next->nextInFocusChain();
            }
            return next;
        };
        QWidget *afterSwitch = nextByTab(check);
        QCOMPARE(afterSwitch->objectName(), combo(*module)->objectName());
        QCOMPARE(nextByTab(afterSwitch)->objectName(), QStringLiteral("treeViewDevice"));
    }

    // The first switch to keeping devices out offers those connected now, all that can have a
    // record ticked; what stays ticked gets a record in the same request.
    void firstSwitchOffersConnectedDevices_data()
    {
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("answer"); // "accept", "untick" (the second, then accept), "cancel"
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QVariant>("keep"); // invalid: no request at all
        const QString stick = QStringLiteral("/sys/devices/pci0000:00/usb1/1-1/sdz");
        const QString adapter = QStringLiteral("/sys/devices/pci0000:00/usb1/1-2");
        QTest::newRow("all kept") << Connected << "accept" << true << QVariant(QStringList{stick, adapter});
        QTest::newRow("one unticked") << Connected << "untick" << true << QVariant(QStringList{stick});
        QTest::newRow("cancelled") << Connected << "cancel" << true << QVariant();
        QTest::newRow("nothing connected") << QStringLiteral("[]") << "accept" << false << QVariant(QStringList());
    }

    void firstSwitchOffersConnectedDevices()
    {
        QFETCH(QString, connected);
        QFETCH(QString, answer);
        QFETCH(bool, dialog);
        QFETCH(QVariant, keep);
        helper->unlisted = QStringLiteral("allow");
        helper->unlistedConnected = connected;
        auto module = openModule();
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        choose(combo(*module), QStringLiteral("usb"));
        QCOMPARE(changed.last().at(0).toBool(), true);

        QStringList shownTexts;
        QList<Qt::CheckState> shownStates;
        QList<bool> checkable;
        DialogAnswerer answerer([&](KeepConnectedDialog *shown) {
            auto *list = shown->findChild<QListWidget *>(QStringLiteral("listKeepConnected"));
            for (int row = 0; row < list->count(); ++row) {
                shownTexts << list->item(row)->text();
                shownStates << list->item(row)->checkState();
                checkable << list->item(row)->flags().testFlag(Qt::ItemIsUserCheckable);
            }
            if (answer == QLatin1String("untick")) {
                list->item(1)->setCheckState(Qt::Unchecked);
            }
            if (answer == QLatin1String("cancel")) {
                shown->reject();
            } else {
                shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            }
        });
        module->save();
        QCOMPARE(answerer.shown, dialog);
        QVERIFY(listed());
        if (dialog) {
            QCOMPARE(shownTexts,
                (QStringList{QStringLiteral("SanDisk Cruzer, serial number 4C530001 (/dev/sdz)"),
                    QStringLiteral("Realtek 802.11n (/dev/bus/usb/001/003)"),
                    QStringLiteral("Storage device (/dev/sdy): no record can identify it")}));
            QCOMPARE(shownStates, (QList<Qt::CheckState>{Qt::Checked, Qt::Checked, Qt::Unchecked}));
            QCOMPARE(checkable, (QList<bool>{true, true, false}));
        }
        const QVariantMap request = unlistedRequest();
        if (!keep.isValid()) {
            // Nothing switched: the choice stays, and the module still has it to apply.
            QVERIFY(request.isEmpty());
            QCOMPARE(combo(*module)->currentData().toString(), QStringLiteral("usb"));
            QTRY_COMPARE(changed.last().at(0).toBool(), true);
            return;
        }
        QCOMPARE(request.value(QStringLiteral("set_unlisted_devices")).toString(), QStringLiteral("usb"));
        QCOMPARE(request.value(QStringLiteral("keep_connected")).toStringList(), keep.toStringList());
        QCOMPARE(request.contains(QStringLiteral("keep_connected")), !keep.toStringList().isEmpty());
        QCOMPARE(helper->unlisted, QStringLiteral("usb"));
        QCOMPARE(changed.last().at(0).toBool(), false);
    }

    // Keeping devices out waits for Keep in a countdown; without it the previous setting is
    // back and shown. Allowing them asks nothing.
    void keepingOutWaitsForConfirmation_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("second"); // the request after the switch; empty: none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("messages");
        const QString restored = QStringLiteral("The previous setting for devices that no record lists was restored.");
        QTest::newRow("storage kept") << "allow"
                                      << "storage"
                                      << "keep"
                                      << "confirm_switch"
                                      << "storage" << QStringList();
        QTest::newRow("usb reverted") << "storage"
                                      << "usb"
                                      << "revert"
                                      << "revert_switch"
                                      << "storage" << QStringList{restored};
        QTest::newRow("usb timed out") << "allow"
                                       << "usb"
                                       << "wait"
                                       << "revert_switch"
                                       << "allow" << QStringList{restored};
        QTest::newRow("storage kept too late") << "allow"
                                               << "storage"
                                               << "late"
                                               << "confirm_switch"
                                               << "allow" << QStringList{QStringLiteral("The confirmation came too late. ") + restored};
        QTest::newRow("allow asks nothing") << "usb"
                                            << "allow"
                                            << "revert" << QString() << "allow" << QStringList();
    }

    void keepingOutWaitsForConfirmation()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, answer);
        QFETCH(QString, second);
        QFETCH(QString, shown);
        SwitchConfirmDialogTesting::setSecondMs(20);
        helper->unlisted = from;
        helper->switchAnswer = answer;
        auto module = openModule();
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        choose(combo(*module), to);
        module->save();
        SwitchConfirmDialogTesting::reset();
        // The device-control switch that goes with every apply on the lists page aside.
        QList<FakeHelper::Request> changes = helper->changes();
        changes.erase(std::remove_if(changes.begin(),
                          changes.end(),
                          [](const FakeHelper::Request &request) { return request.arguments.contains(QStringLiteral("set_device_control_mode")); }),
            changes.end());
        QCOMPARE(changes.size(), second.isEmpty() ? 1 : 2);
        QCOMPARE(changes.first().arguments.value(QStringLiteral("set_unlisted_devices")).toString(), to);
        QCOMPARE(changes.first().arguments.value(QStringLiteral("confirm_within")), second.isEmpty() ? QVariant() : QVariant(30));
        if (!second.isEmpty()) {
            QCOMPARE(changes.at(1).arguments.value(second), QVariant(QStringLiteral("unlisted_devices")));
        }
        QCOMPARE(combo(*module)->currentData().toString(), shown);
        QCOMPARE(helper->unlisted, shown);
        QStringList texts;
        for (KMessageWidget *message : module->findChildren<KMessageWidget *>()) {
            if (message->objectName() != QLatin1String("messageDeviceControlOff") && !message->text().isEmpty()) {
                texts << message->text();
            }
        }
        QTEST(texts, "messages");
        QCOMPARE(changed.last().at(0).toBool(), false);
    }

    // Once devices are kept out, a further switch asks about nothing.
    void laterSwitchAsksNothing()
    {
        helper->unlisted = QStringLiteral("storage");
        helper->unlistedConnected = Connected;
        auto module = openModule();
        choose(combo(*module), QStringLiteral("usb"));
        DialogAnswerer answerer([](KeepConnectedDialog *shown) { shown->reject(); });
        module->save();
        QVERIFY(!answerer.shown);
        QVERIFY(!listed());
        const QVariantMap request = unlistedRequest();
        QCOMPARE(request.value(QStringLiteral("set_unlisted_devices")).toString(), QStringLiteral("usb"));
        QVERIFY(!request.contains(QStringLiteral("keep_connected")));

        // Unchanged, it is not sent again; Reset brings back what is in force.
        helper->requests.clear();
        choose(combo(*module), QStringLiteral("allow"));
        module->load();
        QCOMPARE(combo(*module)->currentData().toString(), QStringLiteral("usb"));
        module->save();
        QVERIFY(unlistedRequest().isEmpty());
    }
    // The real helper answers while the module waits in an event loop of its own; the lists
    // must be set up before that loop lays them out, or their rows show without height.
    void rowsShowWhileTheHelperAnswersLate()
    {
        TestDatabase::addDevice("Kingston DataTraveler");
        helper.reset();
        KAuthRunnerTesting::setExecutor([](const KAuth::Action &action) {
            QEventLoop loop;
            QTimer::singleShot(30, &loop, &QEventLoop::quit);
            loop.exec();
            KAuthRunner::Result result;
            if (action.arguments().contains(QStringLiteral("get_device_control_mode"))) {
                result.data.insert(QStringLiteral("state"), true);
            } else if (action.arguments().contains(QStringLiteral("get_unlisted_devices"))) {
                result.data.insert(QStringLiteral("unlisted_devices"), QStringLiteral("storage"));
            }
            return KAuthRunnerTesting::answer(action, result);
        });
        auto module = std::make_unique<DeviceRulesModule>(nullptr, QVariantList());
        module->show();
        QVERIFY(QTest::qWaitForWindowExposed(module.get()));
        module->load();
        module->resize(780, 640);
        auto *view = module->findChild<QTreeView *>(QStringLiteral("treeViewDevice"));
        QVERIFY(view);
        QCOMPARE(view->model()->rowCount(), 1);
        QTRY_VERIFY2(view->visualRect(view->model()->index(0, 0)).height() > 0,
            qPrintable(QStringLiteral("row height %1").arg(view->visualRect(view->model()->index(0, 0)).height())));
        QCOMPARE(combo(*module)->currentData().toString(), QStringLiteral("storage"));
        KAuthRunnerTesting::resetExecutor();
    }
};

QTEST_MAIN(UnlistedDevicesSettingTest)

#include "unlisteddevicessettingtest.moc"
