// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "audit.h"
#include "auditadapter.h"
#include "categoryadapter.h"
#include "device.h"
#include "itasksettings.h"
#include "macattribute.h"
#include "rule.h"
#include "rulesadapter.h"
#include "tablemodel.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class ConnectedMatchesWidget;
class GroupListModel;
class KMessageWidget;
class QSpacerItem;
class Ui_DeviceInfoWidget;
class UserListModel;

// The page on which one device is created or changed: name and enabled flag above the
// General (owner, group, permission bits, description, expressions), Mac (level and
// categories), Audit and Rules (linked rules) tabs. It only shows a copy of the stored
// device and turns what the user made of it into request arguments on demand.
class DeviceInfoWidget
    : public QWidget
    , public ITaskSettings
{
    Q_OBJECT
    Q_INTERFACES(ITaskSettings)

public:
    DeviceInfoWidget(Utils::TaskId task, const Device &device, const QList<Rule> &allRules, QWidget *parent = nullptr);
    ~DeviceInfoWidget() override;

    std::optional<Argument> argumentByParamId(Utils::ParameterId id) const override;
    Utils::TaskId taskId() const override;
    void reset() override;

    // Opens the import of a connected device's properties, for a new device.
    void inviteConnectedDevice() const;

    void addRule();
    void removeRule();

Q_SIGNALS:
    void modify(bool changed = true);

private:
    void setupGuiElementsDevice();
    void setupConnection();
    void addMacTab();
    void showInfoMessageAboutMac();
    // Undoes what the last decision about the Mac tab built, so that it can be decided anew.
    void clearMacTab();
    bool isMacAvailableOnSystem() const;
    int permissionsValue() const;
    unsigned long long categoriesValue() const;
    unsigned long long auditValue(Utils::ParameterId id) const;
    QList<Audit> auditDeviceList() const;
    QStringList rulesStringList() const;
    void updateAuditKeys();
    void switchShortcuts(int index);
    // The device as edited now, for the connected devices it takes; nothing while its
    // expressions cannot be read.
    std::optional<Device> editedDevice() const;
    void updateMatches();
    void showMatchCount();

    Ui_DeviceInfoWidget *ui;
    Utils::TaskId task;
    const Device device;
    const QList<Rule> allRules;
    UserListModel *userModel = nullptr;
    GroupListModel *groupModel = nullptr;
    TableModel<MacAttribute, CategoryAdapter> *categoryModel = nullptr;
    TableModel<Audit, AuditAdapter> *auditModel = nullptr;
    TableModel<Rule, RulesAdapter> *linkedRulesModel = nullptr;
    // The Mac tab as the form made it, to put it back when MAC becomes available.
    QString macTabText;
    QIcon macTabIcon;
    // What showInfoMessageAboutMac() changed, undone when the Mac tab is decided anew.
    KMessageWidget *macNotice = nullptr;
    QSpacerItem *macNoticeSpacer = nullptr;
    QList<QPointer<QWidget>> macHidden;
    bool connected = false;
    ConnectedMatchesWidget *matchesWidget = nullptr;
};
