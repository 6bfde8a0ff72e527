// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicerulesmodule.h"
#include "activewindow.h"
#include "devicesandrulesdatastorage.h"
#include "messagesmanager.h"
#include "modulefixture.h"
#include "statewidget.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {
struct Shown
{
    QString text;
    int type;
    QString id;
};

QList<Shown> shownMessages(DeviceRulesModule &module)
{
    QList<Shown> result;
    const QList<KMessageWidget *> messages = module.messagesManager()->messages();
    for (KMessageWidget *message : messages) {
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
        result.append({message->text(), type, message->property("messageId").toString()});
    }
    return result;
}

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
    T *widget = module.findChild<T *>(QString::fromLatin1(name));
    if (!widget) {
        qFatal("no widget %s", name);
    }
    return widget;
}

void clickRow(QTreeView *view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    view->setCurrentIndex(index);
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
        auto module = std::make_unique<DeviceRulesModule>(nullptr, QVariantList());
        module->resize(640, 700);
        module->load();
        return module;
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

    void constructionBuildsNothing()
    {
        DeviceRulesModule module(nullptr, {});
        QVERIFY(module.findChildren<DevicesAndRulesDataStorage *>().isEmpty());
        QVERIFY(!module.findChild<QTreeView *>());
        QVERIFY(module.buttons().testFlag(KCModule::Apply));
        QVERIFY(helper->requests.isEmpty());
    }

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
        QVERIFY(!child<QPushButton>(*module, "backButton")->isVisibleTo(module.get()));

        auto *box = child<QCheckBox>(*module, "chBoxDeviceControl");
        QVERIFY(box->isChecked());
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        box->click();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toBool(), true);

        const int requestsBefore = helper->requests.size();
        module->load();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toBool(), false);
        QVERIFY(box->isChecked());
        QCOMPARE(module->findChildren<DevicesAndRulesDataStorage *>().size(), 1);
        QCOMPARE(module->findChildren<QTreeView *>(QStringLiteral("treeViewDevice")).size(), 1);
        QCOMPARE(helper->requests.size(), requestsBefore);
        QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);

        // Still one connection behind the box.
        box->click();
        QCOMPARE(changed.size(), 1);
    }

    void emptyDatabase()
    {
        auto module = openModule();
        QCOMPARE(child<QTreeView>(*module, "treeViewDevice")->model()->rowCount(), 0);
        QCOMPARE(child<QTreeView>(*module, "treeViewRules")->model()->rowCount(), 0);
        for (const char *name : {"buttonEditDevice", "buttonRemoveDevice", "buttonEditRule", "buttonRemoveRule"}) {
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

        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        box->click();
        box->click();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(changed.at(1).at(0).toBool(), false);

        // Apply on the lists page switches device control through the storage.
        box->click();
        module->save();
        QCOMPARE(helper->changes().size(), 1);
        QCOMPARE(helper->changes().first().arguments, (QVariantMap{{QStringLiteral("set_device_control_mode"), true}}));
        QVERIFY(child<QGroupBox>(*module, "gboxDevices")->isEnabled());
        QVERIFY(child<QGroupBox>(*module, "gboxRules")->isEnabled());
        QCOMPARE(changed.last().at(0).toBool(), false);
    }

    void switchingDeviceControlFails()
    {
        helper->changeReply.errorCode = 4;
        helper->changeReply.errorText = QStringLiteral("Authorization denied");
        auto module = openModule();
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        auto *box = child<QCheckBox>(*module, "chBoxDeviceControl");
        box->click();
        module->save();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Failed change device control tools (vexa-adm)")});
        QCOMPARE(shownMessages(*module).first().type, 3);
        // The group boxes follow the stored state, which did not change.
        QVERIFY(child<QGroupBox>(*module, "gboxDevices")->isEnabled());
        // changed(false) of the apply first, then the queued re-mark.
        QCOMPARE(changed.last().at(0).toBool(), false);
        QTRY_COMPARE(changed.last().at(0).toBool(), true);
    }

    void unreadableDatabase()
    {
        QFile devices(database->dir.filePath(QStringLiteral("devices.json")));
        QVERIFY(devices.open(QIODevice::WriteOnly));
        devices.write("{ not json");
        devices.close();
        TestDatabase::addRule("usb-storage", true);
        auto module = openModule();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Error update devices.")});
        QCOMPARE(child<QTreeView>(*module, "treeViewRules")->model()->rowCount(), 1);
        QVERIFY(child<QPushButton>(*module, "buttonAddDevice")->isEnabled());
    }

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
        QVERIFY(!child<QPushButton>(*module, "buttonEditRule")->isEnabled());
        clickRow(child<QTreeView>(*module, "treeViewRules"), 0);
        QVERIFY(child<QPushButton>(*module, "buttonRemoveRule")->isEnabled());
        // Keyboard movement alone does not enable them.
        auto *rules = child<QTreeView>(*module, "treeViewRules");
        static_cast<TableModel<Rule, RulesAdapter> *>(rules->model())->setItems(module->findChild<DevicesAndRulesDataStorage *>()->rules());
        child<QPushButton>(*module, "buttonRemoveRule")->setEnabled(false);
        rules->setFocus();
        QTest::keyClick(rules, Qt::Key_Down);
        QVERIFY(rules->currentIndex().isValid());
        QVERIFY(!child<QPushButton>(*module, "buttonRemoveRule")->isEnabled());
    }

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
        module->save();
        QCOMPARE(texts(*module), QStringList{QStringLiteral("Unknown error")});
        QVERIFY(helper->changes().isEmpty());
        QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);
    }

    void removeDevice_data()
    {
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("type");
        QTest::newRow("success") << 0 << QVariantMap() << "Changes applied successfully" << 0;
        QTest::newRow("warnings") << 0
                                  << QVariantMap{{QStringLiteral("warnings"), QStringLiteral("Process: /usr/sbin/vexa-adm commit ended with exit code: 1.")}}
                                  << "Applying the changes failed with a warning." << 2;
        QTest::newRow("refused") << 4 << QVariantMap() << "Applying changes occurred with errors" << 3;
    }

    void removeDevice()
    {
        QFETCH(int, errorCode);
        QFETCH(QVariantMap, data);
        QFETCH(QString, message);
        QFETCH(int, type);
        TestDatabase::addDevice("<b>Kingston</b>");
        TestDatabase::addDevice("SanDisk Cruzer");
        helper->changeReply.errorCode = errorCode;
        helper->changeReply.errorText = errorCode ? QStringLiteral("Authorization denied") : QString();
        helper->changeReply.data = data;
        helper->onChange = [](const QVariantMap &arguments) {
            if (arguments.contains(QStringLiteral("remove_device"))) {
                VEXA::DevicesFile::instance().remove(arguments.value(QStringLiteral("remove_device")).toString().toStdString());
            }
        };
        if (errorCode) {
            helper->onChange = nullptr;
        }
        auto module = openModule();
        QVERIFY(activate(module.get()));
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        auto *devices = child<QTreeView>(*module, "treeViewDevice");
        clickRow(devices, 0);

        QString title;
        answerNextQuestion(QMessageBox::Yes, &title);
        child<QPushButton>(*module, "buttonRemoveDevice")->click();
        QCOMPARE(title, QStringLiteral("Remove"));

        QCOMPARE(helper->changes().size(), 1);
        const QVariantMap arguments = helper->changes().first().arguments;
        QCOMPARE(helper->changes().first().helperId, QString::fromLatin1(Utils::HelperId));
        QCOMPARE(QStringList(arguments.keys()), (QStringList{QStringLiteral("languages"), QStringLiteral("lcmessages"), QStringLiteral("remove_device")}));
        QCOMPARE(arguments.value(QStringLiteral("remove_device")), QVariant(QStringLiteral("<b>Kingston</b>")));

        const QList<Shown> shown = shownMessages(*module);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, message);
        QCOMPARE(shown.first().type, type);
        QCOMPARE(shown.first().id, type == 0 ? QStringLiteral("success_changes_id") : QString());
        QCOMPARE(devices->model()->rowCount(), errorCode ? 2 : 1);
        QCOMPARE(child<QPushButton>(*module, "buttonRemoveDevice")->isEnabled(), errorCode != 0);
        // Removals leave the changed state alone, also when they fail.
        QTest::qWait(20);
        QVERIFY(changed.isEmpty());
        QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);

        if (!data.isEmpty() || errorCode) {
            QAction *details = module->messagesManager()->messages().first()->actions().value(0);
            QVERIFY(details);
            details->trigger();
            QVERIFY(module->messagesManager()->messages().first()->text().endsWith(
                errorCode ? QStringLiteral("Authorization denied") : QStringLiteral("exit code: 1.")));
        }
    }

    void removeAnsweredNo()
    {
        TestDatabase::addDevice("SanDisk Cruzer");
        auto module = openModule();
        QVERIFY(activate(module.get()));
        clickRow(child<QTreeView>(*module, "treeViewDevice"), 0);
        answerNextQuestion(QMessageBox::No);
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
        module->findChild<DevicesAndRulesDataStorage *>()->updateRules();
        // Only the rules list is refreshed, as after the removal of another rule.
        QVERIFY(activate(module.get()));
        auto *rules = child<QTreeView>(*module, "treeViewRules");
        static_cast<TableModel<Rule, RulesAdapter> *>(rules->model())->setItems(module->findChild<DevicesAndRulesDataStorage *>()->rules());
        clickRow(rules, 0);
        answerNextQuestion(QMessageBox::Yes);
        child<QPushButton>(*module, "buttonRemoveRule")->click();
        if (sent) {
            QCOMPARE(helper->changes().size(), 1);
            QCOMPARE(helper->changes().first().arguments.value(QStringLiteral("remove_rule")), QVariant(QStringLiteral("usb-storage")));
        } else {
            QVERIFY(helper->changes().isEmpty());
            QCOMPARE(texts(*module), QStringList{QStringLiteral("Delete is not available because this rule is in use on the device Kingston DataTraveler.")});
        }
    }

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
        clickRow(child<QTreeView>(*module, "treeViewDevice"), 0);
        clickRow(child<QTreeView>(*module, "treeViewRules"), 0);
        QWidget *target = module->findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        QString title;
        answerNextQuestion(QMessageBox::No, &title);
        QTest::keyClick(target, Qt::Key(key & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        QTest::qWait(50);
        QCOMPARE(title.isEmpty(), !question);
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

    void deleteWithoutCurrentRow()
    {
        TestDatabase::addRule("usb-storage", true);
        auto module = openModule();
        QVERIFY(activate(module.get()));
        auto *rules = child<QTreeView>(*module, "treeViewRules");
        rules->setFocus();
        QTRY_VERIFY(rules->hasFocus());
        rules->setCurrentIndex(QModelIndex());
        QString title;
        answerNextQuestion(QMessageBox::Yes, &title, 5);
        QTest::keyClick(rules, Qt::Key_Delete);
        QTest::qWait(100);
        QVERIFY(title.isEmpty());
        QVERIFY(shownMessages(*module).isEmpty());
        QVERIFY(helper->changes().isEmpty());
    }
};

QTEST_MAIN(DeviceRulesModuleTest)
#include "devicerulesmoduletest.moc"
