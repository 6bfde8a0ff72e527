// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "activewindow.h"
#include "connectedmatchesmodel_testing.h"
#include "devicerulesmodule.h"
#include "messagesmanager.h"
#include "model/fakeconnecteddevices.h"
#include "modulefixture.h"
#include "statewidget.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Answers the first question box with the button given and keeps what it said.
class BoxAnswer : public QObject
{
public:
    explicit BoxAnswer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        m_timer.callOnTimeout(this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                m_timer.stop();
                title = box->windowTitle();
                text = box->text();
                defaultButton = box->standardButton(box->defaultButton());
                box->button(m_answer)->click();
            }
        });
        m_timer.start(10);
    }

    QString title;
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

} // namespace

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class SeatConfirmationTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<FakeHelper> helper;

    QString node(const char *name) const
    {
        return dir.filePath(QString::fromLatin1(name));
    }

    // The stored device in its editor, its two expressions set to these values (the second
    // of type KERNEL).
    std::unique_ptr<DeviceRulesModule> editDevice(const QString &subsystems, const QString &kernels)
    {
        auto module = std::make_unique<DeviceRulesModule>(nullptr, QVariantList());
        module->resize(820, 700);
        module->load();
        if (!activate(module.get())
            || !QMetaObject::invokeMethod(module.get(), "selectDeviceByName", Q_ARG(QString, QStringLiteral("Kingston DataTraveler")))) {
            return nullptr;
        }
        auto *table = module->findChild<QTableView *>(QStringLiteral("tableView"));
        if (!table) {
            return nullptr;
        }
        QAbstractItemModel *expressions = table->model();
        expressions->setData(expressions->index(0, 3), subsystems);
        expressions->setData(expressions->index(1, 0), int(Expression::ExpressionType::Kernel));
        expressions->setData(expressions->index(1, 3), kernels);
        return module;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
    }

    void init()
    {
        database = std::make_unique<TestDatabase>();
        helper = std::make_unique<FakeHelper>();
        TestDatabase::addDevice("Kingston DataTraveler");
        ConnectedMatchesModelTesting::setConnectedDevices({
            fakeConnectedDevice(dir.path(), "sda", "block", "Kingston DataTraveler", 0640, true),
            fakeConnectedDevice(dir.path(), "card0", "drm", "Virtio GPU", 0660),
            fakeConnectedDevice(dir.path(), "event3", "input", "AT Translated Set 2 keyboard", 0660),
        });
    }

    void cleanup()
    {
        ConnectedMatchesModelTesting::resetConnectedDevices();
        helper.reset();
        database.reset();
    }

    // Apply names every seat device the edit takes, at once (the editor's pause is not
    // waited for); Cancel sends nothing and keeps the editor with its edits, pending.
    void applyAsks_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("apply") << QMessageBox::Apply;
        QTest::newRow("cancel") << QMessageBox::Cancel;
    }

    void applyAsks()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        auto module = editDevice(QStringLiteral("drm|input|block"), QStringLiteral("card0|event3|sda"));
        QVERIFY(module);
        QSignalSpy changed(module.get(), qOverload<bool>(&KCModule::changed));
        BoxAnswer box(answer);
        module->save();

        QCOMPARE(box.title, QStringLiteral("Devices of the graphical login"));
        QVERIFY2(box.text.contains(QStringLiteral("\n• ") + node("card0") + QStringLiteral(" (graphics: Virtio GPU)")), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("\n• ") + node("event3") + QStringLiteral(" (input: AT Translated Set 2 keyboard)")), qPrintable(box.text));
        QVERIFY(!box.text.contains(node("sda")));
        QCOMPARE(box.defaultButton, QMessageBox::Cancel);
        auto *stack = module->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        if (answer == QMessageBox::Apply) {
            QCOMPARE(helper->changes().size(), 1);
            QCOMPARE(helper->changes().first().arguments.value(QStringLiteral("expressions")).toStringList(),
                (QStringList{QStringLiteral("SUBSYSTEM==drm|input|block"), QStringLiteral("KERNEL==card0|event3|sda")}));
            QCOMPARE(stack->currentIndex(), 0);
        } else {
            QVERIFY(helper->changes().isEmpty());
            QVERIFY(module->messagesManager()->messages().isEmpty());
            QCOMPARE(stack->currentIndex(), 2);
            QVERIFY(!changed.contains(QVariantList{false}));
            QCOMPARE(module->stateWidget()->state(), KCMZS::IdleState);
            // The edits are still there, and Apply asks again.
            BoxAnswer again(QMessageBox::Apply);
            module->save();
            QVERIFY(!again.title.isEmpty());
            QCOMPARE(helper->changes().size(), 1);
        }
    }

    // Switching device control on makes every stored record take its devices: Apply names the
    // seat's among them. Cancel switches nothing and keeps the choice pending; a record that
    // takes no seat device asks nothing.
    void switchingOnAsks_data()
    {
        QTest::addColumn<QString>("kernels");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::newRow("apply") << "event*" << QMessageBox::Apply << true;
        QTest::newRow("cancel") << "event*" << QMessageBox::Cancel << true;
        QTest::newRow("no seat device") << "mouse*" << QMessageBox::Cancel << false;
    }

    void switchingOnAsks()
    {
        QFETCH(QString, kernels);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        VEXA::Dev keyboards;
        keyboards.setName("keyboards");
        keyboards.setEnabled(true);
        keyboards.setUser("root");
        keyboards.setGroup("root");
        keyboards.setMode(0600);
        keyboards.expressions() = {"SUBSYSTEM==input", "KERNEL==" + kernels.toStdString()};
        VEXA::DevicesFile::instance().add(keyboards);
        helper->deviceControl = false;
        auto module = std::make_unique<DeviceRulesModule>(nullptr, QVariantList());
        module->resize(820, 700);
        module->load();
        QVERIFY(activate(module.get()));
        auto *box = module->findChild<QCheckBox *>(QStringLiteral("chBoxDeviceControl"));
        QVERIFY(box);
        box->click();
        BoxAnswer question(answer);
        module->save();

        const auto switches = [this] {
            const QList<FakeHelper::Request> changes = helper->changes();
            return std::count_if(changes.cbegin(), changes.cend(), [](const FakeHelper::Request &request) {
                // Switching on waits for its confirmation in a request of its own.
                return request.arguments.contains(QStringLiteral("set_device_control_mode"))
                    || request.arguments.contains(QStringLiteral("enable_device_control_within"));
            });
        };
        if (!asked) {
            QVERIFY(question.title.isEmpty());
            QCOMPARE(switches(), 1);
            return;
        }
        QCOMPARE(question.title, QStringLiteral("Devices of the graphical login"));
        QVERIFY2(question.text.contains(QStringLiteral("\n• ") + node("event3") + QStringLiteral(" (input: AT Translated Set 2 keyboard)")),
            qPrintable(question.text));
        QVERIFY(!question.text.contains(node("card0")));
        QCOMPARE(switches(), answer == QMessageBox::Apply ? 1 : 0);
        QCOMPARE(helper->deviceControl, answer == QMessageBox::Apply);
        QVERIFY(box->isChecked());
    }

    void noSeatDeviceNoQuestion()
    {
        auto module = editDevice(QStringLiteral("block"), QStringLiteral("sd*"));
        QVERIFY(module);
        BoxAnswer box(QMessageBox::Cancel);
        module->save();
        QVERIFY(box.title.isEmpty());
        QCOMPARE(helper->changes().size(), 1);
    }
};

QTEST_MAIN(SeatConfirmationTest)
#include "seatconfirmationtest.moc"
