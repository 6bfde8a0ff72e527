// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "devicesadapter.h"
#include "rulesadapter.h"
#include "securitykcmodule.h"
#include "switchconfirmation.h"
#include "tablemodel.h"
#include "utils.h"

#include <QVariantList>

class CommitOutcome;
class DevicesAndRulesDataStorage;
class KMessageWidget;
class Ui_DeviceRulesModule;
class QAbstractButton;

namespace KAuth {
class Action;
}

// The device-access settings page: the lists of devices and rules on page 0 of a stacked
// widget, one editor page at a time above them. Every change goes to the helper as a
// KAuth request; the database is only ever read here.
class UnlistedDevicesSetting;

class DeviceRulesModule : public KCMSS::SecurityKCModule
{
    Q_OBJECT

public:
    DeviceRulesModule(QWidget *parent, const QVariantList &args);
    ~DeviceRulesModule() override;

public Q_SLOTS:
    // First call builds the page; later calls (Reset) drop unsaved changes.
    void access() override;
    // Apply: the device-control switch on the lists page, the open editor otherwise.
    void change() override;
    void defaults() override;
    void selectDeviceByName(const QString &name);
    void selectRuleByName(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initModule();
    void viewsConnection();
    void buttonsConnection();
    QAbstractButton *availableBackButton() const;
    void onResetButtonHandlind();
    void inflateInfoWidget(QWidget *widget) const;
    void deleteInfoWidget() const;
    void onBackButton();
    void onAddDevice();
    void onEditDevice();
    void onRemoveDevice();
    void onAddRule();
    void onEditRule();
    void onRemoveRule();
    void resetModels() const;
    void shortCutsSetup();
    // The lists are editable, and the check box shows, exactly what the storage holds.
    void showDeviceControlState() const;

    void actionComposition(KAuth::Action &action) const;
    void addLocaleArgs(KAuth::Action &action);
    // Runs the request through the module's one path to the helper and shows its outcome.
    bool jobExec(KAuth::Action &action, bool markChangedOnError);
    static bool questionMsgBox(const QString &title, const QString &text);
    // Asks whether to apply or drop the pending change; false when it is still pending
    // (the apply failed or was refused), so the caller must not leave or replace the page.
    bool handleUnsavedModifications();
    // Drops the current page's messages before an apply or a removal shows its outcome.
    void clearOutcome() const;
    // The page that holds the field of a refused parameter becomes current, with the focus.
    void showField(Utils::ParameterId parameter) const;
    // What a commit that succeeded still said: a warning for its problems, else an
    // information for its notices, with the tool's text in the details.
    void showCommitReport(const QString &notices, const QString &problems) const;
    // The connected devices of the graphical seat that records take, in a warning.
    void showSeatWarning(const CommitOutcome &outcome) const;
    // Switches device control on with a window for the user's confirmation, and asks for it.
    void switchDeviceControlOn();
    // What became of a switch that waited for its confirmation, when it was not kept.
    void showSwitchOutcome(const SwitchConfirmation::Outcome &outcome) const;
    // An open editor is closed, after the question about unsaved changes; false when the
    // user's edits are still pending and the editor stays.
    bool leaveEditor();

    void postError(const QString &text) const;
    template<typename Editor>
    void showEditor(Editor *editor);
    void onListsShortcut(void (DeviceRulesModule::*onDevices)(), void (DeviceRulesModule::*onRules)());

    Ui_DeviceRulesModule *ui;
    TableModel<Device, DevicesAdapter> *devicesModel = nullptr;
    TableModel<Rule, RulesAdapter> *rulesModel = nullptr;
    DevicesAndRulesDataStorage *storage = nullptr;
    bool isChanged = false;
    bool isFirstAccess = true;
    // Set by change(): whether the last apply left nothing pending.
    bool lastApplyDone = false;
    // While an apply closes its editor, the apply's outcome stays shown on the lists page.
    bool keepOutcome = false;
    KMessageWidget *deviceControlOffNotice = nullptr;
    UnlistedDevicesSetting *unlistedSetting = nullptr;
    // Whether the lists page holds a switch not applied yet.
    bool listsPageChanged() const;
};
