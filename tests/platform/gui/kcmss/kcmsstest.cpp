// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "messagesmanager.h"
#include "securitykcmodule.h"
#include "statewidget.h"

#include <KBusyIndicatorWidget>
#include <KMessageWidget>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {
// A module that only counts how the frame calls it and lays out a form of its own
// on first access, as real modules do.
class CountingModule : public KCMSS::SecurityKCModule
{
public:
    CountingModule()
        : KCMSS::SecurityKCModule(QStringLiteral("zelta_kcm_devices_and_rules"), nullptr, {})
    {
    }
    void access() override
    {
        ++accessed;
        if (!layout()) {
            auto *box = new QVBoxLayout(this);
            box->addWidget(new QLabel(QStringLiteral("form"), this));
        }
    }
    void change() override
    {
        ++changed;
    }
    int accessed = 0;
    int changed = 0;
};

QString shownText(KMessageWidget *message)
{
    const QList<QLabel *> labels = message->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (!label->text().isEmpty()) {
            return label->text();
        }
    }
    return {};
}
} // namespace

class KcmssTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("expected");
        QTest::newRow("positive") << 0 << int(KMessageWidget::Positive);
        QTest::newRow("information") << 1 << int(KMessageWidget::Information);
        QTest::newRow("warning") << 2 << int(KMessageWidget::Warning);
        QTest::newRow("error") << 3 << int(KMessageWidget::Error);
    }

    void messageTypes()
    {
        QFETCH(int, type);
        QFETCH(int, expected);
        KCMZS::MessagesManager manager;
        manager.newMessage(QStringLiteral("text"), KCMZS::MessageType(type));
        QCOMPARE(manager.messages().size(), 1);
        KMessageWidget *message = manager.messages().first();
        QCOMPARE(int(message->messageType()), expected);
        QVERIFY(message->isCloseButtonVisible());
        QCOMPARE(shownText(message), QStringLiteral("text"));
    }

    // Device and rule names from the database end up in messages.
    void markupIsShownAsText()
    {
        KCMZS::MessagesManager manager;
        const QString name = QStringLiteral("Device <b>x</b><img src=\"/etc/passwd\"> not found.");
        manager.newMessage(name, KCMZS::ErrorMessage, QStringLiteral("<i>details</i>"));
        KMessageWidget *message = manager.messages().first();
        const QList<QLabel *> labels = message->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        for (QLabel *label : labels) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(shownText(message), name);
        message->actions().first()->trigger();
        QCOMPARE(shownText(message), name + QStringLiteral("\n\n<i>details</i>"));
    }

    void detailsBehindAnAction()
    {
        KCMZS::MessagesManager manager;
        manager.newMessage(QStringLiteral("Applying changes occurred with errors"), KCMZS::ErrorMessage, QStringLiteral("Authorization denied"));
        manager.newMessage(QStringLiteral("no details"), KCMZS::ErrorMessage);
        KMessageWidget *withDetails = manager.messages().at(0);
        QCOMPARE(withDetails->actions().size(), 1);
        QCOMPARE(manager.messages().at(1)->actions().size(), 0);

        QAction *details = withDetails->actions().first();
        QCOMPARE(shownText(withDetails), QStringLiteral("Applying changes occurred with errors"));
        details->trigger();
        QVERIFY(shownText(withDetails).endsWith(QStringLiteral("\n\nAuthorization denied")));
        details->trigger();
        QCOMPARE(shownText(withDetails), QStringLiteral("Applying changes occurred with errors"));
    }

    // What a person sees: once Details is on, the message grows until its label has the
    // height its whole text needs at the label's width, and shrinks back when it is off.
    void detailsFitTheMessage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("details");
        const QString reasons = QStringLiteral("a record with this name already exists\n"
                                               "expression \"DEVPATH==\" has an empty value\n"
                                               "Device \"Kingston\" is not controlled, it gets no rule line: its line would take every device node");
        QTest::newRow("wide window") << 1280 << reasons;
        QTest::newRow("default size") << 820 << reasons;
        QTest::newRow("one long line, narrow") << 500 << QString(QStringLiteral("very long reason ")).repeated(20);
    }

    void detailsFitTheMessage()
    {
        QFETCH(int, width);
        QFETCH(QString, details);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *manager = new KCMZS::MessagesManager(&window);
        layout->addWidget(manager);
        layout->addStretch(1);
        window.resize(width, 620);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        manager->newMessage(QStringLiteral("Applying changes occurred with errors"), KCMZS::ErrorMessage, details);
        KMessageWidget *message = manager->messages().first();
        QLabel *label = nullptr;
        for (QLabel *candidate : message->findChildren<QLabel *>()) {
            if (candidate->text() == QLatin1String("Applying changes occurred with errors")) {
                label = candidate;
            }
        }
        QVERIFY(label);
        QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
        const int collapsed = message->height();

        message->actions().first()->trigger();
        QVERIFY(label->text().endsWith(details));
        const auto fits = [&] {
            return label->height() >= label->heightForWidth(label->width())
                && message->rect().contains(label->geometry().translated(label->parentWidget()->mapTo(message, QPoint()))) && message->height() > collapsed;
        };
        QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("label %1 high, its text needs %2").arg(label->height()).arg(label->heightForWidth(label->width()))));

        message->actions().first()->trigger();
        QTRY_COMPARE(message->height(), collapsed);
    }

    void messagesById()
    {
        KCMZS::MessagesManager manager;
        manager.newMessage(QStringLiteral("error"), KCMZS::ErrorMessage);
        manager.newMessageById(QStringLiteral("usage_short_cuts_id"), QStringLiteral("hint 1"), KCMZS::InformationMessage);
        manager.newMessageById(QStringLiteral("success_changes_id"), QStringLiteral("done"), KCMZS::PositiveMessage);
        manager.newMessageById(QStringLiteral("usage_short_cuts_id"), QStringLiteral("hint 2"), KCMZS::InformationMessage);

        QStringList texts;
        for (KMessageWidget *message : manager.messages()) {
            texts << shownText(message);
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("error"), QStringLiteral("done"), QStringLiteral("hint 2")}));

        manager.clearMessages(QStringLiteral("usage_short_cuts_id"));
        QCOMPARE(manager.messages().size(), 2);
        manager.clearMessages(QStringLiteral("usage_short_cuts_id"));
        QCOMPARE(manager.messages().size(), 2);
        manager.clearMessages(QStringLiteral("success_changes_id"));
        QCOMPARE(manager.messages().size(), 1);
        QCOMPARE(shownText(manager.messages().first()), QStringLiteral("error"));
    }

    void closedMessageGoes()
    {
        KCMZS::MessagesManager manager;
        manager.show();
        manager.newMessage(QStringLiteral("error"), KCMZS::ErrorMessage);
        QPointer<KMessageWidget> message = manager.messages().first();
        message->animatedHide();
        QTRY_VERIFY(!message);
        QVERIFY(manager.messages().isEmpty());
        QVERIFY(!manager.isVisible());
    }

    void oldestAnonymousMessagesGiveWay()
    {
        KCMZS::MessagesManager manager;
        manager.newMessageById(QStringLiteral("success_changes_id"), QStringLiteral("kept"), KCMZS::PositiveMessage);
        for (int i = 0; i < KCMZS::MessagesManager::MaximumMessages + 3; ++i) {
            manager.newMessage(QString::number(i), KCMZS::ErrorMessage);
        }
        const QList<KMessageWidget *> shown = manager.messages();
        QCOMPARE(shown.size(), KCMZS::MessagesManager::MaximumMessages + 1);
        QCOMPARE(shownText(shown.first()), QStringLiteral("kept"));
        QCOMPARE(shownText(shown.at(1)), QStringLiteral("3"));
        QCOMPARE(shownText(shown.last()), QString::number(KCMZS::MessagesManager::MaximumMessages + 2));
    }

    void stateWidget()
    {
        QWidget window;
        auto *state = new KCMZS::StateWidget(&window);
        window.show();
        auto *indicator = state->findChild<KBusyIndicatorWidget *>();
        QVERIFY(indicator);
        QVERIFY(!state->isVisible());

        state->waitState(KCMZS::ApplyingState);
        QCOMPARE(state->state(), KCMZS::ApplyingState);
        QVERIFY(indicator->isVisible());

        state->resetState();
        QCOMPARE(state->state(), KCMZS::IdleState);
        QVERIFY(!state->isVisible());
    }

    void hostCallsAreMapped()
    {
        CountingModule module;
        QVERIFY(!module.isValid());
        QVERIFY(module.messagesManager());
        QVERIFY(module.stateWidget());
        QVERIFY(!module.backButton());

        module.load();
        QCOMPARE(module.accessed, 1);
        QVERIFY(module.isValid());
        module.save();
        QCOMPARE(module.changed, 1);
        module.load();
        QCOMPARE(module.accessed, 2);
        QCOMPARE(module.changed, 1);

        // Messages and the indicator sit above the module's own form.
        auto *box = qobject_cast<QBoxLayout *>(module.layout());
        QVERIFY(box);
        QWidget *top = box->itemAt(0)->widget();
        QVERIFY(top);
        QVERIFY(top->isAncestorOf(module.messagesManager()));
        QVERIFY(top->isAncestorOf(module.stateWidget()));
        QCOMPARE(box->indexOf(top), 0);
        QCOMPARE(box->count(), 2);
    }

    void resetButton()
    {
        CountingModule module;
        module.setResetButtonVisible(true);
        QVERIFY(module.buttons().testFlag(KCModule::Apply));
        QVERIFY(!module.buttons().testFlag(KCModule::Default));
        module.setResetButtonVisible(false);
        QVERIFY(!module.buttons().testFlag(KCModule::Apply));
        QVERIFY(!module.isResetButtonVisible());
    }
};

QTEST_MAIN(KcmssTest)
#include "kcmsstest.moc"
