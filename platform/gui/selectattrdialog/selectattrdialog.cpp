// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "selectattrdialog.h"

#include "deviceeventfeed.h"
#include "plaintext.h"
#include "propertycheck.h"
#include "selectattrdialog_p.h"
#include "udevdevices.h"
#include "ui_selectattrdialog.h"
#include "utils.h"

#include <KLocalizedString>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

namespace {

enum DeviceColumn { SubsystemColumn = 0, NameColumn, NodeColumn };
enum PropertyColumn { PropertyNameColumn = 0, PropertyValueColumn };

const int SyspathRole = Qt::UserRole + 1;
const int ProblemRole = Qt::UserRole + 2;
const int SortRole = Qt::UserRole + 3;
const int MatchRole = Qt::UserRole + 4;

// Numbers compared by value (tty2 before tty10), letters without case.
QString naturalKey(const QString &text)
{
    QString key;
    QString digits;
    const auto flush = [&] {
        if (!digits.isEmpty()) {
            key += digits.rightJustified(20, QLatin1Char('0'));
            digits.clear();
        }
    };
    for (const QChar c : text) {
        if (c.isDigit()) {
            digits += c;
        } else {
            flush();
            key += c.toCaseFolded();
        }
    }
    flush();
    return key;
}

// Each column sorts by its own text, then by the other columns, so that equal subsystems
// list their devices by name.
void setSortKeys(const QList<QStandardItem *> &row)
{
    const QString subsystem = naturalKey(row.at(SubsystemColumn)->text());
    const QString name = naturalKey(row.at(NameColumn)->text());
    const QString node = naturalKey(row.at(NodeColumn)->text());
    const QChar separator(0x1);
    row.at(SubsystemColumn)->setData(QString(subsystem + separator + name + separator + node), SortRole);
    row.at(NameColumn)->setData(QString(name + separator + subsystem + separator + node), SortRole);
    row.at(NodeColumn)->setData(QString(node + separator + subsystem + separator + name), SortRole);
}

} // namespace

TestHook<DeviceEventFeed *> &SelectAttrDialogInternal::eventFeed()
{
    static TestHook<DeviceEventFeed *> feed(nullptr);
    return feed;
}

SelectAttrDialog::SelectAttrDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_SelectAttrDialog)
    , devices(new UdevDevices(this))
    , deviceModel(new QStandardItemModel(0, 3, this))
    , deviceProxy(new QSortFilterProxyModel(this))
    , propertyModel(new QStandardItemModel(0, 2, this))
{
    ui->setupUi(this);
    setWindowTitle(i18nd(Utils::TranslationDomain, "Device properties"));

    deviceModel->setHorizontalHeaderLabels(
        {i18nd(Utils::TranslationDomain, "Subsystem"), i18nd(Utils::TranslationDomain, "Name"), i18nd(Utils::TranslationDomain, "Device node")});
    propertyModel->setHorizontalHeaderLabels({i18nd(Utils::TranslationDomain, "Property"), i18nd(Utils::TranslationDomain, "Value")});

    deviceProxy->setSourceModel(deviceModel);
    deviceProxy->setFilterKeyColumn(-1);
    deviceProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    deviceProxy->setSortRole(SortRole);
    ui->treeViewDevices->setModel(deviceProxy);
    ui->treeViewDevices->sortByColumn(SubsystemColumn, Qt::AscendingOrder);
    ui->treeViewProperties->setModel(propertyModel);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 1);
    ui->treeViewProperties->header()->setStretchLastSection(true);

    for (const DeviceEntry &entry : devices->enumerate()) {
        addOrUpdate(entry);
    }
    ui->treeViewDevices->resizeColumnToContents(SubsystemColumn);
    ui->treeViewDevices->resizeColumnToContents(NameColumn);

    connect(ui->editFilter, &QLineEdit::textChanged, deviceProxy, &QSortFilterProxyModel::setFilterFixedString);
    connect(ui->treeViewDevices->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        onCurrentDeviceChanged(current);
    });
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (DeviceEventFeed *feed = SelectAttrDialogInternal::eventFeed().get()) {
        connect(feed, &DeviceEventFeed::deviceEvent, this, &SelectAttrDialog::onDeviceEvent);
    } else {
        connect(devices, &UdevDevices::deviceEvent, this, &SelectAttrDialog::onDeviceEvent);
    }
}

SelectAttrDialog::~SelectAttrDialog()
{
    delete ui;
}

void SelectAttrDialog::setCheckable(bool value)
{
    checkable = value;
    showProperties(currentSyspath(), tickedNames());
}

void SelectAttrDialog::setDefaultCheckedProperties(const QSet<QString> &names)
{
    defaultChecked = names;
    showProperties(currentSyspath(), tickedNames() | names);
}

QList<QPair<QString, QString>> SelectAttrDialog::checkedPropertiesString() const
{
    QList<QPair<QString, QString>> checked;
    for (int row = 0; row < propertyModel->rowCount(); ++row) {
        const QStandardItem *name = propertyModel->item(row, PropertyNameColumn);
        if (name->isCheckable() && name->checkState() == Qt::Checked && name->data(ProblemRole).toString().isEmpty()) {
            checked.append({name->text(), name->data(MatchRole).toString()});
        }
    }
    return checked;
}

void SelectAttrDialog::onDeviceEvent(const QByteArray &action, const UdevProperties &properties)
{
    const DeviceEntry entry = devices->entryFor(properties);
    if (action == "remove") {
        removeDevice(entry.syspath);
        return;
    }
    if (action == "move") {
        for (const auto &property : properties) {
            if (property.first == "DEVPATH_OLD") {
                removeDevice(QStringLiteral("/sys") + QString::fromUtf8(property.second));
            }
        }
    }
    const bool known = entries.contains(entry.syspath);
    if (action != "add" && !known && action != "move") {
        return;
    }
    addOrUpdate(entry);
    if (action != "add") {
        return;
    }
    // One plug-in brings the device and then its interfaces, partitions and the like; the
    // device itself stays chosen, as its properties are the ones that identify it.
    if (!pluggedIn.isEmpty() && pluggedIn == currentSyspath() && entry.syspath.startsWith(pluggedIn + QLatin1Char('/'))) {
        return;
    }
    selectDevice(entry.syspath);
    pluggedIn = entry.syspath;
}

void SelectAttrDialog::addOrUpdate(const DeviceEntry &entry)
{
    if (entry.syspath.isEmpty()) {
        return;
    }
    // Only a known device has a row to look for; enumeration adds each one once.
    const int row = entries.contains(entry.syspath) ? deviceRow(entry.syspath) : -1;
    entries.insert(entry.syspath, entry);
    if (row >= 0) {
        deviceModel->item(row, SubsystemColumn)->setText(entry.subsystem);
        deviceModel->item(row, NameColumn)->setText(entry.name);
        deviceModel->item(row, NodeColumn)->setText(entry.node);
        setSortKeys({deviceModel->item(row, SubsystemColumn), deviceModel->item(row, NameColumn), deviceModel->item(row, NodeColumn)});
        if (entry.syspath == currentSyspath()) {
            showProperties(entry.syspath, tickedNames());
        }
        return;
    }
    QList<QStandardItem *> items{new QStandardItem(entry.subsystem), new QStandardItem(entry.name), new QStandardItem(entry.node)};
    for (QStandardItem *item : items) {
        item->setEditable(false);
        item->setData(entry.syspath, SyspathRole);
        item->setToolTip(PlainText::toolTip(entry.syspath));
    }
    setSortKeys(items);
    deviceModel->appendRow(items);
}

void SelectAttrDialog::removeDevice(const QString &syspath)
{
    if (!entries.remove(syspath)) {
        return;
    }
    if (pluggedIn == syspath) {
        pluggedIn.clear();
    }
    if (syspath == currentSyspath()) {
        // The view would move on to a neighbour and offer its properties instead, which OK
        // would then take for the device that went away.
        ui->treeViewDevices->selectionModel()->clear();
    }
    const int row = deviceRow(syspath);
    if (row >= 0) {
        deviceModel->removeRow(row);
    }
}

int SelectAttrDialog::deviceRow(const QString &syspath) const
{
    for (int row = 0; row < deviceModel->rowCount(); ++row) {
        if (deviceModel->item(row, SubsystemColumn)->data(SyspathRole).toString() == syspath) {
            return row;
        }
    }
    return -1;
}

void SelectAttrDialog::selectDevice(const QString &syspath)
{
    const int row = deviceRow(syspath);
    if (row < 0) {
        return;
    }
    QModelIndex index = deviceProxy->mapFromSource(deviceModel->index(row, SubsystemColumn));
    if (!index.isValid()) {
        // The search hides it; the device just plugged in matters more than the search.
        ui->editFilter->clear();
        index = deviceProxy->mapFromSource(deviceModel->index(row, SubsystemColumn));
    }
    choosingForUser = true;
    ui->treeViewDevices->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    choosingForUser = false;
    ui->treeViewDevices->scrollTo(index);
}

QString SelectAttrDialog::currentSyspath() const
{
    return ui->treeViewDevices->currentIndex().data(SyspathRole).toString();
}

QSet<QString> SelectAttrDialog::tickedNames() const
{
    QSet<QString> names;
    for (const auto &pair : checkedPropertiesString()) {
        names.insert(pair.first);
    }
    return names;
}

void SelectAttrDialog::onCurrentDeviceChanged(const QModelIndex &current)
{
    if (!choosingForUser) {
        pluggedIn.clear();
    }
    showProperties(current.data(SyspathRole).toString(), defaultChecked);
}

void SelectAttrDialog::showProperties(const QString &syspath, const QSet<QString> &ticked)
{
    propertyModel->removeRows(0, propertyModel->rowCount());
    const auto found = entries.constFind(syspath);
    if (found == entries.constEnd()) {
        return;
    }
    const QColor unusable = palette().color(QPalette::Disabled, QPalette::Text);
    for (const DeviceEntry::Property &property : found->properties) {
        auto *name = new QStandardItem(property.name);
        auto *value = new QStandardItem(property.value);
        QString tip = property.problem;
        if (tip.isEmpty()) {
            const QString match = PropertyCheck::matchValue(property.value);
            name->setData(match, MatchRole);
            tip = property.value;
            if (match != property.value) {
                // Wildcards that the expression takes in a set of their own.
                tip += QLatin1Char('\n') + i18nd(Utils::TranslationDomain, "Imported as %1, which matches this value only.", match);
            }
        }
        for (QStandardItem *item : {name, value}) {
            item->setEditable(false);
            item->setData(property.problem, ProblemRole);
            item->setToolTip(PlainText::toolTip(tip));
            if (!property.problem.isEmpty()) {
                item->setForeground(unusable);
            }
        }
        if (checkable) {
            // An unusable pair keeps an empty box, so it is visibly there but not tickable.
            name->setCheckable(property.problem.isEmpty());
            name->setCheckState(property.problem.isEmpty() && ticked.contains(property.name) ? Qt::Checked : Qt::Unchecked);
        }
        propertyModel->appendRow({name, value});
    }
    ui->treeViewProperties->resizeColumnToContents(PropertyNameColumn);
}
