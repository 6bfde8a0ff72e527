// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthrunner_testing.h"
#include "protocol.h"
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

// Stands in for the helper: answers the device-control query with its own state, records
// every request and answers changes with the reply the test chose.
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
            result = changeReply;
            if (result.errorCode == 0 && arguments.contains(QStringLiteral("set_device_control_mode"))) {
                deviceControl = arguments.value(QStringLiteral("set_device_control_mode")).toBool();
            }
            if (result.errorCode == 0 && arguments.contains(QStringLiteral("set_unlisted_devices"))) {
                unlisted = arguments.value(QStringLiteral("set_unlisted_devices")).toString();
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

    bool deviceControl = true;
    // The MAC state the helper reports; with macFlips it switches after every answer, as
    // if someone switched MAC between two asks.
    bool macEnabled = false;
    bool macFlips = false;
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
