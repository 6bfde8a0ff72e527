// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthrunner_testing.h"
#include "protocol.h"
#include "switchconfirmdialog.h"
#include "utils.h"

#include <KAuth/Action>
#include <KMessageWidget>

#include <vexa/databasedirectory_testing.h>
#include <vexa/dev.h>
#include <vexa/devicesfile.h>
#include <vexa/rule.h>
#include <vexa/rulesfile.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

// Stands in for the helper: answers the device-control query with its own state, records
// every request and answers changes with the reply the test chose. A switch that waits for
// its confirmation is kept, reverted or left to time out in its dialog as switchAnswer says,
// and undone as the root side would.
class FakeHelper
{
public:
    struct Request
    {
        QString name;
        QString helperId;
        QVariantMap arguments;
    };

    FakeHelper()
    {
        KAuthRunnerTesting::setExecutor([this](const KAuth::Action &action) {
            // The identifier KAuthRunner adds to every request is its own business.
            QVariantMap arguments = action.arguments();
            arguments.remove(Protocol::RequestId);
            requests.append({action.name(), action.helperId(), arguments});
            KAuthRunner::Result result;
            if (action.name() == Utils::accessActionName()) {
                if (arguments.contains(QStringLiteral("get_device_control_mode"))) {
                    result.data.insert(QStringLiteral("state"), deviceControl);
                } else if (arguments.contains(QStringLiteral("mac_check_enabled"))) {
                    result.data.insert(QStringLiteral("enabled"), macEnabled);
                    if (macFlips) {
                        macEnabled = !macEnabled;
                    }
                } else if (arguments.contains(QStringLiteral("get_unlisted_devices")) && !unlisted.isEmpty()) {
                    result.data.insert(QStringLiteral("unlisted_devices"), unlisted);
                } else if (arguments.contains(QStringLiteral("list_unlisted_devices"))) {
                    result.data.insert(QStringLiteral("unlisted_connected"), unlistedConnected);
                }
                if (onAccess) {
                    onAccess(arguments);
                }
                return KAuthRunnerTesting::answer(action, result);
            }
            if (arguments.contains(QStringLiteral("confirm_switch")) || arguments.contains(QStringLiteral("revert_switch"))) {
                return KAuthRunnerTesting::answer(action, answerConfirmation(arguments));
            }
            result = changeReply;
            if (result.errorCode == 0 && arguments.contains(QStringLiteral("set_device_control_mode"))) {
                deviceControl = arguments.value(QStringLiteral("set_device_control_mode")).toBool();
            }
            if (result.errorCode == 0 && confirmMsLeft >= 0
                && (arguments.contains(QStringLiteral("enable_device_control_within")) || arguments.contains(QStringLiteral("confirm_within")))) {
                result.data.insert(QStringLiteral("confirm_ms_left"), confirmMsLeft);
            }
            if (result.errorCode == 0 && arguments.contains(QStringLiteral("enable_device_control_within"))) {
                deviceControlBefore = deviceControl;
                deviceControl = true;
                answerSwitchDialog();
            }
            if (result.errorCode == 0 && arguments.contains(QStringLiteral("set_unlisted_devices"))) {
                unlistedBefore = unlisted;
                unlisted = arguments.value(QStringLiteral("set_unlisted_devices")).toString();
                if (arguments.contains(QStringLiteral("confirm_within"))) {
                    answerSwitchDialog();
                }
            }
            if (onChange) {
                onChange(arguments);
            }
            return KAuthRunnerTesting::answer(action, result);
        });
    }
    ~FakeHelper()
    {
        KAuthRunnerTesting::resetExecutor();
    }
    FakeHelper(const FakeHelper &) = delete;
    FakeHelper &operator=(const FakeHelper &) = delete;

    // The change requests, without the state queries.
    QList<Request> changes() const
    {
        QList<Request> result;
        for (const Request &request : requests) {
            if (request.name == Utils::changeActionName()) {
                result.append(request);
            }
        }
        return result;
    }

    // Each question whether MAC is on: in the real helper one run of the MAC status tool.
    int macAsks() const
    {
        return int(std::count_if(
            requests.cbegin(), requests.cend(), [](const Request &request) { return request.arguments.contains(QStringLiteral("mac_check_enabled")); }));
    }

    // The MAC state the helper reports; with macFlips it switches after every answer, as
    // if someone switched MAC between two asks.
    bool macEnabled = false;
    bool macFlips = false;

    // Once the countdown dialog shows: "keep" or "revert" clicks that button, "wait" lets the
    // countdown run out, "late" keeps after the root side's deadline. countdownShown holds the
    // countdown's first text.
    QString switchAnswer = QStringLiteral("keep");
    QString countdownShown;
    // The reply to a confirmation or revert, when it is to fail.
    KAuthRunner::Result confirmationFailure;
    // The milliseconds of the window that the reply to a switch says are left; -1: none.
    int confirmMsLeft = -1;

    bool deviceControl = true;
    bool deviceControlBefore = true;
    QString unlistedBefore;
    // What devices that no record lists get (empty: the helper names no setting), and the
    // JSON list of those connected now.
    QString unlisted = QStringLiteral("allow");
    QString unlistedConnected = QStringLiteral("[]");
    KAuthRunner::Result changeReply;
    // Runs as the helper would while it handles a change, e.g. to write the database.
    std::function<void(const QVariantMap &)> onChange;
    // Runs as the helper answers a query.
    std::function<void(const QVariantMap &)> onAccess;
    QList<Request> requests;

private:
    // Looks for the countdown until it shows; a countdown that closes at once is never seen.
    void answerSwitchDialog()
    {
        m_poll = std::make_unique<QTimer>();
        QTimer *poll = m_poll.get();
        poll->callOnTimeout([this, poll] {
            auto *dialog = qobject_cast<SwitchConfirmDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            poll->stop();
            countdownShown = dialog->findChild<QLabel *>(QStringLiteral("labelCountdown"))->text();
            if (switchAnswer == QLatin1String("keep") || switchAnswer == QLatin1String("late")) {
                dialog->findChild<QAbstractButton *>(QStringLiteral("buttonKeep"))->click();
            } else if (switchAnswer == QLatin1String("revert")) {
                dialog->findChild<QAbstractButton *>(QStringLiteral("buttonRevert"))->click();
            }
        });
        poll->start(5);
    }

    std::unique_ptr<QTimer> m_poll;

    KAuthRunner::Result answerConfirmation(const QVariantMap &arguments)
    {
        if (confirmationFailure.errorCode != 0) {
            return confirmationFailure;
        }
        KAuthRunner::Result result;
        const bool confirming = arguments.contains(QStringLiteral("confirm_switch"));
        const QString which = arguments.value(confirming ? QStringLiteral("confirm_switch") : QStringLiteral("revert_switch")).toString();
        const bool undo = !confirming || switchAnswer == QLatin1String("late");
        if (undo && which == QLatin1String("device_control")) {
            deviceControl = deviceControlBefore;
        } else if (undo) {
            unlisted = unlistedBefore;
        }
        if (confirming) {
            result.data.insert(QStringLiteral("switch_kept"), !undo);
        }
        return result;
    }
};

// A device-access database of its own in a temporary directory.
class TestDatabase
{
public:
    TestDatabase()
    {
        VEXA::DatabaseDirectoryTesting::setDirectory(dir.path().toStdString());
    }
    ~TestDatabase()
    {
        VEXA::DatabaseDirectoryTesting::resetDirectory();
    }
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    static void addRule(const std::string &name, bool enabled, const std::list<std::string> &expressions = {"SUBSYSTEM==usb"})
    {
        VEXA::Rule rule;
        rule.setName(name);
        rule.setEnabled(enabled);
        rule.expressions() = expressions;
        VEXA::RulesFile::instance().add(rule);
    }

    static void addDevice(const std::string &name, const std::list<std::string> &rules = {})
    {
        VEXA::Dev dev;
        dev.setName(name);
        dev.setEnabled(true);
        dev.setUser("root");
        dev.setGroup("plugdev");
        dev.setMode(0660);
        dev.expressions() = {"SUBSYSTEM==block", "ATTRS{idVendor}==0951"};
        dev.rules() = rules;
        VEXA::DevicesFile::instance().add(dev);
    }

    QTemporaryDir dir;
};

// While it lives, answers the first question box that shows with the given button (and
// records its title), or, for Reject, closes the first other modal dialog (the device
// chooser a new device editor opens).
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        m_timer.callOnTimeout(this, &ModalAnswerer::poll);
        m_timer.start(10);
    }
    static constexpr QMessageBox::StandardButton Reject = QMessageBox::Cancel;

    QString title;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (m_answer == Reject) {
            if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && !box) {
                m_timer.stop();
                dialog->reject();
            }
            return;
        }
        if (box) {
            m_timer.stop();
            title = box->windowTitle();
            box->button(m_answer)->click();
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};
