// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicerulesmodule.h"
#include "activewindow.h"
#include "connectedmatchesmodel_testing.h"
#include "deviceinfowidget.h"
#include "devicesandrulesdatastorage.h"
#include "messagesmanager.h"
#include "modulefixture.h"
#include "ruleinfowidget.h"
#include "statewidget.h"
#include "switchconfirmdialog_testing.h"
#include "tooltipprobe.h"

#include <quoradmin/mode_testing.h>

#include <KLocalizedString>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {
// Drives a DeviceRulesModule through its widgets and slots and checks the messages it shows, the
// requests that reach a fake helper and its changed() signal. init() sets up a test database and
// the helper for each data row; a test then fills the database, sets the helper's replies and
// opens the module, in this order, because the module reads both while loading. Message widgets
// are turned into the plain records below for comparison. When a request should alter the
// database, the test does that in the helper's onChange callback.
struct Shown
{
    QString text;
    // 0 is positive, 1 information, 2 warning and 3 error.
    int type;
    // The widget's "messageId" property, empty when none was set.
    QString id;
};

QList<Shown> shownMessages(DeviceRulesModule &module)
{
    QList<Shown> result;
    const QList<KMessageWidget *> messages = module.messagesManager()->messages();
    for (KMessageWidget *message : messages) {
        // Information is the starting value, so it also covers a message type the switch doesn't
        // name.
        int type = 1;
        switch (message->messageType()) {
        case KMessageWidget::Positive:
            type = 0;
            break;
        case KMessageWidget::Warning:
            type = 2;
            break;
        case KMessageWidget::Error:
            type = 3;
            break;
        default:
            break;
        }
        // Reading a property that was not set gives an invalid variant, which turns into an empty
        // string.
        result.append({message->text(), type, message->property("messageId").toString()});
    }
    return result;
}

// For tests that care about the wording and number of messages. Comparing the whole list also
// catches an extra message.
QStringList texts(DeviceRulesModule &module)
{
    QStringList result;
    for (const Shown &shown : shownMessages(module)) {
        result << shown.text;
    }
    return result;
}

template<typename T>
T *child(DeviceRulesModule &module, const char *name)
{
    // Searches all levels below the module, so a widget is found whichever page it is on. The
    // module keeps ownership.
    T *widget = module.findChild<T *>(QString::fromLatin1(name));
    if (!widget) {
        // Ends the whole test run, since callers use the result without a null check.
        qFatal("no widget %s", name);
    }
    return widget;
}

// Makes a row current and clicks it like a user. The view must be laid out for the click to land
// on the row, so tests call activate() first. It is the click, not the current row, that enables
// the Edit and Remove buttons, as buttonsFollowClicks() shows.
void clickRow(QTreeView *view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    view->setCurrentIndex(index);
    // Item views receive mouse events on their viewport, and visualRect() is given in its
    // coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

const QString RemovalQuestion = QStringLiteral("Do you really want to remove this element?");
} // namespace

class DeviceRulesModuleTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<FakeHelper> helper;

    // A module as the host shows it: constructed, shown, then load().
    std::unique_ptr<DeviceRulesModule> openModule()
    {
        // Call this once the database content and the helper's device control state are set, since
        // both are read during load(). Tests that need focus or mouse positions call activate() on
        // the result.
        auto module = std::make_unique<DeviceRulesModule>(nullptr, QVariantList());
        module->resize(640, 700);
        // The widgets and the data storage appear here; the constructor alone builds none of them.
        module->load();
        return module;
    }

private Q_SLOTS:
    void init()
    {
        database = std::make_unique<TestDatabase>();
        helper = std::make_unique<FakeHelper>();
        // The editors' lists of what their records take find no connected device.
        ConnectedMatchesModelTesting::setConnectedDevices({});
    }

    void cleanup()
    {
        ConnectedMatchesModelTesting::resetConnectedDevices();
        helper.reset();
        database.reset();
    }

    // Creating a module must stay cheap: no storage, no views and no request to the helper. Just
    // the Apply button is already announced to the host.
    void constructionBuildsNothing()
    {
        DeviceRulesModule module(nullptr, {});
        QVERIFY(module.findChildren<DevicesAndRulesDataStorage *>().isEmpty());
        QVERIFY(!module.findChild<QTreeView *>());
        QVERIFY(module.buttons().testFlag(KCModule::Apply));
        QVERIFY(helper->requests.isEmpty());
    }

    // Loads the same module twice. The second load() has to put the form back to the stored state
    // without building a second storage or view and without asking the helper again.
    void firstAndSecondAccess()
    {
        TestDatabase::addRule("usb-storage", true);
        TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage"});
        auto module = openModule();
        QCOMPARE(module->objectName(), QStringLiteral("DeviceRulesModule"));
        QCOMPARE(module->findChildren<DevicesAndRulesDataStorage *>().size(), 1);
        auto *devices = child<QTreeView>(*module, "treeViewDevice");
        QCOMPARE(devices->model()->rowCount(), 1);
        QCOMPARE(devices->model()->index(0, 0).data().toString(), QStringLiteral("Kingston DataTraveler"));
        QCOMPARE(child<QTreeView>(*module, "treeViewRules")->model()->rowCount(), 1);
        // isVisible() would be false for any child of a window that isn't shown. isVisibleTo()
        // tells whether the button itself is hidden.
        QVERIFY(!child<QPushButton>(*module, "backButton")->isVisibleTo(module.get()));

        auto *box = child<QCheckBox>(*module, "chBoxDeviceControl");
        QVERIFY(box->isChecked());
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        box->click();
        QCOMPARE(changed.size(), 1);
        // takeFirst() empties the spy, so the next step counts its own signals from zero.
        QCOMPARE(changed.takeFirst().at(0).toBool(), true);

        const int requestsBefore = helper->requests.size();
        module->load();
        // Setting the box back must not add a changed(true) of its own: the reload gives one
        // signal, and it says unchanged.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toBool(), false);
        QVERIFY(box->isChecked());
        QCOMPARE(module->findChildren<DevicesAndRulesDataStorage *>().size(), 1);
        QCOMPARE(module->findChildren<QTreeView *>(QStringLiteral("treeViewDevice")).size(), 1);
        QCOMPARE(helper->requests.size(), requestsBefore);
        QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);

        // Still one connection behind the box.
        box->click();
        // With the connection made again by the second load() a click would be reported twice.
        QCOMPARE(changed.size(), 1);
    }

    // Without rows there is nothing to edit or remove, but adding must be possible, and an empty
    // database is not reported as an error.
    void emptyDatabase()
    {
        auto module = openModule();
        QCOMPARE(child<QTreeView>(*module, "treeViewDevice")->model()->rowCount(), 0);
        QCOMPARE(child<QTreeView>(*module, "treeViewRules")->model()->rowCount(), 0);
        for (const char *name : {"buttonEditDevice", "buttonRemoveDevice", "buttonEditRule", "buttonRemoveRule"}) {
            // The name is passed on so that a failure tells which button of the loop was wrong.
            QVERIFY2(!child<QPushButton>(*module, name)->isEnabled(), name);
        }
        QVERIFY(child<QPushButton>(*module, "buttonAddDevice")->isEnabled());
        QVERIFY(child<QPushButton>(*module, "buttonAddRule")->isEnabled());
        QVERIFY(shownMessages(*module).isEmpty());
    }

    void deviceControlOffAtStart()
    {
        helper->deviceControl = false;
        auto module = openModule();
        auto *box = child<QCheckBox>(*module, "chBoxDeviceControl");
        QVERIFY(!box->isChecked());
        QVERIFY(!child<QGroupBox>(*module, "gboxDevices")->isEnabled());
        QVERIFY(!child<QGroupBox>(*module, "gboxRules")->isEnabled());
        // The grey lists say why.
        auto *notice = child<KMessageWidget>(*module, "messageDeviceControlOff");
        QVERIFY(notice->isVisibleTo(module.get()));
        QCOMPARE(notice->messageType(), KMessageWidget::Information);
        QCOMPARE(notice->text(), QStringLiteral("Device connectivity control is off. Switch it on and apply to edit devices and rules."));

        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        box->click();
        box->click();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(changed.at(1).at(0).toBool(), false);

        // Apply on the lists page switches device control through the storage, on with a
        // window for the confirmation, which the countdown's Keep sends.
        box->click();
        module->save();
        QCOMPARE(helper->changes().size(), 2);
        QCOMPARE(helper->changes().first().arguments.value(QStringLiteral("enable_device_control_within")), QVariant(30));
        QCOMPARE(helper->changes().at(1).arguments.value(QStringLiteral("confirm_switch")), QVariant(QStringLiteral("device_control")));
        QVERIFY(child<QGroupBox>(*module, "gboxDevices")->isEnabled());
        QVERIFY(child<QGroupBox>(*module, "gboxRules")->isEnabled());
        QVERIFY(!notice->isVisibleTo(module.get()));
        QCOMPARE(changed.last().at(0).toBool(), false);
    }

    // Switching on waits for Keep in a countdown; anything else ends with device control off
    // again, and the message says how. Switching off asks nothing.
    void switchingOnWaitsForConfirmation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("second"); // the request after the switch
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("type");
        const QString off = QStringLiteral("Device connectivity control was switched off again.");
        QTest::newRow("keep") << "keep" << false << "confirm_switch" << true << QStringList() << 0;
        QTest::newRow("revert") << "revert" << false << "revert_switch" << false << QStringList{off} << 1;
        QTest::newRow("countdown runs out") << "wait" << false << "revert_switch" << false << QStringList{off} << 1;
        QTest::newRow("keep after the deadline") << "late" << false << "confirm_switch" << false
                                                 << QStringList{QStringLiteral("The confirmation came too late. ") + off} << 2;
        // Still on until the root side's deadline, and said so.
        QTest::newRow("confirmation lost") << "keep" << true << "confirm_switch" << true
                                           << QStringList{QStringLiteral("The switch could not be confirmed; it is undone when its time runs out.")} << 3;
    }

    void switchingOnWaitsForConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(bool, failing);
        QFETCH(QString, second);
        QFETCH(bool, on);
        QFETCH(int, type);
        SwitchConfirmDialogTesting::setSecondMs(20);
        helper->deviceControl = false;
        helper->switchAnswer = answer;
        if (failing) {
            helper->confirmationFailure.errorCode = 4;
            helper->confirmationFailure.errorText = QStringLiteral("helper gone");
        }
        auto module = openModule();
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        auto *box = child<QCheckBox>(*module, "chBoxDeviceControl");
        box->click();
        module->save();
        SwitchConfirmDialogTesting::reset();
        QCOMPARE(helper->changes().size(), 2);
        QVERIFY(helper->changes().at(0).arguments.contains(QStringLiteral("enable_device_control_within")));
        QVERIFY(!helper->changes().at(0).arguments.contains(QStringLiteral("set_device_control_mode")));
        QCOMPARE(helper->changes().at(1).arguments.value(second), QVariant(QStringLiteral("device_control")));
        // The countdown starts from what is left of the 30 s once the switch is answered.
        QVERIFY2(QRegularExpression(QStringLiteral("^Reverting in (29|30) seconds\\.$")).match(helper->countdownShown).hasMatch(),
            qPrintable(helper->countdownShown));
        QTEST(texts(*module), "messages");
        if (type != 0) {
            QCOMPARE(shownMessages(*module).first().type, type);
        }
        // What is in force, and nothing left to apply.
        QCOMPARE(box->isChecked(), on);
        QCOMPARE(child<QGroupBox>(*module, "gboxDevices")->isEnabled(), on);
        QCOMPARE(changed.last().at(0).toBool(), false);

        // Switching off is a plain switch.
        if (on) {
            helper->requests.clear();
            box->click();
            module->save();
            QCOMPARE(helper->changes().size(), 1);
            QCOMPARE(helper->changes().first().arguments.value(QStringLiteral("set_device_control_mode")), QVariant(false));
        }
    }

    // The window starts when the tool switches, after a password perhaps: the countdown
    // starts from what the helper says is left, never from more than the whole window.
    void countdownStartsFromTheTimeLeft_data()
    {
        QTest::addColumn<int>("msLeft");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("second");
        QTest::newRow("10.5 s left") << 10500 << QStringLiteral("Reverting in 10 seconds.") << "confirm_switch";
        QTest::newRow("more than the window") << 90000 << QStringLiteral("Reverting in 30 seconds.") << "confirm_switch";
        // Nothing can be kept any more: reverted before anybody could press Keep.
        QTest::newRow("nothing left") << 400 << QString() << "revert_switch";
    }

    void countdownStartsFromTheTimeLeft()
    {
        QFETCH(int, msLeft);
        QFETCH(QString, second);
        helper->deviceControl = false;
        helper->confirmMsLeft = msLeft;
        auto module = openModule();
        child<QCheckBox>(*module, "chBoxDeviceControl")->click();
        module->save();
        QTEST(helper->countdownShown, "countdown");
        QCOMPARE(helper->changes().size(), 2);
        QCOMPARE(helper->changes().at(1).arguments.value(second), QVariant(QStringLiteral("device_control")));
    }

    // The helper refuses the switch. The user gets an error with the reason in the details, the
    // lists stay as they were, and the change is still pending so that Apply can be tried again.
    void switchingDeviceControlFails()
    {
        helper->changeReply.errorCode = 4;
        helper->changeReply.errorText = QStringLiteral("Authorization denied");
        auto module = openModule();
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        auto *box = child<QCheckBox>(*module, "chBoxDeviceControl");
        box->click();
        // The box now says off while the helper keeps device control on, so the following checks
        // can tell the wish from the stored state.
        module->save();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Failed change device control tools (vexa-adm)")});
        QCOMPARE(shownMessages(*module).first().type, 3);
        // The helper's reason is in the details.
        QAction *detailsAction = module->messagesManager()->messages().first()->actions().value(0);
        QVERIFY(detailsAction);
        detailsAction->trigger();
        QCOMPARE(
            module->messagesManager()->messages().first()->text(), QStringLiteral("Failed change device control tools (vexa-adm)\n\nAuthorization denied"));
        // The group boxes follow the stored state, which did not change.
        QVERIFY(child<QGroupBox>(*module, "gboxDevices")->isEnabled());
        // changed(false) of the apply first, then the queued re-mark.
        QCOMPARE(changed.last().at(0).toBool(), false);
        // The re-mark needs the event loop, so the test waits for it instead of comparing at once.
        QTRY_COMPARE(changed.last().at(0).toBool(), true);
    }

    void badDatabase_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("devices");
        // A file that isn't JSON costs the whole device list, while an unknown link below costs
        // just that link and leaves the device listed.
        QTest::newRow("garbled devices file") << "garbled" << QStringList{QStringLiteral("Error update devices.")} << 0;
        QTest::newRow("unknown linked rule") << "unknown link" << QStringList{QStringLiteral("Error parsing device rules.")} << 1;
        // Only logged: the device is listed without the expression.
        QTest::newRow("unparsable expression") << "bad expression" << QStringList() << 1;
    }

    // Damages the devices file in one of three ways before the module reads it. The rules come
    // from a good source in each case, so their list must be complete regardless.
    void badDatabase()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, messages);
        QFETCH(int, devices);
        TestDatabase::addRule("usb-storage", true);
        if (fault == QLatin1String("garbled")) {
            // Opening for writing alone truncates the file, so the broken text is all that
            // remains.
            QFile file(database->dir.filePath(QStringLiteral("devices.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{ not json");
        } else if (fault == QLatin1String("unknown link")) {
            // One link is good and one has no rule behind it. The single device must still be
            // listed.
            TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage", "no-such-rule"});
        } else {
            TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage"});
            QFile file(database->dir.filePath(QStringLiteral("devices.json")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray document = file.readAll();
            // Closed here because the same object is opened again for writing below.
            file.close();
            // Makes sure there is something to damage. This row expects one device and no message,
            // so an untouched file would let it pass without testing anything.
            QVERIFY(document.contains("SUBSYSTEM==block"));
            document.replace("SUBSYSTEM==block", "SUBSYSTEM~~block");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(document);
        }
        auto module = openModule();
        QCOMPARE(texts(*module), messages);
        // Runs zero times for the row without messages; the comparison above has already fixed
        // their number.
        for (const Shown &shown : shownMessages(*module)) {
            QCOMPARE(shown.type, 3);
        }
        QCOMPARE(child<QTreeView>(*module, "treeViewDevice")->model()->rowCount(), devices);
        QCOMPARE(child<QTreeView>(*module, "treeViewRules")->model()->rowCount(), 1);
        // Still usable: the rule can be opened.
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
        QVERIFY(qobject_cast<RuleInfoWidget *>(child<QStackedWidget>(*module, "stackedWidget")->currentWidget()));
    }

    // A click enables the buttons of its own list and leaves those of the other list alone. The
    // second half shows that a row made current by the keyboard doesn't have this effect.
    void buttonsFollowClicks()
    {
        TestDatabase::addDevice("Kingston DataTraveler");
        TestDatabase::addRule("usb-storage", false);
        auto module = openModule();
        QVERIFY(activate(module.get()));
        auto *devices = child<QTreeView>(*module, "treeViewDevice");
        clickRow(devices, 0);
        QVERIFY(child<QPushButton>(*module, "buttonEditDevice")->isEnabled());
        QVERIFY(child<QPushButton>(*module, "buttonRemoveDevice")->isEnabled());
        // The rules have had no click yet, so their button must still be off.
        QVERIFY(!child<QPushButton>(*module, "buttonEditRule")->isEnabled());
        clickRow(child<QTreeView>(*module, "treeViewRules"), 0);
        QVERIFY(child<QPushButton>(*module, "buttonRemoveRule")->isEnabled());
        // Keyboard movement alone does not enable them.
        auto *rules = child<QTreeView>(*module, "treeViewRules");
        // The list is filled again with the same rules, and the button is switched off by hand
        // below. If it were on at the end, only the key press could have done it.
        static_cast<TableModel<Rule, RulesAdapter> *>(rules->model())->setItems(module->findChild<DevicesAndRulesDataStorage *>()->rules());
        child<QPushButton>(*module, "buttonRemoveRule")->setEnabled(false);
        rules->setFocus();
        QTest::keyClick(rules, Qt::Key_Down);
        // Proves that the key did move to a row; otherwise the next check would say nothing.
        QVERIFY(rules->currentIndex().isValid());
        QVERIFY(!child<QPushButton>(*module, "buttonRemoveRule")->isEnabled());
    }

    // Names are matched with case, so a different spelling is not found. Markup in a name must
    // come back in the message exactly as given.
    void notFound_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("device, other case") << "selectDeviceByName"
                                            << "kingston datatraveler"
                                            << "Device kingston datatraveler not found.";
        QTest::newRow("device, markup") << "selectDeviceByName"
                                        << "<b>x</b>"
                                        << "Device <b>x</b> not found.";
        QTest::newRow("rule, other case") << "selectRuleByName"
                                          << "USB-STORAGE"
                                          << "Rule USB-STORAGE not found.";
    }

    // An unknown name gives one error message and leaves the lists page in front, without opening
    // an empty editor.
    void notFound()
    {
        QFETCH(QString, slot);
        QFETCH(QString, name);
        QFETCH(QString, message);
        TestDatabase::addDevice("Kingston DataTraveler");
        TestDatabase::addRule("usb-storage", true);
        auto module = openModule();
        QVERIFY(QMetaObject::invokeMethod(module.get(), slot.toLatin1().constData(), Q_ARG(QString, name)));
        QCOMPARE(texts(*module), QStringList{message});
        QCOMPARE(shownMessages(*module).first().type, 3);
        QCOMPARE(child<QStackedWidget>(*module, "stackedWidget")->currentIndex(), 0);
    }

    void applyWithoutEditor()
    {
        auto module = openModule();
        // Page 1 of the form is a plain page, no editor.
        child<QStackedWidget>(*module, "stackedWidget")->setCurrentIndex(1);
        // Apply knows the lists page and the editors. On any other page it reports an error, sends
        // nothing and ends in the idle state.
        module->save();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Unknown error")});
        QVERIFY(helper->changes().isEmpty());
        QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);
    }

    // The rows cover the outcomes of a change: success, success with warnings, an error with a
    // text and an error without one. Types are those of Shown::type, and an empty details column
    // means that the message must offer no details.
    void removeDevice_data()
    {
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("details");
        QTest::newRow("success") << 0 << QString() << QVariantMap() << "Changes applied successfully" << 0 << QString();
        // The code is 0, so the change was made, but the warnings turn the green message into a
        // yellow one with their text as details.
        QTest::newRow("warnings") << 0 << QString()
                                  << QVariantMap{{QStringLiteral("warnings"), QStringLiteral("Process: /usr/sbin/vexa-adm commit ended with exit code: 1.")}}
                                  << "Applying the changes failed with a warning." << 2 << "Process: /usr/sbin/vexa-adm commit ended with exit code: 1.";
        QTest::newRow("helper error") << -1 << "There are invalid values." << QVariantMap() << "Applying changes occurred with errors" << 3
                                      << "There are invalid values.";
        // A refused authorization comes without a text of its own.
        QTest::newRow("authorization denied") << 4 << QString() << QVariantMap() << "Applying changes occurred with errors" << 3
                                              << "You are not authorized to change these settings.";
    }

    // Removes the first of two devices and follows the removal from the question to the request,
    // the message and the refreshed list.
    void removeDevice()
    {
        QFETCH(int, errorCode);
        QFETCH(QString, errorText);
        QFETCH(QVariantMap, data);
        QFETCH(QString, message);
        QFETCH(int, type);
        QFETCH(QString, details);
        // A name with markup must reach the list and the helper unaltered, which the argument
        // check below confirms.
        TestDatabase::addDevice("<b>Kingston</b>");
        TestDatabase::addDevice("SanDisk Cruzer");
        helper->changeReply.errorCode = errorCode;
        helper->changeReply.errorText = errorText;
        helper->changeReply.data = data;
        // The module reloads the list from the database after a change, so the device has to
        // disappear there for the count to drop.
        helper->onChange = [](const QVariantMap &arguments) {
            if (arguments.contains(QStringLiteral("remove_device"))) {
                VEXA::DevicesFile::instance().remove(arguments.value(QStringLiteral("remove_device")).toString().toStdString());
            }
        };
        // A refused removal must leave the database alone, so that both devices are still expected
        // below.
        if (errorCode) {
            helper->onChange = nullptr;
        }
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        auto *devices = child<QTreeView>(*module, "treeViewDevice");
        clickRow(devices, 0);
        // The click opens a modal question and doesn't return until it is answered, so the
        // answerer must exist before it.
        ModalAnswerer answerer(QMessageBox::Yes);
        child<QPushButton>(*module, "buttonRemoveDevice")->click();
        // The title is recorded when the question appears, so this also proves that the user was
        // asked.
        QCOMPARE(answerer.title, QStringLiteral("Remove"));

        QCOMPARE(helper->changes().size(), 1);
        const QVariantMap arguments = helper->changes().first().arguments;
        QCOMPARE(helper->changes().first().helperId, QString::fromLatin1(Utils::HelperId));
        // The sorted keys show that the request holds the command and the caller's language
        // settings and nothing else.
        QCOMPARE(QStringList(arguments.keys()), (QStringList{QStringLiteral("languages"), QStringLiteral("lcmessages"), QStringLiteral("remove_device")}));
        QCOMPARE(arguments.value(QStringLiteral("remove_device")), QVariant(QStringLiteral("<b>Kingston</b>")));

        const QList<Shown> shown = shownMessages(*module);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, message);
        QCOMPARE(shown.first().type, type);
        // Only the success message carries an identifier; warnings and errors have none.
        QCOMPARE(shown.first().id, type == 0 ? QStringLiteral("success_changes_id") : QString());
        // Two devices remain after an error. With warnings the removal still took place, so one
        // remains.
        QCOMPARE(devices->model()->rowCount(), errorCode ? 2 : 1);
        // After a removal no row is selected and the button is off. After an error the row is
        // still there and the user can try again.
        QCOMPARE(child<QPushButton>(*module, "buttonRemoveDevice")->isEnabled(), errorCode != 0);
        // Removals leave the changed state alone, also when they fail.
        QTest::qWait(20);
        QVERIFY(changed.isEmpty());
        QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);

        QAction *detailsAction = module->messagesManager()->messages().first()->actions().value(0);
        // The details action must exist exactly when there is a text to show.
        QCOMPARE(detailsAction != nullptr, !details.isEmpty());
        if (detailsAction) {
            detailsAction->trigger();
            QCOMPARE(module->messagesManager()->messages().first()->text(), message + QStringLiteral("\n\n") + details);
        }
    }

    void removeAnsweredNo()
    {
        TestDatabase::addDevice("SanDisk Cruzer");
        auto module = openModule();
        QVERIFY(activate(module.get()));
        clickRow(child<QTreeView>(*module, "treeViewDevice"), 0);
        // Declining must end the removal before the helper is asked, so the row stays in the list.
        ModalAnswerer answerer(QMessageBox::No);
        child<QPushButton>(*module, "buttonRemoveDevice")->click();
        QVERIFY(helper->changes().isEmpty());
        QCOMPARE(child<QTreeView>(*module, "treeViewDevice")->model()->rowCount(), 1);
    }

    void removeRuleInUse_data()
    {
        QTest::addColumn<bool>("linkedEnabled");
        QTest::addColumn<bool>("sent");
        // The devices' links carry the flag of the rule they were loaded with; a link with
        // the other flag (from an earlier load) does not count as a use.
        QTest::newRow("same name and flag") << true << false;
        QTest::newRow("same name, other flag") << false << true;
    }

    // Loads a device linked to a rule, then sets the rule to enabled in the database. With
    // linkedEnabled false the link still says disabled while the rule list says enabled. They no
    // longer compare equal, so the removal is sent.
    void removeRuleInUse()
    {
        QFETCH(bool, linkedEnabled);
        QFETCH(bool, sent);
        TestDatabase::addRule("usb-storage", linkedEnabled);
        TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage"});
        auto module = openModule();
        // The rule changed its flag after the devices were listed.
        VEXA::Rule changedRule;
        changedRule.setName("usb-storage");
        changedRule.setEnabled(true);
        changedRule.expressions() = {"SUBSYSTEM==usb"};
        VEXA::RulesFile::instance().update("usb-storage", changedRule);
        // Reads the rules again but not the devices, whose links keep the flag from the first
        // load.
        module->findChild<DevicesAndRulesDataStorage *>()->updateRules();
        // Only the rules list is refreshed, as after the removal of another rule.
        QVERIFY(activate(module.get()));
        auto *rules = child<QTreeView>(*module, "treeViewRules");
        // The view has its own copy of the rows, so it must be filled again to offer the changed
        // rule for removal.
        static_cast<TableModel<Rule, RulesAdapter> *>(rules->model())->setItems(module->findChild<DevicesAndRulesDataStorage *>()->rules());
        clickRow(rules, 0);
        ModalAnswerer answerer(QMessageBox::Yes);
        child<QPushButton>(*module, "buttonRemoveRule")->click();
        if (sent) {
            QCOMPARE(helper->changes().size(), 1);
            QCOMPARE(helper->changes().first().arguments.value(QStringLiteral("remove_rule")), QVariant(QStringLiteral("usb-storage")));
        } else {
            QVERIFY(helper->changes().isEmpty());
            // The message names the device that uses the rule, and nothing reaches the helper even
            // though the answerer would say yes.
            QCOMPARE(texts(*module), QStringList{QStringLiteral("Delete is not available because this rule is in use on the device Kingston DataTraveler.")});
        }
    }

    // The key is stored as one int with its modifiers, such as Ctrl combined with N. question and
    // hint exclude each other: a shortcut either acts on the focused list or explains how to use
    // it.
    void shortcuts_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("question");
        QTest::addColumn<bool>("hint");
        QTest::newRow("Delete on devices") << "treeViewDevice" << int(Qt::Key_Delete) << true << false;
        QTest::newRow("Delete on rules") << "treeViewRules" << int(Qt::Key_Delete) << true << false;
        QTest::newRow("Delete elsewhere") << "chBoxDeviceControl" << int(Qt::Key_Delete) << false << true;
        QTest::newRow("Ctrl+N elsewhere") << "chBoxDeviceControl" << int(Qt::CTRL | Qt::Key_N) << false << true;
    }

    void shortcuts()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, question);
        QFETCH(bool, hint);
        TestDatabase::addDevice("SanDisk Cruzer");
        TestDatabase::addRule("usb-storage", true);
        auto module = openModule();
        QVERIFY(activate(module.get()));
        // Both lists get a current row, so it depends on the focus alone whether Delete has
        // something to act on.
        clickRow(child<QTreeView>(*module, "treeViewDevice"), 0);
        clickRow(child<QTreeView>(*module, "treeViewRules"), 0);
        // Looked up as a plain QWidget because the column names views as well as a check box.
        QWidget *target = module->findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // Answers No, so a question that does appear still leaves the helper without a request.
        ModalAnswerer answerer(QMessageBox::No);
        // The mask splits the int again: Ctrl+N becomes Key_N and the Control modifier, while
        // Delete has no modifier.
        QTest::keyClick(target, Qt::Key(key & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        QTest::qWait(50);
        // An empty title means that no question was opened.
        QCOMPARE(answerer.title.isEmpty(), !question);
        const QList<Shown> shown = shownMessages(*module);
        QCOMPARE(shown.size(), hint ? 1 : 0);
        if (hint) {
            QCOMPARE(shown.first().id, QStringLiteral("usage_short_cuts_id"));
            QCOMPARE(shown.first().type, 1);
            QVERIFY(shown.first().text.startsWith(QStringLiteral("To use hotkeys, please set the focus to the desired table")));
            // Pressed again: still one hint.
            QTest::keyClick(target, Qt::Key(key & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
            QCOMPARE(shownMessages(*module).size(), 1);
        }
        QVERIFY(helper->changes().isEmpty());
    }

    // Delete in a focused list without a current row must do nothing at all: no question, no hint
    // and no request.
    void deleteWithoutCurrentRow()
    {
        TestDatabase::addRule("usb-storage", true);
        auto module = openModule();
        QVERIFY(activate(module.get()));
        auto *rules = child<QTreeView>(*module, "treeViewRules");
        rules->setFocus();
        QTRY_VERIFY(rules->hasFocus());
        // Cleared only after the focus has arrived, because an item view can make a row current
        // when it gains focus.
        rules->setCurrentIndex(QModelIndex());
        // Answers Yes, so a question opened by mistake would go on to a request and be caught
        // twice.
        ModalAnswerer answerer(QMessageBox::Yes);
        QTest::keyClick(rules, Qt::Key_Delete);
        QTest::qWait(100);
        QVERIFY(answerer.title.isEmpty());
        QVERIFY(shownMessages(*module).isEmpty());
        QVERIFY(helper->changes().isEmpty());
    }
    // The first column is a small command: a verb, then the view, button or slot, then a key or
    // button where needed. The task tells apart an editor that updates an entry and one that adds
    // a new one, since both use the same class.
    void openEditors_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("editorClass");
        QTest::addColumn<int>("task");
        QTest::newRow("double click on a device") << "doubleclick treeViewDevice"
                                                  << "DeviceInfoWidget" << int(Utils::TaskId::UpdateDevice);
        QTest::newRow("Return on a device") << "key treeViewDevice Return"
                                            << "DeviceInfoWidget" << int(Utils::TaskId::UpdateDevice);
        QTest::newRow("device edit button") << "edit treeViewDevice buttonEditDevice"
                                            << "DeviceInfoWidget" << int(Utils::TaskId::UpdateDevice);
        QTest::newRow("selectDeviceByName") << "invoke selectDeviceByName"
                                            << "DeviceInfoWidget" << int(Utils::TaskId::UpdateDevice);
        QTest::newRow("add device") << "click buttonAddDevice"
                                    << "DeviceInfoWidget" << int(Utils::TaskId::AddDevice);
        QTest::newRow("double click on a rule") << "doubleclick treeViewRules"
                                                << "RuleInfoWidget" << int(Utils::TaskId::UpdateRule);
        QTest::newRow("keypad Enter on a rule") << "key treeViewRules Enter"
                                                << "RuleInfoWidget" << int(Utils::TaskId::UpdateRule);
        QTest::newRow("rule edit button") << "edit treeViewRules buttonEditRule"
                                          << "RuleInfoWidget" << int(Utils::TaskId::UpdateRule);
        QTest::newRow("selectRuleByName") << "invoke selectRuleByName"
                                          << "RuleInfoWidget" << int(Utils::TaskId::UpdateRule);
        QTest::newRow("add rule") << "click buttonAddRule"
                                  << "RuleInfoWidget" << int(Utils::TaskId::AddRule);
    }

    // Carries out the command and checks that each way ends in the same place: the right editor on
    // top, the back button shown, no message and no request.
    void openEditors()
    {
        QFETCH(QString, how);
        QFETCH(QString, editorClass);
        QFETCH(int, task);
        TestDatabase::addRule("usb-storage", true);
        TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage"});
        auto module = openModule();
        QVERIFY(activate(module.get()));
        const QStringList words = how.split(QLatin1Char(' '));
        // The device chooser a new device invites to is not part of this.
        ModalAnswerer closer(ModalAnswerer::Reject);
        if (words.at(0) == QLatin1String("doubleclick")) {
            auto *view = child<QTreeView>(*module, words.at(1).toLatin1().constData());
            // The single click first makes the row current, as it would be for a user who
            // double-clicks.
            clickRow(view, 0);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        } else if (words.at(0) == QLatin1String("key")) {
            // The keyboard alone: the row made current by a key, the Edit button still off.
            auto *view = child<QTreeView>(*module, words.at(1).toLatin1().constData());
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Down);
            QVERIFY(view->currentIndex().isValid());
            const bool keypad = words.at(2) == QLatin1String("Enter");
            // The main key and the one on the keypad have different key codes, and the keypad one
            // also sets a modifier, so both have to be accepted.
            QTest::keyClick(view, keypad ? Qt::Key_Enter : Qt::Key_Return, keypad ? Qt::KeypadModifier : Qt::NoModifier);
        } else if (words.at(0) == QLatin1String("edit")) {
            clickRow(child<QTreeView>(*module, words.at(1).toLatin1().constData()), 0);
            child<QPushButton>(*module, words.at(2).toLatin1().constData())->click();
        } else if (words.at(0) == QLatin1String("invoke")) {
            // The slot looks the entry up by name, so the name must match one added to the
            // database above.
            const QString name = editorClass == QLatin1String("DeviceInfoWidget") ? QStringLiteral("Kingston DataTraveler") : QStringLiteral("usb-storage");
            QVERIFY(QMetaObject::invokeMethod(module.get(), words.at(1).toLatin1().constData(), Q_ARG(QString, name)));
        } else {
            child<QPushButton>(*module, words.at(1).toLatin1().constData())->click();
        }
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        // The form has two pages of its own, so the editor is added as the third and has index 2.
        // A larger count would mean a leftover editor.
        QCOMPARE(stack->count(), 3);
        QCOMPARE(stack->currentIndex(), 2);
        QCOMPARE(QString::fromLatin1(stack->currentWidget()->metaObject()->className()), editorClass);
        QCOMPARE(int(qobject_cast<ITaskSettings *>(stack->currentWidget())->taskId()), task);
        QVERIFY(child<QPushButton>(*module, "backButton")->isVisibleTo(module.get()));
        QVERIFY(shownMessages(*module).isEmpty());
        QVERIFY(helper->changes().isEmpty());
    }

    // Leaving an untouched editor must not ask anything, and the editor must be deleted rather
    // than merely hidden.
    void backWithoutChanges()
    {
        TestDatabase::addRule("usb-storage", true);
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        // A QPointer turns null when its object is deleted, which makes the deletion visible to
        // the test.
        QPointer<QWidget> editor = stack->currentWidget();
        ModalAnswerer answerer(QMessageBox::Yes);
        child<QPushButton>(*module, "backButton")->click();
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(!child<QPushButton>(*module, "backButton")->isVisibleTo(module.get()));
        // The deletion may come from the event loop after the click has returned, so it is waited
        // for.
        QTRY_VERIFY(!editor);
        QTest::qWait(100);
        QVERIFY(answerer.title.isEmpty());
        QVERIFY(helper->changes().isEmpty());
    }

    void backWithChanges_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("replyError");
        QTest::newRow("No: reset and closed") << false << 0;
        QTest::newRow("Yes: applied") << true << 0;
        QTest::newRow("Yes, and the apply fails") << true << 4;
    }

    void backWithChanges()
    {
        QFETCH(bool, yes);
        QFETCH(int, replyError);
        TestDatabase::addRule("usb-storage", true);
        helper->changeReply.errorCode = replyError;
        helper->changeReply.errorText = replyError ? QStringLiteral("Authorization denied") : QString();
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        auto *description = module->findChild<QTextEdit *>(QStringLiteral("description"));
        QVERIFY(description);
        description->setPlainText(QStringLiteral("USB mass storage, SCSI only"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).toBool(), true);

        ModalAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No);
        child<QPushButton>(*module, "backButton")->click();
        QCOMPARE(answerer.title, QStringLiteral("Changes were not saved."));
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        if (replyError) {
            // A failed apply loses nothing: the editor stays open with the edits, and the
            // module is changed for them.
            QCOMPARE(helper->changes().size(), 1);
            QCOMPARE(stack->currentIndex(), 2);
            QCOMPARE(description->toPlainText(), QStringLiteral("USB mass storage, SCSI only"));
            QCOMPARE(texts(*module), QStringList{QStringLiteral("Applying changes occurred with errors")});
            QTRY_COMPARE(changed.last().at(0).toBool(), true);
            // The next Apply sends the edits again, never a device-control switch.
            helper->changeReply = KAuthRunner::Result();
            module->save();
            QCOMPARE(helper->changes().size(), 2);
            QVERIFY(helper->changes().at(1).arguments.contains(QStringLiteral("update_rule")));
            QVERIFY(!helper->changes().at(1).arguments.contains(QStringLiteral("set_device_control_mode")));
            QCOMPARE(stack->currentIndex(), 0);
            return;
        }
        // Leaving closes the editor.
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(changed.last().at(0).toBool(), false);
        if (!yes) {
            QVERIFY(helper->changes().isEmpty());
            QCOMPARE(description->toPlainText(), QString());
            return;
        }
        QCOMPARE(helper->changes().size(), 1);
        const QVariantMap arguments = helper->changes().first().arguments;
        QVERIFY(arguments.contains(QStringLiteral("update_rule")));
        QCOMPARE(arguments.value(QStringLiteral("rule_name")), QVariant(QStringLiteral("usb-storage")));
        QCOMPARE(arguments.value(QStringLiteral("description")), QVariant(QStringLiteral("USB mass storage, SCSI only")));
        // The outcome of the apply stays shown on the lists page.
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Changes applied successfully")});
        QTest::qWait(20);
        QCOMPARE(changed.last().at(0).toBool(), false);
    }

    // The first two rows are stopped by the editor's own checks, so sent is false. The others
    // reach the helper and differ in its reply.
    void applyOfAnEditor_data()
    {
        QTest::addColumn<QString>("ruleName");
        QTest::addColumn<bool>("withExpression");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("sent");
        const QVariantMap none;
        QTest::newRow("no name") << "" << true << 0 << none << "Please indicate the name of the device." << 3 << false;
        QTest::newRow("no expressions") << "usb-storage" << false << 0 << none
                                        << "At least one property must be added. For types ENV, ATTR, ATTRS you must specify a key." << 3 << false;
        QTest::newRow("refused") << "usb-storage" << true << 4 << none << "Applying changes occurred with errors" << 3 << true;
        QTest::newRow("warnings") << "usb-storage" << true << 0 << QVariantMap{{QStringLiteral("warnings"), QStringLiteral("Process: a\nProcess: b")}}
                                  << "Applying the changes failed with a warning." << 2 << true;
        // With code 0, any data in the reply makes the message a warning, but without a "warnings"
        // entry there is no text and so no details action.
        QTest::newRow("data without warnings") << "usb-storage" << true << 0 << QVariantMap{{QStringLiteral("other"), 1}}
                                               << "Applying the changes failed with a warning." << 2 << true;
        QTest::newRow("success") << "usb-storage" << true << 0 << none << "Changes applied successfully" << 0 << true;
    }

    // Creates a rule in the editor, applies it and checks the request, the message and which page
    // is in front afterwards.
    void applyOfAnEditor()
    {
        QFETCH(QString, ruleName);
        QFETCH(bool, withExpression);
        QFETCH(int, errorCode);
        QFETCH(QVariantMap, data);
        QFETCH(QString, message);
        QFETCH(int, type);
        QFETCH(bool, sent);
        // A rule that is there beforehand, so that the list must have two rows after a successful
        // add.
        TestDatabase::addRule("card-readers", false);
        helper->changeReply.errorCode = errorCode;
        helper->changeReply.errorText = errorCode ? QStringLiteral("Authorization denied") : QString();
        helper->changeReply.data = data;
        // Writes the new rule into the database as a real change would, since the module reads its
        // lists from there afterwards.
        helper->onChange = [](const QVariantMap &arguments) {
            if (arguments.contains(QStringLiteral("add_rule"))) {
                TestDatabase::addRule(arguments.value(QStringLiteral("rule_name")).toString().toStdString(), true);
            }
        };
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        child<QPushButton>(*module, "buttonAddRule")->click();
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        auto *editor = qobject_cast<RuleInfoWidget *>(stack->currentWidget());
        QVERIFY(editor);
        auto *name = editor->findChild<QLineEdit *>(QStringLiteral("nameRuleEdit"));
        QVERIFY(name);
        // An empty name types nothing, which leaves the field as a user who forgot it would.
        QTest::keyClicks(name, ruleName);
        if (withExpression) {
            editor->findChild<QPushButton *>(QStringLiteral("buttonAddExpr"))->click();
            auto *table = editor->findChild<QTableView *>(QStringLiteral("tableView"));
            // Column 0 holds the type of the expression and column 3 its value. The operator is
            // left at its preset, so the request below carries "SUBSYSTEM==usb".
            QVERIFY(table->model()->setData(table->model()->index(0, 0), int(Expression::ExpressionType::SubSystem)));
            QVERIFY(table->model()->setData(table->model()->index(0, 3), QStringLiteral("usb")));
        }
        module->save();

        const QList<Shown> shown = shownMessages(*module);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, message);
        QCOMPARE(shown.first().type, type);
        QCOMPARE(helper->changes().size(), sent ? 1 : 0);
        QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);
        const bool success = sent && errorCode == 0;
        // Apply keeps the editor open after a failure so that the input isn't lost, unlike Back,
        // which closes it in any case.
        QCOMPARE(stack->currentIndex(), success ? 0 : 2);
        if (sent) {
            const QVariantMap arguments = helper->changes().first().arguments;
            QCOMPARE(QStringList(arguments.keys()),
                (QStringList{QStringLiteral("add_rule"),
                    QStringLiteral("description"),
                    QStringLiteral("enabled"),
                    QStringLiteral("expressions"),
                    QStringLiteral("languages"),
                    QStringLiteral("lcmessages"),
                    QStringLiteral("rule_name")}));
            QCOMPARE(arguments.value(QStringLiteral("expressions")).toStringList(), QStringList{QStringLiteral("SUBSYSTEM==usb")});
            // The command key is present, as the list above shows, but has no value.
            QVERIFY(!arguments.value(QStringLiteral("add_rule")).isValid());
        }
        // Includes the rows with warnings: the change was made, so the editor closes and the lists
        // are reloaded.
        if (success) {
            // The lists were reloaded from the database and have no current row.
            auto *rules = child<QTreeView>(*module, "treeViewRules");
            QCOMPARE(rules->model()->rowCount(), 2);
            QVERIFY(!rules->currentIndex().isValid());
            QCOMPARE(changed.last().at(0).toBool(), false);
            if (type == 2) {
                QAction *details = module->messagesManager()->messages().first()->actions().value(0);
                if (data.contains(QStringLiteral("warnings"))) {
                    QVERIFY(details);
                    details->trigger();
                    QVERIFY(module->messagesManager()->messages().first()->text().endsWith(QStringLiteral("Process: a\nProcess: b")));
                } else {
                    QVERIFY(!details);
                }
            }
        } else if (sent) {
            // A refused change is still unsaved, so the module must mark itself as changed again.
            // The rows stopped by the editor's checks are not examined for this.
            QTRY_COMPARE(changed.last().at(0).toBool(), true);
        }
    }

    // An apply reloads both lists in one reset each, under the model tester. The state query,
    // which waits in an event loop, comes once both views show the new rows, and then the
    // storage and each model hold one list between them.
    void reloadAfterApply()
    {
        TestDatabase::addRule("usb-storage", true);
        TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage"});
        helper->onChange = [](const QVariantMap &) {
            TestDatabase::addRule("card-readers", false);
            TestDatabase::addDevice("SanDisk Cruzer", {"card-readers"});
        };
        auto module = openModule();
        QVERIFY(activate(module.get()));
        auto *deviceView = child<QTreeView>(*module, "treeViewDevice");
        auto *ruleView = child<QTreeView>(*module, "treeViewRules");
        QAbstractItemModelTester deviceTester(deviceView->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester ruleTester(ruleView->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy deviceResets(deviceView->model(), &QAbstractItemModel::modelReset);
        QSignalSpy ruleResets(ruleView->model(), &QAbstractItemModel::modelReset);
        QList<int> rowsAtStateQuery;
        helper->onAccess = [&](const QVariantMap &arguments) {
            if (arguments.contains(QStringLiteral("get_device_control_mode"))) {
                rowsAtStateQuery << deviceView->model()->rowCount() << ruleView->model()->rowCount();
            }
        };
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
        module->save();

        QCOMPARE(helper->changes().size(), 1);
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Changes applied successfully")});
        QCOMPARE(deviceResets.size(), 1);
        QCOMPARE(ruleResets.size(), 1);
        QCOMPARE(rowsAtStateQuery, (QList<int>{2, 2}));
        QCOMPARE(deviceView->model()->index(1, 0).data().toString(), QStringLiteral("SanDisk Cruzer"));
        QCOMPARE(ruleView->model()->index(0, 0).data().toString(), QStringLiteral("card-readers"));

        // Shared lists hand out the same records.
        auto *storage = module->findChild<DevicesAndRulesDataStorage *>();
        auto *devicesModel = dynamic_cast<TableModel<Device, DevicesAdapter> *>(deviceView->model());
        auto *rulesModel = dynamic_cast<TableModel<Rule, RulesAdapter> *>(ruleView->model());
        QVERIFY(storage && devicesModel && rulesModel);
        const QList<Device> storedDevices = storage->devices();
        const QList<Device> shownDevices = devicesModel->items();
        const QList<Rule> storedRules = storage->rules();
        const QList<Rule> shownRules = rulesModel->items();
        QCOMPARE(&shownDevices.at(1), &storedDevices.at(1));
        QCOMPARE(&shownRules.at(1), &storedRules.at(1));
    }

    // The removal of a rule reloads the storage but refreshes only the rules list: the
    // devices model keeps the list it shows, and the storage shares that list rather than
    // holding a second one.
    void ruleRemovalHoldsOneDeviceList()
    {
        TestDatabase::addRule("unused", true);
        TestDatabase::addRule("usb-storage", true);
        TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage"});
        helper->onChange
            = [](const QVariantMap &arguments) { VEXA::RulesFile::instance().remove(arguments.value(QStringLiteral("remove_rule")).toString().toStdString()); };
        auto module = openModule();
        QVERIFY(activate(module.get()));
        auto *rules = child<QTreeView>(*module, "treeViewRules");
        QCOMPARE(rules->model()->index(0, 0).data().toString(), QStringLiteral("unused"));
        clickRow(rules, 0);
        ModalAnswerer answerer(QMessageBox::Yes);
        child<QPushButton>(*module, "buttonRemoveRule")->click();
        QCOMPARE(helper->changes().size(), 1);
        QCOMPARE(rules->model()->rowCount(), 1);

        auto *storage = module->findChild<DevicesAndRulesDataStorage *>();
        auto *devicesModel = dynamic_cast<TableModel<Device, DevicesAdapter> *>(child<QTreeView>(*module, "treeViewDevice")->model());
        QVERIFY(storage && devicesModel);
        const QList<Device> stored = storage->devices();
        const QList<Device> shown = devicesModel->items();
        QCOMPARE(&shown.at(0), &stored.at(0));
    }

    // Each question whether MAC is on runs the MAC status tool in the helper: the editor's
    // set-up asks once, and so does an apply, whose level and categories come from that one
    // answer, even when MAC is switched between two asks.
    void macAskedOncePerRequest_data()
    {
        QTest::addColumn<bool>("macOn");
        QTest::addColumn<bool>("flips");
        QTest::addColumn<bool>("pairSent");
        QTest::newRow("MAC on") << true << false << true;
        QTest::newRow("MAC off") << false << false << false;
        // On at the set-up, off at the apply's ask.
        QTest::newRow("MAC switched at every ask") << true << true << false;
    }

    void macAskedOncePerRequest()
    {
        QFETCH(bool, macOn);
        QFETCH(bool, flips);
        QFETCH(bool, pairSent);
        QFile mode(database->dir.filePath(QStringLiteral("mode")));
        QVERIFY(mode.open(QIODevice::WriteOnly) && mode.write("2\n") == 2);
        mode.close();
        QuorAdmin::ModeTesting::setModeFile(QFile::encodeName(mode.fileName()).toStdString());
        const auto restoreMode = qScopeGuard([] { QuorAdmin::ModeTesting::setModeFile(std::string()); });
        helper->macEnabled = macOn;
        helper->macFlips = flips;
        TestDatabase::addDevice("Kingston DataTraveler");
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QCOMPARE(helper->macAsks(), 0);

        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectDeviceByName", Q_ARG(QString, QStringLiteral("Kingston DataTraveler"))));
        QVERIFY(qobject_cast<DeviceInfoWidget *>(child<QStackedWidget>(*module, "stackedWidget")->currentWidget()));
        QCOMPARE(helper->macAsks(), 1);
        module->save();
        QCOMPARE(helper->changes().size(), 1);
        QCOMPARE(helper->macAsks(), 2);
        const QVariantMap arguments = helper->changes().first().arguments;
        QCOMPARE(arguments.contains(QStringLiteral("mac_level")), pairSent);
        QCOMPARE(arguments.contains(QStringLiteral("mac_categories")), pairSent);
    }

    void pendingDeviceControlBeforeEditing()
    {
        TestDatabase::addDevice("SanDisk Cruzer");
        auto module = openModule();
        QVERIFY(activate(module.get()));
        child<QCheckBox>(*module, "chBoxDeviceControl")->click();
        auto *devices = child<QTreeView>(*module, "treeViewDevice");
        clickRow(devices, 0);
        ModalAnswerer answerer(QMessageBox::Yes);
        QTest::mouseDClick(devices->viewport(), Qt::LeftButton, {}, devices->visualRect(devices->model()->index(0, 0)).center());
        QCOMPARE(answerer.title, QStringLiteral("Changes were not saved."));
        QCOMPARE(helper->changes().size(), 1);
        QCOMPARE(helper->changes().first().arguments.value(QStringLiteral("set_device_control_mode")), QVariant(false));
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        QVERIFY(qobject_cast<DeviceInfoWidget *>(stack->currentWidget()));
    }

    // A ticked device-control box is a pending change: every way of opening an editor asks
    // about it first, and afterwards the box shows the state in force.
    void pendingSwitchAndAnEditor_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Add device, Yes") << "click buttonAddDevice" << true;
        QTest::newRow("Add rule, No") << "click buttonAddRule" << false;
        QTest::newRow("Ctrl+N on devices, Yes") << "ctrl+n treeViewDevice" << true;
        QTest::newRow("Ctrl+N on rules, No") << "ctrl+n treeViewRules" << false;
        QTest::newRow("double click, No") << "doubleclick treeViewDevice" << false;
        QTest::newRow("Return on a rule, Yes") << "return treeViewRules" << true;
    }

    void pendingSwitchAndAnEditor()
    {
        QFETCH(QString, how);
        QFETCH(bool, yes);
        TestDatabase::addDevice("SanDisk Cruzer");
        TestDatabase::addRule("usb-storage", true);
        helper->onChange = [](const QVariantMap &arguments) {
            if (arguments.contains(QStringLiteral("add_rule"))) {
                TestDatabase::addRule(arguments.value(QStringLiteral("rule_name")).toString().toStdString(), true);
            }
        };
        auto module = openModule();
        QVERIFY(activate(module.get()));
        auto *box = child<QCheckBox>(*module, "chBoxDeviceControl");
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        box->click();
        QVERIFY(!box->isChecked());

        const QStringList words = how.split(QLatin1Char(' '));
        auto *view = module->findChild<QTreeView *>(words.at(1));
        if (view) {
            clickRow(view, 0);
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
        }
        ModalAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No);
        ModalAnswerer closer(ModalAnswerer::Reject);
        if (words.at(0) == QLatin1String("click")) {
            child<QPushButton>(*module, words.at(1).toLatin1().constData())->click();
        } else if (words.at(0) == QLatin1String("ctrl+n")) {
            QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
        } else if (words.at(0) == QLatin1String("doubleclick")) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        } else {
            QTest::keyClick(view, Qt::Key_Return);
        }
        QCOMPARE(answerer.title, QStringLiteral("Changes were not saved."));
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        QVERIFY(qobject_cast<ITaskSettings *>(stack->currentWidget()));
        // Yes switched device control off, No dropped the switch; either way the box shows
        // what is in force, and cannot be ticked while the editor is open.
        QCOMPARE(helper->changes().size(), yes ? 1 : 0);
        QCOMPARE(box->isChecked(), !yes);
        QCOMPARE(helper->deviceControl, !yes);
        QVERIFY(!box->isEnabled());
        QTest::qWait(20);
        QCOMPARE(changed.last().at(0).toBool(), false);
    }

    // What a commit said although it succeeded is shown, with the tool's text in the
    // details, instead of a plain success: for an editor's apply and for the switch.
    void commitReport_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        const QString notRunning = QStringLiteral("udevd is not running: rules written to /etc/udev/rules.d/60-vexa-dcc.rules; they apply when udevd starts.");
        const QString notSent = QStringLiteral("vexa-adm: rules reloaded, but connected devices may not all have them yet: udevadm trigger timed out");
        const QString notReached = QStringLiteral("The changes were saved, but the administration tool reports that they have not reached the devices yet.");
        const QString notEvery = QStringLiteral("The changes were saved, but the administration tool reports that they may not have reached every device.");
        const QVariantMap notices{{QStringLiteral("commit_notices"), notRunning}};
        const QVariantMap problems{{QStringLiteral("commit_problems"), notSent}};
        QTest::newRow("editor, udevd not running") << true << notices << 1 << notReached << notRunning;
        QTest::newRow("editor, change events failed") << true << problems << 2 << notEvery << notSent;
        QTest::newRow("switch, udevd not running") << false << notices << 1 << notReached << notRunning;
        QTest::newRow("switch, change events failed") << false << problems << 2 << notEvery << notSent;
    }

    // Switching on hands the records the devices they match: those of the graphical seat are
    // named, as after an editor's apply.
    void switchNamesTheSeatDevices()
    {
        helper->changeReply.data = QVariantMap{{QStringLiteral("seat_devices"),
            QStringLiteral("[{\"device\":\"gpu\",\"name\":\"\",\"node\":\"/dev/dri/card0\",\"role\":\"graphics\",\"rule\":null,\"syspath\":\"/sys/x\"}]")}};
        auto module = openModule();
        QVERIFY(activate(module.get()));
        child<QCheckBox>(*module, "chBoxDeviceControl")->click();
        module->save();
        QCOMPARE(helper->changes().size(), 1);
        QCOMPARE(texts(*module),
            QStringList{
                QStringLiteral("Records take 1 connected device of the graphical seat. It leaves the seat, and the graphical login can fail at the next boot:\n"
                               "• /dev/dri/card0 (graphics): device \"gpu\"")});
        QCOMPARE(shownMessages(*module).first().type, 2);
    }

    void commitReport()
    {
        QFETCH(bool, editor);
        QFETCH(QVariantMap, data);
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QString, details);
        TestDatabase::addRule("usb-storage", true);
        helper->changeReply.data = data;
        auto module = openModule();
        QVERIFY(activate(module.get()));
        if (editor) {
            QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
            module->findChild<QTextEdit *>(QStringLiteral("description"))->setPlainText(QStringLiteral("USB mass storage"));
        } else {
            child<QCheckBox>(*module, "chBoxDeviceControl")->click();
        }
        module->save();
        QCOMPARE(helper->changes().size(), 1);
        const QList<Shown> shown = shownMessages(*module);
        QCOMPARE(texts(*module), QStringList{message});
        QCOMPARE(shown.first().type, type);
        QAction *detailsAction = module->messagesManager()->messages().first()->actions().value(0);
        QVERIFY(detailsAction);
        detailsAction->trigger();
        QCOMPARE(module->messagesManager()->messages().first()->text(), message + QStringLiteral("\n\n") + details);
    }

    // After an apply the success message says how many connected devices the change
    // reached, or that udev is not running; the devices of the graphical seat that records
    // take are named in a warning of their own, tall enough for all its lines. In English and
    // in German, whose catalog the build made.
    void applyTellsWhatReachedTheMachine_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QString>("details"); // of the first message
        const QString notRunning = QStringLiteral("udevd is not running: rules written to /etc/udev/rules.d/60-vexa-dcc.rules; they apply when udevd starts.");
        const QString gpu
            = QStringLiteral("{\"device\":\"gpu\",\"name\":\"UHD "
                             "Graphics\",\"node\":\"/dev/dri/card0\",\"role\":\"graphics\",\"rule\":null,\"syspath\":\"/sys/devices/x/drm/card0\"}");
        const QString keys = QStringLiteral("{\"device\":\"keys\",\"name\":\"\",\"node\":\"/dev/input/"
                                            "event3\",\"role\":\"input\",\"rule\":\"event-nodes\",\"syspath\":\"/sys/devices/k/event3\"}");
        const QVariantMap twoSeat{{QStringLiteral("commit_reached"), 4},
            {QStringLiteral("seat_devices"), QString(QLatin1Char('[') + gpu + QLatin1Char(',') + keys + QLatin1Char(']'))}};
        const QString en = QStringLiteral("en_US");
        const QString de = QStringLiteral("de");

        QTest::newRow("devices reached") << en << QVariantMap{{QStringLiteral("commit_reached"), 3}}
                                         << QStringList{QStringLiteral("Changes applied successfully. The change reached 3 connected devices.")}
                                         << QList<int>{0} << QString();
        QTest::newRow("one device reached") << en << QVariantMap{{QStringLiteral("commit_reached"), 1}}
                                            << QStringList{QStringLiteral("Changes applied successfully. The change reached 1 connected device.")}
                                            << QList<int>{0} << QString();
        QTest::newRow("none connected") << en << QVariantMap{{QStringLiteral("commit_reached"), 0}}
                                        << QStringList{QStringLiteral("Changes applied successfully. The change reached no connected device.")} << QList<int>{0}
                                        << QString();
        QTest::newRow("udev not running") << en << QVariantMap{{QStringLiteral("commit_notices"), notRunning}, {QStringLiteral("udev_not_running"), true}}
                                          << QStringList{QStringLiteral(
                                                 "The changes were saved, but udev is not running: the connected devices get them when it starts.")}
                                          << QList<int>{1} << notRunning;
        QTest::newRow("seat devices taken")
            << en << twoSeat
            << QStringList{QStringLiteral("Changes applied successfully. The change reached 4 connected devices."),
                   QStringLiteral(
                       "Records take 2 connected devices of the graphical seat. They leave the seat, and the graphical login can fail at the next boot:\n"
                       "• /dev/dri/card0 (graphics): device \"gpu\"\n"
                       "• /dev/input/event3 (input): device \"keys\", rule \"event-nodes\"")}
            << QList<int>{0, 2} << QString();
        QTest::newRow("German: devices reached") << de << QVariantMap{{QStringLiteral("commit_reached"), 3}}
                                                 << QStringList{QStringLiteral(
                                                        "Änderungen erfolgreich angewendet. Die Änderung erreichte 3 angeschlossene Geräte.")}
                                                 << QList<int>{0} << QString();
        QTest::newRow("German: one device reached") << de << QVariantMap{{QStringLiteral("commit_reached"), 1}}
                                                    << QStringList{QStringLiteral(
                                                           "Änderungen erfolgreich angewendet. Die Änderung erreichte 1 angeschlossenes Gerät.")}
                                                    << QList<int>{0} << QString();
        QTest::newRow("German: seat devices taken")
            << de << twoSeat
            << QStringList{QStringLiteral("Änderungen erfolgreich angewendet. Die Änderung erreichte 4 angeschlossene Geräte."),
                   QStringLiteral(
                       "Einträge übernehmen 2 angeschlossene Geräte des grafischen Arbeitsplatzes. Sie verlassen den Arbeitsplatz, und die grafische "
                       "Anmeldung kann beim nächsten Start fehlschlagen:\n"
                       "• /dev/dri/card0 (Grafik): Gerät „gpu“\n"
                       "• /dev/input/event3 (Eingabe): Gerät „keys“, Regel „event-nodes“")}
            << QList<int>{0, 2} << QString();
    }

    void applyTellsWhatReachedTheMachine()
    {
        QFETCH(QString, language);
        QFETCH(QVariantMap, data);
        QFETCH(QStringList, messages);
        QFETCH(QList<int>, types);
        QFETCH(QString, details);
        KLocalizedString::addDomainLocaleDir(Utils::TranslationDomain, QStringLiteral(DEVICERULES_LOCALE_DIR));
        KLocalizedString::setLanguages({language});
        const auto english = qScopeGuard([] { KLocalizedString::setLanguages({QStringLiteral("en_US")}); });
        TestDatabase::addRule("usb-storage", true);
        helper->changeReply.data = data;
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
        module->findChild<QTextEdit *>(QStringLiteral("description"))->setPlainText(QStringLiteral("USB mass storage"));
        module->save();
        QCOMPARE(helper->changes().size(), 1);
        // Applied: back on the lists page with the outcome.
        QCOMPARE(child<QStackedWidget>(*module, "stackedWidget")->currentIndex(), 0);
        QCOMPARE(texts(*module), messages);
        QList<int> shownTypes;
        for (const Shown &shown : shownMessages(*module)) {
            shownTypes << shown.type;
        }
        QCOMPARE(shownTypes, types);
        const QList<KMessageWidget *> widgets = module->messagesManager()->messages();
        QCOMPARE(widgets.first()->actions().isEmpty(), details.isEmpty());
        if (!details.isEmpty()) {
            widgets.first()->actions().first()->trigger();
            QCOMPARE(widgets.first()->text(), messages.first() + QStringLiteral("\n\n") + details);
        }
        // Every line of every message can be read: each label is as tall as its text needs.
        for (KMessageWidget *widget : widgets) {
            const QList<QLabel *> labels = widget->findChildren<QLabel *>();
            const auto label = std::find_if(labels.begin(), labels.end(), [widget](const QLabel *l) { return l->text() == widget->text(); });
            QVERIFY(label != labels.end());
            QTRY_VERIFY2((*label)->isVisible() && (*label)->height() >= (*label)->heightForWidth((*label)->width()),
                qPrintable(QStringLiteral("%1: %2 < %3").arg(widget->text()).arg((*label)->height()).arg((*label)->heightForWidth((*label)->width()))));
            QVERIFY(widget->height() >= (*label)->height());
        }
    }

    // Each apply's outcome replaces the previous one's, and leaving a page takes its
    // messages with it.
    void messagesDoNotPileUp()
    {
        TestDatabase::addRule("usb-storage", true);
        helper->changeReply.errorCode = 4;
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("no-such-rule"))));
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Rule no-such-rule not found.")});
        child<QPushButton>(*module, "buttonAddRule")->click();
        // The lists page's message stays there.
        QVERIFY(shownMessages(*module).isEmpty());

        module->save();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Please indicate the name of the device.")});
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        auto *name = stack->currentWidget()->findChild<QLineEdit *>(QStringLiteral("nameRuleEdit"));
        QTest::keyClicks(name, QStringLiteral("card-readers"));
        module->save();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("At least one property must be added. For types ENV, ATTR, ATTRS you must specify a key.")});
        stack->currentWidget()->findChild<QPushButton *>(QStringLiteral("buttonAddExpr"))->click();
        auto *table = stack->currentWidget()->findChild<QTableView *>(QStringLiteral("tableView"));
        QVERIFY(table->model()->setData(table->model()->index(0, 3), QStringLiteral("usb")));
        module->save();
        module->save();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Applying changes occurred with errors")});

        ModalAnswerer answerer(QMessageBox::No);
        child<QPushButton>(*module, "backButton")->click();
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(shownMessages(*module).isEmpty());
    }

    // The Back button and the expressions' buttons stay in a window of the default size
    // (with a host's button row below the module), with two messages shown above the
    // editor, one of them with its details open.
    void editorFitsWithTwoMessages()
    {
        TestDatabase::addDevice("SanDisk Cruzer");
        helper->changeReply.errorCode = -1;
        helper->changeReply.errorText = QStringLiteral("a record with this name already exists\nexpression \"DEVPATH==\" has an empty value");
        QWidget host;
        auto *hostLayout = new QVBoxLayout(&host);
        auto module = openModule();
        hostLayout->addWidget(module.get());
        hostLayout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Reset | QDialogButtonBox::Cancel, &host));
        host.setFixedSize(820, 620);
        QVERIFY(activate(&host));
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectDeviceByName", Q_ARG(QString, QStringLiteral("SanDisk Cruzer"))));
        module->findChild<QLineEdit *>(QStringLiteral("deviceName"))->setText(QStringLiteral("SanDisk"));
        module->save();
        module->messagesManager()->messages().first()->actions().first()->trigger();
        module->messagesManager()->newMessageById(QStringLiteral("usage_short_cuts_id"),
            QStringLiteral("To use hotkeys, please set the focus to the desired table (if you do not have a mouse, you can use the TAB or SHIFT+TAB keys)."),
            KCMZS::InformationMessage);
        QCOMPARE(module->messagesManager()->messages().size(), 2);
        const auto inWindow = [&module, &host](const char *name) {
            auto *widget = child<QWidget>(*module, name);
            const QRect area(widget->mapTo(&host, QPoint()), widget->size());
            return widget->isVisible() && host.rect().contains(area) && module->geometry().contains(area);
        };
        for (const char *name : {"backButton", "buttonAddExpr", "buttonRemoveExpr", "buttonImportExpr"}) {
            QTRY_VERIFY2(inWindow(name), name);
        }
        // Squeezed below what it needs, the form would lay its widgets over each other.
        QTRY_VERIFY2(module->minimumSizeHint().height() <= module->height(),
            qPrintable(QStringLiteral("the module needs %1, has %2").arg(module->minimumSizeHint().height()).arg(module->height())));
    }

    // An open editor is replaced, after the same question as Back asks, never stacked.
    void selectByNameWhileEditing_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("replyError");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("unchanged") << false << false << 0 << true;
        QTest::newRow("changed, No") << true << false << 0 << true;
        QTest::newRow("changed, Yes") << true << true << 0 << true;
        QTest::newRow("changed, Yes, and the apply fails") << true << true << 4 << false;
    }

    void selectByNameWhileEditing()
    {
        QFETCH(bool, edited);
        QFETCH(bool, yes);
        QFETCH(int, replyError);
        QFETCH(bool, replaced);
        TestDatabase::addRule("usb-storage", true);
        TestDatabase::addDevice("SanDisk Cruzer", {"usb-storage"});
        helper->changeReply.errorCode = replyError;
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        QPointer<QWidget> first = stack->currentWidget();
        if (edited) {
            first->findChild<QTextEdit *>(QStringLiteral("description"))->setPlainText(QStringLiteral("USB mass storage"));
        }
        ModalAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No);
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectDeviceByName", Q_ARG(QString, QStringLiteral("SanDisk Cruzer"))));
        QCOMPARE(answerer.title.isEmpty(), !edited);
        QCOMPARE(helper->changes().size(), yes ? 1 : 0);
        QTRY_COMPARE(stack->count(), 3);
        if (replaced) {
            QVERIFY(qobject_cast<DeviceInfoWidget *>(stack->currentWidget()));
            QTRY_VERIFY(!first);
        } else {
            QCOMPARE(stack->currentWidget(), first.data());
            QCOMPARE(first->findChild<QTextEdit *>(QStringLiteral("description"))->toPlainText(), QStringLiteral("USB mass storage"));
        }
    }

    // A refused apply shows the field it needs: its tab current, the focus in it.
    void refusalShowsTheField_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("openTab");
        QTest::addColumn<bool>("withName");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("focus");
        QTest::newRow("device name, from the Audit tab") << true << "tabAudit" << false << "tabAudit"
                                                         << "deviceName";
        QTest::newRow("device expressions, from the Rules tab") << true << "tabRules" << true << "tabGeneral"
                                                                << "tableView";
        QTest::newRow("rule name") << false << "" << false << ""
                                   << "nameRuleEdit";
        QTest::newRow("rule expressions") << false << "" << true << ""
                                          << "tableView";
    }

    void refusalShowsTheField()
    {
        QFETCH(bool, device);
        QFETCH(QString, openTab);
        QFETCH(bool, withName);
        QFETCH(QString, tab);
        QFETCH(QString, focus);
        auto module = openModule();
        QVERIFY(activate(module.get()));
        ModalAnswerer closer(ModalAnswerer::Reject);
        child<QPushButton>(*module, device ? "buttonAddDevice" : "buttonAddRule")->click();
        // The device chooser a new device opens took the window's activation.
        QVERIFY(activate(module.get()));
        QWidget *editor = child<QStackedWidget>(*module, "stackedWidget")->currentWidget();
        auto *tabs = editor->findChild<QTabWidget *>(QStringLiteral("tabWidgetOfDevice"));
        if (!openTab.isEmpty()) {
            tabs->setCurrentWidget(editor->findChild<QWidget *>(openTab));
        }
        if (withName) {
            editor->findChild<QLineEdit *>(device ? QStringLiteral("deviceName") : QStringLiteral("nameRuleEdit"))->setText(QStringLiteral("usb"));
        }
        child<QCheckBox>(*module, "chBoxDeviceControl")->setFocus();
        module->save();
        QVERIFY(helper->changes().isEmpty());
        if (!tab.isEmpty()) {
            QCOMPARE(tabs->currentWidget()->objectName(), tab);
        }
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QVERIFY(QApplication::focusWidget()->isVisible());
    }

    // The list shortcuts must work again after an editor was opened and closed. Ctrl+N in the
    // device list has to open an editor for a new device.
    void keysAfterAnEditor()
    {
        TestDatabase::addRule("usb-storage", true);
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QVERIFY(QMetaObject::invokeMethod(module.get(), "selectRuleByName", Q_ARG(QString, QStringLiteral("usb-storage"))));
        child<QPushButton>(*module, "backButton")->click();
        auto *devices = child<QTreeView>(*module, "treeViewDevice");
        devices->setFocus();
        QTRY_VERIFY(devices->hasFocus());
        // Opening the editor for a new device can bring up a chooser, which would block the test
        // unless it is dismissed.
        ModalAnswerer closer(ModalAnswerer::Reject);
        QTest::keyClick(devices, Qt::Key_N, Qt::ControlModifier);
        auto *stack = child<QStackedWidget>(*module, "stackedWidget");
        QVERIFY(qobject_cast<DeviceInfoWidget *>(stack->currentWidget()));
        QCOMPARE(int(qobject_cast<ITaskSettings *>(stack->currentWidget())->taskId()), int(Utils::TaskId::AddDevice));
    }

    // Names that the helper stores but that read as markup: the lists' tool tips and the
    // message that names the device show them as they are.
    void namesShownAsPlainText()
    {
        // A real image, so that a picture of the tip would show it.
        const QString image = database->dir.filePath(QStringLiteral("badge.png"));
        QPixmap badge(16, 16);
        badge.fill(Qt::darkGreen);
        QVERIFY(badge.save(image));
        const QString deviceName = QStringLiteral("<img src=%1 ><h1>Approved by IT</h1>").arg(image);
        const QString ruleName = QStringLiteral("<h1>usb</h1>");
        TestDatabase::addRule(ruleName.toStdString(), true);
        TestDatabase::addDevice(deviceName.toStdString(), {ruleName.toStdString()});
        auto module = openModule();
        QVERIFY(activate(module.get()));
        for (const auto &[list, name] : {std::pair{"treeViewDevice", deviceName}, std::pair{"treeViewRules", ruleName}}) {
            auto *view = child<QTreeView>(*module, list);
            QCOMPARE(view->model()->index(0, 0).data().toString(), name);
            QLabel *tip = ToolTipProbe::show(view, view->model()->index(0, 0));
            QVERIFY(tip);
            ToolTipProbe::saveShot(tip, QStringLiteral("module-%1-tooltip").arg(QLatin1String(list)));
            QCOMPARE(ToolTipProbe::rendered(tip), name);
            QVERIFY(ToolTipProbe::oneLineHigh(tip));
        }

        clickRow(child<QTreeView>(*module, "treeViewRules"), 0);
        ModalAnswerer answerer(QMessageBox::Yes);
        child<QPushButton>(*module, "buttonRemoveRule")->click();
        const QString inUse = QStringLiteral("Delete is not available because this rule is in use on the device %1.").arg(deviceName);
        QCOMPARE(texts(*module), QStringList{inUse});
        const QList<QLabel *> labels = module->messagesManager()->messages().first()->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) { return label->text() == inUse && label->textFormat() == Qt::PlainText; }));
    }
};

// Widgets need a full QApplication, so this test has to run with a GUI platform, unlike the tests
// of the data model.
QTEST_MAIN(DeviceRulesModuleTest)
#include "devicerulesmoduletest.moc"
