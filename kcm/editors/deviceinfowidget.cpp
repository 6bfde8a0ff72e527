// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "deviceinfowidget.h"

#include "choiceruledialog.h"
#include "connectedmatchesmodel.h"
#include "connectedmatcheswidget.h"
#include "editorfields.h"
#include "grouplistmodel.h"
#include "macattributes.h"
#include "shortcutsmanager.h"
#include "ui_deviceinfowidget.h"
#include "userlistmodel.h"
#include "utils.h"

#include <KLocalizedString>
#include <KMessageWidget>

#include <quoradmin/mode.h>

#include <QCheckBox>
#include <QComboBox>
#include <QConcatenateTablesProxyModel>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTabBar>

#include <algorithm>

namespace {

// The permission boxes and the Unix bit each stands for.
struct PermissionBox
{
    // A pointer to member, so that one static table serves every widget: each applies it to its
    // own form with ui->*.
    QCheckBox *Ui_DeviceInfoWidget::*box;
    int bit;
};

// The values are octal. Set-up and permissionsValue() both walk this table, so a box and its bit
// are paired in this one place. Stored permissions of 0640 check user read, user write and group
// read.
const PermissionBox PermissionBoxes[] = {
    {&Ui_DeviceInfoWidget::chBoxUserRead, 0400},
    {&Ui_DeviceInfoWidget::chBoxUserWrite, 0200},
    {&Ui_DeviceInfoWidget::chBoxUserExe, 0100},
    {&Ui_DeviceInfoWidget::chBoxGroupRead, 040},
    {&Ui_DeviceInfoWidget::chBoxGroupWrite, 020},
    {&Ui_DeviceInfoWidget::chBoxGroupExe, 010},
    {&Ui_DeviceInfoWidget::chBoxOthersRead, 04},
    {&Ui_DeviceInfoWidget::chBoxOthersWrite, 02},
    {&Ui_DeviceInfoWidget::chBoxOthersExe, 01},
};

// Bit r of a 64-bit mask stands for the entry of rank r.
unsigned long long rankBit(int rank)
{
    // The remainder keeps the shift below 64, where a larger one would be undefined. Rank 3 gives
    // 8, and rank 64 wraps round to bit 0.
    return 1ULL << (static_cast<unsigned>(rank) % 64U);
}

// The stored name of the entry added for an account the list lacks.
constexpr int StoredAccountRole = Qt::UserRole + 100;

// The account list as the combo box offers it: the model itself, or, for a stored name the
// list lacks (an account the name service does not enumerate, or one removed since), the
// model followed by one entry that shows that name as not found, so that it stays current
// and is sent unchanged until the user picks another. The added models go with the list.
QAbstractItemModel *withStoredAccount(QAbstractItemModel *accounts, const QString &name)
{
    if (name.isEmpty() || !accounts->match(accounts->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
        return accounts;
    }
    auto *missing = new QStandardItemModel(accounts);
    auto *item = new QStandardItem(i18nd(Utils::TranslationDomain, "%1 (not found)", name));
    item->setData(name, StoredAccountRole);
    missing->appendRow(item);
    auto *offered = new QConcatenateTablesProxyModel(accounts);
    offered->addSourceModel(accounts);
    offered->addSourceModel(missing);
    return offered;
}

// Makes current the entry of this name, or the one added for it.
void selectAccount(QComboBox *combo, const QString &name)
{
    int index = combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        index = combo->findData(name, StoredAccountRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

// The account to send: the name of the chosen entry.
QString accountValue(const QComboBox *combo)
{
    const QVariant stored = combo->currentData(StoredAccountRole);
    return stored.isValid() ? stored.toString() : combo->currentText();
}

} // namespace

DeviceInfoWidget::DeviceInfoWidget(Utils::TaskId task, const Device &device, const QList<Rule> &allRules, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_DeviceInfoWidget)
    , task(task)
    , device(device)
    , allRules(allRules)
{
    ui->setupUi(this);
    // Account names can be long; the description beside the lists gets the room instead.
    for (QComboBox *combo : {ui->comboUser, ui->comboGroup}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
    }
    const int macTab = ui->tabWidgetOfDevice->indexOf(ui->tabMac);
    macTabText = ui->tabWidgetOfDevice->tabText(macTab);
    macTabIcon = ui->tabWidgetOfDevice->tabIcon(macTab);
    ui->deviceName->setValidator(EditorFields::createNameValidator(ui->deviceName));
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->tabWidgetOfDevice), EditorFields::createNameHint(ui->deviceName));
    // Pasted rich text arrives as its plain text: the description is sent as such.
    ui->textEditDescription->setAcceptRichText(false);
    // The connected devices the device takes get a tab of their own, whose title counts them
    // while the other tabs are edited; a warning about the seat's devices stands above the tabs.
    matchesWidget = new ConnectedMatchesWidget(this);
    matchesWidget->setObjectName(QStringLiteral("tabConnected"));
    ui->tabWidgetOfDevice->addTab(matchesWidget, QIcon::fromTheme(QStringLiteral("drive-removable-media")), QString());
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->tabWidgetOfDevice), matchesWidget->seatWarning());
    connect(matchesWidget->model(), &ConnectedMatchesModel::matched, this, &DeviceInfoWidget::showMatchCount);
    showMatchCount();
    matchesWidget->setStoredRecords({}, allRules);
    setupGuiElementsDevice();
    connect(ui->tabWidgetOfDevice, &QTabWidget::currentChanged, this, &DeviceInfoWidget::switchShortcuts);
    connect(this, &DeviceInfoWidget::modify, this, &DeviceInfoWidget::updateMatches);
    updateMatches();
}

DeviceInfoWidget::~DeviceInfoWidget()
{
    delete ui;
}

void DeviceInfoWidget::setupGuiElementsDevice()
{
    ui->tabWidgetOfDevice->tabBar()->setDocumentMode(true);
    ui->tabWidgetOfDevice->tabBar()->setExpanding(true);

    // The account lists are read anew each time; the old models go with their combo boxes.
    UserListModel *previousUsers = userModel;
    GroupListModel *previousGroups = groupModel;
    userModel = new UserListModel(this);
    userModel->setFilter(UserListModel::Filter(0));
    groupModel = new GroupListModel(this);
    groupModel->setFilter(GroupListModel::Filter(0));
    ui->comboUser->setModel(withStoredAccount(userModel, device.userName()));
    ui->comboGroup->setModel(withStoredAccount(groupModel, device.groupName()));
    delete previousUsers;
    delete previousGroups;

    ui->expressionsWidget->setExpressions(device.expressions());

    clearMacTab();
    if (!isMacAvailableOnSystem()) {
        ui->tabWidgetOfDevice->removeTab(ui->tabWidgetOfDevice->indexOf(ui->tabMac));
    } else {
        if (ui->tabWidgetOfDevice->indexOf(ui->tabMac) < 0) {
            ui->tabWidgetOfDevice->insertTab(ui->tabWidgetOfDevice->indexOf(ui->tabGeneral) + 1, ui->tabMac, macTabIcon, macTabText);
        }
        if (MacAttributes::macIsEnabled()) {
            addMacTab();
        } else {
            showInfoMessageAboutMac();
        }
    }

    auto *previousAudit = auditModel;
    auditModel = new TableModel<Audit, AuditAdapter>(auditDeviceList(), this);
    auditModel->setCheckBoxColumns({TableModel<Audit, AuditAdapter>::columnOf(QStringLiteral("success_audit")),
        TableModel<Audit, AuditAdapter>::columnOf(QStringLiteral("failed_audit"))});
    ui->auditView->setModel(auditModel);
    delete previousAudit;
    updateAuditKeys();

    auto *previousRules = linkedRulesModel;
    linkedRulesModel = new TableModel<Rule, RulesAdapter>(device.rules(), this);
    ui->rulesView->setModel(linkedRulesModel);
    ui->rulesView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    delete previousRules;
    // The fresh table has no current row to remove.
    ui->buttonRemoveRule->setEnabled(false);

    setupConnection();

    ui->deviceName->setText(device.name());
    ui->chBoxEnabled->setChecked(device.enabled());
    selectAccount(ui->comboGroup, device.groupName());
    selectAccount(ui->comboUser, device.userName());
    for (const PermissionBox &permission : PermissionBoxes) {
        (ui->*permission.box)->setChecked(device.permissions() & permission.bit);
    }
    ui->textEditDescription->setPlainText(device.description());
}

void DeviceInfoWidget::setupConnection()
{
    const auto changed = [this] { Q_EMIT modify(true); };
    // The audit table is new on every set-up; the widgets below are not.
    connect(auditModel, &QAbstractItemModel::dataChanged, this, [this] {
        updateAuditKeys();
        Q_EMIT modify(true);
    });
    // A repeated set-up stops here. Connecting the lasting widgets again would make one click on
    // the add button open two dialogs in turn.
    if (connected) {
        return;
    }
    connected = true;

    connect(ui->buttonAddRule, &QPushButton::clicked, this, &DeviceInfoWidget::addRule);
    connect(ui->buttonRemoveRule, &QPushButton::clicked, this, &DeviceInfoWidget::removeRule);
    connect(ui->rulesView, &QAbstractItemView::clicked, ui->rulesView, [this] { ui->buttonRemoveRule->setEnabled(true); });
    connect(ui->deviceName, &QLineEdit::textChanged, ui->deviceName, changed);
    // clicked() is not emitted by setChecked(), so filling the boxes reports no change; the text
    // and combo box signals do fire for changes made in code.
    connect(ui->chBoxEnabled, &QCheckBox::clicked, ui->chBoxEnabled, changed);
    connect(ui->textEditDescription, &QTextEdit::textChanged, ui->textEditDescription, changed);
    connect(ui->expressionsWidget, &ExpressionsWidget::dataChanged, ui->expressionsWidget, changed);
    const QList<QCheckBox *> boxes = ui->tabWidgetOfDevice->findChildren<QCheckBox *>();
    for (QCheckBox *box : boxes) {
        connect(box, &QCheckBox::clicked, box, changed);
    }
    for (QComboBox *combo : {ui->comboUser, ui->comboGroup, ui->comboLevels}) {
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), combo, changed);
    }
}

// Brings the MAC tab back to its bare form, whichever of the two forms it had. On the first set-up
// there is neither a model nor a notice, and only the empty level list is cleared.
void DeviceInfoWidget::clearMacTab()
{
    ui->comboLevels->clear();
    // The view falls back to an empty model of its own when the one it shows is destroyed.
    delete categoryModel;
    categoryModel = nullptr;
    if (!macNotice) {
        return;
    }
    delete macNotice;
    macNotice = nullptr;
    // A layout gives a removed spacer back without deleting it, so it is deleted by hand. The
    // notice needs no such step: a deleted widget leaves its layout by itself.
    ui->tabMac->layout()->removeItem(macNoticeSpacer);
    delete macNoticeSpacer;
    macNoticeSpacer = nullptr;
    for (const QPointer<QWidget> &widget : std::as_const(macHidden)) {
        // A widget destroyed since it was hidden reads as null here.
        if (widget) {
            widget->show();
        }
    }
    macHidden.clear();
}

void DeviceInfoWidget::addMacTab()
{
    const QList<MacAttribute> levels = MacAttributes::levels();
    for (const MacAttribute &level : levels) {
        if (level.valid) {
            ui->comboLevels->addItem(level.name, level.rank);
        }
    }
    const int storedLevel = device.attributes().macLevel();
    int stored = ui->comboLevels->findData(storedLevel, Qt::UserRole, Qt::MatchExactly);
    // A stored level the label database lacks is kept, not replaced by the first level.
    if (stored < 0 && task == Utils::TaskId::UpdateDevice && ui->comboLevels->count() > 0) {
        ui->comboLevels->addItem(i18nd(Utils::TranslationDomain, "Level %1 (not in the label database)", storedLevel), storedLevel);
        stored = ui->comboLevels->count() - 1;
    }
    ui->comboLevels->setCurrentIndex(stored >= 0 ? stored : 0);

    QList<MacAttribute> categories = MacAttributes::categories();
    for (MacAttribute &category : categories) {
        category.checked = category.valid && (device.attributes().category() & rankBit(category.rank));
    }
    categoryModel = new TableModel<MacAttribute, CategoryAdapter>(categories, this);
    connect(categoryModel, &QAbstractItemModel::dataChanged, this, [this] { Q_EMIT modify(true); });
    const int rankColumn = TableModel<MacAttribute, CategoryAdapter>::columnOf(QStringLiteral("rank"));
    categoryModel->setCheckBoxColumns({rankColumn});
    categoryModel->setIconColumn(QIcon::fromTheme(QStringLiteral("gmc-category")), rankColumn);
    ui->categoryView->setModel(categoryModel);
}

void DeviceInfoWidget::showInfoMessageAboutMac()
{
    // Only what was not hidden already is shown again later: scroll bars, popups and the
    // like keep the state their owners gave them.
    const QList<QWidget *> widgets = ui->tabMac->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // isHidden() is true only for a widget hidden in its own right. Testing for visibility
        // instead would skip everything whenever this tab is not the current one.
        if (!widget->isHidden()) {
            macHidden.append(widget);
            widget->hide();
        }
    }
    // Created after the loop, which would otherwise hide the notice along with the rest.
    macNotice = new KMessageWidget(i18nd(Utils::TranslationDomain, "Changing the device's mandatory attributes will be possible after MAC is enabled."), this);
    macNotice->setCloseButtonVisible(false);
    ui->tabMac->layout()->addWidget(macNotice);
    // The tall, expanding spacer takes the remaining height, so that the notice stays at the top.
    macNoticeSpacer = new QSpacerItem(0, 1000, QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->tabMac->layout()->addItem(macNoticeSpacer);
}

bool DeviceInfoWidget::isMacAvailableOnSystem() const
{
    return QuorAdmin::Mode::getCurrentMode() == 2;
}

int DeviceInfoWidget::permissionsValue() const
{
    int value = 0;
    for (const PermissionBox &permission : PermissionBoxes) {
        if ((ui->*permission.box)->checkState() == Qt::Checked) {
            // User read, user write and group read add up to 0400 | 0200 | 040 = 0640, which is
            // 416 in decimal.
            value |= permission.bit;
        }
    }
    return value;
}

unsigned long long DeviceInfoWidget::categoriesValue() const
{
    unsigned long long mask = 0;
    unsigned long long listed = 0;
    const QList<MacAttribute> categories = categoryModel ? categoryModel->items() : QList<MacAttribute>();
    for (const MacAttribute &category : categories) {
        if (!category.valid) {
            continue;
        }
        listed |= rankBit(category.rank);
        if (category.checked) {
            mask |= rankBit(category.rank);
        }
    }
    // Stored bits without a row cannot be edited here, and are kept.
    return mask | (device.attributes().category() & ~listed);
}

unsigned long long DeviceInfoWidget::auditValue(Utils::ParameterId id) const
{
    if (id != Utils::ParameterId::SuccessAudit && id != Utils::ParameterId::FailedAudit) {
        return 0;
    }
    unsigned long long mask = 0;
    unsigned long long listed = 0;
    const QList<Audit> events = auditModel->items();
    for (const Audit &event : events) {
        listed |= rankBit(event.rank);
        if (id == Utils::ParameterId::SuccessAudit ? event.success : event.failed) {
            mask |= rankBit(event.rank);
        }
    }
    // Stored bits of events the audit-info file no longer lists are kept.
    unsigned long long stored = 0;
    if (task != Utils::TaskId::AddDevice) {
        stored = id == Utils::ParameterId::SuccessAudit ? device.auditStorage().successAudit() : device.auditStorage().failAudit();
    }
    return mask | (stored & ~listed);
}

QList<Audit> DeviceInfoWidget::auditDeviceList() const
{
    QList<Audit> events = AuditStorage::all();
    // A new device has no stored masks to apply, so the events keep the marks they came with.
    if (task == Utils::TaskId::AddDevice) {
        return events;
    }
    const AuditStorage stored = device.auditStorage();
    for (Audit &event : events) {
        // The inverse of auditValue(): both use rankBit(), so an untouched table gives back the
        // bits of the events it lists.
        event.success = stored.successAudit() & rankBit(event.rank);
        event.failed = stored.failAudit() & rankBit(event.rank);
    }
    return events;
}

// Rebuilds both summaries from the whole table, at set-up and after each change in it. An event
// marked for success and failure shows its letter in both.
void DeviceInfoWidget::updateAuditKeys()
{
    QString success;
    QString failed;
    const QList<Audit> events = auditModel->items();
    for (const Audit &event : events) {
        // Lines that define no event have no key letter to show.
        if (event.key.isNull()) {
            continue;
        }
        if (event.success) {
            success.append(event.key);
        }
        if (event.failed) {
            failed.append(event.key);
        }
    }
    ui->successAuditKeys->setText(success);
    ui->failedAuditKeys->setText(failed);
}

// An empty table gives an empty list, which argumentByParamId() still passes on as a value: the
// device is then linked to no rule.
QStringList DeviceInfoWidget::rulesStringList() const
{
    QStringList names;
    const QList<Rule> rules = linkedRulesModel->items();
    for (const Rule &rule : rules) {
        names.append(rule.name());
    }
    return names;
}

std::optional<ITaskSettings::Argument> DeviceInfoWidget::argumentByParamId(Utils::ParameterId id) const
{
    using Id = Utils::ParameterId;
    const QString key = Utils::argumentById(id);
    switch (id) {
    case Id::NewName:
        return Argument(key, EditorFields::requiredValue(ui->deviceName->text()));
    case Id::DeviceName:
        // A new device has no stored name: an empty text, not the null value of a missing one.
        return Argument(key, device.name().isEmpty() ? QStringLiteral("") : device.name());
    case Id::Username:
        return Argument(key, accountValue(ui->comboUser));
    case Id::Groupname:
        return Argument(key, accountValue(ui->comboGroup));
    case Id::Permissions:
        return Argument(key, permissionsValue());
    case Id::Description:
        return Argument(key, EditorFields::plainText(ui->textEditDescription));
    case Id::Enabled:
        return Argument(key, ui->chBoxEnabled->isChecked());
    case Id::Expressions:
        return Argument(key, EditorFields::requiredValue(ui->expressionsWidget->expressionsStringList()));
    case Id::MacLevel:
    case Id::MacCategories: {
        if (!isMacAvailableOnSystem() || !MacAttributes::macIsEnabled()) {
            return std::nullopt;
        }
        // Without a list to choose from (MAC was off at set-up, or the label database could
        // not be read) the stored value is sent unchanged rather than replaced by 0.
        const MacAttributes stored = device.attributes();
        if (id == Id::MacLevel) {
            return Argument(key, ui->comboLevels->count() > 0 ? ui->comboLevels->currentData(Qt::UserRole).toInt() : stored.macLevel());
        }
        const QList<MacAttribute> categories = categoryModel ? categoryModel->items() : QList<MacAttribute>{MacAttribute()};
        const bool listRead = std::all_of(categories.cbegin(), categories.cend(), [](const MacAttribute &category) { return category.valid; });
        return Argument(key, qlonglong(listRead ? categoriesValue() : stored.category()));
    }
    case Id::SuccessAudit:
    case Id::FailedAudit:
        return Argument(key, qlonglong(auditValue(id)));
    case Id::Rules:
        return Argument(key, rulesStringList());
    case Id::RuleName:
        break;
    }
    return std::nullopt;
}

Utils::TaskId DeviceInfoWidget::taskId() const
{
    return task;
}

void DeviceInfoWidget::reset()
{
    setupGuiElementsDevice();
    // Comes last, to overrule any modify(true) that refilling the controls has just caused.
    Q_EMIT modify(false);
}

void DeviceInfoWidget::inviteConnectedDevice() const
{
    ui->expressionsWidget->onImport();
}

void DeviceInfoWidget::addRule()
{
    QList<Rule> candidates;
    const QList<Rule> linked = linkedRulesModel->items();
    for (const Rule &rule : allRules) {
        // Rules already linked are not offered, so none can be linked twice.
        if (!linked.contains(rule)) {
            candidates.append(rule);
        }
    }
    ChoiceRuleDialog dialog(candidates, nullptr);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Only the table changes here; the device copy keeps its old links, which is what lets reset()
    // drop the new one.
    linkedRulesModel->addItem(dialog.selectRule());
    Q_EMIT modify(true);
}

void DeviceInfoWidget::removeRule()
{
    const QModelIndex current = ui->rulesView->currentIndex();
    // The Delete shortcut gets here without the button, so the button's state cannot vouch for a
    // current row.
    if (!current.isValid()) {
        return;
    }
    // This view shows the model directly, without a proxy, so its row is the model's row.
    linkedRulesModel->deleteItem(current.row());
    ui->buttonRemoveRule->setEnabled(linkedRulesModel->rowCount() > 0);
    Q_EMIT modify(true);
}

// Keeps the shared shortcuts in step with the page in sight. The old ones are cleared first, or
// Ctrl+N would go on adding rules from a page that has none.
void DeviceInfoWidget::switchShortcuts(int index)
{
    ShortcutsManager *shortcuts = ShortcutsManager::instance();
    shortcuts->clear();
    // Pages are compared by pointer because the MAC tab is optional and shifts the indexes behind
    // it. An index of -1 gives no page, and then no shortcut is set.
    QWidget *page = ui->tabWidgetOfDevice->widget(index);
    if (page == ui->tabRules) {
        shortcuts->reg(QKeySequence(Qt::CTRL | Qt::Key_N), this, [this] { addRule(); });
        shortcuts->reg(QKeySequence(Qt::Key_Delete), this, [this] { removeRule(); });
    } else if (page == ui->tabGeneral) {
        ui->expressionsWidget->addShortcuts();
    }
}

std::optional<Device> DeviceInfoWidget::editedDevice() const
{
    const QStringList texts = ui->expressionsWidget->expressionsStringList();
    if (texts.isEmpty()) {
        return std::nullopt;
    }
    const QList<Expression> expressions = EditorFields::parsedExpressions(texts);
    Device edited;
    edited.setName(ui->deviceName->text());
    edited.setEnabled(ui->chBoxEnabled->isChecked());
    edited.setUserName(accountValue(ui->comboUser));
    edited.setGroupName(accountValue(ui->comboGroup));
    edited.setPermissions(permissionsValue());
    edited.setExpressions(expressions);
    edited.setRules(linkedRulesModel->items());
    return edited;
}

void DeviceInfoWidget::updateMatches()
{
    matchesWidget->setEditedDevice(device.name(), editedDevice());
}

void DeviceInfoWidget::showMatchCount()
{
    const int tab = ui->tabWidgetOfDevice->indexOf(matchesWidget);
    const int count = matchesWidget->model()->rowCount();
    ui->tabWidgetOfDevice->setTabText(
        tab, count > 0 ? i18nd(Utils::TranslationDomain, "Connected devices (%1)", count) : i18nd(Utils::TranslationDomain, "Connected devices"));
}
