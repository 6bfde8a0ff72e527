// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicerulesmodule.h"
#include "ui_devicerulesmodule.h"

#include "commitoutcome.h"
#include "connectedmatchesmodel.h"
#include "connectedmatcheswidget.h"
#include "deviceinfowidget.h"
#include "devicesandrulesdatastorage.h"
#include "itasksettings.h"
#include "kauthrunner.h"
#include "macattributes.h"
#include "messagesmanager.h"
#include "protocol.h"
#include "ruleinfowidget.h"
#include "seatconfirmation.h"
#include "shortcutsmanager.h"
#include "statewidget.h"
#include "switchconfirmation.h"
#include "unlisteddevicessetting.h"
#include "utils.h"

#include <KAuth/Action>
#include <KAuth/ActionReply>
#include <KLocalizedString>
#include <KMessageWidget>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaEnum>
#include <QTabWidget>
#include <QTimer>

#include <optional>

namespace {
// The field of an editor that holds a parameter the module can refuse.
QString fieldName(Utils::ParameterId parameter)
{
    switch (parameter) {
    case Utils::ParameterId::NewName:
        return QStringLiteral("deviceName");
    case Utils::ParameterId::RuleName:
        return QStringLiteral("nameRuleEdit");
    case Utils::ParameterId::Expressions:
        return QStringLiteral("expressionsWidget");
    default:
        return QString();
    }
}

} // namespace

DeviceRulesModule::DeviceRulesModule(QWidget *parent, const QVariantList &args)
    : KCMSS::SecurityKCModule(QString::fromLatin1(Utils::TranslationDomain), parent, args)
    , ui(new Ui_DeviceRulesModule)
{
    setResetButtonVisible(true);
    // Hosts mark Apply as needing administrator rights. Set here, before a host connects to
    // the module: setting it emits rootOnlyMessageChanged(), on which the KCModuleProxy of
    // KDE Frameworks 5.103 dereferences a null pointer, so kcmshell5 crashes when the
    // action is set later (in load(), say).
    setAuthAction(KAuthRunner::changeAction());
}

DeviceRulesModule::~DeviceRulesModule()
{
    // The shortcuts belong to widgets of this module; the registry lets go of them first.
    ShortcutsManager::instance()->clear();
    // The Ui object is no QObject and has to be deleted by hand. The widgets it points to are
    // children of the module and go with the QWidget base.
    delete ui;
}

// The first call builds the page; later calls put the existing one back to the stored state. A set
// storage pointer is the sign that initModule() has already run.
void DeviceRulesModule::access()
{
    if (storage) {
        onResetButtonHandlind();
        stateWidget()->resetState();
        return;
    }
    initModule();
    // Connected after initModule(), so signals sent during the set-up do not count as edits. The
    // direct connection updates isChanged before an emit returns, which the Back and Edit handlers
    // depend on when they read it.
    connect(
        this, qOverload<bool>(&KCModule::changed), this, [this](bool changed) { isChanged = changed; }, Qt::DirectConnection);
    isFirstAccess = false;
}

void DeviceRulesModule::defaults()
{
}

void DeviceRulesModule::initModule()
{
    stateWidget()->resetState();
    if (!isFirstAccess) {
        return;
    }
    ui->setupUi(this);

    // Disabled lists alone do not say why.
    deviceControlOffNotice = new KMessageWidget(
        i18nd(Utils::TranslationDomain, "Device connectivity control is off. Switch it on and apply to edit devices and rules."), ui->page);
    deviceControlOffNotice->setObjectName(QStringLiteral("messageDeviceControlOff"));
    deviceControlOffNotice->setMessageType(KMessageWidget::Information);
    deviceControlOffNotice->setCloseButtonVisible(false);
    deviceControlOffNotice->setWordWrap(true);
    ui->verticalLayout_3->insertWidget(0, deviceControlOffNotice);

    storage = new DevicesAndRulesDataStorage(this);
    connect(storage, &DevicesAndRulesDataStorage::error, this, [this](const QString &message, bool needMarkChanges, const QString &details) {
        if (needMarkChanges) {
            QTimer::singleShot(0, this, [this] { markAsChanged(); });
        }
        messagesManager()->newMessage(message, KCMZS::ErrorMessage, details, KCMZS::IdleState);
    });
    connect(storage, &DevicesAndRulesDataStorage::commitReport, this, &DeviceRulesModule::showCommitReport);
    connect(storage, &DevicesAndRulesDataStorage::seatDevicesTaken, this, [this](const QString &devices) {
        QVariantMap data{{Protocol::SeatDevices, devices}};
        showSeatWarning(CommitOutcome::take(data));
    });
    storage->update();

    devicesModel = new TableModel<Device, DevicesAdapter>(storage->devices(), this);
    rulesModel = new TableModel<Rule, RulesAdapter>(storage->rules(), this);
    connect(devicesModel, &QAbstractItemModel::rowsRemoved, this, [this] {
        const bool any = devicesModel->rowCount() > 0;
        ui->buttonEditDevice->setEnabled(any);
        ui->buttonRemoveDevice->setEnabled(any);
    });
    connect(rulesModel, &QAbstractItemModel::rowsRemoved, this, [this] {
        const bool any = rulesModel->rowCount() > 0;
        ui->buttonEditRule->setEnabled(any);
        ui->buttonRemoveRule->setEnabled(any);
    });

    devicesModel->setIconColumn(QIcon::fromTheme(QStringLiteral("gmc-device")), devicesModel->columnOf(QStringLiteral("name")));
    rulesModel->setIconColumn(QIcon::fromTheme(QStringLiteral("gmc-rule")), rulesModel->columnOf(QStringLiteral("name")));
    ui->treeViewDevice->setModel(devicesModel);
    ui->treeViewRules->setModel(rulesModel);

    ui->chBoxDeviceControl->setChecked(storage->deviceControlEnabled());
    connect(ui->chBoxDeviceControl, &QCheckBox::clicked, this, [this] { Q_EMIT changed(listsPageChanged()); });

    unlistedSetting = new UnlistedDevicesSetting(this);
    ui->verticalLayout_4->insertWidget(ui->verticalLayout_4->indexOf(ui->chBoxDeviceControl) + 1, unlistedSetting);
    // Made after the form, it would come last in the tab order; Tab reaches it where it stands.
    QWidget::setTabOrder(ui->chBoxDeviceControl, unlistedSetting->focusProxy());
    connect(unlistedSetting, &UnlistedDevicesSetting::changed, this, [this] { Q_EMIT changed(listsPageChanged()); });
    connect(unlistedSetting, &UnlistedDevicesSetting::error, this, [this](const QString &message, const QString &details) {
        messagesManager()->newMessage(message, KCMZS::ErrorMessage, details, KCMZS::IdleState);
    });
    connect(unlistedSetting, &UnlistedDevicesSetting::commitReport, this, &DeviceRulesModule::showCommitReport);
    connect(unlistedSetting, &UnlistedDevicesSetting::switchOutcome, this, &DeviceRulesModule::showSwitchOutcome);

    // One line per record: the views need not measure every row after each reload.
    ui->treeViewDevice->setUniformRowHeights(true);
    ui->treeViewRules->setUniformRowHeights(true);
    ui->treeViewDevice->header()->setSectionResizeMode(QHeaderView::Stretch);
    ui->treeViewRules->header()->setSectionResizeMode(QHeaderView::Stretch);
    showDeviceControlState();

    ui->backButton->hide();
    availableBackButton()->hide();

    viewsConnection();
    buttonsConnection();
    shortCutsSetup();
    // Last: the request waits for the helper in an event loop of its own, which must not lay
    // out the views before they are set up (their rows would stay without height).
    unlistedSetting->load();
}

// Return or Enter in a list opens the editor of its current row, as a double click does: the
// Edit button follows clicks only, so without this a keyboard could not open an editor, and
// the key would go on to the window's default button (OK, in kcmshell5).
bool DeviceRulesModule::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == ui->treeViewDevice || watched == ui->treeViewRules)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the numeric keypad carries KeypadModifier, which is masked out so that it
        // counts like Return. Ctrl+Return still has ControlModifier left and passes on to the base
        // class.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (watched == ui->treeViewDevice) {
                onEditDevice();
            } else {
                onEditRule();
            }
            return true;
        }
    }
    return SecurityKCModule::eventFilter(watched, event);
}

void DeviceRulesModule::viewsConnection()
{
    connect(ui->treeViewDevice, &QAbstractItemView::doubleClicked, this, &DeviceRulesModule::onEditDevice);
    connect(ui->treeViewRules, &QAbstractItemView::doubleClicked, this, &DeviceRulesModule::onEditRule);
    ui->treeViewDevice->installEventFilter(this);
    ui->treeViewRules->installEventFilter(this);
    connect(ui->treeViewDevice, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        ui->buttonEditDevice->setEnabled(index.isValid());
        ui->buttonRemoveDevice->setEnabled(index.isValid());
    });
    connect(ui->treeViewRules, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        ui->buttonEditRule->setEnabled(index.isValid());
        ui->buttonRemoveRule->setEnabled(index.isValid());
    });
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this](int index) {
        // A page's messages go with it, except the outcome of the apply that closes an editor.
        if (!keepOutcome) {
            messagesManager()->clearAllMessages();
        }
        availableBackButton()->setVisible(index != 0);
        // A switch ticked while an editor is open would be applied, or dropped, with its edits.
        ui->chBoxDeviceControl->setEnabled(index == 0);
        // The editors need the room; their record is what they change.
        unlistedSetting->setVisible(index == 0);
        if (index == 0) {
            shortCutsSetup();
        } else {
            messagesManager()->clearMessages(QStringLiteral("usage_short_cuts_id"));
        }
    });
}

void DeviceRulesModule::buttonsConnection()
{
    connect(availableBackButton(), &QAbstractButton::clicked, this, &DeviceRulesModule::onBackButton);
    connect(ui->buttonAddDevice, &QAbstractButton::clicked, this, &DeviceRulesModule::onAddDevice);
    connect(ui->buttonAddRule, &QAbstractButton::clicked, this, &DeviceRulesModule::onAddRule);
    connect(ui->buttonRemoveDevice, &QAbstractButton::clicked, this, &DeviceRulesModule::onRemoveDevice);
    connect(ui->buttonRemoveRule, &QAbstractButton::clicked, this, &DeviceRulesModule::onRemoveRule);
    connect(ui->buttonEditDevice, &QAbstractButton::clicked, this, &DeviceRulesModule::onEditDevice);
    connect(ui->buttonEditRule, &QAbstractButton::clicked, this, &DeviceRulesModule::onEditRule);
}

// Connecting, showing and hiding must all go through this method, so that they reach the same
// button: the frame's if there is one, else the form's.
QAbstractButton *DeviceRulesModule::availableBackButton() const
{
    if (QAbstractButton *frameButton = backButton()) {
        return frameButton;
    }
    return ui->backButton;
}

void DeviceRulesModule::onResetButtonHandlind()
{
    Q_EMIT changed(false);
    ui->chBoxDeviceControl->setChecked(storage->deviceControlEnabled());
    unlistedSetting->reset();
    if (auto *editor = qobject_cast<ITaskSettings *>(ui->stackedWidget->currentWidget())) {
        editor->reset();
    }
}

void DeviceRulesModule::postError(const QString &text) const
{
    messagesManager()->newMessage(text, KCMZS::ErrorMessage, QString(), KCMZS::IdleState);
}

void DeviceRulesModule::inflateInfoWidget(QWidget *widget) const
{
    if (!widget) {
        postError(i18nd(Utils::TranslationDomain, "Unknown error"));
        return;
    }
    ui->stackedWidget->addWidget(widget);
    ui->stackedWidget->setCurrentWidget(widget);
}

// Page 0 is never deleted, so a second call in a row does nothing. deleteLater() lets an editor
// whose own signal may have led here finish its handler before it is destroyed.
void DeviceRulesModule::deleteInfoWidget() const
{
    QWidget *current = ui->stackedWidget->currentWidget();
    if (ui->stackedWidget->currentIndex() != 0 && current) {
        current->deleteLater();
    }
    ui->stackedWidget->setCurrentIndex(0);
}

void DeviceRulesModule::onBackButton()
{
    // An apply that failed keeps the editor open with the edits: nothing is lost, and the
    // module stays changed for the editor, not for a device-control switch.
    if (isChanged && !handleUnsavedModifications()) {
        return;
    }
    Q_EMIT changed(false);
    deleteInfoWidget();
}

bool DeviceRulesModule::leaveEditor()
{
    // On the lists page the pending change is the device-control switch, in an editor its edits.
    if (isChanged && !handleUnsavedModifications()) {
        return false;
    }
    if (ui->stackedWidget->currentIndex() != 0) {
        Q_EMIT changed(false);
        deleteInfoWidget();
    }
    return true;
}

template<typename Editor>
void DeviceRulesModule::showEditor(Editor *editor)
{
    connect(editor, &Editor::modify, this, [this](bool changed) { Q_EMIT this->changed(changed); });
    // The connected devices the edited record takes are decided against every stored record.
    if (auto *matches = editor->template findChild<ConnectedMatchesWidget *>()) {
        matches->setStoredRecords(storage->devices(), storage->rules());
    }
    inflateInfoWidget(editor);
}

void DeviceRulesModule::onAddDevice()
{
    if (!leaveEditor()) {
        return;
    }
    auto *editor = new DeviceInfoWidget(Utils::TaskId::AddDevice, Device(), storage->rules(), this);
    showEditor(editor);
    editor->inviteConnectedDevice();
}

void DeviceRulesModule::onAddRule()
{
    if (!leaveEditor()) {
        return;
    }
    auto *editor = new RuleInfoWidget(Utils::TaskId::AddRule, Rule(), this);
    showEditor(editor);
}

void DeviceRulesModule::onEditDevice()
{
    // selectDeviceByName() asks about a pending change first.
    const QModelIndex index = ui->treeViewDevice->currentIndex();
    if (!index.isValid()) {
        return;
    }
    selectDeviceByName(devicesModel->items().at(index.row()).name());
}

void DeviceRulesModule::onEditRule()
{
    const QModelIndex index = ui->treeViewRules->currentIndex();
    if (!index.isValid()) {
        return;
    }
    selectRuleByName(rulesModel->items().at(index.row()).name());
}

namespace {
template<typename Record>
std::optional<Record> findByName(const QList<Record> &records, const QString &name)
{
    for (const Record &record : records) {
        if (record.name() == name) {
            return record;
        }
    }
    return std::nullopt;
}
} // namespace

void DeviceRulesModule::selectDeviceByName(const QString &name)
{
    // An open editor is replaced, not stacked below the new one; what it or the check box
    // holds is asked about first. The search is repeated, as an apply reloads the lists.
    if (findByName(storage->devices(), name) && leaveEditor()) {
        if (const std::optional<Device> found = findByName(storage->devices(), name)) {
            showEditor(new DeviceInfoWidget(Utils::TaskId::UpdateDevice, *found, storage->rules(), this));
            return;
        }
    }
    if (!findByName(storage->devices(), name)) {
        postError(i18nd(Utils::TranslationDomain, "Device %1 not found.", name));
    }
}

void DeviceRulesModule::selectRuleByName(const QString &name)
{
    if (findByName(storage->rules(), name) && leaveEditor()) {
        if (const std::optional<Rule> found = findByName(storage->rules(), name)) {
            showEditor(new RuleInfoWidget(Utils::TaskId::UpdateRule, *found, this));
            return;
        }
    }
    if (!findByName(storage->rules(), name)) {
        postError(i18nd(Utils::TranslationDomain, "Rule %1 not found.", name));
    }
}

void DeviceRulesModule::resetModels() const
{
    // storage->update(), step by step: the lists are reloaded while both models have let go
    // of their rows, so that the storage refills them in place rather than building second
    // copies next to the shown ones and freeing those after. The device-control query waits
    // in an event loop, so it runs once the models show their new rows.
    devicesModel->reloadItems([this] {
        rulesModel->reloadItems([this] {
            storage->updateRules();
            storage->updateDevices();
            return storage->rules();
        });
        return storage->devices();
    });
    storage->checkDeviceControl();
}

bool DeviceRulesModule::listsPageChanged() const
{
    return ui->chBoxDeviceControl->isChecked() != storage->deviceControlEnabled() || unlistedSetting->isChanged();
}

void DeviceRulesModule::showDeviceControlState() const
{
    const bool on = storage->deviceControlEnabled();
    ui->gboxDevices->setEnabled(on);
    ui->gboxRules->setEnabled(on);
    deviceControlOffNotice->setVisible(!on);
}

void DeviceRulesModule::shortCutsSetup()
{
    ShortcutsManager *shortcuts = ShortcutsManager::instance();
    // Runs at every return to the list page; without the clearing, the same keys would be
    // registered again each time.
    shortcuts->clear();
    shortcuts->reg(QKeySequence(Qt::CTRL | Qt::Key_N), this, [this] { onListsShortcut(&DeviceRulesModule::onAddDevice, &DeviceRulesModule::onAddRule); });
    shortcuts->reg(QKeySequence(Qt::Key_Delete), this, [this] { onListsShortcut(&DeviceRulesModule::onRemoveDevice, &DeviceRulesModule::onRemoveRule); });
}

void DeviceRulesModule::onListsShortcut(void (DeviceRulesModule::*onDevices)(), void (DeviceRulesModule::*onRules)())
{
    if (ui->stackedWidget->currentIndex() != 0) {
        return;
    }
    if (ui->treeViewDevice->hasFocus()) {
        (this->*onDevices)();
    } else if (ui->treeViewRules->hasFocus()) {
        (this->*onRules)();
    } else {
        messagesManager()->newMessageById(QStringLiteral("usage_short_cuts_id"),
            i18nd(Utils::TranslationDomain,
                "To use hotkeys, please set the focus to the desired table (if you do not have a mouse, you can use the TAB or SHIFT+TAB keys)."),
            KCMZS::InformationMessage,
            QString(),
            KCMZS::IdleState);
    }
}

void DeviceRulesModule::change()
{
    clearOutcome();
    lastApplyDone = false;
    if (ui->stackedWidget->currentIndex() == 0) {
        const bool wanted = ui->chBoxDeviceControl->isChecked();
        // Switched on, every stored record takes its devices: the seat's among them are named.
        // Cancelled, nothing is switched and the choice stays pending.
        if (wanted && !storage->deviceControlEnabled()
            && !SeatConfirmation::confirmDevices(ConnectedMatchesModel::storedSeatDevices(storage->devices(), storage->rules()))) {
            stateWidget()->resetState();
            return;
        }
        if (wanted && !storage->deviceControlEnabled()) {
            switchDeviceControlOn();
        } else {
            storage->setDeviceControlEnabled(wanted);
        }
        showDeviceControlState();
        // A setting that was not switched (cancelled or failed) stays chosen and pending.
        const bool unlistedDone = unlistedSetting->apply();
        stateWidget()->resetState();
        Q_EMIT changed(false);
        if (!unlistedDone) {
            QTimer::singleShot(0, this, [this] { markAsChanged(); });
        }
        // A failed switch keeps the box as the user set it, and the module changed for it; a
        // reverted one shows what is in force again, and leaves nothing pending.
        lastApplyDone = ui->chBoxDeviceControl->isChecked() == storage->deviceControlEnabled() && unlistedDone;
        return;
    }

    KAuth::Action action = KAuthRunner::changeAction();
    actionComposition(action);
    // An action without a name is the refusal; isValid() also asks the authorization
    // backend, which has its own opinion.
    if (action.name().isEmpty()) {
        stateWidget()->resetState();
        return;
    }
    // Cancelled: nothing is sent, the editor stays open with its edits and the module changed.
    if (!SeatConfirmation::confirm(ui->stackedWidget->currentWidget())) {
        stateWidget()->resetState();
        return;
    }
    addLocaleArgs(action);
    if (jobExec(action, true)) {
        resetModels();
        // The reload asked for the state in force; the box and the lists show it.
        ui->chBoxDeviceControl->setChecked(storage->deviceControlEnabled());
        showDeviceControlState();
        Q_EMIT changed(false);
        keepOutcome = true;
        deleteInfoWidget();
        keepOutcome = false;
        lastApplyDone = true;
    }
}

void DeviceRulesModule::switchDeviceControlOn()
{
    QElapsedTimer switched;
    switched.start();
    QVariantMap reply;
    if (!storage->enableDeviceControlWithin(Protocol::ConfirmWithinSeconds, &reply)) {
        return;
    }
    // The lists are editable while the user decides, as they are once the switch is kept.
    showDeviceControlState();
    showSwitchOutcome(SwitchConfirmation::ask(SwitchConfirmation::Switch::DeviceControl, SwitchConfirmation::secondsLeft(reply, switched), this));
    storage->checkDeviceControl();
    ui->chBoxDeviceControl->setChecked(storage->deviceControlEnabled());
}

void DeviceRulesModule::showSwitchOutcome(const SwitchConfirmation::Outcome &outcome) const
{
    switch (outcome.result) {
    case SwitchConfirmation::Outcome::Kept:
        return;
    case SwitchConfirmation::Outcome::Reverted:
        messagesManager()->newMessage(outcome.message, KCMZS::InformationMessage, outcome.details, KCMZS::IdleState);
        return;
    case SwitchConfirmation::Outcome::TooLate:
        messagesManager()->newMessage(outcome.message, KCMZS::WarningMessage, outcome.details, KCMZS::IdleState);
        return;
    case SwitchConfirmation::Outcome::Failed:
        messagesManager()->newMessage(outcome.message, KCMZS::ErrorMessage, outcome.details, KCMZS::IdleState);
        return;
    }
}

void DeviceRulesModule::clearOutcome() const
{
    messagesManager()->clearAllMessages();
}

void DeviceRulesModule::showField(Utils::ParameterId parameter) const
{
    QWidget *editor = ui->stackedWidget->currentWidget();
    const QString name = fieldName(parameter);
    QWidget *field = name.isEmpty() ? nullptr : editor->findChild<QWidget *>(name);
    if (!field) {
        return;
    }
    // Every tab page on the way up becomes current.
    for (QWidget *widget = field; widget && widget != editor; widget = widget->parentWidget()) {
        QWidget *stack = widget->parentWidget();
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(widget) >= 0) {
            tabs->setCurrentWidget(widget);
        }
    }
    // The expressions are edited in their table.
    auto *table = field->findChild<QAbstractItemView *>();
    (table ? table : field)->setFocus(Qt::OtherFocusReason);
}

void DeviceRulesModule::showSeatWarning(const CommitOutcome &outcome) const
{
    const QString seat = outcome.seatWarning();
    if (!seat.isEmpty()) {
        messagesManager()->newMessage(seat, KCMZS::WarningMessage, QString(), KCMZS::IdleState);
    }
}

void DeviceRulesModule::showCommitReport(const QString &notices, const QString &problems) const
{
    if (!problems.isEmpty()) {
        const QString details = notices.isEmpty() ? problems : problems + QLatin1Char('\n') + notices;
        messagesManager()->newMessage(
            i18nd(Utils::TranslationDomain, "The changes were saved, but the administration tool reports that they may not have reached every device."),
            KCMZS::WarningMessage,
            details,
            KCMZS::IdleState);
    } else if (!notices.isEmpty()) {
        messagesManager()->newMessage(
            i18nd(Utils::TranslationDomain, "The changes were saved, but the administration tool reports that they have not reached the devices yet."),
            KCMZS::InformationMessage,
            notices,
            KCMZS::IdleState);
    }
}

void DeviceRulesModule::actionComposition(KAuth::Action &action) const
{
    const auto *editor = qobject_cast<ITaskSettings *>(ui->stackedWidget->currentWidget());
    if (!editor) {
        postError(i18nd(Utils::TranslationDomain, "Unknown error"));
        action.setName(QString());
        return;
    }

    // The editor asks whether MAC is on for the level and again for the categories: one
    // answer serves the whole request.
    const MacAttributes::AnswerScope oneMacAnswer;
    QVariantMap arguments = action.arguments();
    const QMetaEnum parameters = QMetaEnum::fromType<Utils::ParameterId>();
    for (int i = 0; i < parameters.keyCount(); ++i) {
        const auto parameter = static_cast<Utils::ParameterId>(parameters.value(i));
        const std::optional<ITaskSettings::Argument> argument = editor->argumentByParamId(parameter);
        if (!argument) {
            continue;
        }
        if (!argument->second.isValid()) {
            QString text;
            if (parameter == Utils::ParameterId::NewName || parameter == Utils::ParameterId::RuleName) {
                text = i18nd(Utils::TranslationDomain, "Please indicate the name of the device.");
            } else if (parameter == Utils::ParameterId::Expressions) {
                text = i18nd(Utils::TranslationDomain, "At least one property must be added. For types ENV, ATTR, ATTRS you must specify a key.");
            }
            postError(text);
            showField(parameter);
            action.setName(QString());
            return;
        }
        arguments.insert(argument->first, argument->second);
    }
    arguments.insert(Utils::taskById(editor->taskId()), QVariant());
    action.setArguments(arguments);
}

void DeviceRulesModule::addLocaleArgs(KAuth::Action &action)
{
    KAuthRunner::addLocaleArgs(action);
}

bool DeviceRulesModule::jobExec(KAuth::Action &action, bool markChangedOnError)
{
    stateWidget()->waitState(KCMZS::ApplyingState);
    const KAuthRunner::Result result = KAuthRunner::execute(action);
    const bool success = result.errorCode == 0;
    if (!success) {
        messagesManager()->newMessage(i18nd(Utils::TranslationDomain, "Applying changes occurred with errors"),
            KCMZS::ErrorMessage,
            KAuthRunner::failureDetails(result),
            KCMZS::IdleState);
        if (markChangedOnError) {
            QTimer::singleShot(0, this, [this] { markAsChanged(); });
        }
    } else {
        // What the commit said although it succeeded is shown in place of the plain success.
        QVariantMap data = result.data;
        const QString notices = data.take(Protocol::CommitNotices).toString();
        const QString problems = data.take(Protocol::CommitProblems).toString();
        const CommitOutcome outcome = CommitOutcome::take(data);
        if (!data.isEmpty()) {
            messagesManager()->newMessage(i18nd(Utils::TranslationDomain, "Applying the changes failed with a warning."),
                KCMZS::WarningMessage,
                data.value(Protocol::Warnings).toStringList().join(QLatin1Char('\n')),
                KCMZS::IdleState);
        } else if (notices.isEmpty() && problems.isEmpty() && !outcome.udevNotRunning()) {
            messagesManager()->newMessageById(QStringLiteral("success_changes_id"), outcome.successText(), KCMZS::PositiveMessage, QString(), KCMZS::IdleState);
        }
        if (outcome.udevNotRunning() && problems.isEmpty()) {
            // Said plainly; the tool's own words stay in the details.
            messagesManager()->newMessage(CommitOutcome::udevNotRunningText(), KCMZS::InformationMessage, notices, KCMZS::IdleState);
        } else {
            showCommitReport(notices, problems);
        }
        showSeatWarning(outcome);
    }
    stateWidget()->resetState();
    return success;
}

bool DeviceRulesModule::questionMsgBox(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::NoButton);
    // Only Yes gives true. Closing the box counts as No, which in handleUnsavedModifications()
    // means that the changes are discarded.
    return box.exec() == QMessageBox::Yes;
}

bool DeviceRulesModule::handleUnsavedModifications()
{
    if (questionMsgBox(i18nd(Utils::TranslationDomain, "Changes were not saved."), i18nd(Utils::TranslationDomain, "Do you want to apply the changes?"))) {
        change();
        return lastApplyDone;
    }
    onResetButtonHandlind();
    return true;
}

void DeviceRulesModule::onRemoveDevice()
{
    const QModelIndex index = ui->treeViewDevice->currentIndex();
    if (!index.isValid()) {
        return;
    }
    if (!questionMsgBox(i18nd(Utils::TranslationDomain, "Remove"), i18nd(Utils::TranslationDomain, "Do you really want to remove this element?"))) {
        return;
    }
    clearOutcome();
    KAuth::Action action = KAuthRunner::changeAction();
    action.addArgument(Utils::taskById(Utils::TaskId::RemoveDevice), devicesModel->items().at(index.row()).name());
    addLocaleArgs(action);
    if (jobExec(action, false)) {
        storage->update();
        devicesModel->setItems(storage->devices());
        ui->buttonRemoveDevice->setEnabled(false);
        ui->buttonEditDevice->setEnabled(false);
    }
}

void DeviceRulesModule::onRemoveRule()
{
    const QModelIndex index = ui->treeViewRules->currentIndex();
    if (!index.isValid()) {
        return;
    }
    if (!questionMsgBox(i18nd(Utils::TranslationDomain, "Remove"), i18nd(Utils::TranslationDomain, "Do you really want to remove this element?"))) {
        return;
    }
    clearOutcome();
    const Rule rule = rulesModel->items().at(index.row());
    const Rule probe(rule.name(), rule.enabled());
    const QList<Device> devices = devicesModel->items();
    for (const Device &device : devices) {
        if (device.rules().contains(probe)) {
            postError(i18nd(Utils::TranslationDomain, "Delete is not available because this rule is in use on the device %1.", device.name()));
            return;
        }
    }
    KAuth::Action action = KAuthRunner::changeAction();
    action.addArgument(Utils::taskById(Utils::TaskId::RemoveRule), rule.name());
    addLocaleArgs(action);
    if (jobExec(action, false)) {
        storage->update();
        rulesModel->setItems(storage->rules());
        ui->buttonRemoveRule->setEnabled(false);
        ui->buttonEditRule->setEnabled(false);
    }
}
