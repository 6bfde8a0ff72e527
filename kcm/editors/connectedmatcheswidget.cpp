// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "connectedmatcheswidget.h"

#include "connectedmatchesmodel.h"
#include "ui_connectedmatcheswidget.h"
#include "utils.h"

#include <KLocalizedString>

#include <QHeaderView>

ConnectedMatchesWidget::ConnectedMatchesWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ConnectedMatchesWidget)
    , matches(new ConnectedMatchesModel(this))
{
    ui->setupUi(this);
    ui->messageSeat->setMessageType(KMessageWidget::Warning);
    ui->messageSeat->hide();
    ui->treeViewMatches->setModel(matches);
    ui->treeViewMatches->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->treeViewMatches->header()->setStretchLastSection(true);
    connect(matches, &ConnectedMatchesModel::matched, this, &ConnectedMatchesWidget::showState);
    showState();
}

ConnectedMatchesWidget::~ConnectedMatchesWidget()
{
    delete ui;
}

void ConnectedMatchesWidget::setStoredRecords(const QList<Device> &devices, const QList<Rule> &rules)
{
    matches->setStoredRecords(devices, rules);
}

void ConnectedMatchesWidget::setEditedDevice(const QString &storedName, const std::optional<Device> &device)
{
    matches->setEditedDevice(storedName, device);
}

void ConnectedMatchesWidget::setEditedRule(const QString &storedName, const std::optional<Rule> &rule)
{
    ui->gboxMatches->setTitle(i18nd(Utils::TranslationDomain, "Connected devices this rule takes, through the devices that link it"));
    matches->setEditedRule(storedName, rule);
}

QStringList ConnectedMatchesWidget::seatDevices()
{
    matches->matchNow();
    return matches->seatDevices();
}

ConnectedMatchesModel *ConnectedMatchesWidget::model() const
{
    return matches;
}

KMessageWidget *ConnectedMatchesWidget::seatWarning() const
{
    return ui->messageSeat;
}

void ConnectedMatchesWidget::showState()
{
    QString state;
    switch (matches->state()) {
    case ConnectedMatchesModel::State::Matching:
        break;
    case ConnectedMatchesModel::State::NothingMatches:
        state = i18nd(Utils::TranslationDomain, "No connected device matches these expressions.");
        break;
    case ConnectedMatchesModel::State::Incomplete:
        state = i18nd(
            Utils::TranslationDomain, "Complete the expressions (every value, and a key for ENV, ATTR and ATTRS) to see the connected devices they match.");
        break;
    case ConnectedMatchesModel::State::NotLinked:
        state = i18nd(Utils::TranslationDomain, "No device links this rule: it takes no connected device until one does.");
        break;
    case ConnectedMatchesModel::State::Disabled:
        state = i18nd(Utils::TranslationDomain, "Disabled: it takes no connected device.");
        break;
    case ConnectedMatchesModel::State::NoLine:
        state = i18nd(Utils::TranslationDomain,
            "The rules file would get no line for this device, so it takes no connected device and nothing restricts the devices it describes: %1",
            matches->noLineReason());
        break;
    case ConnectedMatchesModel::State::Unreadable:
        state = i18nd(Utils::TranslationDomain, "The connected devices cannot be read: %1", matches->readError());
        break;
    }
    ui->labelMatchesState->setText(state);
    ui->labelMatchesState->setVisible(!state.isEmpty());

    const QStringList seat = matches->seatDevices();
    if (seat.isEmpty()) {
        ui->messageSeat->hide();
        return;
    }
    QString lines;
    for (const QString &device : seat) {
        lines += QStringLiteral("\n• ") + device;
    }
    ui->messageSeat->setText(i18nd(Utils::TranslationDomain,
        "These expressions take devices that the graphical login needs. After Apply their owner, group and mode replace the logged-in "
        "user's access, and the login screen or the desktop may not open them at the next boot:%1",
        lines));
    ui->messageSeat->show();
}
